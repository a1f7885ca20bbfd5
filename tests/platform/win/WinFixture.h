#pragma once
// A window system on the null backend for each test, a fake clock, and a
// window class whose procedure records every message it gets.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/win/NullBackend.h"
#include "platform/win/WinAPI.h"

namespace zel::test {

using namespace zel::platform;

struct TRecorded {
  HWND Window;
  UINT Message;
  WPARAM W;
  LPARAM L;
};

// The window object: what it saw, and an optional handler that may answer.
struct TRecorder {
  std::vector<TRecorded> Log;
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> Handler;

  static LRESULT Proc(void* self, HWND h, UINT m, WPARAM w, LPARAM l) {
    auto r = static_cast<TRecorder*>(self);
    r->Log.push_back({h, m, w, l});
    if (r->Handler)
      if (auto res = r->Handler(h, m, w, l)) return *res;
    return DefWindowProc(h, m, w, l);
  }
  WNDPROC AsProc() { return {&TRecorder::Proc, this}; }

  std::vector<UINT> Messages() const {
    std::vector<UINT> r;
    for (auto& x : Log) r.push_back(x.Message);
    return r;
  }
  // Only the messages of the given ids, in order.
  std::vector<TRecorded> Of(std::initializer_list<UINT> ids) const {
    std::vector<TRecorded> r;
    for (auto& x : Log)
      for (UINT id : ids)
        if (x.Message == id) r.push_back(x);
    return r;
  }
  size_t Count(UINT id) const { return Of({id}).size(); }
  void Clear() { Log.clear(); }
};

class WinFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWindowClock([this] { return Now; });
    ASSERT_TRUE(StartWindowSystem(TWindowBackend::Null));
    ASSERT_TRUE(Register(u"TTest", CS_DBLCLKS));
    ASSERT_TRUE(Register(u"TPlain", 0));
  }
  void TearDown() override {
    StopWindowSystem();
    SetWindowClock({});
    NullSetDisplays(NullDefaultDisplays());
  }

  bool Register(std::u16string name, UINT style) {
    WNDCLASS c;
    c.style = style;
    c.lpszClassName = std::move(name);
    c.hCursor = LoadCursor(IDC_ARROW);
    return RegisterClass(c) != 0;
  }

  // A window whose procedure is the recorder's from its first message on.
  HWND Make(TRecorder& r, uint32_t style = WS_OVERLAPPEDWINDOW, RECT b = {100, 100, 740, 580}, HWND parent = {},
            const char16_t* cls = u"TTest") {
    WNDCLASS c;
    GetClassInfo(cls, c);
    std::u16string name = std::u16string(cls) + u"#" + std::u16string(1, static_cast<char16_t>(u'0' + FNext++));
    c.lpszClassName = name;
    c.lpfnWndProc = r.AsProc();
    RegisterClass(c);
    return CreateWindowEx(0, name, u"", style, b.left, b.top, b.Width(), b.Height(), parent, nullptr);
  }

  // Takes and dispatches everything that is ready; returns the messages taken.
  std::vector<MSG> Drain() {
    std::vector<MSG> taken;
    MSG m;
    while (PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) {
      taken.push_back(m);
      if (m.message == WM_QUIT) break;
      TranslateMessage(m);
      DispatchMessage(m);
    }
    return taken;
  }

  static std::vector<UINT> Ids(const std::vector<MSG>& ms) {
    std::vector<UINT> r;
    for (auto& m : ms) r.push_back(m.message);
    return r;
  }

  uint64_t Now = 1000;
  int FNext = 0;
};

}  // namespace zel::test
