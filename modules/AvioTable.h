#pragma once
// libavformat's input over the program's stream call-back table: the reads,
// the seeks (the table's end origin counts back from the size) and the size.
extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

#include "media/MusicTypes.h"

namespace zel::modules {

struct TAvioSource {
  void* Stream = nullptr;
  const zel::media::TStreamCallbackTable* Table = nullptr;
};

inline int AvioRead(void* opaque, uint8_t* buffer, int size) {
  auto* s = static_cast<TAvioSource*>(opaque);
  const int64_t n = s->Table->Read64(s->Stream, buffer, size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(std::min<int64_t>(n, size));
}

inline int64_t AvioSeek(void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<TAvioSource*>(opaque);
  int64_t r;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      r = s->Table->Size64(s->Stream);
      break;
    case SEEK_SET:
      r = s->Table->Seek64(s->Stream, offset, 0);
      break;
    case SEEK_CUR:
      r = s->Table->Seek64(s->Stream, offset, 1);
      break;
    case SEEK_END:
      r = s->Table->Seek64(s->Stream, -offset, 2);
      break;
    default:
      return AVERROR(EINVAL);
  }
  return r < 0 ? AVERROR(EIO) : r;
}

inline bool TableUsable(const zel::media::TStreamCallbackTable* table) {
  return table != nullptr && table->Read64 != nullptr && table->Seek64 != nullptr && table->Size64 != nullptr &&
         table->Position64 != nullptr;
}

// Nested files (playlists, references, segments) are never opened.
inline int AvioRefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// A format context reading the source through a new I/O context of its own
// (freed with FreeAvioInput); the hint names the container or is empty.
inline AVFormatContext* OpenAvioInput(TAvioSource* source, const char* url, const AVInputFormat* format) {
  constexpr int kBufferSize = 64 * 1024;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, source, AvioRead, nullptr, AvioSeek);
  AVFormatContext* ctx = io != nullptr ? avformat_alloc_context() : nullptr;
  if (ctx == nullptr) {
    if (io != nullptr) avio_context_free(&io);
    av_free(buffer);
    return nullptr;
  }
  ctx->pb = io;
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  ctx->io_open = AvioRefuseOpen;
  if (avformat_open_input(&ctx, url, format, nullptr) < 0) {
    av_freep(&io->buffer);
    avio_context_free(&io);
    return nullptr;
  }
  if (avformat_find_stream_info(ctx, nullptr) < 0) {
    avformat_close_input(&ctx);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return nullptr;
  }
  return ctx;
}

inline void FreeAvioInput(AVFormatContext*& ctx) {
  if (ctx == nullptr) return;
  AVIOContext* io = ctx->pb;
  avformat_close_input(&ctx);
  if (io != nullptr) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
}

}  // namespace zel::modules
