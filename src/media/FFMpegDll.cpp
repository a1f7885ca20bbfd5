/*
 * Loads the outside video library at run time and lays picture numbers and milliseconds over its
 * timestamp-based calls. OpenMedia passes the opened record through NormalizeMediaInfo, which
 * corrects the rate and attaches a TVideoDataEx; GotoFrame and SeekStream give up without that
 * data. The corrected rate and the start time serve both directions of the conversion:
 * PictureNumber goes from timestamp to picture, SeekStream from position to timestamp.
 * FFMpegDllInit must run before AcquireFFMpegDll, which hands out one counted instance, and
 * FFMpegDllDone gives back the creation reference.
 */
#include "media/FFMpegDll.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/FileUtils.h"
#include "base/qzExceptions.h"
#include "base/qzThreads2.h"
#include "media/MusicTypes.h"

namespace zel::media {

std::u16string FFMpegDllPath = kDefaultFFMpegDllPath;

namespace {

// The instance and its count change together under gCountLock.
TFFMpegDll* gInstance = nullptr;
int32_t gUsers = 0;
base::TSafeCriticalSection* gCountLock = nullptr;
// Null until FFMpegDllInit and again after FFMpegDllDone; EnterMediaLock and LeaveMediaLock then
// do nothing.
base::TSafeCriticalSection* gMediaLock = nullptr;

constexpr int64_t kNoTime = ZEL_FF_NO_TIME;

// Leaves the lock on an early return or an exception as well.
struct TMediaLockScope {
  TMediaLockScope() { EnterMediaLock(); }
  ~TMediaLockScope() { LeaveMediaLock(); }
};

// The tolerance keeps neighbouring rates apart, 23.976 and 24 differing by 0.024, yet takes a 1366
// x 768 picture (1.7786) as 16:9 (1.7778).
bool Near(double a, double b) { return std::fabs(a - b) < 0.001; }

// Compares the whole name, comma list included, as FFmpeg reports it for a demuxer that serves
// several formats; a single entry such as "webm" alone gives ckOther. The kind steers the rate
// correction, the audio seek method and the interlace test.
uint8_t KindOfName(const std::string& name) {
  if (name == "avi") return ckAvi;
  if (name == "matroska,webm") return ckMatroska;
  if (name == "mov,mp4,m4a,3gp,3g2,mj2") return ckMp4;
  if (name == "mpeg" || name == "mpegvideo") return ckMpeg;
  if (name == "flv") return ckFlv;
  if (name == "mpegts") return ckMpegTs;
  if (name == "asf") return ckAsf;
  return ckOther;
}

bool StartKnown(const TFFMediaRecord* m) { return m->StartTime != kNoTime; }

template <class T>
void Bind(base::TModuleHandle module, T& proc, const char* name, bool& all) {
  // A missing export only clears the flag, so the constructor can bind the whole list and test
  // once at the end.
  proc = reinterpret_cast<T>(base::GetDllProc(module, name));
  if (proc == nullptr) all = false;
}

}  // namespace

void TVideoDataEx::Dispose() {
  Owned.reset();
  base::TObj::Dispose();
}

// The cast holds because NormalizeMediaInfo stores a TVideoDataEx in ProgramData and CloseMedia
// clears it.
TVideoDataEx* VideoDataOf(const TFFMediaRecord* media) {
  return media != nullptr ? static_cast<TVideoDataEx*>(media->ProgramData) : nullptr;
}

void EnterMediaLock() {
  if (gMediaLock) gMediaLock->Enter();
}
void LeaveMediaLock() {
  if (gMediaLock) gMediaLock->Leave();
}

// ---- TFFMpegDll ----

TFFMpegDll::TFFMpegDll(const std::u16string& path) {
  std::u16string resolved;
  base::ExpandRelativePath(path.empty() ? FFMpegDllPath : path, true, resolved);
  FModule = base::LoadDll(resolved);
  if (FModule == nullptr) throw EFFMpegDll();
  bool all = true;
  Bind(FModule, OpenMediaFile, "OpenMediaFile", all);
  Bind(FModule, OpenMediaFile2, "OpenMediaFile2", all);
  Bind(FModule, CloseMediaFile, "CloseMediaFile", all);
  Bind(FModule, AllocBuffer, "AllocBuffer", all);
  Bind(FModule, AllocBufferWithData, "AllocBufferWithData", all);
  Bind(FModule, FreeBuffer, "FreeBuffer", all);
  Bind(FModule, ConvertFrame, "ConvertFrame", all);
  Bind(FModule, GetNextVideoFrame, "GetNextVideoFrame", all);
  Bind(FModule, SeekFile, "SeekFile", all);
  Bind(FModule, GetFormatNameProc, "GetFormatName", all);
  Bind(FModule, Flush, "Flush", all);
  Bind(FModule, FlushVideo, "FlushVideo", all);
  Bind(FModule, GetFrameInfo, "GetFrameInfo", all);
  Bind(FModule, GetDtsPts, "GetDtsPts", all);
  Bind(FModule, GetDtsPts2, "GetDtsPts2", all);
  Bind(FModule, GetAudioInfoProc, "GetAudioInfo", all);
  Bind(FModule, OpenAudioStream, "OpenAudioStream", all);
  Bind(FModule, CloseAudioStream, "CloseAudioStream", all);
  Bind(FModule, GetNextAudioFrame, "GetNextAudioFrame", all);
  Bind(FModule, AfterAudioSeek, "AfterAudioSeek", all);
  Bind(FModule, GetCurrentPts, "GetCurrentPts", all);
  Bind(FModule, CreateVideoFile, "CreateVideoFile", all);
  Bind(FModule, CreateAudioFile, "CreateAudioFile", all);
  Bind(FModule, CreateVideoAudioFile, "CreateVideoAudioFile", all);
  if (!all) {
    // A constructor that throws leaves no object to dispose of, so the module is unloaded here.
    // The stream gate has not been referenced yet and needs no release.
    base::FreeDll(FModule);
    FModule = nullptr;
    throw EFFMpegDll();
  }
  base::TRefObj::AddRef(StreamGate());
  FGateHeld = true;
}

void TFFMpegDll::Dispose() {
  base::FreeDll(FModule);
  FModule = nullptr;
  if (FGateHeld) {
    FGateHeld = false;
    base::TRefObj::Release(StreamGate());
  }
  base::TObj::Dispose();
}

TFFMediaRecord* TFFMpegDll::OpenMedia(const std::string& name, base::TStream* stream) {
  if (stream == nullptr) return nullptr;
  try {
    // The library must start reading at the first byte, wherever the caller left the stream. A
    // stream that cannot seek counts as a failed open, not as an exception.
    StreamGate()->Seek(stream, 0, 0);
  } catch (...) {
    return nullptr;
  }
  TFFMediaRecord* media;
  {
    // The x87 control word of the platform has no meaning on this target's
    // SSE arithmetic: the call runs with the default floating-point state.
    TMediaLockScope lock;
    media = OpenMediaFile(name.c_str(), stream, &StreamCallbacks);
  }
  return NormalizeMediaInfo(media);
}

void TFFMpegDll::CloseMedia(TFFMediaRecord* media) {
  if (media == nullptr) return;
  TMediaLockScope lock;
  if (TVideoDataEx* data = VideoDataOf(media)) {
    // The pointer is cleared before the data is freed, so the record does not hold a dangling one
    // when the library closes it. The audio buffer also goes first, as it was allocated on this
    // side with new[] and the library does not own it.
    media->ProgramData = nullptr;
    base::TObj::Free(data);
  }
  if (media->AudioBuffer != nullptr) {
    delete[] media->AudioBuffer;
    media->AudioBuffer = nullptr;
  }
  CloseMediaFile(media);
}

std::string TFFMpegDll::GetFormatName(TFFMediaRecord* media) {
  // The first call has no buffer and only asks for the length. Lengths outside 1 to 4096 give an
  // empty name, which KindOfName turns into ckOther; the extra zeroed byte keeps the text
  // terminated.
  const int32_t n = GetFormatNameProc(media, nullptr, 0, 0);
  if (n <= 0 || n > 4096) return std::string();
  std::vector<char> buffer(size_t(n) + 1, 0);
  GetFormatNameProc(media, buffer.data(), n + 1, 0);
  return std::string(buffer.data());
}

TFFMediaRecord* TFFMpegDll::NormalizeMediaInfo(TFFMediaRecord* m) {
  if (m == nullptr) return nullptr;
  if (m->VideoStream == -1 && m->AudioStream == -1) {
    // OpenMedia has left the media lock by now, so it is taken again for the close. No program
    // data is attached yet, which is why the library's close is called directly.
    TMediaLockScope lock;
    CloseMediaFile(m);
    return nullptr;
  }
  // Video coded in blocks of 16 rows stores 1080 rows as 1088 (68 x 16); the surplus 8 rows are
  // padding.
  if (m->Height == 1088) m->Height = 1080;
  m->AudioBuffer = nullptr;
  auto* data = new TVideoDataEx();
  m->ProgramData = data;
  data->ContainerKind = KindOfName(GetFormatName(m));

  const int32_t codec = m->CodecId;
  const double rate = m->RateDen > 0 ? double(m->RateNum) / m->RateDen : 0;
  const double guessed = m->GuessedRateDen > 0 ? double(m->GuessedRateNum) / m->GuessedRateDen : 0;
  // Set when the container's rate is to stand as reported, which skips the whole correction below.
  // MPEG-2 is exempt from the first group of tests, so even a rate above 100 can be corrected for
  // it.
  bool kept = false;
  if (codec != kFFCodecMpeg2) {
    if (m->RateDen > 0 && rate > 100) kept = true;
    if (codec == kFFCodecMsMpeg4v1 || codec == kFFCodecMsMpeg4v2 || codec == kFFCodecMsMpeg4v3 ||
        codec == kFFCodecMsVideo1)
      kept = true;
  }
  if (data->ContainerKind == ckAvi && codec == kFFCodecMpeg4) kept = true;
  if (data->ContainerKind == ckMpegTs && codec == kFFCodecH264 && guessed >= 50) kept = true;
  data->RateKept = kept ? 1 : 0;

  if (!kept && !Near(rate, 24000.0 / 1001) && !Near(rate, 30000.0 / 1001)) {
    // The guessed rate counts codec ticks, so it is divided by the ticks of one picture:
    // 48000/1001 with 2 ticks gives 23.976 and selects 24000/1001.
    const double perFrame = m->TicksPerFrame > 0 ? guessed / m->TicksPerFrame : guessed;
    if (Near(perFrame, 24000.0 / 1001)) {
      m->RateNum = 24000;
      m->RateDen = 1001;
    } else if (Near(perFrame, 30000.0 / 1001)) {
      m->RateNum = 30000;
      m->RateDen = 1001;
    } else if ((data->ContainerKind == ckMpeg || data->ContainerKind == ckFlv || data->ContainerKind == ckMpegTs) &&
               m->GuessedRateNum > 0 && m->GuessedRateDen > 0 && perFrame <= 130) {
      // Takes over the guessed rate as a fraction in lowest terms: 50/1 with 2 ticks becomes 50/2,
      // then 25/1. The test above has made both terms positive, so the divisor is at least 1.
      m->RateNum = m->GuessedRateNum;
      m->RateDen = m->TicksPerFrame > 0 ? m->GuessedRateDen * m->TicksPerFrame : m->GuessedRateDen;
      const int32_t g = std::gcd(m->RateNum, m->RateDen);
      if (g > 1) {
        m->RateNum /= g;
        m->RateDen /= g;
      }
    }
  }
  // Comes after the correction because it uses the final rate: 10,000,000 microseconds at 25/1
  // give 250 pictures. Without a positive denominator the count stays as it was.
  if (m->RateDen > 0)
    m->FrameCount = int64_t(std::nearbyint(double(m->Duration) / m->RateDen * m->RateNum / 1000000.0));
  // ZEL_FF_NO_TIME is the 64-bit minimum and so also becomes 0; from here on an unknown start
  // counts as the beginning.
  if (m->StartTime < 0) m->StartTime = 0;
  return m;
}

// Turns ticks into microseconds, takes off the start time and multiplies by the rate. With a time
// base of 1/90000, a start of 0 and a rate of 30000/1001, timestamp 3003 is 33,367 microseconds
// and gives picture 1. Rounding to nearest absorbs the error of coarse time bases.
int32_t TFFMpegDll::PictureNumber(const TFFMediaRecord* m, int64_t t) {
  if (t == kNoTime || m->TimeBaseDen <= 0 || m->RateDen <= 0) return -1;
  double us = double(t) * m->TimeBaseNum / m->TimeBaseDen * 1000000.0;
  if (StartKnown(m)) us -= double(m->StartTime);
  const double n = std::nearbyint(us / 1000000.0 * m->RateNum / m->RateDen);
  // Values that do not fit 32 bits are refused before the cast, whose result would otherwise be
  // undefined.
  if (!(n > -2147483647.0 && n < 2147483647.0)) return -1;
  return int32_t(n);
}

int32_t TFFMpegDll::DecodeNext(TFFMediaRecord* media, TFFFrame* frame) {
  return PictureNumber(media, GetNextVideoFrame(media, frame, 0));
}

// Reads the timestamp of the next video packet and decodes nothing, unlike DecodeNext.
int32_t TFFMpegDll::CurrentPictureNumber(TFFMediaRecord* media) {
  return PictureNumber(media, GetCurrentPts(media, media->VideoStream));
}

// The numbers are those of a picture's end: the picture of number k serves
// the requests below k from the request that fetched it on.
int32_t TFFMpegDll::GotoFrame(TFFMediaRecord* media, int32_t n, TFFFrame* frame) {
  TVideoDataEx* d = VideoDataOf(media);
  if (d == nullptr || frame == nullptr) return -1;
  // The picture in the frame already covers this number, so nothing is decoded. The caller must
  // therefore pass the same frame from call to call, since only the numbers are remembered here.
  if (d->ShownFrom <= n && n < d->ShownTo) return d->ShownTo;
  const int64_t to = d->ShownTo;
  int32_t last = -1;
  // Up to 29 numbers ahead it is enough to decode on. If the last picture ended at 11 and 12 is
  // asked for, the loop decodes the pictures ending at 12 and 13, and 13 > 12 stops it. After
  // kNothingShown the bound is far below zero, so a request from 0 up takes the seek branch.
  if (n >= to && n < to + 30) {
    // Decoding on: the pictures up to the one that ends past n.
    for (int64_t i = to; i <= n; ++i) {
      const int32_t k = DecodeNext(media, frame);
      if (k < 0) break;
      last = k;
      if (k > n) break;
    }
  } else {
    FlushVideo(media);
    // The backward seek lands at or before the target, and the loop then decodes forward until a
    // picture ends past n. An end number that repeats stops it too, as the stream no longer
    // advances.
    SeekStream(media, false, n < 0 ? 0 : n, true);
    int32_t previous = -1;
    // Bounded by the file: a stream that never passes n ends with no picture.
    for (;;) {
      const int32_t k = DecodeNext(media, frame);
      if (k < 0) break;
      if (k == previous) break;
      previous = k;
      last = k;
      if (k > n) break;
    }
  }
  // Nothing was decoded, so the remembered range is dropped and the next request seeks afresh.
  if (last < 0) {
    d->ShownFrom = d->ShownTo = TVideoDataEx::kNothingShown;
    return -1;
  }
  d->ShownFrom = n;
  d->ShownTo = last;
  return last;
}

void TFFMpegDll::ChooseAudioSeek(TFFMediaRecord* media, TVideoDataEx* data) {
  // The choice is made once for a medium and kept in its data.
  if (data->AudioSeekMethod != asNone) return;
  if (data->ContainerKind == ckMatroska) {
    data->AudioSeekMethod = asSearch;
  } else if (data->ContainerKind == ckAsf) {
    data->AudioSeekMethod = asStepping;
  } else {
    // The trial seek to 0 moves the stream, so SeekStream makes the choice before its own seek.
    data->AudioSeekMethod = SeekFile(media, media->AudioStream, 0, kFFSeekFrame) >= 0 ? asDirect : asSearch;
  }
}

void TFFMpegDll::SeekStream(TFFMediaRecord* media, bool audio, int64_t p, bool backward) {
  TVideoDataEx* data = VideoDataOf(media);
  if (data == nullptr) return;
  const bool addStart = StartKnown(media) && data->ContainerKind != ckMpegTs;
  if (!audio) {
    if (media->RateNum == 0 || media->TimeBaseNum == 0 || media->VideoStream < 0) return;
    // Frame number to microseconds to ticks: picture 250 at 25/1 is 10 seconds, which is 900,000
    // ticks of a 1/90000 time base. The start time is added in between, in microseconds.
    double us = double(p) * media->RateDen / media->RateNum * 1000000.0;
    if (addStart) us += double(media->StartTime);
    const int64_t ts = int64_t(std::nearbyint(us / 1000000.0 / media->TimeBaseNum * media->TimeBaseDen));
    SeekFile(media, media->VideoStream, ts, backward ? kFFSeekBackward | kFFSeekFrame : kFFSeekAny);
    return;
  }
  if (media->AudioStream < 0) return;
  ChooseAudioSeek(media, data);
  // Audio positions come in milliseconds: 1500 becomes 1,500,000 microseconds, or 72,000 ticks of
  // a 1/48000 time base.
  double us = double(p) * 1000.0;
  if (addStart) us += double(media->StartTime);
  if (media->AudioTimeBaseNum == 0) return;
  const int64_t ticks =
      int64_t(std::nearbyint(us / 1000000.0 / media->AudioTimeBaseNum * media->AudioTimeBaseDen));
  switch (data->AudioSeekMethod) {
    case asDirect:
      SeekFile(media, media->AudioStream, ticks, kFFSeekFrame);
      break;
    case asStepping: {
      SeekFile(media, media->AudioStream, ticks, kFFSeekFrame);
      AfterAudioSeek(media, 0);
      int64_t previous = GetCurrentPts(media, media->AudioStream);
      // Drops one packet at a time until the next one reaches the target. The missing timestamp
      // needs its own test because, as the 64-bit minimum, it would pass as smaller than the
      // target; an unchanged timestamp ends the loop at a stream that has stopped.
      while (previous != kNoTime && previous < ticks) {
        AfterAudioSeek(media, 1);
        const int64_t now = GetCurrentPts(media, media->AudioStream);
        if (now == previous) break;
        previous = now;
      }
      break;
    }
    default: {
      // The search reads the audio stream's own timestamp.
      double target = us;
      int64_t pts = kNoTime;
      // Pulls the target back by one percent until the next audio packet lies at or before the
      // wanted tick: 10,000,000, then 9,900,000, then 9,801,000. Stream -1 takes microseconds, so
      // the seek uses the target while the comparison uses ticks. The last of the 101 tries is at
      // about 37% of the start value.
      for (int i = 0; i < 101; ++i) {
        SeekFile(media, -1, int64_t(std::nearbyint(target)), 0);
        pts = GetCurrentPts(media, media->AudioStream);
        if (pts == kNoTime || pts <= ticks) break;
        target *= 0.99;
      }
      int64_t previous = pts;
      int32_t unchanged = 0;
      // One tick short counts as arrived, which allows for rounding. A hundred equal readings in a
      // row end the loop.
      while (pts != kNoTime && pts < ticks - 1 && unchanged < 100) {
        AfterAudioSeek(media, 0);
        pts = GetCurrentPts(media, media->AudioStream);
        if (pts == previous) {
          ++unchanged;
        } else {
          unchanged = 0;
          previous = pts;
        }
      }
      break;
    }
  }
}

bool TFFMpegDll::DetectInterlace(TFFMediaRecord* media, bool& topFieldFirst) {
  topFieldFirst = false;
  // These two tags settle the answer without decoding, so the stream position and the shown range
  // stay untouched.
  if (media->TextTag != nullptr) {
    if (std::strcmp(media->TextTag, "Quenvar_ITFA") == 0) {
      topFieldFirst = true;
      return true;
    }
    if (std::strcmp(media->TextTag, "Quenvar_ITFB") == 0) return true;
  }
  TVideoDataEx* data = VideoDataOf(media);
  if (data == nullptr || data->ContainerKind == ckAvi || data->ContainerKind == ckMatroska) return false;
  if (media->VideoStream < 0) return false;
  TFFFrame* frame = AllocBuffer(media, media->PixelFormat);
  if (frame == nullptr) return false;
  bool interlaced = false;
  media->CurrentFrame = -1;
  SeekStream(media, false, 0, true);
  // One interlaced picture among the first three is enough. The field order is that picture's own,
  // and is cleared below when none is interlaced.
  for (int i = 0; i < 3; ++i) {
    if (DecodeNext(media, frame) < 0) break;
    GetFrameInfo(frame);
    if (i == 0) data->FirstFrame = CurrentPictureNumber(media);
    topFieldFirst = frame->TopFieldFirst != 0;
    if (frame->Interlaced != 0) {
      interlaced = true;
      break;
    }
  }
  if (!interlaced) topFieldFirst = false;
  FreeBuffer(frame);
  // The stream moved on: the next picture asked for seeks.
  FlushVideo(media);
  data->ShownFrom = data->ShownTo = TVideoDataEx::kNothingShown;
  return interlaced;
}

int32_t TFFMpegDll::AspectClass(TFFMediaRecord* media) {
  const int64_t w = media->Width, h = media->Height;
  const int64_t sn = media->AspectNum, sd = media->AspectDen;
  bool valid = false;
  double aspect = 0;
  // Anamorphic HD: 1440 stored columns are shown as 1920, so an unknown sample aspect here means
  // 16:9.
  if (w == 1440 && h == 1080 && sn == 0 && sd == 1) {
    valid = true;
    aspect = 16.0 / 9.0;
  } else if (sn > 0 && sd > 0 && w > 0 && h > 0) {
    // Display aspect is picture size times sample aspect. For 720 x 576 with 64/45 the terms are
    // 46080 and 25920, reduced by 2880 to 16 and 9. The products are 64-bit, as two 32-bit factors
    // can overflow 32 bits.
    int64_t a = w * sn, b = h * sd;
    const int64_t g = std::gcd(a, b);
    a /= g;
    b /= g;
    // Exact only when the reduced terms fit the cap, as av_reduce reports.
    if (a <= 1048576 && b <= 1048576 && a > 0 && b > 0) {
      valid = true;
      aspect = double(a) / double(b);
    }
  }
  if (valid) {
    if (Near(aspect, 16.0 / 9.0)) return 1;
    if (Near(aspect, 4.0 / 3.0)) return 2;
    return 0;
  }
  // With no usable ratio, for example a zero denominator or reduced terms over the cap, the
  // numerator alone decides.
  switch (sn) {
    case 8:
    case 10:
    case 16:
    case 59:
    case 256:
      return 2;
    case 32:
    case 40:
    case 64:
    case 118:
      return 1;
    default:
      return 0;
  }
}

void TFFMpegDll::GetAudioInfo(TFFMediaRecord* media, int32_t number, TFFAudioInfo& info) {
  info = TFFAudioInfo{};
  GetAudioInfoProc(media, number, &info);
  if (info.BitsPerSample == 0) info.BitsPerSample = 16;
}

int32_t TFFMpegDll::OpenAudio(TFFMediaRecord* media, int32_t number) {
  int32_t r;
  {
    TMediaLockScope lock;
    r = OpenAudioStream(media, number);
  }
  if (r > 0) {
    // From the medium's start (the seek adds the start time itself).
    SeekAudio(media, 0);
    // Allocated zeroed, and kept if an earlier open left one. NextAudio returns 0 as long as it is
    // missing.
    if (media->AudioBuffer == nullptr) media->AudioBuffer = new uint8_t[kFFAudioBufferSize]();
  }
  return r;
}

void TFFMpegDll::CloseAudio(TFFMediaRecord* media) {
  TMediaLockScope lock;
  CloseAudioStream(media);
  delete[] media->AudioBuffer;
  media->AudioBuffer = nullptr;
}

void TFFMpegDll::SeekAudio(TFFMediaRecord* media, int32_t ms) {
  Flush(media);
  SeekStream(media, true, ms, true);
}

int32_t TFFMpegDll::NextAudio(TFFMediaRecord* media) {
  if (media->AudioBuffer == nullptr) return 0;
  int32_t n = 0;
  GetNextAudioFrame(media, media->AudioBuffer, &n);
  return n < 0 ? 0 : n > kFFAudioBufferSize ? kFFAudioBufferSize : n;
}

bool VideoStreamUsable(const TFFMediaRecord* m) {
  if (m == nullptr) return false;
  // Audio-only media pass, so a caller that needs a picture must test the stream index itself.
  if (m->VideoStream == -1) return true;
  return m->Width >= 1 && m->Width <= kMaxVideoSide && m->Height >= 1 && m->Height <= kMaxVideoSide &&
         m->RateNum > 0 && m->RateDen > 0 && m->TimeBaseNum > 0 && m->TimeBaseDen > 0;
}

// ---- the shared instance ----

TFFMpegDll* AcquireFFMpegDll(const std::u16string& path) {
  base::Assert(gCountLock != nullptr, "AcquireFFMpegDll: the unit is not started");
  gCountLock->Enter();
  try {
    if (gInstance == nullptr) {
      gInstance = new TFFMpegDll(path);
      // Counts the creation reference; the increment below adds the caller's, so the first user
      // leaves the count at 2. The path matters only here, as later callers get the existing
      // instance whatever they pass.
      gUsers = 1;
    }
  } catch (...) {
    gCountLock->Leave();
    throw;
  }
  ++gUsers;
  TFFMpegDll* result = gInstance;
  gCountLock->Leave();
  return result;
}

void ReleaseFFMpegDll(TFFMpegDll*& dll) {
  if (dll == nullptr) return;
  base::Assert(dll == gInstance, "ReleaseFFMpegDll: not the shared instance");
  gCountLock->Enter();
  TFFMpegDll* gone = nullptr;
  if (--gUsers == 0) {
    gone = gInstance;
    gInstance = nullptr;
  }
  gCountLock->Leave();
  dll = nullptr;
  // Freed after the lock is left, so unloading the library does not hold up other threads at the
  // count.
  if (gone) base::TObj::Free(gone);
}

int32_t FFMpegDllUsers() {
  if (gCountLock == nullptr) return 0;
  gCountLock->Enter();
  // Includes the creation reference: one open user gives 2.
  const int32_t n = gUsers;
  gCountLock->Leave();
  return n;
}

void FFMpegDllInit() {
  if (gCountLock == nullptr) gCountLock = new base::TSafeCriticalSection();
  if (gMediaLock == nullptr) gMediaLock = new base::TSafeCriticalSection();
  FFMpegDllPath = kDefaultFFMpegDllPath;
}

void FFMpegDllDone() {
  // The creation reference.
  if (gInstance != nullptr) {
    // A copy is passed because the release clears the variable it is given. It must precede the
    // freeing of the locks, since the release enters gCountLock.
    TFFMpegDll* creation = gInstance;
    ReleaseFFMpegDll(creation);
  }
  base::TObj::Free(gCountLock);
  base::TObj::Free(gMediaLock);
  gCountLock = nullptr;
  gMediaLock = nullptr;
}

}  // namespace zel::media
