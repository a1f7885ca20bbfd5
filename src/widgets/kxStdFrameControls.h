#pragma once
// The standard controls' behaviour without their looks: buttons with the
// root's default, cancel and focused button, the scroll bar's position and
// page, the check box's states, radio buttons, speed buttons and the
// progress bar's values. Their drawing and sizing belong to the themed
// subclasses, made through the allocation hooks; a hook still holding its
// default fails an assertion that names it. Main thread only.
#include <cstdint>

#include "app/kxFrameControls.h"

namespace zel::widgets {

class TFrameButton;
class TFrameCaption;

// One per root control, among its owned objects: Enter and Escape that no
// control used go to the focused or default button and to the cancel button.
class TButtonHandler : public app::TEventHandler {
 public:
  void HandleEvent(app::TFrameControl* sender, int32_t value, void* data) override;
  void SetCancel(TFrameButton* button);
  void SetDefault(TFrameButton* button);
  void SetFocused(TFrameButton* button);
  // A button that goes.
  void Forget(TFrameButton* button);

  TFrameButton* Default() const { return FDefault; }
  TFrameButton* Cancel() const { return FCancel; }
  TFrameButton* FocusedButton() const { return FFocused; }
  // Enter goes to the focused button (always on).
  static constexpr bool EnterToFocused = true;

 private:
  TFrameButton* FDefault = nullptr;
  TFrameButton* FCancel = nullptr;
  TFrameButton* FFocused = nullptr;
};

class TFrameButton : public app::TFrameControl {
 public:
  TFrameButton(app::TDrawFrame* frame, app::TControlStyles* styles);
  void Dispose() override;
  void HandleEvent(app::TFrameControl* sender, int32_t value, void* data) override;
  void DoFocusChanged() override;

  virtual void CaptionChanged() { Changed(nullptr); }
  virtual void DefaultChanged() { Invalidate(); }
  virtual void StateChanged() { Invalidate(); }
  virtual void SetWidthSizing(uint8_t flags);
  virtual void SetHeightSizing(uint8_t flags);

  // Made on first call through AllocFrameCaption, centred.
  TFrameCaption* Caption();
  TFrameCaption* CaptionIfAny() const { return FCaption; }
  bool IsDefault() const;
  bool IsCancel() const;
  bool ShowsAsDefault() const;
  void SetDefault(bool value);
  void SetCancel(bool value);
  void Press() { Click(); }

  TButtonHandler* Handler() const { return FHandler; }
  app::TControlStyles* Styles() const { return FStyles; }
  // 1 no smaller than the theme's standard size, 2 no larger, 4 fit the caption.
  uint8_t WidthSizing() const { return FWidthSizing; }
  uint8_t HeightSizing() const { return FHeightSizing; }

 private:
  TFrameCaption* FCaption = nullptr;
  TButtonHandler* FHandler = nullptr;
  app::TControlStyles* FStyles;
  uint8_t FWidthSizing = 3;
  uint8_t FHeightSizing = 3;
};

class TFrameScrollBar : public app::TFrameControl {
 public:
  // Kinds 0 and 2 are vertical, 1 and 3 horizontal.
  TFrameScrollBar(app::TDrawFrame* frame, app::TControlStyles* styles, uint8_t kind);
  virtual void SetLargeStep(float step);
  virtual void SetSmallStep(float step);
  // Each value kept in 0..1 (not a number: 0).
  virtual void SetPositionAndPage(float position, float page);

  bool IsVertical() const { return FKind == 0 || FKind == 2; }
  uint8_t Kind() const { return FKind; }
  float Position() const { return FPosition; }
  float PageSize() const { return FPage; }
  float SmallStep() const { return FSmallStep; }
  float LargeStep() const { return FLargeStep; }
  app::TControlStyles* Styles() const { return FStyles; }

 private:
  app::TControlStyles* FStyles;
  uint8_t FKind;
  float FPosition = 0, FPage = 0;
  float FSmallStep = 0.01f, FLargeStep = 0.1f;
};

// The font of the check box and radio button: dimmed when disabled.
void DimmedControlFont(app::TFrameControl* control, app::TControlStyles* styles, base::TFontParams& font);

class TFrameCheckBox : public app::TFrameControl {
 public:
  TFrameCheckBox(app::TDrawFrame* frame, app::TControlStyles* styles);
  void GetFont(base::TFontParams& font) override;
  void EnabledChanged() override;
  void DoFocusChanged() override;
  void Resized() override;
  void HandleKey(app::TKeyboardData& key) override;

  // The caption control of the themed check box.
  virtual TFrameCaption* Caption() = 0;
  virtual void LayoutParts() {}
  virtual void StateChanged() { Changed(nullptr); }

  // 0 unchecked, 1 mixed, 2 checked.
  void SetState(uint8_t state);
  // The next state (with toggling on), then a click.
  void Toggle();
  static uint8_t NextState(uint8_t state, bool threeState, bool cycleOrder);
  void SetToggling(bool on) { FToggling = on; }
  void SetThreeState(bool on) { FThreeState = on; }
  void SetCycleOrder(bool on) { FCycleOrder = on; }
  void SetAutoSize(bool on) { FAutoSize = on; }

  uint8_t State() const { return FState; }
  bool AutoSize() const { return FAutoSize; }
  app::TControlStyles* Styles() const { return FStyles; }

 private:
  app::TControlStyles* FStyles;
  uint8_t FState = 0;
  bool FToggling = true;
  bool FThreeState = false;
  bool FCycleOrder = false;
  bool FAutoSize = true;
};

class TFrameRadioButton : public app::TFrameControl {
 public:
  TFrameRadioButton(app::TDrawFrame* frame, app::TControlStyles* styles);
  void GetFont(base::TFontParams& font) override;
  void EnabledChanged() override;
  // Gaining the focus checks it.
  void DoFocusChanged() override;
  void Resized() override;

  virtual TFrameCaption* Caption() = 0;
  virtual void LayoutParts() {}
  virtual void StateChanged() { Changed(nullptr); }

  void SetChecked(bool checked);
  // Focus (which checks it) and a click.
  void Select();
  void SetAutoSize(bool on) { FAutoSize = on; }

  bool Checked() const { return FChecked; }
  bool AutoSize() const { return FAutoSize; }
  app::TControlStyles* Styles() const { return FStyles; }

 private:
  app::TControlStyles* FStyles;
  bool FChecked = false;
  bool FAutoSize = true;
};

class TFrameSpeedButton : public app::TFrameControl {
 public:
  TFrameSpeedButton(app::TDrawFrame* frame, app::TControlStyles* styles);

  virtual TFrameCaption* Caption() = 0;
  // The themed button applies its size again in both.
  virtual void AutoSizeChanged() {}
  virtual void CaptionSizeChanged() {}
  virtual void DownChanged() { Changed(nullptr); }
  // The themed button lays itself out again and redraws.
  virtual void LayoutChanged() {}
  // Toggles the down state (unless a drop-down button), then clicks.
  virtual void ClickToggle();

  void SetDown(bool down);

  bool Toggle() const { return FToggle; }
  bool AutoWidth() const { return FAutoWidth; }
  bool Down() const { return FDown; }
  bool DropDown() const { return FDropDown; }
  bool AutoHeight() const { return FAutoHeight; }
  bool FreeSize() const { return FFreeSize; }
  app::TControlStyles* Styles() const { return FStyles; }

 protected:
  app::TControlStyles* FStyles;
  bool FToggle = false;
  bool FAutoWidth = false;
  bool FDown = false;
  bool FDropDown = false;
  bool FAutoHeight = false;
  bool FFreeSize = false;
};

class TFrameProgressBar : public app::TFrameControl {
 public:
  TFrameProgressBar(app::TDrawFrame* frame, app::TControlStyles* styles);

  virtual void ValueChanged() { Changed(nullptr); }
  virtual void MarqueeChanged() {}
  virtual void TypeChanged() {}
  virtual void Activate() { Click(); }

  float Value() const { return FPosition; }
  bool Marquee() const { return FMarquee; }
  bool Direction() const { return FDirection; }
  uint8_t BarType() const { return FType; }
  app::TControlStyles* Styles() const { return FStyles; }

 protected:
  app::TControlStyles* FStyles;
  float FPosition = 0;  // 0..1
  bool FMarquee = false;
  bool FDirection = false;
  uint8_t FType = 0;  // 0..4
};

// A page of a tab control: never hit itself.
class TFramePage : public app::TFrameControl {
 public:
  using app::TFrameControl::TFrameControl;
  int32_t ContainsPoint(int32_t, int32_t) override { return 0; }
};

// ---- allocation hooks ----

using TAllocFrameTabControlProc = app::TFrameControl* (*)(app::TDrawFrame* frame, app::TControlStyles* styles);
using TAllocFrameButtonProc = TFrameButton* (*)(app::TDrawFrame* frame, app::TControlStyles* styles);
using TAllocFrameScrollBarProc = TFrameScrollBar* (*)(app::TDrawFrame* frame, app::TControlStyles* styles,
                                                      uint8_t kind);
using TAllocFrameCheckBoxProc = TFrameCheckBox* (*)(app::TDrawFrame* frame, app::TControlStyles* styles);
using TAllocFrameRadioButtonProc = TFrameRadioButton* (*)(app::TDrawFrame* frame, app::TControlStyles* styles);
using TAllocFrameSpeedButtonProc = TFrameSpeedButton* (*)(app::TDrawFrame* frame, app::TControlStyles* styles);
using TAllocFrameProgressBarProc = TFrameProgressBar* (*)(app::TDrawFrame* frame, app::TControlStyles* styles);

// nil until the themed tab control fills it.
extern TAllocFrameTabControlProc AllocFrameTabControl;
extern TAllocFrameButtonProc AllocFrameButton;
extern TAllocFrameScrollBarProc AllocFrameScrollBar;
extern TAllocFrameCheckBoxProc _AllocFrameCheckBox;
extern TAllocFrameRadioButtonProc _AllocFrameRadioButton;
extern TAllocFrameSpeedButtonProc _AllocFrameSpeedButton;
extern TAllocFrameProgressBarProc _AllocFrameProgressBar;

// The six asserting defaults.
void StdFrameControlsInit();

}  // namespace zel::widgets
