#pragma once
// The records and entry points exchanged with an outside image decoder
// library (a module loaded at run time). Plain C, defined by meaning: the
// library fills the image data in OpenImage and its rows in ReadImage, and
// reads the picture through the stream call-backs, which are valid only during
// OpenImage.
#include <stdint.h>

extern "C" {

struct TImageLibCallbacks {
  void* Stream;
  int64_t (*StreamGetSize)(void* stream);
  void (*StreamSetSize)(void* stream, int64_t size);
  // Seeks to the position, then reads; the bytes read.
  int32_t (*StreamReadAt)(void* stream, void* buffer, int32_t count, int64_t position);
  int32_t (*StreamWriteAt)(void* stream, const void* buffer, int32_t count, int64_t position);
};

struct TImageData {
  void* LibData;          // the library's own value for the image, passed back unchanged
  int32_t BitsPerPixel;   // 24 (blue, green, red) or 32 (blue, green, red, alpha)
  int32_t Width;
  int32_t Height;
  uint8_t** Rows;         // Height row addresses, top row first; set by ReadImage
};

// Non-zero on success; fills everything but the rows.
typedef int32_t (*TOpenImageProc)(TImageData* data, const TImageLibCallbacks* callbacks);
// Required of every library; never called.
typedef int32_t (*TOpenImageFileProc)(TImageData* data, const char* fileName);
typedef void (*TReadImageProc)(TImageData* data);
// Releases what the library holds for the image, its rows too.
typedef void (*TCloseImageProc)(TImageData* data);

}  // extern "C"
