// The frame extractor over a stand-in source: frame choice, the pool's tie
// rules, the look-ahead, lost images, priorities, failures and disposal while
// the worker decodes. Every case has the extractor's thread running, so the
// suite runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/ZelVideoExtractor.h"
#include "support/MemoryYUVImage.h"

namespace zel::test {
namespace {

using media::TPoolEntry;
using media::TZelVideoExtractor;

// What the stand-in source did, kept by the test (the source goes with the extractor).
struct SourceLog {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<int32_t> Calls;
  bool Blocked = false;
  std::atomic<bool> InGetFrame{false};
  std::atomic<bool> Disposed{false};
  std::atomic<bool> DisposedDuringDecode{false};
  int32_t FailFrame = -100;

  int CallsOf(int32_t frame) {
    std::lock_guard<std::mutex> g(Lock);
    return int(std::count(Calls.begin(), Calls.end(), frame));
  }
  void SetBlocked(bool blocked) {
    std::lock_guard<std::mutex> g(Lock);
    Blocked = blocked;
    Changed.notify_all();
  }
};

class FakeSource : public imaging::TFrameSource {
 public:
  FakeSource(SourceLog& log, double rate, uint32_t count) : FLog(log) {
    Params.Width = 32;
    Params.Height = 16;
    Params.FrameRate = rate;
    Params.FrameCount = count;
  }
  void Dispose() override {
    if (FLog.InGetFrame) FLog.DisposedDuringDecode = true;
    FLog.Disposed = true;
    imaging::TFrameSource::Dispose();
  }
  bool GetFrame(int32_t index, imaging::TYUVImage*) override {
    FLog.InGetFrame = true;
    std::unique_lock<std::mutex> g(FLog.Lock);
    FLog.Calls.push_back(index);
    FLog.Changed.wait(g, [this] { return !FLog.Blocked; });
    FLog.InGetFrame = false;
    return index != FLog.FailFrame;
  }
  bool GetFrame24(int32_t, imaging::TSysBitmap*) override { return false; }

 private:
  SourceLog& FLog;
};

struct Extractor {
  SourceLog Log;
  base::TRef<TZelVideoExtractor> X;
  base::TRef<TMemoryYUVImage> Images[2];

  explicit Extractor(int images = 2, double rate = 25, uint32_t count = 100) {
    X = base::MakeRef<TZelVideoExtractor>(new FakeSource(Log, rate, count), true);
    for (int i = 0; i < images; ++i) {
      Images[i] = base::MakeRef<TMemoryYUVImage>(32, 16);
      X->AddImage(Images[i].get());
    }
  }
  // The worker holds the extractor until it returns: the log stays until
  // the source has gone with it.
  ~Extractor() {
    Log.SetBlocked(false);
    if (X) X->Stop();
    X.reset();
    for (int i = 0; i < 600 && !Log.Disposed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Decodes the frame (at 25 frames per second) and waits for it.
  void Decode(int32_t frame) { X->RequestTime(true, frame * 40.0); }
  std::vector<int32_t> Pool() {
    std::vector<int32_t> p = X->PoolFrames();
    std::sort(p.begin(), p.end());
    return p;
  }
};

TEST(ThreadsVideoExtractor, FrameAtTime) {
  Extractor e(0);
  struct Case {
    double Ms;
    int32_t Frame;
  } cases[] = {{1000, 25}, {1020, 26}, {1060, 26}, {0, 0}, {-50, 0}, {3959, 99}, {5000, 99}, {1e30, 99}};
  for (const Case& c : cases) EXPECT_EQ(e.X->FrameAtTime(c.Ms), c.Frame) << c.Ms;
  e.X->Looping = true;
  EXPECT_EQ(e.X->FrameAtTime(5000), 25);
  double start, end;
  e.X->GetFrameTimes(25, start, end);
  EXPECT_DOUBLE_EQ(start, 980);
  EXPECT_DOUBLE_EQ(end, 1020);
  // An unknown length leaves the index alone.
  Extractor unknown(0, 25, 0);
  EXPECT_EQ(unknown.X->FrameAtTime(5000), 125);
}

TEST(ThreadsVideoExtractor, AnEmptyPoolGivesNothing) {
  Extractor e(0);
  TPoolEntry entry{reinterpret_cast<imaging::TYUVImage*>(1), 5, 5};
  EXPECT_FALSE(e.X->TakeFrame(entry, 1000, 60));
  EXPECT_EQ(entry.Image, nullptr);
  EXPECT_EQ(entry.Held, media::kNoFrame);
}

TEST(ThreadsVideoExtractor, TakeTiesGoToTheFrameBefore) {
  Extractor e;
  e.Decode(10);
  e.Decode(12);
  ASSERT_EQ(e.Pool(), (std::vector<int32_t>{10, 12}));
  TPoolEntry entry;
  EXPECT_FALSE(e.X->TakeFrame(entry, 11 * 40.0, 0));
  EXPECT_EQ(entry.Held, 10);
  EXPECT_EQ(entry.Wanted, 11);
  e.X->ReturnImage(entry);
  EXPECT_EQ(entry.Image, nullptr);
  EXPECT_TRUE(e.X->TakeFrame(entry, 12 * 40.0, 0));
  EXPECT_EQ(entry.Held, 12);
  e.X->ReturnImage(entry);
}

TEST(ThreadsVideoExtractor, TheWorkerDecodesIntoTheFarthestImage) {
  Extractor e;
  e.Decode(8);
  e.Decode(14);
  ASSERT_EQ(e.Pool(), (std::vector<int32_t>{8, 14}));
  // 8 and 14 lie 3 from 11: the tie goes to the frame after.
  e.Decode(11);
  EXPECT_EQ(e.Pool(), (std::vector<int32_t>{8, 11}));
  // A held frame is not decoded again.
  const int before = e.Log.CallsOf(8);
  e.Decode(8);
  EXPECT_EQ(e.Log.CallsOf(8), before);
}

TEST(ThreadsVideoExtractor, LooksOneDisplayPeriodAhead) {
  Extractor e;
  e.Decode(25);
  TPoolEntry entry;
  // 50 Hz on a 25 fps clip: at 1000 ms (frame 25) the next display shows 26.
  ASSERT_TRUE(e.X->TakeFrame(entry, 1000, 50));
  e.Decode(26);
  EXPECT_EQ(e.Log.CallsOf(26), 1);
  e.X->ReturnImage(entry);
  // At 1020 ms (frame 26) the next display still shows 26: 27 is asked for.
  ASSERT_TRUE(e.X->TakeFrame(entry, 1020, 50));
  EXPECT_EQ(entry.Held, 26);
  e.Decode(27);
  EXPECT_EQ(e.Log.CallsOf(27), 1);
  e.X->ReturnImage(entry);
}

TEST(ThreadsVideoExtractor, LostImagesAreDecodedAgain) {
  Extractor e;
  e.Decode(4);
  e.Decode(30);
  e.Images[0]->ContentsLost = true;
  e.Images[1]->ContentsLost = true;
  // Marked at the next request: both lost, the wanted frame goes into one of them.
  e.Decode(30);
  EXPECT_EQ(e.Log.CallsOf(30), 2);
  std::vector<int32_t> pool = e.Pool();
  EXPECT_EQ(pool, (std::vector<int32_t>{media::kLostFrame, 30}));
  // The frame-lost hook asks again for what the image held.
  TMemoryYUVImage* held = e.Images[0]->ContentsLost ? e.Images[0].get() : e.Images[1].get();
  e.Decode(4);
  EXPECT_EQ(e.Log.CallsOf(4), 2);
  held->ContentsLost = false;
  TMemoryYUVImage* four = nullptr;
  for (auto& image : e.Images)
    if (!image->ContentsLost) four = image.get();
  ASSERT_NE(four, nullptr);
  four->OnFrameLost(four);
  e.Decode(4);
  EXPECT_GE(e.Log.CallsOf(4), 2);
}

TEST(ThreadsVideoExtractor, TheWorkerStartsOneStepLower) {
  Extractor e;
  base::TActiveThread* thread = e.X->Thread();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->GetPriority(), base::THREAD_PRIORITY_BELOW_NORMAL);
  e.Decode(3);
  EXPECT_EQ(thread->GetPriority(), base::THREAD_PRIORITY_NORMAL);
}

TEST(ThreadsVideoExtractor, AFailedFrameStillHoldsItsIndex) {
  Extractor e;
  e.Log.FailFrame = 7;
  e.Images[0]->ContentsLost = true;
  e.Images[1]->ContentsLost = true;
  e.Decode(7);
  const std::vector<int32_t> pool = e.X->PoolFrames();
  EXPECT_NE(std::find(pool.begin(), pool.end(), 7), pool.end());
  // Its lost flag stays as it was.
  EXPECT_TRUE(e.Images[0]->ContentsLost && e.Images[1]->ContentsLost);
  e.Decode(8);
  EXPECT_FALSE(e.Images[0]->ContentsLost && e.Images[1]->ContentsLost);
}

TEST(ThreadsVideoExtractor, TheSourceGoesOnlyAfterTheDecodeReturns) {
  auto e = std::make_unique<Extractor>();
  e->Log.SetBlocked(true);
  e->X->RequestTime(false, 200);
  // The worker is inside the decode now.
  for (int i = 0; i < 200 && !e->Log.InGetFrame; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(e->Log.InGetFrame);
  e->X->Stop();
  base::TRef<TZelVideoExtractor> x = std::move(e->X);
  x.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(e->Log.Disposed);
  e->Log.SetBlocked(false);
  for (int i = 0; i < 400 && !e->Log.Disposed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(e->Log.Disposed);
  EXPECT_FALSE(e->Log.DisposedDuringDecode);
}

TEST(ThreadsVideoExtractor, LossesWhileTheEngineRequestsAndTakes) {
  Extractor e;
  std::atomic<bool> stop{false};
  std::thread loser([&] {
    int i = 0;
    while (!stop) {
      e.Images[i++ % 2]->Lose();
      std::this_thread::yield();
    }
  });
  for (int step = 0; step < 300; ++step) {
    e.X->RequestTime(step % 10 == 0, step * 20.0);
    TPoolEntry entry;
    e.X->TakeFrame(entry, step * 20.0, 60);
    e.X->ReturnImage(entry);
  }
  stop = true;
  loser.join();
  EXPECT_EQ(e.X->PoolCount(), 2);
}

}  // namespace
}  // namespace zel::test
