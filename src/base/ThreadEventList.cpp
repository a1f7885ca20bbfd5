#include "base/ThreadEventList.h"

#include <utility>

#include "platform/kernel/Debug.h"

namespace zel::base {

// ---- TMessageItem ----

TMessageItem::TMessageItem(int32_t eventId, TObj* data, bool sent)
    : FDone(sent ? MakeOwned<TEvent>() : nullptr), FEventId(eventId), FData(data) {}

void TMessageItem::Dispose() {
  TObj::Free(std::exchange(FData, nullptr));
  FDone.reset();
  TRefObj::Dispose();
}

void TMessageItem::SignalAndRelease() {
  if (FDone) FDone->SetEvent();
  _Release();
}

// ---- TThreadEventList ----

TThreadEventList::TThreadEventList()
    : FQueue(std::make_unique<TQueue>()), FLock(MakeOwned<TSafeCriticalSection>()) {}

void TThreadEventList::Dispose() {
  Close();
  FLock.reset();
  TPostEventList::Dispose();
}

void TThreadEventList::Open() {
  FLock->Enter();
  if (!FQueue) FQueue = std::make_unique<TQueue>();
  FClosed.store(false, std::memory_order_release);
  FLock->Leave();
}

void TThreadEventList::CallNotify(int32_t kind) {
  try {
    Notify(kind);
  } catch (...) {
    // Only a wake-up: the event is queued all the same, and the lock must go.
  }
}

void TThreadEventList::PostEvent(int32_t eventId, TOwned<TObj> data) {
  if (IsClosed()) return;  // the data goes with `data`
  auto* item = new TMessageItem(eventId, data.release(), false);
  item->AfterConstruction();
  bool queued = false;
  FLock->Enter();
  if (FQueue) {
    FQueue->push_back(item);
    queued = true;
    CallNotify(0);
  }
  FLock->Leave();
  if (!queued) item->_Release();  // frees the data
}

void TThreadEventList::SendEvent(int32_t eventId, TObj* data) {
  uint32_t owner = FOwnerThread.load(std::memory_order_acquire);
  Assert(owner == 0 || owner != platform::CurrentThreadId(), "SendEvent to the own thread's inbox");
  if (IsClosed()) return;
  auto* item = new TMessageItem(eventId, data, true);
  item->AfterConstruction();
  item->_AddRef();  // the sender's reference
  FLock->Enter();
  if (FQueue) {
    FQueue->push_back(item);
    CallNotify(1);
  } else {
    item->FDone.reset();
    item->_Release();
  }
  FLock->Leave();
  if (item->FDone) item->FDone->WaitFor();
  item->FData = nullptr;  // the data stays with the sender
  item->_Release();
}

bool TThreadEventList::PopMessage(TMessageItem*& item) {
  item = nullptr;
  FLock->Enter();
  if (FQueue && !FQueue->empty()) {
    item = FQueue->front();
    FQueue->pop_front();
  }
  FLock->Leave();
  return item != nullptr;
}

void TThreadEventList::ProcessMessages() {
  BindOwnerThread();
  TMessageItem* item = nullptr;
  while (PopMessage(item)) {
    try {
      Fire(this, item->FEventId, item->FData);
    } catch (...) {
      // Its sender is released too.
      item->SignalAndRelease();
      throw;
    }
    item->SignalAndRelease();
  }
}

void TThreadEventList::Close() {
  std::unique_ptr<TQueue> queue;
  FLock->Enter();
  queue = std::move(FQueue);
  FClosed.store(true, std::memory_order_release);
  FLock->Leave();
  if (!queue) return;
  // Sent items live on for their senders; posted ones go with their data.
  for (TMessageItem* item : *queue) item->SignalAndRelease();
}

void TThreadEventList::BindOwnerThread() {
  FOwnerThread.store(platform::CurrentThreadId(), std::memory_order_release);
  BindToCurrentThread();  // its handlers are the draining thread's from now on
}

void TThreadEventList::Fire(TObj* sender, int32_t eventId, void* param) {
  bool handled = false;
  if (FOwnerHandler) {
    try {
      FOwnerHandler(this, eventId, handled, static_cast<TObj*>(param));
    } catch (...) {
      // The owner's failures stay with the owner; handled keeps its value.
    }
  }
  if (!handled) TPostEventList::Fire(sender, eventId, param);
}

}  // namespace zel::base
