/*
 * Runs one background thread that polls handed-over instances and gives each back to its owner
 * once it has expired. Other threads post events to the inbox and set the wake event; the thread
 * alone drains the inbox and changes the pending list.
 */
#include "media/ChannelKiller.h"

#include <mutex>

#include "base/qzExceptions.h"
#include "media/MusicChannel.h"
#include "media/MusicClasses.h"
#include "media/MusicTypes.h"
#include "platform/kernel/Threads.h"

namespace zel::media {

namespace {

std::mutex gKillerLock;
TChannelKiller* gKiller = nullptr;

}  // namespace

// FStarted is set after the inbox is bound to the thread, so a caller does not post to an unbound
// inbox while the thread runs.
TChannelKiller::TChannelKiller()
    : FInbox(base::MakeOwned<TMusicEventList>()), FWake(base::MakeOwned<base::TEvent>()) {
  Start();
  while (!FStarted.load(std::memory_order_acquire) && IsRunning()) platform::YieldProcessor();
}

void TChannelKiller::AddChannel(TMusicChannel* instance) {
  FInbox->PostEvent(kAddChannel, base::MakeOwned<TAddChannelData>(instance));
  FWake->SetEvent();
}

void TChannelKiller::Drain() {
  base::TMessageItem* item = nullptr;
  while (!FInbox->StopDraining && FInbox->PopMessage(item)) {
    if (item->EventId() == kQuit) {
      FQuit = true;
      FInbox->StopDraining = true;
    } else if (item->EventId() == kAddChannel) {
      if (auto* data = dynamic_cast<TAddChannelData*>(item->Data())) FPending.push_back(data->Channel);
    }
    item->SignalAndRelease();
  }
}

void TChannelKiller::Execute() {
  FInbox->BindOwnerThread();
  FQuit = false;
  FStarted = true;
  for (;;) {
    Drain();
    if (FQuit) break;
    if (!FPending.empty()) {
      // Goes backwards so that an erase does not shift entries still to be visited.
      for (size_t i = FPending.size(); i-- > 0;) {
        TMusicChannel* instance = FPending[i];
        if (instance->IsExpired()) {
          FPending.erase(FPending.begin() + std::ptrdiff_t(i));
          instance->Owner()->InstanceFinished(instance);
        }
      }
      FWake->WaitForTimeout(10);
      // A post made before this reset is not lost, since the event is queued before the wake is
      // set and Drain runs next.
      FWake->ResetEvent();
    } else {
      FWake->WaitForTimeout(100);
      FWake->ResetEvent();
    }
  }
  if (!FPending.empty()) ReportAssertion("TChannelKiller: instances left at the end");
  FPending.clear();
}

void TChannelKiller::Destroy(TChannelKiller* killer) {
  if (!killer) return;
  killer->FInbox->PostEvent(kQuit, nullptr);
  killer->FWake->SetEvent();
  if (!killer->WaitForTimeout(1000)) killer->Kill();
  base::TObj::Free(killer);
}

TChannelKiller* GetChannelKiller() {
  std::lock_guard<std::mutex> guard(gKillerLock);
  if (!gKiller) gKiller = new TChannelKiller();
  return gKiller;
}

void ChannelKillerDone() {
  TChannelKiller* killer;
  {
    // The pointer is detached under the lock, but the wait for the thread happens outside it, so
    // GetChannelKiller is not blocked meanwhile.
    std::lock_guard<std::mutex> guard(gKillerLock);
    killer = gKiller;
    gKiller = nullptr;
  }
  TChannelKiller::Destroy(killer);
}

}  // namespace zel::media
