/*
 * Puts the system's focus rules, colours, fonts and scroll-bar metrics behind the frames' global
 * hooks. Init installs a focus-helper lookup ahead of the previous one and publishes a single
 * style object, which reads the system settings as it is built. The lookup keeps one helper in
 * each window root's owned list. That helper asks the window whether focus cues show and fires to
 * its listeners when the UI state changes. Done undoes Init, touching a global only while it still
 * holds the value set here.
 */
#include "widgets/winFrameControls.h"

#include "app/winFontUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "platform/gdi/Gdi.h"

namespace zel::widgets {

TWinControlStyles* WinControlStyles = nullptr;

namespace {

TGetFocusHelperProc gPreviousFocusHelper = nullptr;

TFocusHelper* WinGetFocusHelper(app::TFrameControl* control) {
  auto* root = dynamic_cast<TWinHandleRootControl*>(app::GetRootControl(control));
  // A control whose root is not a window root, or that has no root, goes to the lookup that was
  // installed before this one.
  if (root == nullptr) return gPreviousFocusHelper ? gPreviousFocusHelper(control) : nullptr;
  base::TList* owned = root->OwnedObjects();
  int32_t index;
  if (owned->FindClass<TWinFocusHelper>(index)) return static_cast<TWinFocusHelper*>(owned->Get(index));
  auto helper = base::MakeRef<TWinFocusHelper>(root);
  owned->Add(helper.get());
  return helper.Detach();  // the list holds the reference
}

base::TColorValue SysARGB(int index) { return base::ColorRefToARGB(platform::GetSysColor(index), 255); }

}  // namespace

// ===== focus helper =====

TWinFocusHelper::TWinFocusHelper(TWinHandleRootControl* root) : TFocusHelper(root), FRoot(root) {
  root->OnUIState = app::MethodOf<&TWinFocusHelper::UIStateChanged>(this);
}

void TWinFocusHelper::Dispose() {
  // The event is cleared only while it still points at this helper, so a handler set later by
  // someone else stays.
  if (FRoot != nullptr && FRoot->OnUIState == app::MethodOf<&TWinFocusHelper::UIStateChanged>(this))
    FRoot->OnUIState = {};
  FRoot = nullptr;
  TFocusHelper::Dispose();
}

bool TWinFocusHelper::ShowFocusCues() {
  const platform::HWND w = FRoot != nullptr ? FRoot->GetWindowHandle() : platform::HWND{};
  // A handle of -1 is treated like a missing window: there is nobody to ask, so the cues show.
  if (platform::IsNone(w) || w == platform::HWND{static_cast<uintptr_t>(-1)}) return true;
  return (platform::SendMessage(w, platform::WM_QUERYUISTATE, 0, 0) & platform::UISF_HIDEFOCUS) == 0;
}

void TWinFocusHelper::UIStateChanged(TWinHandleRootControl*, app::TWndMessage&) { Fire(1, this); }

// ===== control styles =====

TWinControlStyles::TWinControlStyles() { ReadSystemSettings(); }

void TWinControlStyles::Dispose() {
  base::TObj::Free(DitherImage);
  DitherImage = nullptr;
  app::TControlStyles::Dispose();
}

void TWinControlStyles::ReadSystemSettings() {
  using namespace platform;
  // 1. the system message font on black, transparent
  app::GetDefaultFontParams(BaseFont);
  // Both fonts below start as copies of this one, so black background and transparency must be set
  // before them.
  BaseFont.Background = base::TColorTriple{};
  BaseFont.Transparent = true;
  // 2.
  TextFont = BaseFont;
  base::ColorRefToTriple(GetSysColor(COLOR_WINDOWTEXT), TextFont.Color);
  WindowColor = SysARGB(COLOR_WINDOW);
  InfoBackground = SysARGB(COLOR_INFOBK);
  // 3.
  HighlightFont = BaseFont;
  base::ColorRefToTriple(GetSysColor(COLOR_HIGHLIGHTTEXT), HighlightFont.Color);
  HighlightColor = SysARGB(COLOR_HIGHLIGHT);
  // 4.
  ButtonFace = SysARGB(COLOR_BTNFACE);
  WindowFrame = SysARGB(COLOR_WINDOWFRAME);
  Light3D = SysARGB(COLOR_3DLIGHT);
  ButtonHighlight = SysARGB(COLOR_BTNHIGHLIGHT);
  ButtonShadow = SysARGB(COLOR_BTNSHADOW);
  DarkShadow3D = SysARGB(COLOR_3DDKSHADOW);
  // 5. a checkerboard of clear and window-frame pixels
  base::TOwned<imaging::TSysBitmap> dither = imaging::CreateSysBitmap(32, 32, imaging::PixelFormatA8R8G8B8);
  // An even x + y is clear and an odd one is solid: (0, 0) is clear, (1, 0) and (0, 1) are solid,
  // (1, 1) is clear again.
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      dither->Row32(y)[x] = ((x + y) % 2 == 0) ? base::SetColorAlpha(0, WindowFrame) : WindowFrame;
  // A root's refresh runs this method again, so the image of the last run is freed first. Without
  // the hook the image stays null.
  base::TObj::Free(DitherImage);
  DitherImage = nullptr;
  if (imaging::ImageFromBitmapHook) {
    imaging::TSysBitmap* raw = dither.release();
    DitherImage = imaging::ImageFromBitmapHook(raw, true, u"").release();
  }
  // 6. the scroll bar's metrics
  HArrowSize = base::Size(GetSystemMetrics(SM_CXHSCROLL), GetSystemMetrics(SM_CYHSCROLL));
  VArrowSize = base::Size(GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYVSCROLL));
  VThumbLength = GetSystemMetrics(SM_CYVTHUMB);
  HThumbLength = GetSystemMetrics(SM_CXHTHUMB);
}

void WinFrameControlsInit() {
  gPreviousFocusHelper = GetFocusHelper;
  GetFocusHelper = WinGetFocusHelper;
  WinControlStyles = base::MakeOwned<TWinControlStyles>().release();
  app::ControlStyles = WinControlStyles;
}

void WinFrameControlsDone() {
  // The shared pointer goes first, so it never refers to the freed styles.
  if (app::ControlStyles == WinControlStyles) app::ControlStyles = nullptr;
  base::TObj::Free(WinControlStyles);
  WinControlStyles = nullptr;
  if (GetFocusHelper == WinGetFocusHelper) GetFocusHelper = gPreviousFocusHelper;
  gPreviousFocusHelper = nullptr;
}

}  // namespace zel::widgets
