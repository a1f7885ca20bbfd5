/*
 * Keeps registrations in chains selected by event id and calls the matching ones when an event
 * fires. AddHandler puts a registration at the head of its chain. Fire enters the lock and
 * FireChain leaves it once every match is referenced, so handlers run unlocked. RemoveHandler and
 * Clear unlink under the lock, mark the items Removed and drop the list's reference only after
 * leaving it. An unlinked item therefore lives on for as long as a firing holds it.
 */
#include "base/kxEventList.h"

#include <algorithm>
#include <utility>

#include "platform/kernel/Debug.h"

namespace zel::base {

namespace {

// Leaves the list's lock on every way out of the scope.
class TLeaveGuard {
 public:
  explicit TLeaveGuard(TCriticalSection& lock) : FLock(&lock) {}
  ~TLeaveGuard() { Leave(); }
  void Leave() {
    // The pointer is emptied first, so a second call does nothing: code may leave early and the
    // destructor will not leave the lock twice.
    if (FLock) std::exchange(FLock, nullptr)->Leave();
  }

 private:
  TCriticalSection* FLock;
};

}  // namespace

TEventList::TEventList(int32_t bucketCount, int32_t firstId)
    : FLock(MakeOwned<TCriticalSection>()),
      FBucketCount(std::clamp(bucketCount, 1, kMaxBuckets)),
      FIdCounter(MakeOwned<TInterlockedCounter>(firstId)) {}

TOwned<TEventList> TEventList::CreateSized(int32_t bucketCount, int32_t firstId) {
  return MakeOwned<TEventList>(bucketCount, firstId);
}

TOwned<TEventList> TEventList::CreateLarge() { return MakeOwned<TEventList>(kMaxBuckets, 0); }

void TEventList::Dispose() {
  Clear();
  TCustomEventList::Dispose();
}

int32_t TEventList::NewEventId() { return FIdCounter->Increment(); }

int32_t TEventList::RegisterEvent(const TEventHandler& handler) {
  // The id is used up even if AddHandler then throws; it is not handed out again.
  int32_t id = NewEventId();
  AddHandler(id, handler);
  return id;
}

TEventListItem* TEventList::GetBucket(int32_t index) {
  return index < static_cast<int32_t>(FBuckets.size()) ? FBuckets[static_cast<size_t>(index)] : nullptr;
}

void TEventList::SetBucket(int32_t index, TEventListItem* item) {
  // The array grows only as far as the highest bucket used. BucketOf keeps the index below
  // FBucketCount, which also bounds the size.
  if (index >= static_cast<int32_t>(FBuckets.size())) FBuckets.resize(static_cast<size_t>(index) + 1, nullptr);
  FBuckets[static_cast<size_t>(index)] = item;
}

void TEventList::BindToCurrentThread() { FThread.store(platform::CurrentThreadId(), std::memory_order_release); }

void TEventList::CheckThread() {
  const uint32_t bound = FThread.load(std::memory_order_acquire);
  // A bound value of 0 means BindToCurrentThread was never called, and then any thread passes.
  Assert(bound == 0 || bound == platform::CurrentThreadId(), "Event list used off its thread");
}

void TEventList::AddHandler(int32_t eventId, const TEventHandler& handler) {
  CheckThread();
  auto* item = new TEventListItem(eventId, handler);
  item->AfterConstruction();
  // Different ids can share a bucket: with 16 buckets, 1 and 17 both give 1. That is why the walks
  // below compare EventId too.
  int32_t bucket = BucketOf(eventId);
  FLock->Enter();
  TLeaveGuard leave(*FLock);
  try {
    // Growing the bucket array may fail; the chain is then as it was.
    item->Next = GetBucket(bucket);
    SetBucket(bucket, item);
  } catch (...) {
    leave.Leave();
    TRefObj::Release(item);
    throw;
  }
}

void TEventList::RemoveHandler(int32_t eventId, const TEventHandler& handler) {
  CheckThread();
  int32_t bucket = BucketOf(eventId);
  TEventListItem* removed = nullptr;
  FLock->Enter();
  TEventListItem* prev = nullptr;
  for (TEventListItem* item = GetBucket(bucket); item; prev = item, item = item->Next) {
    if (item->EventId != eventId || !(item->Handler == handler)) continue;
    item->Removed.store(true, std::memory_order_release);
    // The item's own Next stays as it is; only the link leading to it changes. At the head that
    // link is the bucket itself, and a last bucket left empty is cut off the array.
    if (prev) {
      prev->Next = item->Next;
    } else {
      SetBucket(bucket, item->Next);
      if (item->Next == nullptr && bucket + 1 == static_cast<int32_t>(FBuckets.size())) FBuckets.pop_back();
    }
    // A firing walking past this item still reaches the rest of the chain.
    removed = item;
    break;
  }
  FLock->Leave();
  // Released outside the lock, as this may be the last reference and destroy the item.
  if (removed) TRefObj::Release(removed);
}

void TEventList::Fire(TObj* sender, int32_t eventId, void* param) {
  CheckThread();
  FLock->Enter();
  // The lock is still held here; FireChain takes over leaving it, so an override has to do the
  // same.
  FireChain(GetBucket(BucketOf(eventId)), sender, eventId, param);
}

void TEventList::FireChain(TEventListItem* chain, TObj* sender, int32_t eventId, void* param) {
  TLeaveGuard leave(*FLock);
  // Newest first along the chain; kept on the stack for the usual few handlers.
  constexpr size_t kInline = 16;
  TEventListItem* inlineItems[kInline];
  std::vector<TEventListItem*> more;
  size_t count = 0;
  try {
    for (TEventListItem* item = chain; item; item = item->Next) {
      if (item->EventId != eventId) continue;
      if (count < kInline) {
        inlineItems[count] = item;
      } else {
        // The 17th match copies the 16 inline ones over, so from then on the vector alone holds
        // them all. If that allocation fails, count is still 16 and the cleanup uses the inline
        // array.
        if (more.empty()) more.assign(inlineItems, inlineItems + kInline);
        more.push_back(item);
      }
      item->_AddRef();  // once it is held: a failed allocation leaves it untaken
      ++count;
    }
  } catch (...) {
    // The list still holds each of these: none goes with this reference.
    TEventListItem** taken = count <= kInline ? inlineItems : more.data();
    for (size_t i = 0; i < count; ++i) taken[i]->_Release();
    throw;
  }
  leave.Leave();
  if (count == 0) return;
  TEventListItem** items = count <= kInline ? inlineItems : more.data();

  // The chain runs newest first, so counting down from the end calls the oldest first. Handlers
  // added during the calls are not in this snapshot and wait for the next firing.
  size_t i = count;
  try {
    while (i > 0) {
      TEventListItem* item = items[i - 1];
      if (!item->Removed.load(std::memory_order_acquire)) item->Handler(sender, eventId, param);
      // Lowered only after the handler returned, so if it throws, the cleanup still releases its
      // item; lowered before the release, so no item is released twice.
      --i;
      item->_Release();
    }
  } catch (...) {
    // The handler's item and the ones not yet reached.
    while (i > 0) items[--i]->_Release();
    throw;
  }
}

void TEventList::Clear() {
  std::vector<TEventListItem*> chains;
  FLock->Enter();
  // The swap empties the list in one step under the lock; the chains are then private to this call
  // and can be released without it.
  chains.swap(FBuckets);
  for (TEventListItem* head : chains)
    for (TEventListItem* item = head; item; item = item->Next) item->Removed.store(true, std::memory_order_release);
  FLock->Leave();
  for (TEventListItem* head : chains) {
    while (head) {
      // Read before the release, which may destroy the item.
      TEventListItem* next = head->Next;
      head->_Release();
      head = next;
    }
  }
}

void AddEventHandlers(TCustomEventList& list, std::span<const int32_t> ids, const TEventHandler& handler) {
  for (int32_t id : ids) list.AddHandler(id, handler);
}

void RemoveEventHandlers(TCustomEventList& list, std::span<const int32_t> ids, const TEventHandler& handler) {
  for (int32_t id : ids) list.RemoveHandler(id, handler);
}

}  // namespace zel::base
