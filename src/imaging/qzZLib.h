#pragma once
// The binding of zlib's inflate: its errors and the memory functions it is given.
#include <cstddef>
#include <string>

#include "base/qzExceptions.h"

namespace zel::imaging {

using base::Exception;
ZEL_EXCEPTION_CLASS(EZLibError, Exception)
ZEL_EXCEPTION_CLASS(EZDecompressionError, EZLibError)
// Inflated data that goes on past the limit its reader set.
ZEL_EXCEPTION_CLASS(EZOutputLimitError, EZDecompressionError)

// A negative zlib code raises EZDecompressionError with zlib's text: the
// stream's own message when zlib left one, else the text for the code. Other
// codes pass and are returned.
int ZDecompressCheck(int code, const char* streamMessage = nullptr);

// The memory functions handed to zlib: items * size bytes (nil when that
// overflows or memory runs out), free, copy.
void* ZAlloc(void* opaque, unsigned items, unsigned size);
void ZFree(void* opaque, void* address);
void ZMemCopy(void* dest, const void* source, size_t count);

}  // namespace zel::imaging
