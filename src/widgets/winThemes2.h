#pragma once
// Access to the desktop's visual styles. Linux offers no theme service and no
// theme files: the visual-styles library never loads, so the services report
// no theme (UseVisualStyles false, no handles, the part calls draw nothing)
// and every themed control takes its classic look. The mapping of the
// toolkit's element codes to theme classes, parts and states is kept whole.
// Main thread only.
#include <cstdint>

#include "app/kxMethods.h"
#include "app/winWndAPI.h"
#include "base/qzTypes.h"
#include "platform/gdi/GdiTypes.h"

namespace zel::widgets {

inline constexpr int32_t kThemeClassCount = 24;
// The visual-style class names by index ("button" ... "window").
extern const char16_t* const ThemeClassNames[kThemeClassCount];

struct TThemeDetails {
  uint8_t ClassIndex = 0;
  int32_t Part = 0;
  int32_t State = 0;
  bool operator==(const TThemeDetails&) const = default;
};

class TThemeServices : public base::TObj {
 public:
  using TThemeChangeEvent = app::TMethod<void(TThemeServices* sender)>;

  // Asserts that the application exists; hooks its WM_THEMECHANGED.
  TThemeServices();
  void Dispose() override;

  virtual void NotifyThemeChange();
  void HandleThemeChanged(platform::HWND window, app::TWndMessage& message, bool& handled);
  void CloseThemeHandles();
  // New common controls and visual styles available, and in use now.
  bool UseVisualStyles() const;
  // 0 unless a handle was opened (never here).
  uintptr_t GetThemeHandle(int32_t classIndex);
  // The part calls: nothing to draw with; false.
  bool ContentRect(platform::HDC dc, const TThemeDetails& details, const base::TRect& bounds, base::TRect& content);
  bool PartSize(platform::HDC dc, const TThemeDetails& details, const base::TRect* rect, uint8_t sizeKind,
                base::TSize& size);
  bool DrawBackground(platform::HDC dc, const TThemeDetails& details, const base::TRect& rect, const base::TRect* clip);
  bool DrawBackgroundNoClip(platform::HDC dc, const TThemeDetails& details, const base::TRect& rect);

  static void ButtonDetails(uint8_t code, TThemeDetails& out);
  static void ComboBoxDetails(uint8_t code, TThemeDetails& out);
  static void EditDetails(uint8_t code, TThemeDetails& out);
  static void ListViewDetails(uint8_t code, TThemeDetails& out);
  static void ScrollBarDetails(uint8_t code, TThemeDetails& out);
  static void SpinDetails(uint8_t code, TThemeDetails& out);
  static void TabDetails(uint8_t code, TThemeDetails& out);
  static void ToolBarDetails(uint8_t code, TThemeDetails& out);

  bool NewCommonControls() const { return FNewCommonControls; }
  bool VisualStylesAvailable() const { return FVisualStyles; }
  TThemeChangeEvent OnThemeChange;

 private:
  bool FNewCommonControls = false;
  bool FVisualStyles = false;
  uintptr_t FHandles[kThemeClassCount] = {};
  const void* FHookedApp = nullptr;  // the application whose window is hooked
};

// The singleton, made on first use; freed by the unit's finalization.
TThemeServices* GetThemeServices();
// The common-controls library's file version (major shl 16 or minor), read
// once; -1 when it cannot be read (always here).
int32_t ComCtl32Version();
// The visual-styles library with a use count; false: there is none here.
bool LoadVisualStylesLibrary();
void ReleaseVisualStylesLibrary();

void ThemesDone();

}  // namespace zel::widgets
