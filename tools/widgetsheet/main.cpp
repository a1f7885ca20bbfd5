// widgetsheet: draws the widget toolkit's controls on frame forms of the null
// window backend and writes what the forms show as one PNG contact sheet.
// Usage: widgetsheet [--fonts fonts.conf] out.png
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SheetRows.h"
#include "app/Units.h"
#include "app/winApplication.h"
#include "base/Units.h"
#include "imaging/SysBitmap.h"
#include "imaging/Units.h"
#include "platform/gdi/Gdi.h"
#include "widgets/Units.h"
#include "widgets/kxFramePanels.h"

// fontconfig keeps its configuration's memory behind encoded offsets, which
// the leak checker of the sanitized builds cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zel::widgetsheet {
namespace {

// Draws the rows into one picture and saves it. Run adds up the heights, allocates a white sheet
// and has DrawRow put each row on its own form, whose snapshot is copied into the sheet at that
// row's top; WritePng then stores the result. main starts the units before Run and ends them after
// it, so the forms live and die while the application exists. A failed row stops the run before a
// file is opened.
constexpr int32_t kWidth = 720;
constexpr int32_t kNameWidth = 96;
constexpr int32_t kGap = 4;

// Rows of $00RRGGBB, top first, as an 8-bit RGB PNG.
bool WritePng(const std::string& path, int32_t w, int32_t h, const std::vector<uint32_t>& pixels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // libpng reports an error by jumping back here with a nonzero value. The block is then skipped,
  // ok stays false and the cleanup below still runs.
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = pixels[size_t(y) * size_t(w) + size_t(x)];
        row[size_t(x) * 3] = png_byte(v >> 16), row[size_t(x) * 3 + 1] = png_byte(v >> 8), row[size_t(x) * 3 + 2] = png_byte(v);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first in the condition, so the file is closed even after a failed write. Its
  // result counts too, because buffered data may fail to reach the disk just then.
  return std::fclose(f) == 0 && ok;
}

void PumpAll() {
  // Handling a message can bring up further work, so the queue is run several times before anyone
  // relies on what the form shows.
  for (int i = 0; i < 4; ++i) app::WinApplication->ProcessMessages();
}

// One row drawn on a form of its own; its pixels appended to the sheet.
bool DrawRow(const TSheetRow& row, int32_t top, std::vector<uint32_t>& sheet) {
  auto* frameForm = static_cast<widgets::TWinFrameForm*>(widgets::CreateWinFrameForm(nullptr));
  widgets::TWinForm* form = frameForm->Form();
  form->SetFormStyle(0);
  form->SetColorKey(row.ColorKey);
  form->SetBounds({0, 0, kWidth, row.Height});
  // The form is sized and shown before controls are added, because the row's builder expects a
  // root control that already has the row's size.
  form->Show();
  PumpAll();
  widgets::TFramePanel* name = widgets::AllocFramePanel(form->RootControl()->CreateChildFrame(), nullptr);
  // The name is 96 - 4 = 92 wide while the area starts at 96, which leaves a strip of the root's
  // background between them.
  name->SetSize(kNameWidth - kGap, row.Height);
  name->SetBackgroundColor(0xFF404040);
  name->SetTextAlignment(1);
  base::TFontParams font;
  // The current font is fetched first, so just its colour changes and name and size stay as they
  // were.
  name->GetFont(font);
  font.Color = base::TColorTriple{255, 255, 255};
  name->SetOwnFont(font);
  name->SetCaption(row.Name);
  auto* area = new app::TFrameControl(form->RootControl()->CreateChildFrame());
  area->SetPosition(kNameWidth, 0);
  area->SetSize(kWidth - kNameWidth, row.Height);
  TRowContext context{form, area, kWidth - kNameWidth, row.Height};
  row.Build(context);
  // The new controls need this second round to be painted; without it the snapshot could show the
  // form without them.
  PumpAll();
  auto shot = imaging::CreateSysBitmap(kWidth, row.Height, imaging::PixelFormatR8G8B8);
  const bool ok = frameForm->Snapshot(shot.get(), 0, 0);
  // With ok false the loop does not run, so a failed snapshot leaves the sheet as it was. The
  // snapshot stores blue first, three bytes a pixel, and is repacked as $00RRGGBB. For a row at
  // top 52, pixel (0, 0) goes to index 52 * 720 = 37440.
  for (int32_t y = 0; ok && y < row.Height; ++y) {
    const uint8_t* p = shot->Row(y);
    for (int32_t x = 0; x < kWidth; ++x, p += 3)
      sheet[size_t(top + y) * kWidth + size_t(x)] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  base::TObj::Free(frameForm);
  // Frees that were put off are carried out now, before the next row makes its form.
  app::FlushDeferredFrees();
  return ok;
}

int Run(const std::string& out) {
  std::vector<TSheetRow> rows = BaseRows();
  int32_t height = 0;
  // The five base rows give 224 + 5 * 4 = 244 pixels. The last row has a gap below it too, and the
  // gaps keep the sheet's white.
  for (const TSheetRow& r : rows) height += r.Height + kGap;
  std::vector<uint32_t> sheet(size_t(kWidth) * size_t(height), 0xFFFFFF);
  int32_t top = 0;
  for (const TSheetRow& r : rows) {
    if (!DrawRow(r, top, sheet)) {
      std::fprintf(stderr, "widgetsheet: the row could not be drawn\n");
      return 1;
    }
    top += r.Height + kGap;
  }
  if (!WritePng(out, kWidth, height, sheet)) {
    std::fprintf(stderr, "widgetsheet: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("widgetsheet: %zu rows, %d x %d, written to %s\n", rows.size(), kWidth, height, out.c_str());
  return 0;
}

}  // namespace
}  // namespace zel::widgetsheet

int main(int argc, char** argv) {
  using namespace zel;
  std::string out, fonts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fonts") == 0 && i + 1 < argc)
      fonts = std::filesystem::absolute(argv[++i]).string();  // fontconfig reads relative names from its own folder
    else out = argv[i];
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: widgetsheet [--fonts fonts.conf] out.png\n");
    // Wrong usage exits with 2, failures while running with 1.
    return 2;
  }
  if (!fonts.empty() && !platform::GdiUseFontConfig(fonts)) {
    std::fprintf(stderr, "widgetsheet: cannot read the fonts' configuration %s\n", fonts.c_str());
    return 1;
  }
  // The units start with base, since the later ones build on it, and are ended in the opposite
  // order further down. The null backend lets the tool run without a display.
  base::InitUnits();
  if (!app::InitUnits(platform::TWindowBackend::Null)) return 1;
  imaging::InitUnits();
  widgets::InitUnits();
  app::CreateApplication()->Initialize();
  // The result is kept rather than returned at once, so the units are also ended after a failed
  // run.
  const int result = widgetsheet::Run(out);
  widgets::DoneUnits();
  app::WinApplication->Finalize();
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
  return result;
}
