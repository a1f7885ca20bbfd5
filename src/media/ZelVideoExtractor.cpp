#include "media/ZelVideoExtractor.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "base/qzExceptions.h"

namespace zel::media {

namespace {

// Distances in 64 bits: the lost mark is the farthest from any frame.
int64_t Distance(int32_t a, int32_t b) { return std::llabs(int64_t(a) - int64_t(b)); }

struct TScope {
  explicit TScope(base::TMonitor* m) : M(m) { M->Lock(); }
  ~TScope() { M->Leave(); }
  base::TMonitor* M;
};

}  // namespace

TZelVideoExtractor::TZelVideoExtractor(imaging::TFrameSource* source, bool owns)
    : FSource(source), FOwns(owns), FWorkerDone(base::MakeOwned<base::TEvent>()) {
  base::Assert(source != nullptr);
  FParams = source->Params;
  // The work runs outside the monitor and enters it only to touch the pool.
  Start(false, [this] { ThreadProc(); });
  if (base::TActiveThread* thread = Thread()) thread->SetPriority(thread->GetPriority() - 1);
}

void TZelVideoExtractor::FreeSourceAndImages() {
  if (FOwns) base::TObj::Free(FSource);
  FSource = nullptr;
  for (TPoolEntry& e : FPool) base::TRefObj::Release(e.Image);
  FPool.clear();
}

void TZelVideoExtractor::Dispose() {
  // The worker may still decode with the source: stop it, wake it and wait
  // for it to return before anything it uses goes. (Its own reference on the
  // monitor normally makes this the worker's last act already.)
  if (State() == StateWaitStart || State() == StateRunning) {
    Terminate();
    if (!FWorkerDone->WaitForTimeout(kDisposeWaitMs)) FWorkerDone->WaitFor();
  }
  Lock();
  FreeSourceAndImages();
  Leave();
  base::TActiveMonitor::Dispose();
}

void TZelVideoExtractor::AddImage(imaging::TYUVImage* image) {
  base::Assert(image != nullptr);
  base::TRefObj::AddRef(image);
  image->OnFrameLost = app::MethodOf<&TZelVideoExtractor::ImageReleased>(this);
  TScope lock(this);
  FPool.push_back(TPoolEntry{image, kNoFrame, kNoFrame});
}

void TZelVideoExtractor::GetFrameTimes(int32_t index, double& start, double& end) const {
  const double rate = FParams.FrameRate;
  if (!(rate > 0)) {
    start = end = 0;
    return;
  }
  start = (index - 0.5) * 1000.0 / rate;
  end = (index + 0.5) * 1000.0 / rate;
}

int32_t TZelVideoExtractor::FrameAtTime(double ms) const {
  const double x = std::nearbyint(ms * FParams.FrameRate / 1000.0);
  int64_t i = !(x > 0) ? 0 : x >= 2147483647.0 ? 2147483647 : int64_t(x);
  const int64_t count = FParams.FrameCount;
  // An unknown length (count 0) leaves every index as it is.
  if (count == 0 || i < count) return int32_t(i);
  if (Looping) return int32_t(i % count);
  return int32_t(count - 1);
}

int32_t TZelVideoExtractor::IndexHolding(int32_t frame) const {
  for (size_t i = 0; i < FPool.size(); ++i)
    if (FPool[i].Held == frame) return int32_t(i);
  return -1;
}

void TZelVideoExtractor::RequestTime(bool wait, double ms) {
  TScope lock(this);
  // The lost flag is read without the image's monitor.
  for (TPoolEntry& e : FPool)
    if (e.Image->ContentsLost.load(std::memory_order_acquire)) e.Held = kLostFrame;
  const int32_t i = FrameAtTime(ms);
  if (IndexHolding(i) < 0) FRequested = i;
  if (wait)
    while (!Stopped() && FRequested == i) Wait();
}

bool TZelVideoExtractor::TakeFrame(TPoolEntry& entry, double ms, double displayRate) {
  const int32_t c = FrameAtTime(ms);
  TScope lock(this);
  if (FPool.empty()) {
    entry = TPoolEntry{};
    return false;
  }
  size_t best = 0;
  for (size_t i = 1; i < FPool.size(); ++i) {
    const int64_t d = Distance(c, FPool[i].Held), b = Distance(c, FPool[best].Held);
    // A tie goes to the frame before.
    if (d < b || (d == b && FPool[i].Held < c)) best = i;
  }
  const int64_t distance = Distance(c, FPool[best].Held);
  entry = FPool[best];
  FPool.erase(FPool.begin() + std::ptrdiff_t(best));
  entry.Wanted = c;
  int32_t n = c + 1;
  if (displayRate > 0) {
    n = FrameAtTime(ms + 1000.0 / displayRate);
    if (n == c) n = c + 1;
  }
  if (n != entry.Held && IndexHolding(n) < 0) FRequested = n;
  return distance == 0;
}

void TZelVideoExtractor::ReturnImage(TPoolEntry& entry) {
  if (entry.Image == nullptr) return;
  {
    TScope lock(this);
    FPool.push_back(entry);
  }
  entry = TPoolEntry{};
}

void TZelVideoExtractor::ImageReleased(imaging::TYUVImage* image) {
  base::Assert(image != nullptr);
  TScope lock(this);
  for (TPoolEntry& e : FPool)
    if (e.Image == image) {
      FRequested = e.Held;
      e.Held = kNoFrame;
    }
}

void TZelVideoExtractor::Stop() {
  TScope lock(this);
  Terminate();
  for (TPoolEntry& e : FPool) base::TRefObj::Release(e.Image);
  FPool.clear();
}

int32_t TZelVideoExtractor::RequestedFrame() {
  TScope lock(this);
  return FRequested;
}

int32_t TZelVideoExtractor::PoolCount() {
  TScope lock(this);
  return int32_t(FPool.size());
}

std::vector<int32_t> TZelVideoExtractor::PoolFrames() {
  TScope lock(this);
  std::vector<int32_t> frames;
  for (const TPoolEntry& e : FPool) frames.push_back(e.Held);
  return frames;
}

void TZelVideoExtractor::ThreadProc() {
  for (;;) {
    Lock();
    while (!Stopped() && (FRequested < 0 || FPool.empty())) Wait();
    Leave();
    std::this_thread::yield();
    Lock();
    if (Stopped()) {
      Leave();
      break;
    }
    const int32_t r = FRequested;
    if (r < 0 || FPool.empty()) {
      Leave();
      continue;
    }
    if (IndexHolding(r) >= 0) {
      FRequested = kNoFrame;
      Leave();
      continue;
    }
    size_t far = 0;
    for (size_t i = 1; i < FPool.size(); ++i) {
      const int64_t d = Distance(r, FPool[i].Held), b = Distance(r, FPool[far].Held);
      // A tie goes to the frame after.
      if (d > b || (d == b && FPool[i].Held > r)) far = i;
    }
    TPoolEntry entry = FPool[far];
    FPool.erase(FPool.begin() + std::ptrdiff_t(far));
    imaging::TFrameSource* source = FSource;
    Leave();

    bool ok = false;
    try {
      ok = source != nullptr && source->GetFrame(r, entry.Image);
    } catch (...) {
      ok = false;
    }
    if (ok) entry.Image->ContentsLost.store(false, std::memory_order_release);
    if (!FRaised) {
      // Back to where it started once it produced a frame.
      FRaised = true;
      if (base::TActiveThread* thread = Thread()) thread->SetPriority(thread->GetPriority() + 1);
    }

    Lock();
    entry.Held = r;
    if (Stopped()) {
      // Stop emptied the pool: the image goes too.
      base::TRefObj::Release(entry.Image);
    } else {
      FPool.push_back(entry);
    }
    if (FRequested == r) FRequested = kNoFrame;
    Leave();
  }
  Lock();
  Finished = true;
  Leave();
  FWorkerDone->SetEvent();
}

}  // namespace zel::media
