#pragma once
// The thread that refills one output buffer: it runs the initial fill once,
// then the refill routine every period (100 ms) or at once when notified,
// until it is stopped. The audio clock polls its cursor on one too (10 ms).
//
// A thread is never killed here: when it does not end within 1000 ms of the
// stop, the assertion is reported, the thread is detached and the events it
// waits on go when its body returns. No routine runs after the stop.
#include <cstdint>
#include <memory>

#include "platform/kernel/Threads.h"

namespace zel::media {

class TDSEventThread {
 public:
  using TRoutine = void (*)(void* user);

  // Made suspended; no initial routine means none.
  TDSEventThread(TRoutine refill, void* refillUser, TRoutine initialFill, void* initialUser,
                 uint32_t periodMs = 100);
  // Stops the thread and waits for it up to 1000 ms.
  ~TDSEventThread();
  TDSEventThread(const TDSEventThread&) = delete;
  TDSEventThread& operator=(const TDSEventThread&) = delete;

  // False when the system could not make the thread.
  bool Resume();
  void Notify();

  struct TState;

 private:
  std::shared_ptr<TState> FState;
  platform::TOSThread FThread;
  bool FResumed = false;
};

}  // namespace zel::media
