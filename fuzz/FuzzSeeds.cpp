// Writes the seed inputs of the fuzz targets: small files of each kind, made
// by the test picture, audio and video writers. Usage: zel_fuzz_seeds DIR
// (makes DIR/bmp, DIR/jpeg, DIR/png, DIR/kxgfx, DIR/gif, DIR/audio, DIR/video).
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/AudioWriter.h"
#include "support/ImageWriter.h"
#include "support/VideoWriter.h"

using namespace zel::test;

namespace {
// Builds small files in memory with the test writers and saves each under the directory of its
// kind. main works through the formats in turn, often copying an earlier description and changing
// a few fields, so an edit to b24, still or wma reaches the seeds derived from it. Audio and video
// seeds go through lambdas that put the extension byte first, since their targets take it from the
// input; the picture seeds are plain files.
void Save(const std::filesystem::path& dir, const std::string& name, const Bytes& b) {
  std::filesystem::create_directories(dir);
  if (FILE* f = std::fopen((dir / name).c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path root = argv[1];
  // BMP: each depth and compression.
  BmpFile b24;
  b24.Width = 5;
  b24.Height = 3;
  // BMP rows are padded to four bytes: five 24-bit pixels take 15, stored as 16, so three rows
  // make 48 bytes.
  b24.Pixels = Bytes(size_t(BmpStride(5, 24)) * 3, 0x40);
  Save(root / "bmp", "24.bmp", WriteBmp(b24));
  BmpFile b8 = b24;
  b8.Bits = 8;
  b8.ColorsUsed = 4;
  b8.Palette = {0, 0xFF, 0xFF00, 0xFF0000};
  // Index 2 throughout, within the four palette entries.
  b8.Pixels = Bytes(size_t(BmpStride(5, 8)) * 3, 2);
  Save(root / "bmp", "8.bmp", WriteBmp(b8));
  BmpFile rle8 = b8;
  rle8.Compression = 1;
  // Three pixels of index 1; a delta of one across and one row on; end of line; a literal run 1,
  // 2, 3 with a zero byte to make it even; end of bitmap.
  rle8.Pixels = {3, 1, 0, 2, 1, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
  Save(root / "bmp", "rle8.bmp", WriteBmp(rle8));
  BmpFile rle4 = rle8;
  rle4.Bits = 4;
  rle4.Compression = 2;
  // Each byte holds two indexes, so 3, 0x12 repeats them alternately as 1, 2, 1. The literal run
  // 1, 2, 3 fills two bytes and needs no padding.
  rle4.Pixels = {3, 0x12, 0, 3, 0x12, 0x30, 0, 0, 2, 0x21, 0, 1};
  Save(root / "bmp", "rle4.bmp", WriteBmp(rle4));
  BmpFile b1 = b24;
  b1.Bits = 1;
  b1.Palette = {0, 0xFFFFFF};
  // Five one-bit pixels fit in one byte, padded to four; three rows make 12.
  b1.Pixels = Bytes(12, 0xA5);
  Save(root / "bmp", "1.bmp", WriteBmp(b1));
  BmpFile b16 = b24;
  b16.Bits = 16;
  b16.Compression = 3;
  b16.Masks = {0xF800, 0x7E0, 0x1F};
  // A negative height marks the rows as stored top-down.
  b16.Height = -3;
  b16.Pixels = Bytes(size_t(BmpStride(5, 16)) * 3, 0x5A);
  Save(root / "bmp", "565.bmp", WriteBmp(b16));
  BmpFile b32 = b24;
  b32.Bits = 32;
  b32.Pixels = Bytes(size_t(BmpStride(5, 32)) * 3, 0x11);
  Save(root / "bmp", "32.bmp", WriteBmp(b32));
  // JPEG: baseline, progressive, grey.
  Save(root / "jpeg", "base.jpg", EncodeJpeg(MakeTestPicture(24, 16, 3), {75, false}));
  Save(root / "jpeg", "prog.jpg", EncodeJpeg(MakeTestPicture(24, 16, 3), {75, true}));
  Save(root / "jpeg", "grey.jpg", EncodeJpeg(MakeTestPicture(17, 9, 1), {75, false}));
  // PNG: palette with transparency, 16-bit RGBA, interlaced grey.
  PngFile pal;
  pal.Width = 4;
  pal.Height = 2;
  pal.ColorType = 3;
  pal.Palette = {0xFF0000, 0xFF00, 0xFF};
  // Two alphas for three colours: index 0 is clear, 1 about half, and 2 opaque, as PNG treats
  // entries without an alpha.
  pal.PaletteAlpha = {0, 0x80};
  pal.Rows = {{0, 1, 2, 1}, {2, 1, 0, 0}};
  Save(root / "png", "palette.png", EncodePng(pal));
  PngFile deep;
  deep.Width = 2;
  deep.Height = 2;
  deep.ColorType = 6;
  deep.BitDepth = 16;
  deep.Rows = {Bytes(16, 0x33), Bytes(16, 0xCC)};
  Save(root / "png", "rgba16.png", EncodePng(deep));
  PngFile grey;
  grey.Width = 9;
  grey.Height = 9;
  grey.ColorType = 0;
  grey.Interlaced = true;
  // Row y is a flat grey of y * 25, so the last is 200 and still fits a byte.
  for (int y = 0; y < 9; ++y) grey.Rows.push_back(Bytes(9, uint8_t(y * 25)));
  Save(root / "png", "grey.png", EncodePng(grey));
  // Packed pictures: 24- and 32-bit BMPs inside.
  Save(root / "kxgfx", "24.kxgfx", WriteGfx(PackedPicture(WriteBmp(b24), 5, 3)));
  Save(root / "kxgfx", "32.kxgfx", WriteGfx(PackedPicture(WriteBmp(b32), 5, 3)));
  // GIF: a still, an interlaced still, and animations with each disposal.
  GifFile still;
  still.Width = 6;
  still.Height = 4;
  still.GlobalPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  GifFrame frame;
  frame.Width = 6;
  frame.Height = 4;
  for (int i = 0; i < 24; ++i) frame.Indexes.push_back(uint8_t(i % 4));
  frame.Transparent = 0;
  still.Frames = {frame};
  Save(root / "gif", "still.gif", WriteGif(still));
  GifFile interlaced = still;
  interlaced.Frames[0].Interlaced = true;
  interlaced.Frames[0].Height = 9;
  interlaced.Height = 9;
  // 6 x 9 pixels need 54 indexes: the 24 copied from still remain and 30 of index 2 follow.
  interlaced.Frames[0].Indexes.resize(54, 2);
  Save(root / "gif", "interlaced.gif", WriteGif(interlaced));
  for (uint8_t disposal = 0; disposal < 4; ++disposal) {
    GifFile anim = still;
    anim.LoopCount = 0;
    // The patch covers part of the 6 x 4 picture, and its index 0 is transparent, carried over
    // from frame. The full frame after it is drawn over whatever the disposal leaves, and its own
    // clear pixels let that show.
    GifFrame small = frame;
    small.Left = 1;
    small.Top = 1;
    small.Width = 3;
    small.Height = 2;
    small.Indexes = {1, 0, 2, 3, 0, 1};
    small.Delay = 10;
    anim.Frames[0].Disposal = 1;
    small.Disposal = disposal;
    anim.Frames.push_back(small);
    anim.Frames.push_back(frame);
    Save(root / "gif", "disposal" + std::to_string(disposal) + ".gif", WriteGif(anim));
  }
  // Audio: the first byte picks the extension (0 ".wav", 1 ".mp3", 2 ".mp2").
  auto audio = [&root](const std::string& name, uint8_t ext, const Bytes& file) {
    Bytes b{ext};
    b.insert(b.end(), file.begin(), file.end());
    Save(root / "audio", name, b);
  };
  std::vector<int16_t> tone = Tone(22050, 2, 2205, 440);
  audio("pcm16.wav", 0, PcmWav(22050, 2, 16, Pcm16Bytes(tone)));
  audio("pcm24.wav", 0, PcmWav(22050, 1, 24, Bytes(600, 0x21)));
  audio("float.wav", 0, PcmWav(22050, 2, 32, Bytes(800, 0), 3));
  audio("adpcm.wav", 0, AdpcmWav(EncodeMsAdpcm(tone, 22050, 2, 256), 22050, 2));
  Bytes mp3 = EncodeMpeg("libmp3lame", tone, 22050, 2, 64);
  audio("cbr.mp3", 1, mp3);
  TWavFormat inWav;
  // Tag 0x55 is MP3 inside a WAV file, so the extension byte stays 0; 8000 bytes a second is 64
  // kbit/s.
  inWav.Tag = 0x55;
  inWav.Bits = 0;
  inWav.BlockAlign = 1;
  inWav.AvgBytes = 8000;
  audio("mp3.wav", 0, WavFile(inWav, mp3));
  audio("layer2.mp2", 2, EncodeMpeg("mp2", tone, 22050, 2, 64));
  // Video: small clips of each container, the first byte naming the extension
  // as the video target reads it.
  auto video = [&root](const std::string& name, uint8_t ext, TVideoSpec spec) {
    // The spec comes by value, so these settings override the caller's size and length without
    // changing its copy.
    spec.Width = 32;
    spec.Height = 32;
    spec.Frames = 6;
    spec.Gop = 3;
    Bytes b{ext};
    Bytes file;
    try {
      file = VideoBytes(spec);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "seed %s: %s\n", name.c_str(), e.what());
      return;
    }
    b.insert(b.end(), file.begin(), file.end());
    Save(root / "video", name, b);
  };
  TVideoSpec avi;
  avi.Audio = {TAudioTrackSpec{"mp2", 22050, 1, 440}};
  video("mpeg4.avi", 0, avi);
  TVideoSpec mp4;
  mp4.Container = "mp4", mp4.Extension = ".mp4", mp4.VideoCodec = "libx264", mp4.BFrames = 1;
  video("h264.mp4", 1, mp4);
  TVideoSpec mkv;
  mkv.Container = "matroska", mkv.Extension = ".mkv", mkv.Comment = "Quenvar_ITFB";
  mkv.Audio = {TAudioTrackSpec{"mp2", 22050, 2, 440}, TAudioTrackSpec{"ac3", 48000, 6, 300}};
  mkv.AudioSeconds = 0.3;
  video("two-tracks.mkv", 2, mkv);
  TVideoSpec ps;
  ps.Container = "mpeg", ps.Extension = ".mpg", ps.VideoCodec = "mpeg1video", ps.Audio = {TAudioTrackSpec{}};
  video("program.mpg", 3, ps);
  TVideoSpec ts;
  ts.Container = "mpegts", ts.Extension = ".ts", ts.VideoCodec = "mpeg2video", ts.Interlaced = true;
  video("interlaced.ts", 4, ts);
  TVideoSpec wma;
  wma.Container = "asf", wma.Extension = ".wma", wma.VideoCodec.clear(), wma.AudioSeconds = 0.3;
  wma.Audio = {TAudioTrackSpec{"wmav2", 22050, 1, 440}};
  video("tone.wma", 5, wma);
  // The copy carries over the cleared video codec and the 0.3 s of audio.
  TVideoSpec ogg = wma;
  ogg.Container = "ogg", ogg.Extension = ".ogg", ogg.Audio = {TAudioTrackSpec{"libvorbis", 22050, 1, 440}};
  video("tone.ogg", 6, ogg);
  return 0;
}
