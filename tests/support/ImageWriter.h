#pragma once
// Writers of picture files for tests, fuzz seeds and benchmarks: BMP bytes
// laid out by hand, JPEG and PNG through the libjpeg and libpng encoders.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

using Bytes = std::vector<uint8_t>;

// A BMP file: the caller gives the pixel data as stored (rows in file order,
// padded, or run-length codes); offsets and sizes are filled in.
struct BmpFile {
  int32_t Width = 1;
  int32_t Height = 1;  // negative: top row first
  uint16_t Bits = 24;
  uint32_t Compression = 0;
  uint32_t InfoSize = 40;  // larger headers are padded with zeros (masks at 40 when given)
  uint32_t ColorsUsed = 0;
  std::vector<uint32_t> Palette;  // $00RRGGBB entries
  std::vector<uint32_t> Masks;    // red, green, blue
  bool MasksInHeader = false;     // for InfoSize >= 52
  Bytes Pixels;
  int64_t FileSizeDelta = 0;  // added to the true file size in the header
  uint16_t Planes = 1;
};
Bytes WriteBmp(const BmpFile& file);

// Row stride of a BMP row: 4-byte multiples.
int32_t BmpStride(int32_t width, int32_t bits);
// Pads rows of `rowBytes` bytes each (in file order) to the stride.
Bytes PadBmpRows(const Bytes& rows, int32_t rowBytes, int32_t height, int32_t stride);

// Pixels of a picture as blue, green, red triples (or one grey byte), top row first.
struct RawImage {
  int32_t Width = 0, Height = 0, Channels = 3;
  Bytes Data;
};
// A smooth picture with some detail: gradients plus a checker pattern.
RawImage MakeTestPicture(int32_t width, int32_t height, int32_t channels, uint32_t seed = 1);

struct JpegOptions {
  int Quality = 90;
  bool Progressive = false;
};
// Encodes blue-green-red (or grey) pixels.
Bytes EncodeJpeg(const RawImage& image, const JpegOptions& options = {});

// A PNG of the given colour type and bit depth; `rows` hold the pixels as the
// PNG stores them (RGB order, big-endian 16-bit samples), top row first.
struct PngFile {
  int32_t Width = 1, Height = 1;
  int ColorType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int BitDepth = 8;
  std::vector<Bytes> Rows;
  std::vector<uint32_t> Palette;  // $00RRGGBB
  Bytes PaletteAlpha;             // tRNS for palettes
  int TransparentGrey = -1;       // tRNS for grey
  bool Interlaced = false;
};
Bytes EncodePng(const PngFile& file);

// Raw deflate data (no zlib header) of the bytes.
Bytes RawDeflate(const Bytes& data, int level = 6);

// A packed picture: "KXGF", the field count, the fields as (key, value)
// pairs of 2-byte lengths and bytes, then the payload as it stands.
struct GfxField {
  std::string Key, Value;
};
struct GfxFile {
  std::vector<GfxField> Fields;
  int FieldCount = -1;  // the count written; -1: the number of fields
  Bytes Payload;
};
Bytes WriteGfx(const GfxFile& file);
// The four required fields of a picture of this size, the payload the raw
// deflate of the BMP file.
GfxFile PackedPicture(const Bytes& bmp, int32_t width, int32_t height);

// A GIF built block by block. Frames give their indexes in display order
// (the writer interlaces them when asked) or their LZW code bytes as they
// stand; hand-made bytes may go before a frame's blocks and before the
// trailer.
struct GifFrame {
  uint16_t Left = 0, Top = 0, Width = 1, Height = 1;
  Bytes Indexes;                       // Width × Height, top row first
  std::vector<uint32_t> LocalPalette;  // $00RRGGBB; empty: no local table
  bool Interlaced = false;
  bool Control = true;  // a graphic control block before the frame
  uint8_t Disposal = 0;
  uint16_t Delay = 0;     // hundredths of a second
  int Transparent = -1;   // the transparent index, -1 none
  int MinCodeSize = 0;    // 0: from the colour table (at least 2)
  Bytes Codes;            // when not empty: the LZW bytes written instead of encoding
  bool Terminated = true;  // the zero sub-block after the data
  Bytes Before;            // written before the frame's blocks
};
struct GifFile {
  std::string Version = "89a";
  uint16_t Width = 1, Height = 1;
  std::vector<uint32_t> GlobalPalette;  // $00RRGGBB, padded to a power of two; empty: none
  uint8_t Background = 0;
  int LoopCount = -1;  // a NETSCAPE2.0 block when 0 or more
  std::vector<GifFrame> Frames;
  Bytes BeforeTrailer;
  bool Trailer = true;
};
Bytes WriteGif(const GifFile& file);
// The LZW codes of the indexes: a clear code first, a clear whenever the
// table is full, an end code last; packed from the lowest bit up.
Bytes GifLzwEncode(const Bytes& indexes, int minCodeSize);
// The bytes in data sub-blocks of at most 255, with the closing zero.
Bytes GifSubBlocks(const Bytes& data, bool terminated = true);

}  // namespace zel::test
