/*
 * Translates one-byte element codes into theme class, part and state numbers, and provides the
 * shared theme service, which currently works without visual styles: its handles are 0 and its
 * drawing and measuring calls answer false, leaving the work to the caller. The service hooks
 * WM_THEMECHANGED on the application and passes it on through OnThemeChange. GetThemeServices
 * creates it on first use, which requires an existing application, and ThemesDone frees it.
 */
#include "widgets/winThemes2.h"

#include <mutex>

#include "app/winApplication.h"
#include "base/FileAPI.h"
#include "base/qzExceptions.h"

namespace zel::widgets {

// The position in this table is the class index that the Details methods pass to MapDetails, such
// as 0 for button, 11 for scrollbar and 18 for toolbar, so the order must not change.
const char16_t* const ThemeClassNames[kThemeClassCount] = {
    u"button",     u"clock",  u"combobox", u"edit",     u"explorerbar", u"header",   u"listview", u"menu",
    u"page",       u"progress", u"rebar",  u"scrollbar", u"spin",       u"startpanel", u"status", u"tab",
    u"taskband",   u"taskbar", u"toolbar", u"tooltip",  u"trackbar",    u"traynotify", u"treeview", u"window"};

namespace {

TThemeServices* gServices = nullptr;
std::mutex gLibraryLock;
// Counts load calls although loading answers false, so each one still needs its release. Guarded
// by gLibraryLock.
int32_t gLibraryUses = 0;
// Shared by adding and removing the hook, so that both name the same messages.
constexpr platform::UINT kThemeMessages[] = {platform::WM_THEMECHANGED};

struct TRange {
  uint8_t First, Last;
  int32_t Part;
};

// Takes the first range holding the code; states count from 1 within it. Button code 10 falls into
// {8, 15, 2} and gives part 2, state 3.
void MapDetails(uint8_t classIndex, const TRange* ranges, size_t count, uint8_t code, TThemeDetails& out) {
  out.ClassIndex = classIndex;
  for (size_t i = 0; i < count; ++i)
    if (code >= ranges[i].First && code <= ranges[i].Last) {
      out.Part = ranges[i].Part;
      out.State = code - ranges[i].First + 1;
      return;
    }
  // Codes outside the ranges, below or above, go to part 0 with the state counted from code 0:
  // code 1 gives state 2.
  out.Part = 0;
  out.State = code + 1;
}

}  // namespace

int32_t ComCtl32Version() {
  // Queried once; later calls return the stored answer.
  static const int32_t version = base::FileAPI().GetFileVersionInfo(u"comctl32.dll");
  return version;
}

bool LoadVisualStylesLibrary() {
  std::lock_guard<std::mutex> g(gLibraryLock);
  ++gLibraryUses;
  return false;  // no visual-styles library on this desktop
}

void ReleaseVisualStylesLibrary() {
  std::lock_guard<std::mutex> g(gLibraryLock);
  if (gLibraryUses > 0) --gLibraryUses;
}

TThemeServices::TThemeServices() {
  // A failed version query answers -1, which counts as new.
  FNewCommonControls = uint32_t(ComCtl32Version()) >= 0x60000u;
  if (FNewCommonControls) FVisualStyles = LoadVisualStylesLibrary();
  if (app::WinApplication == nullptr) base::AssertFail("TThemeServices.Create: no application");
  app::WinApplication->AddMessageHook(kThemeMessages, app::MethodOf<&TThemeServices::HandleThemeChanged>(this));
  // Remembered so that Dispose can tell whether the hook is still on the current application.
  FHookedApp = app::WinApplication;
}

void TThemeServices::Dispose() {
  // If the application is gone or has been replaced, its hook list is left alone.
  if (FHookedApp != nullptr && FHookedApp == app::WinApplication)
    app::WinApplication->RemoveMessageHook(kThemeMessages, app::MethodOf<&TThemeServices::HandleThemeChanged>(this));
  FHookedApp = nullptr;
  CloseThemeHandles();
  // The same condition as for the load in the constructor, which keeps the use count balanced.
  if (FNewCommonControls) ReleaseVisualStylesLibrary();
  base::TObj::Dispose();
}

void TThemeServices::HandleThemeChanged(platform::HWND, app::TWndMessage& message, bool&) {
  if (message.Msg == platform::WM_THEMECHANGED) NotifyThemeChange();
}

void TThemeServices::NotifyThemeChange() {
  if (OnThemeChange) OnThemeChange(this);
}

void TThemeServices::CloseThemeHandles() {
  for (uintptr_t& h : FHandles) h = 0;
}

// Needs both: new common controls alone are not enough while the library load answers false.
bool TThemeServices::UseVisualStyles() const { return FNewCommonControls && FVisualStyles; }

uintptr_t TThemeServices::GetThemeHandle(int32_t classIndex) {
  if (classIndex < 0 || classIndex >= kThemeClassCount) return 0;
  return FHandles[classIndex];
}

bool TThemeServices::ContentRect(platform::HDC, const TThemeDetails&, const base::TRect& bounds, base::TRect& content) {
  // The whole bounds serve as content, so a caller that ignores the result still gets a usable
  // rectangle.
  content = bounds;
  return false;
}

bool TThemeServices::PartSize(platform::HDC, const TThemeDetails&, const base::TRect*, uint8_t, base::TSize& size) {
  size = base::TSize{};
  return false;
}

bool TThemeServices::DrawBackground(platform::HDC, const TThemeDetails&, const base::TRect&, const base::TRect*) {
  return false;
}

bool TThemeServices::DrawBackgroundNoClip(platform::HDC, const TThemeDetails&, const base::TRect&) { return false; }

void TThemeServices::ButtonDetails(uint8_t code, TThemeDetails& out) {
  static const TRange r[] = {{2, 7, 1}, {8, 15, 2}, {16, 27, 3}, {28, 29, 4}, {30, 30, 5}};
  MapDetails(0, r, std::size(r), code, out);
}

void TThemeServices::ComboBoxDetails(uint8_t code, TThemeDetails& out) {
  static const TRange r[] = {{2, 5, 1}};
  MapDetails(2, r, std::size(r), code, out);
}

void TThemeServices::EditDetails(uint8_t code, TThemeDetails& out) {
  static const TRange r[] = {{2, 8, 1}, {9, 9, 2}};
  MapDetails(3, r, std::size(r), code, out);
}

void TThemeServices::ListViewDetails(uint8_t code, TThemeDetails& out) {
  static const TRange r[] = {{2, 6, 1}, {7, 7, 2}, {8, 8, 3}, {9, 9, 4}, {10, 10, 5}};
  MapDetails(6, r, std::size(r), code, out);
}

void TThemeServices::ScrollBarDetails(uint8_t code, TThemeDetails& out) {
  static const TRange r[] = {{2, 17, 1},  {18, 22, 2}, {23, 27, 3}, {28, 32, 4}, {33, 37, 5}, {38, 42, 6},
                             {43, 47, 7}, {48, 52, 8}, {53, 57, 9}, {58, 59, 10}};
  // Part 1 already has states 1 to 16 from codes 2 to 17, and these four continue it: code 60
  // gives 60 - 44 + 1 = 17. They need their own branch because MapDetails numbers each range from
  // 1 and would send them to part 0.
  if (code >= 60 && code <= 63) {
    // The arrow button's hover states: 17 to 20.
    out = TThemeDetails{11, 1, code - 44 + 1};
    return;
  }
  MapDetails(11, r, std::size(r), code, out);
}

void TThemeServices::SpinDetails(uint8_t code, TThemeDetails& out) {
  static const TRange r[] = {{2, 5, 1}, {6, 9, 2}, {10, 13, 3}, {14, 17, 4}};
  MapDetails(12, r, std::size(r), code, out);
}

void TThemeServices::TabDetails(uint8_t code, TThemeDetails& out) {
  static const TRange r[] = {{2, 6, 1},   {7, 11, 2},  {12, 16, 3}, {17, 21, 4}, {22, 26, 5},
                             {27, 31, 6}, {32, 36, 7}, {37, 41, 8}, {42, 42, 9}, {43, 43, 10}};
  MapDetails(15, r, std::size(r), code, out);
}

void TThemeServices::ToolBarDetails(uint8_t code, TThemeDetails& out) {
  static const TRange r[] = {{2, 7, 1}, {8, 13, 2}, {14, 19, 3}, {20, 25, 4}, {26, 31, 5}, {32, 37, 6}};
  MapDetails(18, r, std::size(r), code, out);
}

TThemeServices* GetThemeServices() {
  if (gServices == nullptr) gServices = base::MakeOwned<TThemeServices>().release();
  return gServices;
}

void ThemesDone() {
  if (TThemeServices* s = gServices) {
    // Cleared before the object is freed, so the global does not point to a service being
    // destroyed; a later GetThemeServices creates a new one.
    gServices = nullptr;
    base::TObj::Free(s);
  }
}

}  // namespace zel::widgets
