// The outside PNG decoder: libpng behind the four entry points of an image
// decoder library. OpenImage may not keep the stream, so it decodes the whole
// picture at once: palette, grey and transparency are expanded and 16-bit
// samples stripped, giving blue, green, red (and alpha) bytes, top row first.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "imaging/ImageLibRecord.h"
#include "imaging/ImageLimits.h"

#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TPngImage {
  uint8_t* Pixels;
  uint8_t** Rows;
};

struct TReadState {
  const TImageLibCallbacks* Callbacks;
  int64_t Position;
};

void ReadData(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<TReadState*>(png_get_io_ptr(png));
  const int32_t n = length > 0x7FFFFFFF ? -1 : static_cast<int32_t>(length);
  if (n < 0 || state->Callbacks->StreamReadAt(state->Callbacks->Stream, data, n, state->Position) != n)
    png_error(png, "short read");
  state->Position += n;
}

void IgnoreWarning(png_structp, png_const_charp) {}
// Errors say nothing: the file is refused and the next loader tried.
[[noreturn]] void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void FreeImage(TPngImage* image) {
  if (image == nullptr) return;
  std::free(image->Rows);
  std::free(image->Pixels);
  std::free(image);
}

// Nothing with a destructor lives in this frame: libpng's errors jump back here.
int32_t Decode(TImageData* data, const TImageLibCallbacks* callbacks) {
  TReadState state = {callbacks, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, IgnoreWarning);
  if (png == nullptr) return 0;
  png_infop info = png_create_info_struct(png);
  TPngImage* volatile image = nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    FreeImage(image);
    return 0;
  }
  png_set_read_fn(png, &state, ReadData);
  // Sizes from the file are checked before any pixel memory exists.
  const png_uint_32 maxSide = zel::imaging::MaxImagePixels > 0x7FFFFFFF ? 0x7FFFFFFF
                                                                         : static_cast<png_uint_32>(zel::imaging::MaxImagePixels);
  png_set_user_limits(png, maxSide, maxSide);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!zel::imaging::ImageSizeAllowed(width, height)) png_error(png, "too large");

  png_set_expand(png);  // palette to colour, grey below 8 bits to 8, transparency to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if ((channels != 3 && channels != 4) || rowBytes != static_cast<size_t>(width) * channels)
    png_error(png, "unexpected layout");

  image = static_cast<TPngImage*>(std::calloc(1, sizeof(TPngImage)));
  if (image == nullptr) png_error(png, "out of memory");
  image->Pixels = static_cast<uint8_t*>(std::malloc(rowBytes * height));
  image->Rows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * height));
  if (image->Pixels == nullptr || image->Rows == nullptr) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; ++y) image->Rows[y] = image->Pixels + rowBytes * y;
  png_read_image(png, image->Rows);
  png_destroy_read_struct(&png, &info, nullptr);

  data->LibData = image;
  data->BitsPerPixel = channels * 8;
  data->Width = static_cast<int32_t>(width);
  data->Height = static_cast<int32_t>(height);
  data->Rows = nullptr;
  return 1;
}

}  // namespace

ZEL_EXPORT int32_t OpenImage(TImageData* data, const TImageLibCallbacks* callbacks) {
  if (data == nullptr || callbacks == nullptr || callbacks->StreamReadAt == nullptr) return 0;
  std::memset(data, 0, sizeof *data);
  return Decode(data, callbacks);
}

ZEL_EXPORT int32_t OpenImageFile(TImageData*, const char*) { return 0; }

ZEL_EXPORT void ReadImage(TImageData* data) {
  if (data == nullptr || data->LibData == nullptr) return;
  data->Rows = static_cast<TPngImage*>(data->LibData)->Rows;
}

ZEL_EXPORT void CloseImage(TImageData* data) {
  if (data == nullptr) return;
  FreeImage(static_cast<TPngImage*>(data->LibData));
  data->LibData = nullptr;
  data->Rows = nullptr;
}
