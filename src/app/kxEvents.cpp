/*
 * Stores registrations as entries of one vector and links each by index into two chains: its tag's
 * bucket, and its handler's chain, which can cross lists. LinkEntry and UnlinkEntry keep both
 * chains, the cached answer and the cursors of running dispatches in step. Fire notes the next
 * entry in its cursor before each call, so handlers may add or remove registrations meanwhile.
 */
#include "app/kxEvents.h"

#include "base/qzExceptions.h"

namespace zel::app {

// ===== TEventHandler =====

void TEventHandler::Dispose() {
  while (FList != nullptr) FList->UnlinkEntry(FEntry, true);
  base::TObj::Dispose();
}

void TEventHandler::HandleEvent(TFrameControl*, int32_t, void*) {}

// ===== TEvents =====

TEvents::TEvents(TFrameControl* owner, int32_t bucketCount)
    : FOwner(owner), FBucketCount(bucketCount > 0 ? bucketCount : 1) {
  FBuckets.assign(static_cast<size_t>(FBucketCount), 0);
}

void TEvents::Dispose() {
  for (int32_t b = 0; b < FBucketCount; ++b)
    while (FBuckets[static_cast<size_t>(b)] != 0) UnlinkEntry(FBuckets[static_cast<size_t>(b)] - 1, false);
  base::TRefObj::Dispose();
}

int32_t TEvents::NewEntry() {
  if (FFreeHead < 0) {
    // Grow to 4, then double; the new entries join the free list in order.
    const size_t old = FEntries.size();
    const size_t grown = old == 0 ? 4 : old * 2;
    FEntries.resize(grown);
    // Counting down leaves the lowest new index at the head: growing from 4 to 8 pushes 7, 6, 5,
    // 4, and 4 is handed out first.
    for (size_t i = grown; i-- > old;) {
      FEntries[i].Tag = kFreeTag;
      FEntries[i].Next = FFreeHead;
      FFreeHead = static_cast<int32_t>(i);
    }
  }
  const int32_t e = FFreeHead;
  FFreeHead = FEntries[static_cast<size_t>(e)].Next;
  return e;
}

void TEvents::LinkEntry(int32_t tag, int32_t value, TEventHandler* handler) {
  const int32_t e = NewEntry();
  // The reference is taken only after NewEntry, whose resize may move the entries.
  TEntry& n = FEntries[static_cast<size_t>(e)];
  n.Tag = tag;
  n.Value = value;
  n.Handler = handler;
  const int32_t b = BucketOf(tag);
  n.Prev = -1;
  n.Next = FBuckets[static_cast<size_t>(b)] - 1;
  if (n.Next >= 0) FEntries[static_cast<size_t>(n.Next)].Prev = e;
  FBuckets[static_cast<size_t>(b)] = e + 1;
  // The handler's newest registration is this one now.
  n.HandlerPrev = TLink{};
  n.HandlerNext = TLink{handler->FList, handler->FEntry};
  if (handler->FList != nullptr) handler->FList->FEntries[static_cast<size_t>(handler->FEntry)].HandlerPrev = {this, e};
  handler->FList = this;
  handler->FEntry = e;
  // The newest entry for the tag has changed, so HasHandlers must search again.
  if (tag == FCacheTag) FCacheAnswer = 0;
}

void TEvents::UnlinkEntry(int32_t e, bool notify) {
  TEntry& n = FEntries[static_cast<size_t>(e)];
  const int32_t tag = n.Tag;
  if (FCacheAnswer == e + 1) FCacheAnswer = 0;
  // Cursors move on while e is still linked, since FindNext needs its Next. If the chain is C, B,
  // A under one tag and C's handler removes B, the cursor goes from B to A.
  for (int32_t& cursor : FCursors)
    if (cursor == e + 1) cursor = FindNext(e, tag, true) + 1;
  // Out of the bucket chain.
  if (n.Prev < 0) {
    const int32_t b = BucketOf(tag);
    if (FBuckets[static_cast<size_t>(b)] != e + 1) base::AssertFail("TEvents: broken bucket chain");
    FBuckets[static_cast<size_t>(b)] = n.Next + 1;
  } else {
    FEntries[static_cast<size_t>(n.Prev)].Next = n.Next;
  }
  if (n.Next >= 0) FEntries[static_cast<size_t>(n.Next)].Prev = n.Prev;
  // Out of the handler's chain.
  TEventHandler* handler = n.Handler;
  const TLink prev = n.HandlerPrev, next = n.HandlerNext;
  if (prev.List == nullptr) {
    if (handler->FList != this || handler->FEntry != e) base::AssertFail("TEvents: broken handler chain");
    handler->FList = next.List;
    handler->FEntry = next.Entry;
  } else {
    prev.List->FEntries[static_cast<size_t>(prev.Entry)].HandlerNext = next;
  }
  if (next.List != nullptr) next.List->FEntries[static_cast<size_t>(next.Entry)].HandlerPrev = prev;
  TEntry& freed = FEntries[static_cast<size_t>(e)];
  freed = TEntry{};
  freed.Next = FFreeHead;
  FFreeHead = e;
  // Changed comes last, when the chains are whole again, as an override may use the list.
  if (notify) Changed();
}

void TEvents::AddHandler(int32_t tag, TEventHandler* handler) { AddHandlerEx(tag, tag, handler); }

void TEvents::AddHandlerEx(int32_t tag, int32_t value, TEventHandler* handler) {
  if (handler == nullptr) base::AssertFail("TEvents.AddHandler: no handler");
  // A negative tag would give a negative bucket index, and kFreeTag marks unused entries.
  // Duplicates are not looked for: the same pair added twice is called twice.
  if (tag < 0) base::AssertFail("TEvents.AddHandler: negative tag " + std::to_string(tag));
  LinkEntry(tag, value, handler);
  Changed();
}

void TEvents::AddHandlers(std::span<const int32_t> tags, TEventHandler* handler) {
  for (int32_t tag : tags) AddHandler(tag, handler);
}

bool TEvents::RemoveHandler(int32_t tag, TEventHandler* handler) {
  if (handler == nullptr) return false;
  // The handler's chain runs newest first across every list it is in.
  for (TLink at{handler->FList, handler->FEntry}; at.List != nullptr;) {
    const TEntry& n = at.List->FEntries[static_cast<size_t>(at.Entry)];
    if (at.List == this && n.Tag == tag) {
      // The entry behind n is reset here, so the walk cannot go on from it; a handler added twice
      // for the tag needs two calls.
      UnlinkEntry(at.Entry, true);
      return true;
    }
    at = n.HandlerNext;
  }
  return false;
}

bool TEvents::HasHandler(int32_t tag, TEventHandler* handler) const {
  if (handler == nullptr) return false;
  for (TLink at{handler->FList, handler->FEntry}; at.List != nullptr;) {
    const TEntry& n = at.List->FEntries[static_cast<size_t>(at.Entry)];
    if (at.List == this && n.Tag == tag) return true;
    at = n.HandlerNext;
  }
  return false;
}

int32_t TEvents::FindNext(int32_t entry, int32_t tag, bool skipFirst) const {
  int32_t i = entry;
  if (i >= 0 && skipFirst) i = FEntries[static_cast<size_t>(i)].Next;
  // Tags share buckets, as 1 and 5 do with four of them, so each entry's tag is compared.
  for (; i >= 0; i = FEntries[static_cast<size_t>(i)].Next)
    if (FEntries[static_cast<size_t>(i)].Tag == tag) return i;
  return -1;
}

bool TEvents::HasHandlers(int32_t tag) {
  if (tag < 0) return false;
  if (tag == FCacheTag && FCacheAnswer != 0) return true;
  const int32_t found = FindNext(FBuckets[static_cast<size_t>(BucketOf(tag))] - 1, tag, false);
  FCacheTag = tag;
  FCacheAnswer = found + 1;
  return found >= 0;
}

bool TEvents::Fire(int32_t tag, void* data) {
  if (FOwner == nullptr && !FOwnerless) base::AssertFail("TEvents.Fire: no owner control");
  const bool had = HasHandlers(tag);
  if (!had) return false;
  // The list outlives its dispatch, even when a handler lets its last outside
  // reference go.
  base::TRef<TEvents> self = base::TRef<TEvents>::Share(this);
  FCursors.push_back(0);
  // An index, since a nested Fire may move the vector's storage. TPop, declared after self,
  // removes the cursor before the reference goes, also when a handler throws.
  const size_t level = FCursors.size() - 1;
  struct TPop {
    std::vector<int32_t>& Cursors;
    ~TPop() { Cursors.pop_back(); }
  } pop{FCursors};
  int32_t i = FindNext(FBuckets[static_cast<size_t>(BucketOf(tag))] - 1, tag, false);
  while (i >= 0) {
    FCursors[level] = FindNext(i, tag, true) + 1;
    const TEntry& n = FEntries[static_cast<size_t>(i)];
    // n is not used after this call, as the handler may grow FEntries. Registrations it adds go to
    // the bucket's head, behind this walk, so this dispatch does not reach them.
    if (n.Tag == tag) n.Handler->HandleEvent(FOwner, n.Value, data);
    i = FCursors[level] - 1;
  }
  return had;
}

int32_t TEvents::Count() const {
  int32_t n = 0;
  for (const TEntry& e : FEntries)
    if (e.Tag != kFreeTag) ++n;
  return n;
}

// ===== TEventsWithTags =====

void TEventsWithTags::Dispose() {
  // Owned objects go first, while handlers among them can still unlink themselves from this list.
  FreeOwnedObjects();
  TEvents::Dispose();
}

base::TList* TEventsWithTags::OwnedObjects() {
  if (FOwned == nullptr) FOwned = base::MakeOwned<base::TList>().release();
  return FOwned;
}

void TEventsWithTags::FreeOwnedObjects() {
  if (FOwned == nullptr) return;
  base::TList* list = FOwned;
  // Cleared before the objects go, so a nested call finds nothing to free twice.
  FOwned = nullptr;
  list->FreeAll();
  base::TObj::Free(list);
}

}  // namespace zel::app
