#pragma once
// Tagged handler lists of the frame and control base: every control signals
// what happens to it by firing integer tags on its own list, and each
// registration is chained to its handler as well, so that a handler that goes
// removes itself from every list it is in. A dispatch survives handlers being
// added and removed, also from inside a handler and in nested dispatches.
// Main thread only.
#include <cstdint>
#include <span>
#include <vector>

#include "base/SysObj.h"
#include "base/kxLists.h"

namespace zel::app {

class TEvents;
class TFrameControl;

class TEventHandler : public base::TObj {
 public:
  // Removes every registration of the handler (each with notification).
  void Dispose() override;
  // sender: the list's owner control; value: the registration's value.
  virtual void HandleEvent(TFrameControl* sender, int32_t value, void* data);

  // Whether the handler is registered anywhere.
  bool Registered() const { return FList != nullptr; }

 private:
  friend class TEvents;
  TEvents* FList = nullptr;  // the list of its newest registration
  int32_t FEntry = -1;
};

class TEvents : public base::TRefObj {
 public:
  static constexpr int32_t kFreeTag = -2147483647;

  // An owner is needed to dispatch (the sender of every event).
  TEvents(TFrameControl* owner, int32_t bucketCount);
  // Unlinks every entry without notification.
  void Dispose() override;
  // After a registration was added or removed with notification.
  virtual void Changed() {}

  // Register with value = tag. A negative tag fails an assertion and
  // registers nothing.
  void AddHandler(int32_t tag, TEventHandler* handler);
  void Subscribe(int32_t tag, TEventHandler* handler) { AddHandler(tag, handler); }
  // A nil handler fails an assertion.
  void AddHandlerEx(int32_t tag, int32_t value, TEventHandler* handler);
  void AddHandlers(std::span<const int32_t> tags, TEventHandler* handler);
  // The newest registration of the handler for the tag; true when one was found.
  bool RemoveHandler(int32_t tag, TEventHandler* handler);
  bool Unsubscribe(int32_t tag, TEventHandler* handler) { return RemoveHandler(tag, handler); }
  bool HasHandlers(int32_t tag);
  // Whether the handler is registered for the tag here.
  bool HasHandler(int32_t tag, TEventHandler* handler) const;
  // Every registration of the tag, newest first; what HasHandlers answered
  // at the start.
  bool Fire(int32_t tag, void* data);
  // From the entry (or its successor) along the bucket chain: the first with
  // the tag, or -1.
  int32_t FindNext(int32_t entry, int32_t tag, bool skipFirst) const;

  TFrameControl* Owner() const { return FOwner; }
  void SetOwner(TFrameControl* owner) { FOwner = owner; }
  // Registrations in use.
  int32_t Count() const;
  int32_t Capacity() const { return static_cast<int32_t>(FEntries.size()); }

 protected:
  // A list that sends its events with no owner control (the process-wide
  // refresh notifier).
  void SetOwnerless() { FOwnerless = true; }

 private:
  friend class TEventHandler;
  struct TLink {
    TEvents* List = nullptr;
    int32_t Entry = -1;
  };
  struct TEntry {
    int32_t Tag = kFreeTag;
    int32_t Value = 0;
    TEventHandler* Handler = nullptr;
    int32_t Next = -1;  // bucket chain, also the free list
    int32_t Prev = -1;  // -1 at the head
    TLink HandlerNext;  // the handler's older registration
    TLink HandlerPrev;  // none when this is the handler's newest
  };

  int32_t NewEntry();
  void LinkEntry(int32_t tag, int32_t value, TEventHandler* handler);
  void UnlinkEntry(int32_t entry, bool notify);
  int32_t BucketOf(int32_t tag) const { return tag % FBucketCount; }

  TFrameControl* FOwner;
  bool FOwnerless = false;
  std::vector<TEntry> FEntries;
  int32_t FFreeHead = -1;
  std::vector<int32_t> FBuckets;  // entry + 1 of each bucket's newest; 0 empty
  int32_t FBucketCount;
  // Entry + 1 of what each running dispatch visits next (innermost last); a
  // removal moves every one that points at the removed entry.
  std::vector<int32_t> FCursors;
  int32_t FCacheTag = 0;
  int32_t FCacheAnswer = 0;  // entry + 1 of the cached tag's newest; 0 none
};

// A control's list: also the objects the control owns, freed with it.
class TEventsWithTags : public TEvents {
 public:
  using TEvents::TEvents;
  void Dispose() override;
  base::TList* OwnedObjects();
  base::TList* OwnedObjectsIfAny() const { return FOwned; }
  // Releases or frees every owned object and the list.
  void FreeOwnedObjects();

 private:
  base::TList* FOwned = nullptr;
};

}  // namespace zel::app
