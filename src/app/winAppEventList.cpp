/*
 * Carries events from any thread to the main thread through a locked queue and a private window
 * message whose WPARAM is the item's address. Whoever takes an item off the queue, HandleMessage
 * or ProcessAll, fires it, so it runs at most once. Post gives its data away, while Send blocks on
 * the item's completion event and keeps a second reference to read the item afterwards.
 * AppEventListInit has to run before a list is constructed, because the constructor hooks the id
 * it stores.
 */
#include "app/winAppEventList.h"

#include <algorithm>
#include <utility>

#include "app/kxApplication.h"
#include "app/winApplication.h"
#include "app/winHooks.h"
#include "base/qzExceptions.h"

namespace zel::app {

UINT AppEventMessage = 0;

// ---- TEventItem ----

TEventItem::TEventItem(int32_t eventId, base::TObj* data)
    : EventId(eventId), Data(data), Completion(base::MakeOwned<base::TEvent>()) {}

void TEventItem::Dispose() {
  // Only posted data is still set here; Send clears the field before its last release, since that
  // object is its caller's.
  base::TObj::Free(std::exchange(Data, nullptr));
  Completion.reset();
  base::TRefObj::Dispose();
}

void TEventItem::Complete() {
  // Signalled before the release, which may free the item and the event with it.
  Completion->SetEvent();
  _Release();
}

// ---- TWinAppEventList ----

TWinAppEventList::TWinAppEventList(TApplication* application, base::TEvent* wake)
    : FApplication(application), FWake(wake), FLock(base::MakeOwned<base::TCriticalSection>()) {
  const UINT ids[] = {AppEventMessage};
  HookManager().AddMessageHook(FApplication, ids, MethodOf<&TWinAppEventList::HandleMessage>(this));
}

void TWinAppEventList::Dispose() {
  const UINT ids[] = {AppEventMessage};
  HookManager().RemoveMessageHook(FApplication, ids, MethodOf<&TWinAppEventList::HandleMessage>(this));
  std::deque<TEventItem*> left;
  FLock->Enter();
  left.swap(FQueue);
  FLock->Leave();
  if (!left.empty()) {
    // Reported without stopping the disposal; the items go with their data.
    (void)base::CreateAssertionAbort("TWinAppEventList: queue not empty", __FILE__, __LINE__);
    // Completing without firing wakes a waiting sender and drops the queue's reference, outside
    // the lock.
    for (TEventItem* item : left) item->Complete();
  }
  FLock.reset();
  base::TObj::Dispose();
}

void TWinAppEventList::Post(HWND window, int32_t eventId, base::TOwned<base::TObj> data) {
  FLock->Enter();
  if (FClosed) {
    FLock->Leave();
    return;  // the data goes with `data`
  }
  auto* item = new TEventItem(eventId, data.release());
  item->AfterConstruction();
  FQueue.push_back(item);
  FLock->Leave();
  // The item may be gone by now (the shutdown drain); only its address travels.
  if (!IsNone(window))
    WindowAPI->PostMessage(window, AppEventMessage, reinterpret_cast<WPARAM>(item), 0);
  // Wakes a shutdown drain that is waiting in TWinApplication::Finalize.
  FWake->SetEvent();
}

bool TWinAppEventList::Send(HWND window, int32_t eventId, base::TObj* data) {
  auto* item = new TEventItem(eventId, data);
  item->AfterConstruction();
  FLock->Enter();
  if (FClosed) {
    FLock->Leave();
    item->Data = nullptr;
    item->_Release();
    return false;
  }
  // Taken before the item becomes visible in the queue, as the main thread may complete it at
  // once.
  item->_AddRef();  // the sender's own
  FQueue.push_front(item);
  FLock->Leave();
  bool delivered =
      !IsNone(window) && WindowAPI->SendNotifyMessage(window, AppEventMessage, reinterpret_cast<WPARAM>(item), 0);
  // Extract settles the race with a drain: if the item is no longer queued, someone is running it
  // and the sender must wait although the message failed.
  if (!delivered && Extract(item)) {
    // No window to take it and no drain has it: nothing ran.
    item->Data = nullptr;
    // One release for the queue's reference, one for the sender's.
    item->_Release();
    item->_Release();
    return false;
  }
  FWake->SetEvent();
  try {
    item->Completion->WaitFor();
    item->Completion->ResetEvent();
  } catch (...) {
    item->Data = nullptr;
    item->Complete();
    throw;
  }
  item->Data = nullptr;
  item->Complete();
  return true;
}

bool TWinAppEventList::Extract(TEventItem* item) {
  FLock->Enter();
  // Compares addresses only, so a pointer to a freed item is harmless here.
  auto it = std::find(FQueue.begin(), FQueue.end(), item);
  bool found = it != FQueue.end();
  if (found) FQueue.erase(it);
  FLock->Leave();
  return found;
}

void TWinAppEventList::FireItem(TEventItem* item) {
  try {
    FApplication->Fire(this, item->EventId, item->Data);
  } catch (...) {
    // Completed on failure too, or a sender would wait forever; its Send still returns true.
    item->Complete();
    throw;
  }
  item->Complete();
}

void TWinAppEventList::HandleMessage(HWND, TWndMessage& message, bool& handled) {
  handled = true;
  message.Result = static_cast<LRESULT>(message.WParam);
  auto* item = reinterpret_cast<TEventItem*>(message.WParam);
  // Looked up by address before anything touches it.
  base::Assert(Extract(item), "TWinAppEventList: event item not in the queue");
  FireItem(item);
}

void TWinAppEventList::ProcessAll() {
  // The lock is held just to take one item, so handlers may post more, and this loop runs those as
  // well.
  for (;;) {
    TEventItem* item = nullptr;
    FLock->Enter();
    if (!FQueue.empty()) {
      item = FQueue.front();
      FQueue.pop_front();
    }
    FLock->Leave();
    if (!item) return;
    try {
      FireItem(item);
    } catch (...) {
      HandleApplicationException();
    }
  }
}

void TWinAppEventList::Close() {
  FLock->Enter();
  // Post and Send test the flag under the same lock, so nothing enters the queue once this
  // returns.
  FClosed = true;
  FLock->Leave();
}

bool TWinAppEventList::Closed() {
  FLock->Enter();
  bool c = FClosed;
  FLock->Leave();
  return c;
}

int TWinAppEventList::Count() {
  FLock->Enter();
  int n = static_cast<int>(FQueue.size());
  FLock->Leave();
  return n;
}

void AppEventListInit() { AppEventMessage = HookManager().NewMessageId(); }

}  // namespace zel::app
