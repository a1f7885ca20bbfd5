// A 1920 x 1080 frame form of 200 captioned panels on the null window backend.
// Each iteration recolours one panel and lets the form update (the dirty
// blocks painted and copied to the window), then has the whole client painted
// again and copied; both rates and their ratio are reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/Units.h"
#include "app/winApplication.h"
#include "base/Units.h"
#include "imaging/Units.h"
#include "platform/gdi/Gdi.h"
#include "widgets/Units.h"
#include "widgets/kxFramePanels.h"
#include "widgets/winFrameForms.h"

// Compares the cost of repainting one changed panel with that of repainting the whole form.
// MakeForm builds and shows the grid, and the benchmark then times two spans per iteration, each
// ending in Pump, which lets the form paint. main starts the units before any form exists and
// stops widgets before the application and the units under it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zel {
namespace {

constexpr int kWidth = 1920, kHeight = 1080, kColumns = 20, kRows = 10;

struct TForm {
  widgets::TWinFrameForm* FrameForm = nullptr;
  std::vector<widgets::TFramePanel*> Panels;
};

// Three rounds give work queued during one a chance to be handled in the next.
void Pump() {
  for (int i = 0; i < 3; ++i) app::WinApplication->ProcessMessages();
}

TForm MakeForm() {
  TForm f;
  f.FrameForm = static_cast<widgets::TWinFrameForm*>(widgets::CreateWinFrameForm(nullptr));
  widgets::TWinForm* form = f.FrameForm->Form();
  form->SetFormStyle(0);
  form->SetBounds({0, 0, kWidth, kHeight});
  form->Show();
  Pump();
  // Cells of 96 x 108; each panel is inset by 2 on every side, giving 92 x 104 with gaps of 4
  // between neighbours.
  const int w = kWidth / kColumns, h = kHeight / kRows;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      widgets::TFramePanel* p = widgets::AllocFramePanel(form->RootControl()->CreateChildFrame(), nullptr);
      p->SetPosition(c * w + 2, r * h + 2);
      p->SetSize(w - 4, h - 4);
      // The highest values are 200 for red (column 19) and 172 for green (row 9), so neither
      // spills into the next byte.
      p->SetBackgroundColor(0xFF000000u | uint32_t(0x30 + 8 * c) << 16 | uint32_t(0x40 + 12 * r) << 8 | 0x90);
      p->SetCaption(u"Panel " + base::IntToStrW(r * kColumns + c + 1));
      f.Panels.push_back(p);
    }
  Pump();
  return f;
}

double Seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void DirtyUpdateAgainstWholeRepaint(benchmark::State& state) {
  TForm f = MakeForm();
  widgets::TWinForm* form = f.FrameForm->Form();
  // Row 4, column 7: the panel captioned 88.
  widgets::TFramePanel* recoloured = f.Panels[87];
  double dirty = 0, whole = 0;
  uint32_t flip = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // The two colours alternate, so each iteration sets one that differs from the last.
    recoloured->SetBackgroundColor((++flip & 1) ? 0xFFE04020 : 0xFF2040E0);
    Pump();
    dirty += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    form->RootControl()->Invalidate();
    Pump();
    whole += Seconds(t0);
  }
  const double n = double(state.iterations());
  state.counters["dirty updates/s"] = n / dirty;
  state.counters["repaints/s"] = n / whole;
  // Seconds over seconds: 2 s whole against 0.1 s dirty gives 20.
  state.counters["ratio"] = whole / dirty;
  base::TObj::Free(f.FrameForm);
  app::FlushDeferredFrees();
}

}  // namespace
}  // namespace zel

BENCHMARK(zel::DirtyUpdateAgainstWholeRepaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  using namespace zel;
  benchmark::Initialize(&argc, argv);
  platform::GdiUseFontConfig(ZEL_TEST_FONTCONFIG);
  base::InitUnits();
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  widgets::InitUnits();
  app::CreateApplication()->Initialize();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  widgets::DoneUnits();
  app::WinApplication->Finalize();
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
  return 0;
}
