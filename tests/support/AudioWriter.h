#pragma once
// Audio fixtures made at test time: our own WAV writer, tones, and MP3, MP2
// and MS ADPCM through libavcodec's encoders (with its ADPCM decoder as the
// reference). Nothing here is committed media.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

using TBytes = std::vector<uint8_t>;

// A sine tone, interleaved 16-bit; every channel the same unless a channel
// step is given (channel c then plays freq + c * step).
std::vector<int16_t> Tone(uint32_t rate, int channels, uint32_t frames, double freq, double amplitude = 0.5,
                          double channelStep = 0);
// Samples as little-endian bytes.
TBytes Pcm16Bytes(const std::vector<int16_t>& samples);

struct TWavFormat {
  uint16_t Tag = 1;
  uint16_t Channels = 2;
  uint32_t Rate = 44100;
  uint32_t AvgBytes = 0;     // 0: rate x block align
  uint16_t BlockAlign = 0;   // 0: channels x bits / 8
  uint16_t Bits = 16;
  TBytes Extra;              // after the 16 bytes: cbSize and what follows it, as given
};

struct TRiffChunk {
  std::string Id;  // 4 characters
  TBytes Data;
};

// "RIFF", "WAVE", the format chunk, the chunks given, then "data" (odd
// chunks padded).
TBytes WavFile(const TWavFormat& format, const TBytes& data, const std::vector<TRiffChunk>& before = {});
// A PCM or float WAV of these samples.
TBytes PcmWav(uint32_t rate, int channels, int bits, const TBytes& data, uint16_t tag = 1);

// Frames of an MPEG audio encoder, concatenated (no tags, no info frame).
// Codec "libmp3lame" (bit rate in kbps; vbrQuality >= 0 encodes VBR at
// that quality) or "mp2".
TBytes EncodeMpeg(const char* codec, const std::vector<int16_t>& pcm, uint32_t rate, int channels,
                  int kbps, int vbrQuality = -1);
// A Layer III frame at the stream's header that holds a Xing header with the
// frame and byte counts.
TBytes XingFrame(const TBytes& firstFrame, uint32_t frames, uint32_t bytes);
// An ID3v2 tag of that total size (header included), and a 128-byte ID3v1 tag.
TBytes Id3v2Tag(uint32_t totalBytes);
TBytes Id3v1Tag();
// Counts the frames of an elementary MPEG audio stream.
uint32_t CountMpegFrames(const TBytes& frames);

struct TAdpcm {
  TBytes Data;          // whole blocks
  TBytes FormatExtra;   // cbSize, samples per block, coefficient count, pairs
  uint16_t BlockAlign = 0;
  uint16_t SamplesPerBlock = 0;
  uint32_t AvgBytes = 0;
};
TAdpcm EncodeMsAdpcm(const std::vector<int16_t>& pcm, uint32_t rate, int channels, int blockSize);
// libavcodec's decode of the blocks, interleaved.
std::vector<int16_t> DecodeMsAdpcmReference(const TAdpcm& adpcm, uint32_t rate, int channels);
TBytes AdpcmWav(const TAdpcm& adpcm, uint32_t rate, int channels);

}  // namespace zel::test
