#pragma once
// The one cap on the size of a picture read from a file: every decoder (and the
// PNG module) checks width × height against it, in 64 bits, before allocating.
#include <cstdint>

namespace zel::imaging {

// The fuzz build lowers it, so the fuzzer explores the decoders rather than
// the allocator.
#ifndef ZEL_MAX_IMAGE_PIXELS
#define ZEL_MAX_IMAGE_PIXELS (int64_t{256} * 1024 * 1024)
#endif
inline constexpr int64_t MaxImagePixels = ZEL_MAX_IMAGE_PIXELS;

// True when a picture of this size may be allocated: both sides positive and
// the pixel count within the cap.
inline bool ImageSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= MaxImagePixels && height <= MaxImagePixels &&
         width * height <= MaxImagePixels;
}

}  // namespace zel::imaging
