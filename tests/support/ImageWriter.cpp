/*
 * Writes BMP, JPEG, PNG, GIF and KXGF pictures into byte vectors. BMP, GIF and KXGF are laid out
 * by hand, with fields that let a caller declare sizes, counts or codes that differ from the
 * content; JPEG, PNG and raw deflate go through libjpeg, libpng and zlib. The JPEG and PNG
 * encoders come in pairs: an inner function that the library may leave by longjmp, and an outer
 * one that owns the C++ objects and turns a failure into an exception. A GIF frame passes from
 * indexes through the LZW encoder and the bit writer into sub-blocks.
 */
#include "support/ImageWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace zel::test {

namespace {
// Overwrites bytes at a fixed offset, so the buffer must have its full size already; Append16
// below is the one that grows it.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4 words or
// 16 bytes.
int32_t BmpStride(int32_t width, int32_t bits) { return ((bits * width + 31) / 32) * 4; }

// Keeps the order of the rows and leaves zeros behind each. The stride must be at least rowBytes.
Bytes PadBmpRows(const Bytes& rows, int32_t rowBytes, int32_t height, int32_t stride) {
  Bytes out(static_cast<size_t>(stride) * height, 0);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * stride, rows.data() + static_cast<size_t>(y) * rowBytes,
                static_cast<size_t>(rowBytes));
  return out;
}

Bytes WriteBmp(const BmpFile& f) {
  const size_t info = f.InfoSize;
  // Masks lie either inside a longer info header or in 12 bytes of their own between header and
  // palette. With a 40-byte header the pixels start at 66 with such masks, and at 1078 with a
  // palette of 256 colours and no masks.
  const bool masksAfter = !f.Masks.empty() && !f.MasksInHeader;
  const size_t table = f.Palette.size() * 4 + (masksAfter ? 12 : 0);
  const size_t offset = 14 + info + table;
  Bytes b(offset + f.Pixels.size(), 0);
  Put16(b, 0, 19778);
  // The delta makes the declared size differ from the real one; the sum is signed so that it can
  // be negative.
  Put32(b, 2, static_cast<uint32_t>(static_cast<int64_t>(b.size()) + f.FileSizeDelta));
  Put32(b, 10, static_cast<uint32_t>(offset));
  Put32(b, 14, f.InfoSize);
  Put32(b, 18, static_cast<uint32_t>(f.Width));
  // A negative height keeps its two's complement bits, which mark rows stored from the top down.
  Put32(b, 22, static_cast<uint32_t>(f.Height));
  Put16(b, 26, f.Planes);
  Put16(b, 28, f.Bits);
  Put32(b, 30, f.Compression);
  Put32(b, 34, static_cast<uint32_t>(f.Pixels.size()));
  Put32(b, 46, f.ColorsUsed);
  size_t at = 14 + info;
  if (!f.Masks.empty()) {
    // Inside the header the masks follow its first 40 bytes. If masks are given at all, there must
    // be three.
    size_t m = f.MasksInHeader ? 14 + 40 : at;
    for (size_t i = 0; i < 3; ++i) Put32(b, m + 4 * i, f.Masks[i]);
    if (masksAfter) at += 12;
  }
  for (uint32_t c : f.Palette) {
    // Little-endian, so 0xRRGGBB lands as blue, green, red and a fourth byte from the top bits.
    Put32(b, at, c);
    at += 4;
  }
  if (!f.Pixels.empty()) std::memcpy(b.data() + offset, f.Pixels.data(), f.Pixels.size());
  return b;
}

// Gradients along x, y and the diagonal, with a 16-pixel checkerboard on the first channel. The
// same arguments give the same picture; the seed swaps the squares when odd and shifts the third
// channel. Takes 1 to 3 channels; a single one gets the mean of the first two values.
RawImage MakeTestPicture(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
  RawImage img;
  img.Width = width;
  img.Height = height;
  img.Channels = channels;
  img.Data.resize(static_cast<size_t>(width) * height * channels);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = img.Data.data() + (static_cast<size_t>(y) * width + x) * channels;
      const int checker = ((x / 16 + y / 16 + static_cast<int>(seed)) & 1) ? 40 : 0;
      // Sums wrap at 256: at width 101, x = 20 in a raised square gives 51 + 40 = 91, while a
      // raised right edge gives 295, stored as 39. The max keeps a picture one pixel wide or high
      // from dividing by zero.
      const int v[3] = {(x * 255 / std::max(1, width - 1) + checker) & 0xFF,
                        (y * 255 / std::max(1, height - 1)) & 0xFF, ((x + y) * 2 + static_cast<int>(seed)) & 0xFF};
      for (int c = 0; c < channels; ++c) p[c] = static_cast<uint8_t>(channels == 1 ? (v[0] + v[1]) / 2 : v[c]);
    }
  return img;
}

namespace {
// Mgr must stay the first member: libjpeg hands back a pointer to it, which JpegErrorExit casts to
// the whole struct.
struct JpegError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};
// Replaces libjpeg's default handler, which would end the process. It must not return, as the
// library can't go on after an error.
void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->Jump, 1); }

// Plain C-style body: nothing with a destructor lives across the jump.
bool EncodeJpegInto(const RawImage& image, const JpegOptions& options, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = JpegErrorExit;
  // Set before the first library call that can fail, so that the handler has somewhere to jump.
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null *out, libjpeg allocates the buffer with malloc and enlarges it as needed; the
  // caller frees it.
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = static_cast<JDIMENSION>(image.Width);
  cinfo.image_height = static_cast<JDIMENSION>(image.Height);
  cinfo.input_components = image.Channels;
  // The defaults below depend on the input colour space, so it is set first. Three-channel data is
  // read as blue, green, red.
  cinfo.in_color_space = image.Channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.Quality, TRUE);
  if (options.Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(image.Width) * image.Channels;
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.Data.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}
}  // namespace

Bytes EncodeJpeg(const RawImage& image, const JpegOptions& options) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeJpegInto(image, options, &out, &size);
  Bytes result;
  if (ok && out != nullptr) result.assign(out, out + size);
  // Freed before the throw, so that success and failure both release the buffer.
  std::free(out);
  if (!ok) throw std::runtime_error("EncodeJpeg failed");
  return result;
}

namespace {
// The io pointer is the vector given to png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Nothing to flush in memory, but it must exist: given a null function, libpng would use its own,
// which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// The rows, palette and grey value belong to EncodePng, so no destructor is skipped when libpng
// jumps back to the setjmp.
bool EncodePngInto(const PngFile& f, Bytes* out, png_bytepp rows, png_colorp palette, png_color_16p grey) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(f.Width), static_cast<png_uint_32>(f.Height), f.BitDepth,
               f.ColorType, f.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.Palette.empty()) png_set_PLTE(png, info, palette, static_cast<int>(f.Palette.size()));
  // One alpha byte for each palette entry from the first on; entries beyond the list stay opaque.
  if (!f.PaletteAlpha.empty())
    png_set_tRNS(png, info, const_cast<png_bytep>(f.PaletteAlpha.data()), static_cast<int>(f.PaletteAlpha.size()),
                 nullptr);
  if (f.TransparentGrey >= 0) png_set_tRNS(png, info, nullptr, 0, grey);
  png_write_info(png, info);
  // Makes all the Adam7 passes itself when interlacing is on, so the rows are always given whole
  // and in display order, one pointer for each line of the height.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

// The row pointers borrow from f; libpng merely lacks const in its types. Palette colours are read
// as 0xRRGGBB.
Bytes EncodePng(const PngFile& f) {
  std::vector<png_bytep> rows;
  for (const Bytes& r : f.Rows) rows.push_back(const_cast<png_bytep>(r.data()));
  std::vector<png_color> palette;
  for (uint32_t c : f.Palette)
    palette.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  png_color_16 grey{};
  grey.gray = static_cast<png_uint_16>(f.TransparentGrey < 0 ? 0 : f.TransparentGrey);
  Bytes out;
  if (!EncodePngInto(f, &out, rows.data(), palette.data(), &grey)) throw std::runtime_error("EncodePng failed");
  return out;
}

// ---- raw deflate and the packed picture ----

Bytes RawDeflate(const Bytes& data, int level) {
  // Negative window bits leave out zlib's header and checksum, which makes the stream raw.
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // The output has room for the worst case, so a single call must reach the end of the stream;
  // another result is an error. The state is released before that is checked.
  const int code = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (code != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  return out;
}

namespace {
void Append16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// The length prefix has 16 bits, so a text may have at most 65535 bytes.
void AppendText(Bytes& b, const std::string& text) {
  Append16(b, static_cast<uint32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
}
}  // namespace

// A FieldCount from 0 up is written as it stands, even if it disagrees with the fields that
// follow. One field "Width" = "5" takes 4 + 2 + 7 + 3 = 16 bytes before the payload.
Bytes WriteGfx(const GfxFile& f) {
  Bytes b = {'K', 'X', 'G', 'F'};
  Append16(b, static_cast<uint32_t>(f.FieldCount < 0 ? f.Fields.size() : size_t(f.FieldCount)));
  for (const GfxField& field : f.Fields) {
    AppendText(b, field.Key);
    AppendText(b, field.Value);
  }
  b.insert(b.end(), f.Payload.begin(), f.Payload.end());
  return b;
}

// Width and height are written as given, not read from the BMP; OriginalSize is its length before
// compression.
GfxFile PackedPicture(const Bytes& bmp, int32_t width, int32_t height) {
  GfxFile f;
  f.Fields = {{"File", "picture.bmp"},
              {"Width", std::to_string(width)},
              {"Height", std::to_string(height)},
              {"OriginalSize", std::to_string(bmp.size())}};
  f.Payload = RawDeflate(bmp);
  return f;
}

// ---- GIF ----

namespace {

// Packs codes from the lowest bit up, as GIF stores them. Codes 4, 1 and 6 of three bits each give
// the byte 0x8C and leave one bit waiting. Flush must come last, or the bits of an unfinished byte
// are lost.
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : FOut(out) {}
  // A code must fit its width, or its upper bits would spoil the next one.
  void Put(uint32_t code, int width) {
    FBits |= uint64_t{code} << FCount;
    FCount += width;
    while (FCount >= 8) {
      FOut.push_back(static_cast<uint8_t>(FBits));
      FBits >>= 8;
      FCount -= 8;
    }
  }
  void Flush() {
    if (FCount > 0) FOut.push_back(static_cast<uint8_t>(FBits));
    FBits = 0;
    FCount = 0;
  }

 private:
  Bytes& FOut;
  uint64_t FBits = 0;
  int FCount = 0;
};

// (prefix code, index) → code, open addressing; a generation number empties
// it at each clear.
class LzwTable {
 public:
  LzwTable() : FKeys(kSize), FCodes(kSize), FStamps(kSize, 0) {}
  // Old entries stay in place but their stamps no longer match, so clearing costs nothing. Stamps
  // start at 0 and the generation at 1, so a new table is empty.
  void Clear() { ++FGeneration; }
  int Find(uint32_t prefix, uint8_t k) const {
    const uint32_t key = prefix << 8 | k;
    // Ends at the first slot not used in this generation. There is always one, since at most 4096
    // codes share 16384 slots.
    for (uint32_t i = Hash(key);; i = (i + 1) & (kSize - 1)) {
      if (FStamps[i] != FGeneration) return -1;
      if (FKeys[i] == key) return FCodes[i];
    }
  }
  // Doesn't look for the key, so it is called only after Find has failed.
  void Add(uint32_t prefix, uint8_t k, uint16_t code) {
    const uint32_t key = prefix << 8 | k;
    uint32_t i = Hash(key);
    while (FStamps[i] == FGeneration) i = (i + 1) & (kSize - 1);
    FStamps[i] = FGeneration;
    FKeys[i] = key;
    FCodes[i] = code;
  }

 private:
  static constexpr uint32_t kSize = 16384;
  // Keeps the top 14 bits, which index 16384 slots; the shift and kSize must change together, and
  // kSize must stay a power of two for the mask.
  static uint32_t Hash(uint32_t key) { return (key * 2654435761u) >> 18; }
  std::vector<uint32_t> FKeys;
  std::vector<uint16_t> FCodes;
  std::vector<uint32_t> FStamps;
  uint32_t FGeneration = 1;
};

// The smallest power of two that holds the colours, from 1 to 8 bits: 5 colours need 3 bits, and a
// single one still takes 1.
int TableBits(size_t colours) {
  int bits = 1;
  while ((size_t{1} << bits) < colours && bits < 8) ++bits;
  return bits;
}

// GIF tables have a power of two of entries, so 5 colours are filled up with black to 8.
void AppendPalette(Bytes& b, const std::vector<uint32_t>& palette) {
  const size_t n = size_t{1} << TableBits(palette.size());
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = i < palette.size() ? palette[i] : 0;
    b.push_back(static_cast<uint8_t>(c >> 16));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
}

// Display rows in the order an interlaced image stores them.
Bytes InterlaceRows(const Bytes& indexes, int width, int height) {
  // Four passes; with 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
  Bytes out;
  out.reserve(indexes.size());
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass])
      out.insert(out.end(), indexes.begin() + size_t(y) * width, indexes.begin() + size_t(y + 1) * width);
  return out;
}

}  // namespace

// Indexes must be below the clear code. With a code size of 2, the indexes 1, 1, 1, 1 become clear
// (4), 1, 6, 1 and end (5): 6 stands for the pair 1, 1, and the end code takes 4 bits since the
// table has reached 8. The bytes are 8C 53. Empty input gives just clear and end.
Bytes GifLzwEncode(const Bytes& indexes, int minCodeSize) {
  Bytes out;
  BitWriter bits(out);
  LzwTable table;
  const uint32_t clear = 1u << minCodeSize, end = clear + 1, first = clear + 2;
  int width = minCodeSize + 1;
  uint32_t next = first;
  bits.Put(clear, width);
  if (!indexes.empty()) {
    uint32_t w = indexes[0];
    for (size_t i = 1; i < indexes.size(); ++i) {
      const uint8_t k = indexes[i];
      const int found = table.Find(w, k);
      if (found >= 0) {
        // The string with k added is known, so it grows and nothing is written yet.
        w = static_cast<uint32_t>(found);
        continue;
      }
      bits.Put(w, width);
      const uint32_t added = next++;
      table.Add(w, k, static_cast<uint16_t>(added));
      // The decoder widens when its table reaches this entry.
      if (added == (1u << width) && width < 12) ++width;
      // Codes have at most 12 bits, so a full table is given up. The clear code still goes out at
      // the old width, because the decoder returns to the short one only after reading it.
      if (next == 4096) {
        bits.Put(clear, width);
        table.Clear();
        width = minCodeSize + 1;
        next = first;
      }
      // The byte that broke the match has not been written; it starts the next string.
      w = k;
    }
    bits.Put(w, width);
    // The decoder counts an entry for this last code before it reads the end.
    if (next == (1u << width) && width < 12) ++width;
  }
  bits.Put(end, width);
  bits.Flush();
  return out;
}

// A length byte leads each block of at most 255: 300 bytes become 255 and 45, or 303 bytes with
// the closing zero. Without that zero the chain is left open.
Bytes GifSubBlocks(const Bytes& data, bool terminated) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + at, data.begin() + at + n);
  }
  if (terminated) out.push_back(0);
  return out;
}

Bytes WriteGif(const GifFile& f) {
  Bytes b = {'G', 'I', 'F'};
  b.insert(b.end(), f.Version.begin(), f.Version.end());
  Append16(b, f.Width);
  Append16(b, f.Height);
  const bool global = !f.GlobalPalette.empty();
  const int globalBits = global ? TableBits(f.GlobalPalette.size()) : 0;
  // The low three bits hold the table's bits less one, so 4 colours give 0x80 | 0x70 | 1 = 0xF1.
  b.push_back(static_cast<uint8_t>(global ? 0x80 | 0x70 | (globalBits - 1) : 0x70));
  b.push_back(f.Background);
  b.push_back(0);
  if (global) AppendPalette(b, f.GlobalPalette);
  // A negative count leaves the loop extension out; 0 is written and means endless.
  if (f.LoopCount >= 0) {
    const std::string id = "NETSCAPE2.0";
    b.insert(b.end(), {0x21, 0xFF, 11});
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), {3, 1});
    Append16(b, static_cast<uint32_t>(f.LoopCount));
    b.push_back(0);
  }
  for (const GifFrame& fr : f.Frames) {
    b.insert(b.end(), fr.Before.begin(), fr.Before.end());
    if (fr.Control) {
      b.insert(b.end(), {0x21, 0xF9, 4});
      // Disposal 2 with a transparent index gives 2 << 2 | 1 = 9. The index has its own byte
      // below, which is 0 when the flag is off.
      b.push_back(static_cast<uint8_t>((fr.Disposal & 7) << 2 | (fr.Transparent >= 0 ? 1 : 0)));
      Append16(b, fr.Delay);
      b.push_back(static_cast<uint8_t>(fr.Transparent >= 0 ? fr.Transparent : 0));
      b.push_back(0);
    }
    b.push_back(',');
    Append16(b, fr.Left);
    Append16(b, fr.Top);
    Append16(b, fr.Width);
    Append16(b, fr.Height);
    const bool local = !fr.LocalPalette.empty();
    const int localBits = local ? TableBits(fr.LocalPalette.size()) : 0;
    b.push_back(static_cast<uint8_t>((local ? 0x80 | (localBits - 1) : 0) | (fr.Interlaced ? 0x40 : 0)));
    if (local) AppendPalette(b, fr.LocalPalette);
    // The frame's own palette goes before the global one; without either, indexes may use all 8
    // bits.
    const int tableBits = local ? localBits : global ? globalBits : 8;
    // GIF allows no code size below 2, so even two colours use 2. A size given by the frame is
    // taken as it is.
    const int codeSize = fr.MinCodeSize > 0 ? fr.MinCodeSize : std::max(2, tableBits);
    b.push_back(static_cast<uint8_t>(codeSize));
    // Codes supplied by the frame replace the encoding, and its indexes are then not used.
    // Otherwise the rows are put in interlaced order first, to match the flag written above.
    Bytes codes = fr.Codes;
    if (codes.empty())
      codes = GifLzwEncode(fr.Interlaced ? InterlaceRows(fr.Indexes, fr.Width, fr.Height) : fr.Indexes, codeSize);
    const Bytes blocks = GifSubBlocks(codes, fr.Terminated);
    b.insert(b.end(), blocks.begin(), blocks.end());
  }
  b.insert(b.end(), f.BeforeTrailer.begin(), f.BeforeTrailer.end());
  if (f.Trailer) b.push_back(';');
  return b;
}

}  // namespace zel::test
