#pragma once
// An application with its hidden window for each test, data objects that
// count their frees, and a fake clock that also drives the window timers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "app/kxTimer2.h"
#include "app/winApplication.h"
#include "app/winSessionInformation.h"
#include "platform/win/NullBackend.h"
#include "platform/win/WinAPI.h"
#include "support/FakeClock.h"

namespace zel::app::test {

using namespace platform;

// Counts its frees into the slot it was given.
class TCounted : public base::TObj {
 public:
  TCounted(std::atomic<int>* frees, int thread = 0, int seq = 0) : Thread(thread), Seq(seq), FFrees(frees) {}
  void Dispose() override {
    if (FFrees) FFrees->fetch_add(1);
    base::TObj::Dispose();
  }
  int Thread;
  int Seq;

 private:
  std::atomic<int>* FFrees;
};

// Drops whatever a test left queued (messages of windows that are gone, a quit).
inline void DropQueued() {
  MSG m;
  while (PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) {
  }
}

// Makes an application and takes it down again; the window clock follows the fake clock.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DropQueued();
    SetWindowClock([this] { return static_cast<uint64_t>(Clock.Now.load()); });
    App = CreateApplication();
    App->Initialize();
  }
  void TearDown() override {
    SessionDone();
    FreeApp();
    MultiTimerDone();
    SetWindowClock({});
    DropQueued();
  }
  void FreeApp() {
    if (!App) return;
    if (!App->Finalized()) App->Finalize();
    base::TObj::Free(App);
    App = nullptr;
  }
  // Handles what is ready without waiting.
  void Pump() { App->ProcessMessages(); }

  zel::test::FakeClock Clock{1000};
  TKxApplication* App = nullptr;
};

}  // namespace zel::app::test
