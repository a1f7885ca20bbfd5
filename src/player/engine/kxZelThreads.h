#pragma once
// The worker thread of the player: an inbox, a start hook, one main-loop step
// after another until terminated, then a stop hook.
//
// However the body ends (also by an exception from the start hook or a step),
// the running flag is cleared and the inbox is closed, so a poller of
// Running() and every sender blocked in the inbox learn of the end; the
// exception itself goes on to the base thread's report.
#include <atomic>
#include <cstdint>

#include "base/SysObj.h"
#include "base/ThreadEventList.h"
#include "base/qzThreads2.h"

namespace zel::player::engine {

class TZelThread : public base::TThread {
 public:
  TZelThread();
  // Terminates and waits as the base thread does, then frees the inbox.
  void Dispose() override;
  // Closes the inbox first (waiting senders are released, later posts are
  // dropped), then sets the terminated flag.
  void Terminate() override;

  // The inbox's owner handler, on the owning thread; empty here. Leaving
  // handled false lets the inbox's own handlers run as well.
  virtual void ProcessEvent(base::TThreadEventList* sender, int32_t eventId, base::TObj* data, bool& handled);
  virtual void OnStart() {}
  // Clears the running flag.
  virtual void OnStop();
  // One step; called again and again until the thread is terminated.
  virtual void MainLoop() = 0;

  // The base thread's start; the running flag follows its result.
  virtual bool Start();
  // Terminate, then waits without limit for the thread's end.
  virtual void Stop();

  base::TThreadEventList* Inbox() const { return FInbox.get(); }
  // True from a successful Start until the body has ended.
  bool Running() const { return FRunning.load(std::memory_order_acquire); }

 protected:
  void Execute() override;
  void Refused() override;
  void SetRunning(bool flag) { FRunning.store(flag, std::memory_order_release); }

 private:
  // The end of every body: no one may wait for this thread any more.
  void BodyEnded();

  base::TOwned<base::TThreadEventList> FInbox;
  std::atomic<bool> FRunning{false};
};

}  // namespace zel::player::engine
