#pragma once
// The cross-thread queue of the application: events posted or sent from any
// thread wait here, and a private window message to the application's window
// has the main thread take each one and fire it on the application.
#include <cstdint>
#include <deque>

#include "app/winWndAPI.h"
#include "base/SysObj.h"
#include "base/qzThreads2.h"

namespace zel::app {

class TApplication;

// The private message that carries an event; the first id the hook manager
// hands out, so 5121 (set by AppEventListInit).
extern UINT AppEventMessage;

// One queued event. The queue holds a reference; a sender holds another.
class TEventItem : public base::TRefObj {
 public:
  TEventItem(int32_t eventId, base::TObj* data);
  // Frees the data object while it is still set, then the event.
  void Dispose() override;

  // Sets the completion event and releases one reference.
  void Complete();

  int32_t EventId;
  base::TObj* Data;  // owned while set
  base::TOwned<base::TEvent> Completion;
};

class TWinAppEventList : public base::TObj {
 public:
  // Hooks the private message on the application's window.
  TWinAppEventList(TApplication* application, base::TEvent* wake);
  void Dispose() override;

  // Queues and returns: the data belongs to the queue from now on (freed at
  // once when the queue is closed). The message goes to window; without one
  // the event waits for the shutdown drain.
  void Post(HWND window, int32_t eventId, base::TOwned<base::TObj> data);
  // Queues at the front and waits until the main thread has run the handlers;
  // the data stays with the caller. False, at once and with nothing run, when
  // the queue is closed or the message cannot reach the window.
  bool Send(HWND window, int32_t eventId, base::TObj* data);
  // Fires every queued event, front first, until the queue is empty.
  void ProcessAll();
  // From now on posts free their data and sends fail.
  void Close();
  bool Closed();
  int Count();

 private:
  void HandleMessage(HWND window, TWndMessage& message, bool& handled);
  // Takes the item off the queue; false when it is not there.
  bool Extract(TEventItem* item);
  void FireItem(TEventItem* item);

  TApplication* FApplication;
  base::TEvent* FWake;  // not owned
  base::TOwned<base::TCriticalSection> FLock;
  std::deque<TEventItem*> FQueue;  // oldest first; sent items at the front
  bool FClosed = false;
};

void AppEventListInit();

}  // namespace zel::app
