/*
 * Turns negative zlib codes into exceptions and supplies zlib's memory functions from the C heap.
 */
#include "imaging/qzZLib.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace zel::imaging {

int ZDecompressCheck(int code, const char* streamMessage) {
  if (code < 0) throw EZDecompressionError(streamMessage ? streamMessage : zError(code));
  return code;
}

void* ZAlloc(void*, unsigned items, unsigned size) {
  size_t bytes = 0;
  // With a checked product zlib sees a failed allocation, not a block smaller than it asked for.
  if (__builtin_mul_overflow(static_cast<size_t>(items), static_cast<size_t>(size), &bytes)) return nullptr;
  return std::malloc(bytes);
}

void ZFree(void*, void* address) { std::free(address); }

void ZMemCopy(void* dest, const void* source, size_t count) { std::memmove(dest, source, count); }

}  // namespace zel::imaging
