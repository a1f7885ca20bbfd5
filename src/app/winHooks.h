#pragma once
// The hook manager: any part of the program watches or takes over the messages
// of a window without subclassing it. The program's windows route each message
// through it before their own handling (message and window hooks) and after it
// (post hooks). Hooks belong to an owner: the object that stands for the
// window. It also hands out the program's private message ids.
//
// There is no system-wide keyboard hook: the desktop offers a program none, and
// the player needs none.
#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "app/kxMethods.h"
#include "app/winWndAPI.h"
#include "base/SysObj.h"

namespace zel::app {

// method(window, var message, var handled)
using TMsgHookHandler = TMethod<void(HWND window, TWndMessage& message, bool& handled)>;
// method(window, var message)
using TPostHookHandler = TMethod<void(HWND window, TWndMessage& message)>;

// One registration; the chain holds a reference, a call in progress another.
class TMsgHook : public base::TRefObj {
 public:
  TMsgHook* Next = nullptr;
  const void* Owner = nullptr;
  UINT MessageId = 0;  // message hooks only
  TMsgHookHandler Handler;
  TPostHookHandler PostHandler;
  bool Removed = false;
};

class THookManager : public base::TObj {
 public:
  virtual UINT NewMessageId() = 0;
  virtual UINT GetNamedMessageId(std::u16string_view name) = 0;
  virtual void AddWindowHook(const void* owner, const TMsgHookHandler& handler) = 0;
  virtual void RemoveWindowHook(const void* owner, const TMsgHookHandler& handler) = 0;
  virtual void AddMessageHook(const void* owner, std::span<const UINT> ids, const TMsgHookHandler& handler) = 0;
  virtual void RemoveMessageHook(const void* owner, std::span<const UINT> ids, const TMsgHookHandler& handler) = 0;
  virtual void CallMessageHooks(const void* owner, HWND window, TWndMessage& message, bool& handled) = 0;
  virtual void AddPostHook(const void* owner, const TPostHookHandler& handler) = 0;
  virtual void RemovePostHook(const void* owner, const TPostHookHandler& handler) = 0;
  virtual void CallPostHooks(const void* owner, HWND window, TWndMessage& message) = 0;
};

class TPrivateHookManager : public THookManager {
 public:
  static constexpr UINT kFirstMessageId = 5120;  // the first id handed out is one more

  TPrivateHookManager() = default;
  ~TPrivateHookManager() override { ReleaseAll(); }
  void Dispose() override;

  // Atomic: ids may be taken by any unit's initialization.
  UINT NewMessageId() override;
  UINT GetNamedMessageId(std::u16string_view name) override;

  // Each new hook goes to the head of its chain, so the newest runs first.
  void AddWindowHook(const void* owner, const TMsgHookHandler& handler) override;
  void RemoveWindowHook(const void* owner, const TMsgHookHandler& handler) override;
  // One hook per id, in the chain of (id and FF hex).
  void AddMessageHook(const void* owner, std::span<const UINT> ids, const TMsgHookHandler& handler) override;
  void RemoveMessageHook(const void* owner, std::span<const UINT> ids, const TMsgHookHandler& handler) override;
  // The owner's window hooks, then its hooks of this message; every one runs,
  // whatever handled says. A handler may add or remove hooks meanwhile: a
  // removed one that has not run yet is skipped, an added one waits for the
  // next message.
  void CallMessageHooks(const void* owner, HWND window, TWndMessage& message, bool& handled) override;
  void AddPostHook(const void* owner, const TPostHookHandler& handler) override;
  void RemovePostHook(const void* owner, const TPostHookHandler& handler) override;
  void CallPostHooks(const void* owner, HWND window, TWndMessage& message) override;

 private:
  static void Push(TMsgHook*& head, TMsgHook* hook);
  // Unlinks the first hook the predicate accepts; false when there is none.
  template <class Pred>
  static bool Unlink(TMsgHook*& head, Pred pred);
  void ReleaseAll();

  std::atomic<UINT> FCounter{kFirstMessageId};
  std::map<std::u16string, UINT> FNamed;  // made on first use
  TMsgHook* FMessageHooks[256] = {};
  TMsgHook* FWindowHooks = nullptr;
  TMsgHook* FPostHooks = nullptr;
};

// The one manager, made by HooksInit.
THookManager& HookManager();
void HooksInit();
void HooksDone();

}  // namespace zel::app
