#pragma once
// The process-wide thread that retires playing instances: each one handed to
// it is passed back to its channel once its hand-over delay has passed.
#include <atomic>
#include <vector>

#include "base/ThreadEventList.h"
#include "base/qzThreads2.h"

namespace zel::media {

class TMusicChannel;

class TMusicEventList : public base::TThreadEventList {
 public:
  std::atomic<bool> StopDraining{false};
};

class TAddChannelData : public base::TObj {
 public:
  explicit TAddChannelData(TMusicChannel* channel) : Channel(channel) {}
  TMusicChannel* Channel;
};

class TChannelKiller : public base::TThread {
 public:
  enum : int32_t { kQuit = 1025, kAddChannel = 1026 };

  // Starts the thread and returns once it runs.
  TChannelKiller();
  void AddChannel(TMusicChannel* instance);
  // Posts the quit, waits up to 1000 ms, then frees (a thread that does not
  // end is left to finish alone and frees itself).
  static void Destroy(TChannelKiller* killer);

 protected:
  void Execute() override;

 private:
  void Drain();

  std::atomic<bool> FStarted{false};
  base::TOwned<TMusicEventList> FInbox;
  bool FQuit = false;
  std::vector<TMusicChannel*> FPending;  // the thread's own
  base::TOwned<base::TEvent> FWake;
};

// The singleton, made on first use.
TChannelKiller* GetChannelKiller();

void ChannelKillerDone();

}  // namespace zel::media
