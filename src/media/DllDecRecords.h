#pragma once
// The five entry points of a decoder plug-in (the WMA and OGG modules). Plain
// C: the stream is the program's opaque handle, read only through the table.
#include <stdint.h>

#include "media/MusicTypes.h"
#include "platform/kernel/WaveFormat.h"

extern "C" {

// Receives decoded PCM: (user pointer, bytes, byte count).
typedef void (*TDecoderWriteProc)(void* user, const void* data, int32_t count);

// Non-zero when the stream is of the plug-in's format; then the duration (ms),
// the data offset and the 16-bit PCM format it decodes to are set.
typedef uint8_t (*TPluginGetMediaInfoProc)(void* stream, const zel::media::TStreamCallbackTable* table,
                                           uint32_t* duration, uint32_t* dataOffset,
                                           zel::platform::WAVEFORMATEX* format);
// A decoder, 0 on failure.
typedef void* (*TPluginCreateDecoderProc)(void* stream, const zel::media::TStreamCallbackTable* table,
                                          int32_t flags, void* user, TDecoderWriteProc write);
typedef void (*TPluginDestroyDecoderProc)(void* decoder);
// Decodes the next piece, delivering its PCM through the write procedure
// zero or more times; nothing delivered means the end.
typedef void (*TPluginDecodeProc)(void* decoder);
// Seeks to the position (ms) and sets it to where decoding resumes.
typedef void (*TPluginSetPositionProc)(void* decoder, uint32_t* position);

}  // extern "C"
