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

}  // namespace zel::test
