#pragma once
// The widget toolkit's tests: an application on the null backend whose
// window timers and ticks follow one fake clock, the log's lines, a control
// that fills itself with a colour, and images made in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/kxFrameControls.h"
#include "app/kxTimer2.h"
#include "app/winApplication.h"
#include "base/qzLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "platform/win/NullBackend.h"
#include "platform/win/WinAPI.h"
#include "support/FakeClock.h"
#include "widgets/winFrameForms.h"
#include "widgets/winFrames.h"
#include "widgets/winSurface.h"

namespace zel::widgets::test {

using namespace zel::platform;
using base::Point;
using base::Rect;
using base::TRect;

// The lines written to the process-wide log (or the frame trace log) while it lives.
class TLogLines {
 public:
  explicit TLogLines(bool trace = false) : FTrace(trace) {
    if (trace) {
      base::TraceLog().SetSink([this](const std::u16string& line) { Lines.push_back(line); });
      return;
    }
    auto* log = new base::TLog();
    log->SetSink([this](const std::u16string& line) { Lines.push_back(line); });
    base::SetLog(log);
  }
  ~TLogLines() {
    if (FTrace) base::TraceLog().SetSink({});
    else base::SetLog(nullptr);
  }
  int Count(const std::u16string& text) const {
    int n = 0;
    for (auto& l : Lines)
      if (l.find(text) != std::u16string::npos) ++n;
    return n;
  }
  std::vector<std::u16string> Lines;

 private:
  bool FTrace;
};

// Counts the tags of the events of the lists it is registered in.
class TTagCounter : public app::TEventHandler {
 public:
  ~TTagCounter() override { app::TEventHandler::Dispose(); }
  void HandleEvent(app::TFrameControl*, int32_t value, void*) override { Tags.push_back(value); }
  int Count(int32_t tag) const { return int(std::count(Tags.begin(), Tags.end(), tag)); }
  std::vector<int32_t> Tags;
};

// Fills its rectangle with its colour; may raise while painting.
class TFill : public app::TFrameControl {
 public:
  TFill(app::TDrawFrame* frame, base::TColorValue color) : app::TFrameControl(frame), Color(color) {}
  void Paint(app::TDrawSurface* surface) override {
    ++Paints;
    if (Raise) throw base::Exception("paint failed");
    surface->FillRect(Rect(0, 0, Width(), Height()), Color);
  }
  void DoMouseEvent(app::TFrameMouseData& d) override {
    Mouse.push_back({d.Kind, d.HitCode, d.LocalX, d.LocalY});
    app::TFrameControl::DoMouseEvent(d);
  }
  void DoMouseLeave() override {
    ++Leaves;
    app::TFrameControl::DoMouseLeave();
  }
  void SetColor(base::TColorValue c) {
    Color = c;
    Invalidate();
  }
  struct TEvent {
    uint8_t Kind;
    int32_t Hit, X, Y;
    bool operator==(const TEvent&) const = default;
  };
  base::TColorValue Color;
  int Paints = 0;
  int Leaves = 0;
  bool Raise = false;
  std::vector<TEvent> Mouse;
};

// A picture of the size filled by the function of (x, y) → $AARRGGBB.
inline base::TOwned<imaging::TImage> MakeImage(int32_t w, int32_t h, bool alpha,
                                               const std::function<uint32_t(int32_t, int32_t)>& pixel) {
  auto b = imaging::CreateSysBitmap(w, h, alpha ? imaging::PixelFormatA8R8G8B8 : imaging::PixelFormatR8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = pixel(x, y);
      uint8_t* p = b->Row(y) + size_t(x) * (alpha ? 4 : 3);
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
      if (alpha) p[3] = uint8_t(v >> 24);
    }
  return imaging::ImageFromBitmapHook(b.release(), true, u"");
}

// An application whose window clock and ticks follow the fake clock.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DropQueued();
    SetWindowClock([this] { return static_cast<uint64_t>(Clock.Now.load()); });
    App = app::CreateApplication();
    App->Initialize();
  }
  void TearDown() override {
    app::FlushDeferredFrees();
    if (!App->Finalized()) App->Finalize();
    base::TObj::Free(App);
    app::MultiTimerDone();
    SetWindowClock({});
    DropQueued();
    NullSetDisplays(NullDefaultDisplays());
  }
  static void DropQueued() {
    MSG m;
    while (PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) {
    }
  }
  // Handles what is ready without waiting.
  void Pump() { App->ProcessMessages(); }
  // Advances the fake time a millisecond at a time, handling what comes due.
  void Advance(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      Clock.Now += 1;
      Pump();
    }
  }

  zel::test::FakeClock Clock{1000};
  app::TKxApplication* App = nullptr;
};

// A frame form of that client size at (100, 80), shown and painted once.
class FormTest : public WidgetsTest {
 protected:
  void SetUp() override {
    WidgetsTest::SetUp();
    FrameForm = static_cast<TWinFrameForm*>(CreateWinFrameForm(nullptr));
    Form = FrameForm->Form();
    Form->SetFormStyle(0);
  }
  void TearDown() override {
    base::TObj::Free(FrameForm);
    WidgetsTest::TearDown();
  }
  void Show(int32_t width, int32_t height) {
    Form->SetBounds({100, 80, 100 + width, 80 + height});
    Form->Show();
    Pump();
  }
  HWND Window() { return Form->GetWindowHandle(); }
  TWinRootControl* Root() { return Form->RootControl(); }
  TWinSurface* Surface() { return Form->RootFrame()->Surface(); }
  TFill* AddFill(app::TFrameControl* parent, TRect r, base::TColorValue c) {
    auto* f = new TFill(parent->CreateChildFrame(), c);
    f->SetPosition(r.Left, r.Top);
    f->SetSize(r.Right - r.Left, r.Bottom - r.Top);
    return f;
  }
  uint32_t WindowPixel(int32_t x, int32_t y) {
    uint32_t rgb = 0xDEADBEEF;
    NullReadWindowPixel(Window(), x, y, rgb);
    return rgb;
  }

  TWinFrameForm* FrameForm = nullptr;
  TWinForm* Form = nullptr;
};

}  // namespace zel::widgets::test
