// The hook manager: per-owner message, window and post hooks, and the private
// message ids that the units take in their start-up order.
#include "app/winHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/Units.h"
#include "app/winAppEventList.h"
#include "app/winForms.h"
#include "app/winInput.h"
#include "base/qzExceptions.h"

namespace zel::app {
namespace {

using namespace platform;

// Hooks that log their calls and can do something on the way.
struct THooks {
  THooks(std::vector<std::string>* log, std::string name) : Log(log), Name(std::move(name)) {}
  std::vector<std::string>* Log;
  std::string Name;
  bool SetHandled = false;
  std::function<void()> During;

  void Message(HWND, TWndMessage& m, bool& handled) {
    Log->push_back(Name + ":" + std::to_string(m.Msg));
    if (SetHandled) handled = true;
    if (During) During();
  }
  void Post(HWND, TWndMessage& m) { Log->push_back(Name + ":post:" + std::to_string(m.Msg)); }
  TMsgHookHandler AsMessage() { return MethodOf<&THooks::Message>(this); }
  TPostHookHandler AsPost() { return MethodOf<&THooks::Post>(this); }
};

class Hooks : public ::testing::Test {
 protected:
  TPrivateHookManager M;  // a manager of its own; the program's stays untouched
  std::vector<std::string> Log;
  int OwnerA = 0, OwnerB = 0;

  std::vector<std::string> Call(const void* owner, UINT msg) {
    Log.clear();
    TWndMessage m{HWND{}, msg, 0, 0, 0};
    bool handled = false;
    M.CallMessageHooks(owner, HWND{}, m, handled);
    M.CallPostHooks(owner, HWND{}, m);
    return Log;
  }
};

TEST_F(Hooks, NewestFirstAndEveryMatchingHookRunsWhateverHandledSays) {
  THooks first{&Log, "first"}, second{&Log, "second"};
  second.SetHandled = true;
  const UINT ids[] = {5121};
  M.AddMessageHook(&OwnerA, ids, first.AsMessage());
  M.AddMessageHook(&OwnerA, ids, second.AsMessage());
  EXPECT_EQ(Call(&OwnerA, 5121), (std::vector<std::string>{"second:5121", "first:5121"}));

  TWndMessage m{HWND{}, 5121, 0, 0, 0};
  bool handled = false;
  M.CallMessageHooks(&OwnerA, HWND{}, m, handled);
  EXPECT_TRUE(handled) << "the caller learns it from the flag";
}

TEST_F(Hooks, OwnersAndMessagesThatShareTheLowByteStayApart) {
  THooks a{&Log, "a"}, b{&Log, "b"}, w{&Log, "window"}, p{&Log, "p"};
  const UINT ids[] = {5121};
  M.AddMessageHook(&OwnerA, ids, a.AsMessage());
  M.AddWindowHook(&OwnerB, w.AsMessage());
  M.AddPostHook(&OwnerA, p.AsPost());
  EXPECT_EQ(Call(&OwnerB, 5121), (std::vector<std::string>{"window:5121"}));
  EXPECT_EQ(Call(&OwnerA, 5121 + 256), (std::vector<std::string>{"p:post:5377"})) << "same chain, other id";
  EXPECT_EQ(Call(&OwnerA, 5121), (std::vector<std::string>{"a:5121", "p:post:5121"}));
  // Window hooks see every message of their owner, before its message hooks.
  M.AddWindowHook(&OwnerA, w.AsMessage());
  EXPECT_EQ(Call(&OwnerA, 5121), (std::vector<std::string>{"window:5121", "a:5121", "p:post:5121"}));
  EXPECT_EQ(Call(&OwnerA, 15), (std::vector<std::string>{"window:15", "p:post:15"}));
}

TEST_F(Hooks, AHandlerMayRemoveHooksDuringItsCall) {
  THooks a{&Log, "a"}, b{&Log, "b"}, c{&Log, "c"};
  const UINT ids[] = {20};
  M.AddMessageHook(&OwnerA, ids, c.AsMessage());
  M.AddMessageHook(&OwnerA, ids, b.AsMessage());
  M.AddMessageHook(&OwnerA, ids, a.AsMessage());
  // a removes itself and b: b is skipped, c still runs.
  a.During = [&] {
    M.RemoveMessageHook(&OwnerA, ids, a.AsMessage());
    M.RemoveMessageHook(&OwnerA, ids, b.AsMessage());
  };
  EXPECT_EQ(Call(&OwnerA, 20), (std::vector<std::string>{"a:20", "c:20"}));
  a.During = nullptr;
  EXPECT_EQ(Call(&OwnerA, 20), (std::vector<std::string>{"c:20"}));
  // A hook added during a call waits for the next message.
  bool once = true;
  c.During = [&] {
    if (std::exchange(once, false)) M.AddMessageHook(&OwnerA, ids, a.AsMessage());
  };
  EXPECT_EQ(Call(&OwnerA, 20), (std::vector<std::string>{"c:20"}));
  EXPECT_EQ(Call(&OwnerA, 20), (std::vector<std::string>{"a:20", "c:20"}));
}

TEST_F(Hooks, RemovingWhatIsNotRegisteredFailsItsAssertion) {
  THooks a{&Log, "a"};
  const UINT ids[] = {7};
  M.AddMessageHook(&OwnerA, ids, a.AsMessage());
  try {
    M.RemoveMessageHook(&OwnerB, ids, a.AsMessage());
    FAIL() << "no assertion";
  } catch (const base::EAbort& e) {
    EXPECT_NE(e.Message().find("UnHook error"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(M.RemoveWindowHook(&OwnerA, a.AsMessage()), base::EAbort);
  EXPECT_THROW(M.RemovePostHook(&OwnerA, a.AsPost()), base::EAbort);
  M.RemoveMessageHook(&OwnerA, ids, a.AsMessage());
  EXPECT_THROW(M.RemoveMessageHook(&OwnerA, ids, a.AsMessage()), base::EAbort) << "only once";
}

TEST_F(Hooks, IdsCountOnFromTheLastAndNamedIdsAreKept) {
  EXPECT_EQ(M.NewMessageId(), 5121u);
  EXPECT_EQ(M.NewMessageId(), 5122u);
  UINT n = M.GetNamedMessageId(u"one");
  EXPECT_EQ(n, 5123u);
  EXPECT_EQ(M.GetNamedMessageId(u"two"), 5124u);
  EXPECT_EQ(M.GetNamedMessageId(u"one"), n);
}

// The program's own ids: the units take them in their start-up order, the
// same on every run.
TEST(UnitIds, PrivateAndRegisteredMessagesComeFromTheStartUpOrder) {
  auto check = [] {
    EXPECT_EQ(AppEventMessage, 5121u) << "events to the main thread";
    EXPECT_EQ(FormReleaseMessage, 5122u) << "a form's release";
    EXPECT_EQ(WheelMessage, REGISTERED_MESSAGE_FIRST) << "the first registered message";
    EXPECT_EQ(WheelMessage, RegisterWindowMessage(u"MSWHEEL_ROLLMSG"));
    EXPECT_EQ(TaskbarButtonCreatedMessage, REGISTERED_MESSAGE_FIRST + 1);
  };
  check();
  // Once more from the start: the same ids.
  DoneUnits();
  ASSERT_TRUE(InitUnits(TWindowBackend::Null));
  check();
}

}  // namespace
}  // namespace zel::app
