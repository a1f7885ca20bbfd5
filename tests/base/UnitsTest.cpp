// Shutdown of the runtime with threads still counted, each case in a child
// process, which ends without the leak check (what stays alive for running
// threads is meant to stay).
#include "base/Units.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "base/FileUtils.h"
#include "base/Streams.h"
#include "base/SysLock.h"
#include "base/ThreadTestSupport.h"
#include "base/kxTextReader.h"
#include "base/qzCharConvert.h"
#include "base/qzCommandLine.h"
#include "base/qzLog.h"
#include "support/FakeClock.h"

namespace zel::base {
namespace {

using threadtest::TFnThread;

// What a worker thread of the program reads: each missing piece counts one.
int MissingShared() {
  int missing = 0;
  if (AnsiCodePage() == nullptr) ++missing;
  auto marked = MakeOwned<TStringStream>(std::string("\xEF\xBB\xBF" "a"));
  if (!FindTextReader(marked.get())) ++missing;
  if (ExePath.empty()) ++missing;
  if (CommandsStorage == nullptr || CommandsStorage->Find(u"") == nullptr) ++missing;
  GetLog().WriteLine(u"still logging");
  return missing;
}

// A clock that moves on at every look, so the shutdown wait runs out at once.
class TRunningClock : public test::FakeClock {
 public:
  uint32_t TimeMs() override { return Now.fetch_add(1); }
};

// Runs the body in a child process that ends with its result as exit code.
void InChild(const std::function<int()>& body) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(_exit(body()), ::testing::ExitedWithCode(0), "");
}

TEST(ShutdownWithThreads, SharedStateGoesOnlyAfterTheThreadsEnded) {
  InChild([] {
    std::atomic<int> missing{-1};
    TEvent started;
    auto* thread = new TFnThread([&](TFnThread&) {
      started.SetEvent();
      // Works until shutdown begins, then a little longer, as a thread told
      // to stop finishes its step.
      for (;;) {
        if (MissingShared() != 0) break;
        if (!ThreadCoInitialize()) break;
        ThreadCoUninitialize();
      }
      missing = MissingShared();
    });
    if (!thread->Start() || !started.WaitForTimeout(threadtest::kMustMs)) return 100;
    DoneUnits();
    return missing.load();
  });
}

TEST(ShutdownWithThreads, AfterATimedOutWaitSharedStateStays) {
  InChild([] {
    TEvent started, shutDown, checked;
    std::atomic<int> missing{-1};
    auto* thread = new TFnThread([&](TFnThread&) {
      started.SetEvent();
      shutDown.WaitFor();
      missing = MissingShared();
      checked.SetEvent();
    });
    if (!thread->Start() || !started.WaitForTimeout(threadtest::kMustMs)) return 100;
    {
      TRunningClock clock;
      DoneUnits();  // gives up waiting for the thread
    }
    shutDown.SetEvent();
    if (!checked.WaitForTimeout(threadtest::kMustMs)) return 101;
    return missing.load();
  });
}

}  // namespace
}  // namespace zel::base
