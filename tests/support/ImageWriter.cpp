#include "support/ImageWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace zel::test {

namespace {
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

int32_t BmpStride(int32_t width, int32_t bits) { return ((bits * width + 31) / 32) * 4; }

Bytes PadBmpRows(const Bytes& rows, int32_t rowBytes, int32_t height, int32_t stride) {
  Bytes out(static_cast<size_t>(stride) * height, 0);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * stride, rows.data() + static_cast<size_t>(y) * rowBytes,
                static_cast<size_t>(rowBytes));
  return out;
}

Bytes WriteBmp(const BmpFile& f) {
  const size_t info = f.InfoSize;
  const bool masksAfter = !f.Masks.empty() && !f.MasksInHeader;
  const size_t table = f.Palette.size() * 4 + (masksAfter ? 12 : 0);
  const size_t offset = 14 + info + table;
  Bytes b(offset + f.Pixels.size(), 0);
  Put16(b, 0, 19778);
  Put32(b, 2, static_cast<uint32_t>(static_cast<int64_t>(b.size()) + f.FileSizeDelta));
  Put32(b, 10, static_cast<uint32_t>(offset));
  Put32(b, 14, f.InfoSize);
  Put32(b, 18, static_cast<uint32_t>(f.Width));
  Put32(b, 22, static_cast<uint32_t>(f.Height));
  Put16(b, 26, f.Planes);
  Put16(b, 28, f.Bits);
  Put32(b, 30, f.Compression);
  Put32(b, 34, static_cast<uint32_t>(f.Pixels.size()));
  Put32(b, 46, f.ColorsUsed);
  size_t at = 14 + info;
  if (!f.Masks.empty()) {
    size_t m = f.MasksInHeader ? 14 + 40 : at;
    for (size_t i = 0; i < 3; ++i) Put32(b, m + 4 * i, f.Masks[i]);
    if (masksAfter) at += 12;
  }
  for (uint32_t c : f.Palette) {
    Put32(b, at, c);
    at += 4;
  }
  if (!f.Pixels.empty()) std::memcpy(b.data() + offset, f.Pixels.data(), f.Pixels.size());
  return b;
}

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
      const int v[3] = {(x * 255 / std::max(1, width - 1) + checker) & 0xFF,
                        (y * 255 / std::max(1, height - 1)) & 0xFF, ((x + y) * 2 + static_cast<int>(seed)) & 0xFF};
      for (int c = 0; c < channels; ++c) p[c] = static_cast<uint8_t>(channels == 1 ? (v[0] + v[1]) / 2 : v[c]);
    }
  return img;
}

namespace {
struct JpegError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};
void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->Jump, 1); }

// Plain C-style body: nothing with a destructor lives across the jump.
bool EncodeJpegInto(const RawImage& image, const JpegOptions& options, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = JpegErrorExit;
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = static_cast<JDIMENSION>(image.Width);
  cinfo.image_height = static_cast<JDIMENSION>(image.Height);
  cinfo.input_components = image.Channels;
  cinfo.in_color_space = image.Channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.Quality, TRUE);
  if (options.Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(image.Width) * image.Channels;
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
  std::free(out);
  if (!ok) throw std::runtime_error("EncodeJpeg failed");
  return result;
}

namespace {
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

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
  if (!f.PaletteAlpha.empty())
    png_set_tRNS(png, info, const_cast<png_bytep>(f.PaletteAlpha.data()), static_cast<int>(f.PaletteAlpha.size()),
                 nullptr);
  if (f.TransparentGrey >= 0) png_set_tRNS(png, info, nullptr, 0, grey);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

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

}  // namespace zel::test
