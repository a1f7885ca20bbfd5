#include "base/qzThreads2.h"

#include "base/SysLock.h"

namespace zel::base {

// ---- log lines ----

namespace {
std::atomic<TThreadLogProc> gThreadLog{nullptr};
}

TThreadLogProc SetThreadLog(TThreadLogProc proc) { return gThreadLog.exchange(proc, std::memory_order_acq_rel); }

void ThreadLog(const std::u16string& line) {
  if (TThreadLogProc proc = gThreadLog.load(std::memory_order_acquire)) proc(line);
}

// ---- locks ----

void TSafeCriticalSection::Enter() {
  switch (FMutex.Lock(INFINITE_WAIT)) {
    case platform::TLockResult::Acquired:
      break;
    case platform::TLockResult::Abandoned:
      FAbandoned.store(true, std::memory_order_release);
      break;
    default:
      AssertFail("Error: TSafeCriticalSection.Enter");
  }
}

void TSafeCriticalSection::Leave() { FMutex.Unlock(); }

bool TEvent::SetEvent() {
  FEvent.Set();
  return true;
}

bool TEvent::ResetEvent() {
  FEvent.Reset();
  return true;
}

void TEvent::WaitFor() { FEvent.Wait(INFINITE_WAIT); }

bool TEvent::WaitForTimeout(uint32_t ms) { return FEvent.Wait(ms); }

bool TMutex::Acquire() {
  bool abandoned = false;
  return TryAcquire(INFINITE_WAIT, abandoned);
}

bool TMutex::TryAcquire(uint32_t ms, bool& abandoned) {
  if (FAbandoned.load(std::memory_order_acquire)) {
    abandoned = true;
    return false;
  }
  platform::TLockResult r = FMutex.Lock(ms);
  bool taken = r == platform::TLockResult::Acquired || r == platform::TLockResult::Abandoned;
  if (r == platform::TLockResult::Abandoned) FAbandoned.store(true, std::memory_order_release);
  abandoned = FAbandoned.load(std::memory_order_acquire);
  if (abandoned) {
    if (taken) FMutex.Unlock();
    return false;
  }
  return taken;
}

bool TMutex::Release() { return FMutex.Unlock(); }

// ---- threads ----

struct TThread::TRun {
  TOwned<TMutex> Running = MakeOwned<TMutex>();
  TOwned<TEvent> Started = MakeOwned<TEvent>();
  platform::TOSThread Thread;
};

TThread::TThread() = default;

std::shared_ptr<TThread::TRun> TThread::CurrentRun() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FRun;
}

bool TThread::Start() {
  if (IsRunning()) return false;
  std::shared_ptr<TRun> old;
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    if (FBodyActive) return false;  // ended its body, not yet its thread
    old = std::move(FRun);
  }
  // The old thread has ended: joining returns at once.
  if (old) old->Thread.Join();
  old.reset();

  auto run = std::make_shared<TRun>();
  FTerminated.store(false, std::memory_order_release);
  std::lock_guard<std::mutex> guard(FStateLock);
  FRun = run;
  FBodyActive = true;
  if (!run->Thread.Create(&TThread::ThreadProc, this)) {
    // No thread will ever take this run: keeping it would read as a thread
    // about to start, and every wait for it would wait for ever.
    FBodyActive = false;
    FRun.reset();
    return false;
  }
  return true;
}

bool TThread::IsRunning() {
  std::shared_ptr<TRun> run = CurrentRun();
  if (!run) return false;
  bool abandoned = false;
  if (run->Running->TryAcquire(0, abandoned)) {
    // Not yet taken by the new thread (or asked on the thread itself).
    run->Running->Release();
    return true;
  }
  if (abandoned) SyncWithEnd();
  return !abandoned;
}

bool TThread::WaitForTimeout(uint32_t ms) {
  std::shared_ptr<TRun> run = CurrentRun();
  if (!run) return true;
  // A thread cannot see its own end.
  if (run->Thread.IsCurrent()) return false;
  if (!run->Started->WaitForTimeout(ms)) return false;
  bool abandoned = false;
  if (run->Running->TryAcquire(ms, abandoned)) {
    run->Running->Release();
    return true;
  }
  if (abandoned) SyncWithEnd();
  return abandoned;
}

void TThread::SyncWithEnd() {
  // The ended thread took this lock after its body: what the body did is
  // now visible here (also to the sanitizer, which cannot see the kernel
  // hand the dead owner's mutex over).
  std::lock_guard<std::mutex> guard(FStateLock);
}

void TThread::Kill() {
  if (!IsRunning()) return;
  bool detached = false;
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    if (FRun && FRun->Thread.Joinable()) {
      FRun->Thread.Detach();
      detached = true;
    }
  }
  if (detached)
    ThreadLog(u"TThread.Kill: thread of \"" + ClassNameW(this) +
              u"\" did not end in time and is left to finish alone");
}

bool TThread::SetPriority(int32_t priority) {
  FPriority.store(priority, std::memory_order_relaxed);
  return true;
}

void TThread::Terminate() { FTerminated.store(true, std::memory_order_release); }

bool TThread::DeferFree() {
  if (FFreeingSelf.load(std::memory_order_acquire)) return false;  // freed by its own thread at the end
  Terminate();
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    if (FBodyActive && FRun && FRun->Thread.IsCurrent()) {
      // Freed from its own body: never wait for oneself; go when the body returns.
      FFreeOnEnd = true;
      return true;
    }
  }
  if (WaitForTimeout(kDisposeWaitMs)) return false;
  Kill();
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    if (FBodyActive) {
      FFreeOnEnd = true;
      return true;
    }
  }
  // The body returned meanwhile; its thread is about to end.
  WaitFor();
  return false;
}

void TThread::Dispose() {
  std::shared_ptr<TRun> run;
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    run = std::move(FRun);
  }
  if (run) {
    if (run->Thread.IsCurrent()) {
      // The mutex goes with the object: release it first.
      run->Running->Release();
      run->Thread.Detach();
    } else {
      run->Thread.Join();
    }
  }
  TObj::Dispose();
}

void TThread::ThreadProc(void* arg) {
  auto* self = static_cast<TThread*>(arg);
  std::shared_ptr<TRun> run = self->CurrentRun();
  bool counted = false;
  try {
    // Held for the thread's whole life: its end leaves the mutex abandoned.
    if (!run->Running->Acquire()) throw EMutexTakeOwnershipError();
    counted = ThreadCoInitialize();
    if (counted) {
      run->Started->SetEvent();
      self->Execute();
    } else {
      self->Refused();
    }
  } catch (...) {
    static const Exception unknown("Unknown exception");
    const std::exception* e = CurrentExceptObject();
    auto address = static_cast<int32_t>(reinterpret_cast<uintptr_t>(CurrentExceptAddr()) & 0xFFFFFFFFu);
    DebugOutThread(u"Thread Exception at: " + IntToHexW(address, 8));
    ShowException(e ? e : &unknown, CurrentExceptAddr());
  }
  // Also a thread refused at shutdown signals, so no one waits for its start for ever.
  run->Started->SetEvent();

  bool freeSelf;
  {
    std::lock_guard<std::mutex> guard(self->FStateLock);
    self->FBodyActive = false;
    freeSelf = self->FFreeOnEnd;
  }
  // Past this point the object may be gone unless this thread frees it.
  if (freeSelf) {
    self->FFreeingSelf.store(true, std::memory_order_release);
    TObj::Free(self);
  }
  run.reset();
  if (counted) ThreadCoUninitialize();
}

}  // namespace zel::base
