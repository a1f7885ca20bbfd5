#pragma once
// The inbox of a worker thread: any thread posts or sends events (an id and a
// data object); the owning thread drains them in its own loop, oldest first.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "base/SysObj.h"
#include "base/kxEventList.h"
#include "base/qzThreads2.h"

namespace zel::base {

// One queued event. A sent event has a done event that its sender waits on.
class TMessageItem : public TRefObj {
 public:
  TMessageItem(int32_t eventId, TObj* data, bool sent);
  void Dispose() override;  // frees the data while still attached, and the done event

  // Signals the done event (when there is one), then drops one reference.
  void SignalAndRelease();

  int32_t EventId() const { return FEventId; }
  TObj* Data() const { return FData; }

 private:
  friend class TThreadEventList;
  TOwned<TEvent> FDone;
  int32_t FEventId;
  TObj* FData;
};

class TThreadEventList : public TPostEventList {
 public:
  // The owner's handler, on the owning thread: (inbox, event id, handled, data).
  // Setting handled keeps the list's own handlers from running for the event.
  using TOwnerHandler = std::function<void(TThreadEventList* inbox, int32_t eventId, bool& handled, TObj* data)>;

  TThreadEventList();
  ~TThreadEventList() override {
    if (FLock) TThreadEventList::Close();  // not freed through Free
  }
  void Dispose() override;

  // Assigned by the owner before its thread drains the inbox.
  void SetOwnerHandler(TOwnerHandler handler) { FOwnerHandler = std::move(handler); }

  // Reopens a closed inbox.
  void Open();
  bool IsClosed() const { return FClosed.load(std::memory_order_acquire); }

  // Queues and returns at once. On a closed inbox the data is freed.
  void PostEvent(int32_t eventId, TOwned<TObj> data) override;
  // Queues and blocks until the owning thread has handled the event (also when
  // a handler raised) or the inbox was closed. The data stays with the caller.
  // Sending from the owning thread fails an assertion: it would wait for ever.
  void SendEvent(int32_t eventId, TObj* data) override;

  // The owning thread only: handles every queued event, oldest first, also
  // those queued meanwhile; returns when the queue is empty. Exceptions of the
  // list's handlers pass on (the event is finished first).
  void ProcessMessages();
  // The oldest item, taken off the queue; false when there is none.
  bool PopMessage(TMessageItem*& item);
  // Releases every waiting sender, drops the pending events (posted data is
  // freed) and makes later posts and sends return at once.
  void Close();

  // Marks the calling thread as the owner before its first drain, so that a
  // send from it fails at once, and so that only it adds and removes the
  // list's handlers from then on. ProcessMessages marks it too.
  void BindOwnerThread();

  // The owner handler first (its exceptions swallowed), then, unless it set
  // handled, the list's handlers for the id. The param is the event's data.
  void Fire(TObj* sender, int32_t eventId, void* param) override;

 protected:
  // Called under the lock after an event was queued: 0 post, 1 send. For
  // inboxes that must wake their thread; what it raises is dropped.
  virtual void Notify(int32_t kind) { (void)kind; }

 private:
  void CallNotify(int32_t kind);

  using TQueue = std::deque<TMessageItem*>;

  std::unique_ptr<TQueue> FQueue;  // none once closed
  std::atomic<bool> FClosed{false};
  TOwned<TSafeCriticalSection> FLock;
  TOwnerHandler FOwnerHandler;
  std::atomic<uint32_t> FOwnerThread{0};
};

}  // namespace zel::base
