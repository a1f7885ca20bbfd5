// A stand-in outside image decoder library for tests: the stream's first four
// bytes give the bits per pixel it reports, the next two the width and height.
// Without ZEL_FAKE_FULL the OpenImageFile export is missing.
#include <cstdlib>
#include <cstring>

#include "imaging/ImageLibRecord.h"

#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) int32_t FakeCloseCount = 0;
__attribute__((visibility("default"))) int32_t FakeOpenCount = 0;
}

ZEL_EXPORT int32_t OpenImage(TImageData* data, const TImageLibCallbacks* callbacks) {
  ++FakeOpenCount;
  uint8_t head[6];
  if (callbacks->StreamReadAt(callbacks->Stream, head, 6, 0) != 6) return 0;
  std::memcpy(&data->BitsPerPixel, head, 4);
  data->Width = head[4];
  data->Height = head[5];
  const int32_t bytes = data->BitsPerPixel / 8;
  auto* pixels = static_cast<uint8_t*>(std::calloc(size_t(data->Width) * data->Height * (bytes > 0 ? bytes : 1) + 1, 1));
  for (int32_t i = 0; i < data->Width * data->Height * bytes; ++i) pixels[i] = static_cast<uint8_t>(i);
  data->LibData = pixels;
  return 1;
}

#ifdef ZEL_FAKE_FULL
ZEL_EXPORT int32_t OpenImageFile(TImageData*, const char*) { return 0; }
#endif

static uint8_t* RowTable[256];

ZEL_EXPORT void ReadImage(TImageData* data) {
  auto* pixels = static_cast<uint8_t*>(data->LibData);
  for (int32_t y = 0; y < data->Height; ++y) RowTable[y] = pixels + size_t(y) * data->Width * (data->BitsPerPixel / 8);
  data->Rows = data->Height > 0 ? RowTable : nullptr;
}

ZEL_EXPORT void CloseImage(TImageData* data) {
  ++FakeCloseCount;
  std::free(data->LibData);
  data->LibData = nullptr;
}
