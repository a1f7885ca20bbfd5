#pragma once
// An application with its hidden window, the scripted dialog host and the
// recording spooler for each test; the process-wide printer starts afresh.
#include <gtest/gtest.h>

#include <memory>

#include "app/winApplication.h"
#include "dialogs/portPrinters.h"
#include "dialogs/winDialogUtils.h"
#include "platform/dialogs/ScriptedHost.h"
#include "platform/print/PrintDialog.h"
#include "platform/print/RecordingSpooler.h"
#include "platform/win/WinAPI.h"
#include "support/MessageBoxRecorder.h"

namespace zel::test {

using namespace platform;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Drop();
    dialogs::SetScreenDpi(96, 96);
    App = app::CreateApplication();
    App->Initialize();
    Host = std::make_unique<TScriptedDialogHost>();
    Spooler = std::make_unique<TRecordingSpooler>();
    dialogs::PrintersDone();
  }
  void TearDown() override {
    dialogs::PrintersDone();
    SetPrintDlgHandler({});
    Spooler.reset();
    Host.reset();
    if (App) {
      if (!App->Finalized()) App->Finalize();
      base::TObj::Free(App);
      App = nullptr;
    }
    dialogs::SetScreenDpi(96, 96);
    Drop();
  }
  // Handles what is queued (a shown window's paint stays queued until handled).
  static void Drop() {
    MSG m;
    while (PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) DispatchMessage(m);
  }
  // A top-level window to own dialogs.
  HWND MakeOwner(RECT bounds = {100, 100, 740, 580}, uint32_t exStyle = 0) {
    WNDCLASS probe;
    if (!GetClassInfo(u"ZelTestOwner", probe)) {
      WNDCLASS c;
      c.lpfnWndProc = WNDPROC{[](void*, HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); },
                              nullptr};
      c.lpszClassName = u"ZelTestOwner";
      RegisterClass(c);
    }
    return CreateWindowEx(exStyle, u"ZelTestOwner", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, bounds.left,
                          bounds.top, bounds.Width(), bounds.Height(), HWND{}, nullptr);
  }

  app::TKxApplication* App = nullptr;
  std::unique_ptr<TScriptedDialogHost> Host;
  std::unique_ptr<TRecordingSpooler> Spooler;
  MessageBoxRecorder Boxes;
};

}  // namespace zel::test
