/*
 * Keeps registered handlers in singly linked chains and runs those of one owner when a window
 * passes a message in. Message hooks are spread over 256 chains by the low byte of the id, while
 * window hooks and post hooks have one chain each. A call first collects the matching hooks with
 * references of their own and then runs them, so a chain is never walked while handlers execute.
 * HooksInit must come before the first HookManager call, and the chains and the name map are used
 * on the main thread only.
 */
#include "app/winHooks.h"

#include <vector>

#include "base/qzExceptions.h"

namespace zel::app {

namespace {

TPrivateHookManager* gManager = nullptr;

void CheckThread() { base::Assert(platform::IsMainThread(), "Hook manager: not the main thread"); }

TMsgHook* NewHook(const void* owner, UINT id) {
  auto* h = new TMsgHook;
  h->AfterConstruction();
  h->Owner = owner;
  h->MessageId = id;
  return h;
}

// The hooks of a chain that pass the filter, each with a reference of its own,
// so the handlers may change the chain while the walk goes on.
template <class Filter>
void Collect(TMsgHook* head, std::vector<base::TRef<TMsgHook>>& out, Filter filter) {
  for (TMsgHook* h = head; h; h = h->Next)
    if (filter(*h)) out.push_back(base::TRef<TMsgHook>::Share(h));
}

}  // namespace

void TPrivateHookManager::Dispose() {
  ReleaseAll();
  THookManager::Dispose();
}

// Next is read before _Release, which may free the hook. Removed is set first so that a call still
// holding the hook skips it. The heads end up null, so the destructor can run this again after
// Dispose.
void TPrivateHookManager::ReleaseAll() {
  auto drop = [](TMsgHook*& head) {
    while (head) {
      TMsgHook* next = head->Next;
      head->Removed = true;
      head->_Release();
      head = next;
    }
  };
  for (auto& chain : FMessageHooks) drop(chain);
  drop(FWindowHooks);
  drop(FPostHooks);
}

// fetch_add returns the old value, hence the + 1: the first two ids are 5121 and 5122, and no two
// threads get the same one.
UINT TPrivateHookManager::NewMessageId() { return FCounter.fetch_add(1, std::memory_order_acq_rel) + 1; }

// The same name gives the same id for the life of the manager. Unlike the counter, the map has no
// protection of its own, hence the thread check.
UINT TPrivateHookManager::GetNamedMessageId(std::u16string_view name) {
  CheckThread();
  auto it = FNamed.find(std::u16string(name));
  if (it != FNamed.end()) return it->second;
  UINT id = NewMessageId();
  FNamed.emplace(std::u16string(name), id);
  return id;
}

void TPrivateHookManager::Push(TMsgHook*& head, TMsgHook* hook) {
  hook->Next = head;
  head = hook;
}

// Walks the links rather than the hooks, so removing the head needs no special case. One call
// takes out one hook: a handler registered twice must be removed twice, the newest going first.
template <class Pred>
bool TPrivateHookManager::Unlink(TMsgHook*& head, Pred pred) {
  for (TMsgHook** link = &head; *link; link = &(*link)->Next) {
    TMsgHook* h = *link;
    if (!pred(*h)) continue;
    *link = h->Next;  // h keeps its own Next for a walk that still holds it
    h->Removed = true;
    h->_Release();
    return true;
  }
  return false;
}

void TPrivateHookManager::AddWindowHook(const void* owner, const TMsgHookHandler& handler) {
  CheckThread();
  TMsgHook* h = NewHook(owner, 0);
  h->Handler = handler;
  Push(FWindowHooks, h);
}

void TPrivateHookManager::RemoveWindowHook(const void* owner, const TMsgHookHandler& handler) {
  CheckThread();
  bool found = Unlink(FWindowHooks, [&](const TMsgHook& h) { return h.Owner == owner && h.Handler == handler; });
  base::Assert(found, "UnHook error");
}

void TPrivateHookManager::AddMessageHook(const void* owner, std::span<const UINT> ids,
                                         const TMsgHookHandler& handler) {
  CheckThread();
  for (UINT id : ids) {
    TMsgHook* h = NewHook(owner, id);
    h->Handler = handler;
    // Ids that share a low byte share a chain: 5122 (1402 hex) lands in chain 2 together with
    // message 2. That is why removal and calls compare the full MessageId as well.
    Push(FMessageHooks[id & 0xFF], h);
  }
}

void TPrivateHookManager::RemoveMessageHook(const void* owner, std::span<const UINT> ids,
                                            const TMsgHookHandler& handler) {
  CheckThread();
  for (UINT id : ids) {
    bool found = Unlink(FMessageHooks[id & 0xFF], [&](const TMsgHook& h) {
      return h.Owner == owner && h.MessageId == id && h.Handler == handler;
    });
    base::Assert(found, "UnHook error");
  }
}

void TPrivateHookManager::CallMessageHooks(const void* owner, HWND window, TWndMessage& message, bool& handled) {
  CheckThread();
  // Both lists are collected before any handler runs, so a handler that changes message.Msg does
  // not change which hooks are called.
  std::vector<base::TRef<TMsgHook>> hooks;
  Collect(FWindowHooks, hooks, [&](const TMsgHook& h) { return h.Owner == owner; });
  Collect(FMessageHooks[message.Msg & 0xFF], hooks,
          [&](const TMsgHook& h) { return h.Owner == owner && h.MessageId == message.Msg; });
  for (auto& h : hooks)
    if (!h->Removed) h->Handler(window, message, handled);
}

void TPrivateHookManager::AddPostHook(const void* owner, const TPostHookHandler& handler) {
  CheckThread();
  TMsgHook* h = NewHook(owner, 0);
  h->PostHandler = handler;
  Push(FPostHooks, h);
}

void TPrivateHookManager::RemovePostHook(const void* owner, const TPostHookHandler& handler) {
  CheckThread();
  bool found = Unlink(FPostHooks, [&](const TMsgHook& h) { return h.Owner == owner && h.PostHandler == handler; });
  base::Assert(found, "UnHook error");
}

void TPrivateHookManager::CallPostHooks(const void* owner, HWND window, TWndMessage& message) {
  CheckThread();
  std::vector<base::TRef<TMsgHook>> hooks;
  Collect(FPostHooks, hooks, [&](const TMsgHook& h) { return h.Owner == owner; });
  for (auto& h : hooks)
    if (!h->Removed) h->PostHandler(window, message);
}

THookManager& HookManager() {
  base::Assert(gManager != nullptr, "Hook manager not initialized");
  return *gManager;
}

void HooksInit() {
  if (!gManager) gManager = new TPrivateHookManager;
}

void HooksDone() {
  base::TObj::Free(gManager);
  // With the pointer cleared, a late HookManager call fails its assertion instead of reaching a
  // freed object, and HooksInit can make a new manager.
  gManager = nullptr;
}

}  // namespace zel::app
