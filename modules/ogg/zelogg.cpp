// The OGG decoder plug-in: libvorbisfile behind the five entry points of a
// decoder plug-in, reading through the program's stream table. Streams of more
// than two channels are mixed down to stereo, so the player always gets one
// or two channels of 16-bit PCM.
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "media/DllDecRecords.h"

// Vorbis data is read from the caller's stream through four call-backs that forward to the stream
// table. GetMediaInfo opens the stream briefly to report its length and output format;
// CreateDecoder keeps it open in a decoder object, which Decode, SetPosition and DestroyDecoder
// then take. Decode hands one block of PCM at a time to the write call-back given at creation.
// Stream and table must outlive the decoder, since only pointers to them are kept.
#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zel::media::TStreamCallbackTable;

// vorbisfile keeps a pointer to this as its data source, so it must stay at one address while the
// OggVorbis_File is open.
struct TSource {
  void* Stream;
  const TStreamCallbackTable* Table;
};

size_t ReadProc(void* ptr, size_t size, size_t count, void* source) {
  auto* s = static_cast<TSource*>(source);
  if (size == 0 || count == 0) return 0;
  const size_t want = size * count;
  // The division exposes a product that wrapped around; 64 MB is the most one call may ask for.
  if (want / size != count || want > (64u << 20)) return 0;
  const int64_t n = s->Table->Read64(s->Stream, ptr, int64_t(want));
  if (n <= 0) return 0;
  // Counts whole items, as fread does: with size 4, 10 bytes read give 2.
  return size_t(n) / size;
}

int SeekProc(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<TSource*>(source);
  int64_t r;
  if (whence == SEEK_SET) {
    r = s->Table->Seek64(s->Stream, offset, 0);
  } else if (whence == SEEK_CUR) {
    r = s->Table->Seek64(s->Stream, offset, 1);
  } else if (whence == SEEK_END) {
    r = s->Table->Seek64(s->Stream, -offset, 2);
  } else {
    return -1;
  }
  return r < 0 ? -1 : 0;
}

long TellProc(void* source) {
  auto* s = static_cast<TSource*>(source);
  return long(s->Table->Position64(s->Stream));
}

// ov_clear calls this; the stream belongs to the caller and stays open.
int CloseProc(void*) { return 0; }

// Size64 is not asked for, because vorbisfile finds the length by seeking to the end and asking
// the position.
bool TableUsable(const TStreamCallbackTable* t) {
  return t != nullptr && t->Read64 != nullptr && t->Seek64 != nullptr && t->Position64 != nullptr;
}

bool Open(OggVorbis_File* vf, TSource* source) {
  const ov_callbacks callbacks = {ReadProc, SeekProc, CloseProc, TellProc};
  // The stream may stand anywhere when it arrives, so it is rewound before the headers are read.
  source->Table->Seek64(source->Stream, 0, 0);
  return ov_open_callbacks(source, vf, nullptr, 0, callbacks) == 0;
}

int OutChannels(int channels) { return channels == 1 ? 1 : 2; }

// Left and right weights of each channel, in vorbis's channel order.
void MixWeights(int channels, int c, float& left, float& right) {
  static const char* const kLayouts[] = {
      nullptr, "M", "LR", "LCR", "LRlr", "LCRlr", "LCRlrE", "LCRlrcE", "LCRlrlrE",
  };
  // c must be below channels. Vorbis defines no order above eight channels, so there even channels
  // go left and odd ones right.
  const char k = channels <= 8 ? kLayouts[channels][c] : (c % 2 == 0 ? 'L' : 'R');
  constexpr float kSide = 0.7071f;
  switch (k) {
    case 'L':
      left = 1, right = 0;
      break;
    case 'R':
      left = 0, right = 1;
      break;
    case 'l':
      left = kSide, right = 0;
      break;
    case 'r':
      left = 0, right = kSide;
      break;
    case 'C':
    case 'c':
      left = right = kSide;
      break;
    default:  // 'E', the low-frequency channel
      left = right = 0;
      break;
  }
}

// Lives on the heap and is not moved, because File holds the address of Source.
struct TDecoder {
  TSource Source;
  OggVorbis_File File;
  int Channels = 0;
  void* User = nullptr;
  TDecoderWriteProc Write = nullptr;
  short Pcm[4096 * 8];
  short Out[4096 * 2];
};

}  // namespace

ZEL_EXPORT uint8_t GetMediaInfo(void* stream, const TStreamCallbackTable* table, uint32_t* duration,
                                uint32_t* dataOffset, zel::platform::WAVEFORMATEX* format) {
  if (!TableUsable(table)) return 0;
  TSource source = {stream, table};
  OggVorbis_File vf;
  if (!Open(&vf, &source)) return 0;
  const vorbis_info* info = ov_info(&vf, -1);
  uint8_t ok = 0;
  if (info != nullptr && info->channels > 0 && info->rate > 0 && info->rate <= 384000) {
    const double seconds = ov_time_total(&vf, -1);
    // Milliseconds: 3.5 s gives 3500. An unseekable stream has a negative total and reports 0, as
    // does a length whose milliseconds would leave the signed 32-bit range.
    if (duration) *duration = seconds > 0 && seconds < 2147483.0 ? uint32_t(std::lround(seconds * 1000.0)) : 0;
    if (dataOffset) *dataOffset = 0;
    if (format) {
      std::memset(format, 0, sizeof *format);
      format->wFormatTag = zel::platform::WAVE_FORMAT_PCM;
      // Describes what Decode writes, not what the file holds: six channels are reported as two.
      format->nChannels = uint16_t(OutChannels(info->channels));
      format->nSamplesPerSec = uint32_t(info->rate);
      format->wBitsPerSample = 16;
      format->nBlockAlign = uint16_t(format->nChannels * 2);
      format->nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
    }
    ok = 1;
  }
  ov_clear(&vf);
  return ok;
}

ZEL_EXPORT void* CreateDecoder(void* stream, const TStreamCallbackTable* table, int32_t, void* user,
                               TDecoderWriteProc write) {
  if (!TableUsable(table) || write == nullptr) return nullptr;
  auto* d = new (std::nothrow) TDecoder;
  if (d == nullptr) return nullptr;
  d->Source = {stream, table};
  d->User = user;
  d->Write = write;
  if (!Open(&d->File, &d->Source)) {
    delete d;
    return nullptr;
  }
  const vorbis_info* info = ov_info(&d->File, -1);
  if (info == nullptr || info->channels <= 0 || info->channels > 255) {
    ov_clear(&d->File);
    delete d;
    return nullptr;
  }
  d->Channels = info->channels;
  return d;
}

ZEL_EXPORT void DestroyDecoder(void* decoder) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (d == nullptr) return;
  // File still refers to Source, so it is cleared before the memory goes.
  ov_clear(&d->File);
  delete d;
}

ZEL_EXPORT void Decode(void* decoder) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (d == nullptr) return;
  // One read at a time; a hole in the stream (a negative answer) is skipped.
  for (int tries = 0; tries < 64; ++tries) {
    int section = 0;
    if (d->Channels <= 2) {
      // Asks for little-endian signed 16-bit samples, at most 16384 bytes; n counts bytes, not
      // frames.
      const long n = ov_read(&d->File, reinterpret_cast<char*>(d->Pcm), sizeof d->Out, 0, 2, 1, &section);
      if (n == 0) return;
      if (n < 0) continue;
      d->Write(d->User, d->Pcm, int32_t(n));
      return;
    }
    float** pcm = nullptr;
    const long frames = ov_read_float(&d->File, &pcm, 4096, &section);
    if (frames == 0) return;
    if (frames < 0) continue;
    const vorbis_info* info = ov_info(&d->File, section);
    // A chained file may change its channel count between sections, and pcm has one plane for each
    // channel of the section just read.
    const int channels = info != nullptr ? info->channels : d->Channels;
    for (long i = 0; i < frames; ++i) {
      float l = 0, r = 0, wl = 0, wr = 0;
      for (int c = 0; c < channels; ++c) {
        float a, b;
        MixWeights(channels, c, a, b);
        l += a * pcm[c][i];
        r += b * pcm[c][i];
        wl += a;
        wr += b;
      }
      // Dividing by the sum of the weights keeps full scale on all channels at full scale. With
      // six channels the left sum is 1 + 0.7071 + 0.7071 = 2.4142, so a lone full-scale left
      // channel comes out as 0.414, or 13573.
      l = wl > 0 ? l / wl : 0;
      r = wr > 0 ? r / wr : 0;
      d->Out[2 * i] = short(std::lrint(std::fmax(-1.0f, std::fmin(1.0f, l)) * 32767.0f));
      d->Out[2 * i + 1] = short(std::lrint(std::fmax(-1.0f, std::fmin(1.0f, r)) * 32767.0f));
    }
    // Four bytes a frame: two channels of 16 bits.
    d->Write(d->User, d->Out, int32_t(frames * 4));
    return;
  }
}

ZEL_EXPORT void SetPosition(void* decoder, uint32_t* position) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (d == nullptr || position == nullptr) return;
  // A failed time seek restarts the stream from its beginning, so the caller must take the new
  // position from the answer below.
  if (ov_time_seek(&d->File, double(*position) / 1000.0) != 0) ov_raw_seek(&d->File, 0);
  // The position reached replaces the one asked for, in milliseconds.
  const double now = ov_time_tell(&d->File);
  *position = now > 0 ? uint32_t(std::lround(now * 1000.0)) : 0;
}
