/*
 * Runs a caller's routine periodically on its own thread. The object and the thread body share one
 * state through a shared pointer, so the body can outlive the object. Routines run under the
 * state's call lock, and the destructor sets the stop flag under the same lock, then wakes the
 * thread and waits for its done event.
 */
#include "media/winDSEventThread.h"

#include <mutex>

#include "base/qzLog.h"
#include "base/qzStringUtils.h"
#include "base/qzThreads2.h"
#include "media/MusicTypes.h"
#include "platform/dsound/DSound.h"

namespace zel::media {

struct TDSEventThread::TState {
  platform::dsound::TAudioWaker Waker;
  platform::TOSEvent Done;
  std::mutex CallLock;  // a routine runs inside it; the stop waits for it
  bool Stopped = false;
  TRoutine Refill;
  void* RefillUser;
  TRoutine InitialFill;
  void* InitialUser;
  uint32_t PeriodMs;

  // The flag is tested inside the lock, so once the destructor has set it no routine can start. A
  // routine must not destroy its own object: it would wait for the lock it holds.
  void Call(TRoutine routine, void* user) {
    std::lock_guard<std::mutex> guard(CallLock);
    if (Stopped || !routine) return;
    try {
      // An exception is logged and swallowed, so the next period still gets its call.
      routine(user);
    } catch (const std::exception& e) {
      base::GetLog().WriteLine(u"TDSEventThread: " + base::MessageToWide(e.what()));
    } catch (...) {
      base::GetLog().WriteLine(u"TDSEventThread: unknown exception");
    }
  }
};

namespace {

void DSEventThreadProc(void* arg) {
  auto* held = static_cast<std::shared_ptr<TDSEventThread::TState>*>(arg);
  // Takes over the reference made by Resume and frees its heap holder; from here the state lives
  // at least as long as this body.
  std::shared_ptr<TDSEventThread::TState> state = std::move(*held);
  delete held;
  state->Call(state->InitialFill, state->InitialUser);
  while (state->Waker.Wait(state->PeriodMs) != platform::dsound::TAudioWaker::Stopped)
    state->Call(state->Refill, state->RefillUser);
  state->Done.Set();
}

}  // namespace

TDSEventThread::TDSEventThread(TRoutine refill, void* refillUser, TRoutine initialFill, void* initialUser,
                               uint32_t periodMs)
    : FState(std::make_shared<TState>()) {
  FState->Refill = refill;
  FState->RefillUser = refillUser;
  FState->InitialFill = initialFill;
  FState->InitialUser = initialUser;
  FState->PeriodMs = periodMs;
}

bool TDSEventThread::Resume() {
  if (FResumed) return true;
  auto* held = new std::shared_ptr<TState>(FState);
  if (!FThread.Create(&DSEventThreadProc, held)) {
    // No body will run to free the holder, so it is freed here.
    delete held;
    return false;
  }
  FResumed = true;
  return true;
}

void TDSEventThread::Notify() { FState->Waker.Notify(); }

TDSEventThread::~TDSEventThread() {
  {
    // Waits for a routine in progress to return.
    std::lock_guard<std::mutex> guard(FState->CallLock);
    FState->Stopped = true;
  }
  FState->Waker.Stop();
  if (!FResumed) return;
  if (FState->Done.Wait(1000)) {
    FThread.Join();
    return;
  }
  ReportAssertion("TDSEventThread.Destroy: the thread did not end");
  base::GetLog().WriteLine(u"TDSEventThread: the thread did not end in time and is left to finish alone");
  FThread.Detach();
}

}  // namespace zel::media
