#pragma once
// Shared pieces of the thread tests.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <thread>

#include "base/SysLock.h"
#include "base/qzThreads2.h"
#include "platform/kernel/Threads.h"

namespace zel::base::threadtest {

// Bound for what must happen soon; reached only when something is broken,
// so a fault fails the test instead of hanging it.
constexpr uint32_t kMustMs = 20000;

// Waits until the condition holds, at most kMustMs.
inline bool WaitUntil(const std::function<bool()>& condition) {
  uint32_t start = SysTickCount();
  while (!condition()) {
    if (SysTickCount() - start > kMustMs) return false;
    SysSleep(1);
  }
  return true;
}

// While it lives, the system refuses every new thread.
struct TThreadCreationRefused {
  TThreadCreationRefused() { platform::test::SetThreadCreationFails(true); }
  ~TThreadCreationRefused() { platform::test::SetThreadCreationFails(false); }
};

// Runs the call on a thread of its own and answers whether it returned
// within kMustMs; a call that hangs is left behind, so the test fails
// instead of hanging.
inline bool ReturnsInTime(std::function<void()> call) {
  auto done = std::make_shared<TEvent>();
  std::thread([call = std::move(call), done] {
    call();
    done->SetEvent();
  }).detach();
  return done->WaitForTimeout(kMustMs);
}

// A thread running a function; counts its frees and reports them on an event.
class TFnThread : public TThread {
 public:
  using TBody = std::function<void(TFnThread& self)>;
  explicit TFnThread(TBody body, std::atomic<int>* frees = nullptr, TEvent* freed = nullptr)
      : FBody(std::move(body)), FFrees(frees), FFreed(freed) {}

  std::atomic<int> Runs{0};
  std::atomic<int> Touched{0};

 protected:
  void Execute() override {
    Runs.fetch_add(1);
    FBody(*this);
  }
  ~TFnThread() override {
    if (FFrees) FFrees->fetch_add(1);
    if (FFreed) FFreed->SetEvent();
  }

 private:
  TBody FBody;
  std::atomic<int>* FFrees;
  TEvent* FFreed;
};

// Collects the lines the thread units log while it lives.
class TThreadLogCapture {
 public:
  TThreadLogCapture() {
    Instance() = this;
    FPrevious = SetThreadLog(&TThreadLogCapture::Write);
  }
  ~TThreadLogCapture() {
    SetThreadLog(FPrevious);
    Instance() = nullptr;
  }
  std::vector<std::u16string> Lines() {
    std::lock_guard<std::mutex> guard(FLock);
    return FLines;
  }

 private:
  static TThreadLogCapture*& Instance() {
    static TThreadLogCapture* instance = nullptr;
    return instance;
  }
  static void Write(const std::u16string& line) {
    if (TThreadLogCapture* self = Instance()) {
      std::lock_guard<std::mutex> guard(self->FLock);
      self->FLines.push_back(line);
    }
  }
  std::mutex FLock;
  std::vector<std::u16string> FLines;
  TThreadLogProc FPrevious = nullptr;
};

}  // namespace zel::base::threadtest
