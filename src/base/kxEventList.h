#pragma once
// Event lists: tables from 32-bit event ids to chains of handlers, safe to
// fire from any thread. Handlers run outside the list's lock, oldest
// registration first; a handler may add, remove or fire on the same list.
//
// RemoveHandler never waits for a firing on another thread (a handler that
// stops the remover's thread would deadlock): such a firing may still call
// the handler once after RemoveHandler returned. So each list keeps one of
// two rules:
// - Fired and changed on different threads: only the application, fired on
//   the main thread, whose handlers are added from any thread (the 3D engine
//   registers from the thread that first asks for it). Whoever removes a
//   handler there keeps what it reaches alive until no firing can reach it:
//   its free runs on the main thread (the 3D engine goes at the render unit's
//   end), or a firing holds a reference on it.
// - One thread fires and changes it: every other list. A list bound to a
//   thread (BindToCurrentThread) fails an assertion when another thread
//   fires or changes it: forms' lists belong to the main thread, an inbox to
//   the thread that drains it.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "base/SysObj.h"
#include "base/qzThreads2.h"

namespace zel::base {

// A handler method: code and object. Two handlers are equal when both are.
struct TEventHandler {
  using TCode = void (*)(void* object, TObj* sender, int32_t eventId, void* param);

  TCode Code = nullptr;
  void* Object = nullptr;

  void operator()(TObj* sender, int32_t eventId, void* param) const { Code(Object, sender, eventId, param); }
  explicit operator bool() const { return Code != nullptr; }
  bool operator==(const TEventHandler&) const = default;
};

// The handler that calls object->*Method(sender, eventId, param).
template <auto Method, class C>
TEventHandler EventHandlerOf(C* object) {
  return TEventHandler{[](void* o, TObj* sender, int32_t eventId, void* param) {
                         (static_cast<C*>(o)->*Method)(sender, eventId, param);
                       },
                       object};
}

// One registration. The list holds one reference, each firing in progress another.
class TEventListItem : public TRefObj {
 public:
  TEventListItem(int32_t eventId, const TEventHandler& handler) : EventId(eventId), Handler(handler) {}

  TEventListItem* Next = nullptr;
  const int32_t EventId;
  const TEventHandler Handler;
  // Set when unlinked: a firing that still holds the item skips it.
  std::atomic<bool> Removed{false};
};

class TCustomEventList : public TObj {
 public:
  virtual int32_t NewEventId() = 0;
  virtual void AddHandler(int32_t eventId, const TEventHandler& handler) = 0;
  virtual void RemoveHandler(int32_t eventId, const TEventHandler& handler) = 0;
  virtual void Fire(TObj* sender, int32_t eventId, void* param) = 0;
};

class TEventList : public TCustomEventList {
 public:
  static constexpr int32_t kMaxBuckets = 4096;

  // 16 buckets; the first new id is 1.
  TEventList() : TEventList(16, 0) {}
  // The count is clamped to 1..4096; the first new id is firstId + 1.
  TEventList(int32_t bucketCount, int32_t firstId);
  static TOwned<TEventList> CreateSized(int32_t bucketCount, int32_t firstId);
  static TOwned<TEventList> CreateLarge();
  // A list that was never freed (a field or a local) still lets its items go.
  ~TEventList() override { TEventList::Clear(); }

  void Dispose() override;

  int32_t NewEventId() override;
  // Prepends to the id's bucket.
  void AddHandler(int32_t eventId, const TEventHandler& handler) override;
  // Unlinks the first matching registration; nothing when none matches.
  void RemoveHandler(int32_t eventId, const TEventHandler& handler) override;
  void Fire(TObj* sender, int32_t eventId, void* param) override;
  virtual void Clear();

  // A new id with the handler added under it.
  int32_t RegisterEvent(const TEventHandler& handler);
  int32_t BucketCount() const { return FBucketCount; }

  // From now on only the calling thread fires, adds and removes. Freeing
  // stays with whoever owns the list.
  void BindToCurrentThread();

 protected:
  // Called with the lock held: takes a reference on every item of the chain
  // with the id, leaves the lock, then calls them oldest first.
  virtual void FireChain(TEventListItem* chain, TObj* sender, int32_t eventId, void* param);
  // Chain heads; an index beyond the array has no chain.
  virtual TEventListItem* GetBucket(int32_t index);
  virtual void SetBucket(int32_t index, TEventListItem* item);

 private:
  int32_t BucketOf(int32_t eventId) const {
    return static_cast<int32_t>(static_cast<uint32_t>(eventId) % static_cast<uint32_t>(FBucketCount));
  }
  // Fails an assertion on a thread the list is not bound to.
  void CheckThread();

  std::atomic<uint32_t> FThread{0};  // the bound thread, 0 for any

  std::vector<TEventListItem*> FBuckets;  // grown on demand, never longer than the count
  TOwned<TCriticalSection> FLock;
  int32_t FBucketCount;
  TOwned<TInterlockedCounter> FIdCounter;
};

// An event list that also carries events to the thread that handles them.
class TPostEventList : public TEventList {
 public:
  using TEventList::TEventList;
  // Queues and returns at once; the data object now belongs to the list.
  virtual void PostEvent(int32_t eventId, TOwned<TObj> data) = 0;
  // Queues and waits until handled; the data object stays with the caller.
  virtual void SendEvent(int32_t eventId, TObj* data) = 0;
};

// AddHandler or RemoveHandler for each id, in order.
void AddEventHandlers(TCustomEventList& list, std::span<const int32_t> ids, const TEventHandler& handler);
void RemoveEventHandlers(TCustomEventList& list, std::span<const int32_t> ids, const TEventHandler& handler);

}  // namespace zel::base
