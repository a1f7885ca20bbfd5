/*
 * Holds the state of the standard controls and turns each change into a virtual notification that
 * themed subclasses can override. The state setters drop an equal value, store a new one and only
 * then notify, so an override already reads the new state. Buttons under one root share a handler:
 * focus changes flow into it, and the root's event 15 comes back out as a click on one of them.
 * The allocation hooks must be filled by StdFrameControlsInit before themed code installs its own.
 */
#include "widgets/kxStdFrameControls.h"

#include <cmath>

#include "base/qzExceptions.h"
#include "widgets/kxFrameCaption.h"

namespace zel::widgets {

TAllocFrameTabControlProc AllocFrameTabControl = nullptr;
TAllocFrameButtonProc AllocFrameButton = nullptr;
TAllocFrameScrollBarProc AllocFrameScrollBar = nullptr;
TAllocFrameCheckBoxProc _AllocFrameCheckBox = nullptr;
TAllocFrameRadioButtonProc _AllocFrameRadioButton = nullptr;
TAllocFrameSpeedButtonProc _AllocFrameSpeedButton = nullptr;
TAllocFrameProgressBarProc _AllocFrameProgressBar = nullptr;

namespace {

// The asserting defaults have no return statement, so they rely on AssertFail not coming back.
TFrameButton* NoButton(app::TDrawFrame*, app::TControlStyles*) { base::AssertFail("AllocFrameButton not Assigned"); }
TFrameScrollBar* NoScrollBar(app::TDrawFrame*, app::TControlStyles*, uint8_t) {
  base::AssertFail("AllocFrameScrollBar not Assigned");
}
TFrameCheckBox* NoCheckBox(app::TDrawFrame*, app::TControlStyles*) {
  base::AssertFail("_AllocFrameCheckBox not Assigned");
}
TFrameRadioButton* NoRadioButton(app::TDrawFrame*, app::TControlStyles*) {
  base::AssertFail("_AllocFrameRadioButton not Assigned");
}
TFrameSpeedButton* NoSpeedButton(app::TDrawFrame*, app::TControlStyles*) {
  base::AssertFail("_AllocFrameSpeedButton not Assigned");
}
TFrameProgressBar* NoProgressBar(app::TDrawFrame*, app::TControlStyles*) {
  base::AssertFail("_AllocFrameProgressBar not Assigned");
}

// Clamps to 0..1: -0.2 gives 0, 1.5 gives 1, 0.25 stays. Every comparison with a NaN is false, so
// a plain v < 0 test would let one through; stored, it would never equal itself and would defeat
// the early return in SetPositionAndPage.
float Unit(float v) {
  if (!(v >= 0)) return 0;  // below 0 or not a number
  return v > 1 ? 1 : v;
}

}  // namespace

// ===== button handler =====

void TButtonHandler::HandleEvent(app::TFrameControl*, int32_t value, void* data) {
  if (value != 15 || data == nullptr) return;
  auto* key = static_cast<app::TKeyboardData*>(data);
  if (key->Kind != 2 || key->Handled) return;
  TFrameButton* chosen = nullptr;
  // With A focused and B the default, Enter clicks A; with no button focused it clicks B. Without
  // a matching button the key stays unhandled.
  if (key->Key == 13) chosen = EnterToFocused && FFocused != nullptr ? FFocused : FDefault;
  else if (key->Key == 27) chosen = FCancel;
  if (chosen == nullptr) return;
  // Marked before the click, so code run by the click already sees the key as used.
  key->Handled = true;
  chosen->Click();
}

// Nothing is redrawn, since ShowsAsDefault doesn't depend on the cancel role.
void TButtonHandler::SetCancel(TFrameButton* button) { FCancel = button; }

void TButtonHandler::SetDefault(TFrameButton* button) {
  if (button == FDefault) return;
  TFrameButton* old = FDefault;
  // Stored before the two calls, because DefaultChanged may lead to IsDefault, which compares with
  // this field.
  FDefault = button;
  if (old != nullptr) old->DefaultChanged();
  if (button != nullptr) button->DefaultChanged();
}

void TButtonHandler::SetFocused(TFrameButton* button) {
  if (button == FFocused) return;
  TFrameButton* old = FFocused;
  FFocused = button;
  if (old != nullptr) old->Invalidate();
  if (button != nullptr) button->Invalidate();
  // The default button's look depends on whether any button has the focus, so it is redrawn even
  // when it is neither the old nor the new one.
  if (FDefault != nullptr) FDefault->Invalidate();
}

// The tests are independent because one button can hold all three roles.
void TButtonHandler::Forget(TFrameButton* button) {
  if (FCancel == button) FCancel = nullptr;
  if (FDefault == button) FDefault = nullptr;
  if (FFocused == button) FFocused = nullptr;
}

// ===== button =====

TFrameButton::TFrameButton(app::TDrawFrame* frame, app::TControlStyles* styles)
    : app::TFrameControl(frame), FStyles(styles) {
  SetTabStop(true);
  app::TFrameControl* root = RootControl();
  // A button that is its own root gets no handler, which is why the other methods test FHandler
  // for null.
  if (root == this) return;
  base::TList* owned = root->OwnedObjects();
  int32_t index;
  if (owned->FindClass<TButtonHandler>(index)) {
    FHandler = static_cast<TButtonHandler*>(owned->Get(index));
  } else {
    // The first button under a root makes the handler and later ones find it in the list. FHandler
    // is only borrowed; Dispose doesn't free it.
    FHandler = base::MakeOwned<TButtonHandler>().release();
    root->Events()->Subscribe(15, FHandler);
    owned->Add(FHandler);
  }
}

void TFrameButton::Dispose() {
  TButtonHandler* handler = FHandler;
  app::TFrameControl::Dispose();
  // Done after the base Dispose, so a focus change reported while that runs can't leave this
  // button in the handler.
  if (handler != nullptr) handler->Forget(this);
  FHandler = nullptr;
}

void TFrameButton::HandleEvent(app::TFrameControl* sender, int32_t value, void* data) {
  app::TFrameControl::HandleEvent(sender, value, data);
  // The null test keeps an event without a sender from matching a caption not yet made.
  if (FCaption != nullptr && sender == FCaption && value == 1) CaptionChanged();
}

void TFrameButton::DoFocusChanged() {
  if (FHandler != nullptr) {
    if (Focused()) FHandler->SetFocused(this);
    else if (FHandler->FocusedButton() == this) FHandler->SetFocused(nullptr);
  }
  app::TFrameControl::DoFocusChanged();
}

void TFrameButton::SetWidthSizing(uint8_t flags) {
  if (flags == FWidthSizing) return;
  FWidthSizing = flags;
  Changed(nullptr);
}

void TFrameButton::SetHeightSizing(uint8_t flags) {
  if (flags == FHeightSizing) return;
  FHeightSizing = flags;
  Changed(nullptr);
}

// Returns null while AllocFrameCaption is unset. The subscription to event 1 is what brings
// caption changes to HandleEvent.
TFrameCaption* TFrameButton::Caption() {
  if (FCaption == nullptr && AllocFrameCaption != nullptr) {
    FCaption = AllocFrameCaption(CreateChildFrame(), FStyles);
    FCaption->SetAlignment(1);
    FCaption->Events()->Subscribe(1, this);
  }
  return FCaption;
}

bool TFrameButton::IsDefault() const { return FHandler != nullptr && FHandler->Default() == this; }
bool TFrameButton::IsCancel() const { return FHandler != nullptr && FHandler->Cancel() == this; }

bool TFrameButton::ShowsAsDefault() const {
  if (FHandler == nullptr) return false;
  if (TButtonHandler::EnterToFocused)
    return FHandler->FocusedButton() == this || (FHandler->FocusedButton() == nullptr && IsDefault());
  return IsDefault();
}

void TFrameButton::SetDefault(bool value) {
  if (FHandler == nullptr) return;
  // Switching off acts only on a button that holds the role; otherwise it would take the default
  // from another button.
  if (value) FHandler->SetDefault(this);
  else if (IsDefault()) FHandler->SetDefault(nullptr);
}

void TFrameButton::SetCancel(bool value) {
  if (FHandler == nullptr) return;
  if (value) FHandler->SetCancel(this);
  else if (IsCancel()) FHandler->SetCancel(nullptr);
}

// ===== scroll bar =====

TFrameScrollBar::TFrameScrollBar(app::TDrawFrame* frame, app::TControlStyles* styles, uint8_t kind)
    : app::TFrameControl(frame), FStyles(styles), FKind(kind) {
  SetPositionAndPage(0, 0);
}

void TFrameScrollBar::SetLargeStep(float step) {
  if (step == FLargeStep) return;
  FLargeStep = step;
  Changed(nullptr);
}

void TFrameScrollBar::SetSmallStep(float step) {
  if (step == FSmallStep) return;
  FSmallStep = step;
  Changed(nullptr);
}

void TFrameScrollBar::SetPositionAndPage(float position, float page) {
  position = Unit(position);
  page = Unit(page);
  // Compared after clamping, so asking for 1.5 while at 1 notifies nobody. One notification covers
  // both values.
  if (position == FPosition && page == FPage) return;
  FPosition = position;
  FPage = page;
  Changed(nullptr);
}

// ===== check box and radio button =====

void DimmedControlFont(app::TFrameControl* control, app::TControlStyles* styles, base::TFontParams& font) {
  if (control->IsEnabled() || styles == nullptr) return;
  const base::TColorValue c = styles->ButtonShadow;
  // Red is the lowest byte: 0x00C08040 gives 0x40, 0x80, 0xC0, and the top byte is dropped.
  font.Color = base::TColorTriple{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
}

TFrameCheckBox::TFrameCheckBox(app::TDrawFrame* frame, app::TControlStyles* styles)
    : app::TFrameControl(frame), FStyles(styles) {
  SetTabStop(true);
}

void TFrameCheckBox::GetFont(base::TFontParams& font) {
  app::TFrameControl::GetFont(font);
  // The base call fills the whole font first; only its colour is replaced here. The control's own
  // styles win over GetStyles().
  DimmedControlFont(this, FStyles != nullptr ? FStyles : GetStyles(), font);
}

void TFrameCheckBox::EnabledChanged() {
  app::TFrameControl::EnabledChanged();
  NotifyChildren();
  Invalidate();
}

void TFrameCheckBox::DoFocusChanged() {
  app::TFrameControl::DoFocusChanged();
  Invalidate();
}

void TFrameCheckBox::Resized() {
  LayoutParts();
  app::TFrameControl::Resized();
}

void TFrameCheckBox::HandleKey(app::TKeyboardData& key) {
  app::TFrameControl::HandleKey(key);
  if (IsEnabled() && key.Kind == 2 && key.Key == 32) Toggle();
}

void TFrameCheckBox::SetState(uint8_t state) {
  if (state == FState) return;
  FState = state;
  StateChanged();
}

// Plain two-state goes 0, 2, 0 and three-state 0, 2, 1, 0; with cycleOrder three-state goes 0, 1,
// 2, 0. In two-state, a mixed 1 becomes 0, or 2 with cycleOrder. A state above 2 counts as 0,
// which keeps the index inside the table.
uint8_t TFrameCheckBox::NextState(uint8_t state, bool threeState, bool cycleOrder) {
  static const uint8_t kNext[2][2][3] = {
      // two-state: clear, set
      {{2, 0, 0}, {2, 2, 0}},
      // three-state: clear, set
      {{2, 0, 1}, {1, 2, 0}},
  };
  return kNext[threeState ? 1 : 0][cycleOrder ? 1 : 0][state <= 2 ? state : 0];
}

void TFrameCheckBox::Toggle() {
  // Set before the click, so click code reads the new state. With toggling off the state stays and
  // only the click happens.
  if (FToggling) SetState(NextState(FState, FThreeState, FCycleOrder));
  Click();
}

TFrameRadioButton::TFrameRadioButton(app::TDrawFrame* frame, app::TControlStyles* styles)
    : app::TFrameControl(frame), FStyles(styles) {}

void TFrameRadioButton::GetFont(base::TFontParams& font) {
  app::TFrameControl::GetFont(font);
  DimmedControlFont(this, FStyles != nullptr ? FStyles : GetStyles(), font);
}

void TFrameRadioButton::EnabledChanged() {
  app::TFrameControl::EnabledChanged();
  NotifyChildren();
  Invalidate();
}

void TFrameRadioButton::DoFocusChanged() {
  app::TFrameControl::DoFocusChanged();
  // Losing the focus leaves it checked. The redraw below is still needed, as SetChecked does
  // nothing when already checked.
  if (Focused()) SetChecked(true);
  Invalidate();
}

void TFrameRadioButton::Resized() {
  LayoutParts();
  app::TFrameControl::Resized();
}

void TFrameRadioButton::SetChecked(bool checked) {
  if (checked == FChecked) return;
  FChecked = checked;
  StateChanged();
}

// The check comes only through DoFocusChanged, so the focus has to move before the click for click
// code to find the button checked.
void TFrameRadioButton::Select() {
  SetFocus();
  Click();
}

// ===== speed button and progress bar =====

TFrameSpeedButton::TFrameSpeedButton(app::TDrawFrame* frame, app::TControlStyles* styles)
    : app::TFrameControl(frame), FStyles(styles) {}

void TFrameSpeedButton::SetDown(bool down) {
  if (down == FDown) return;
  FDown = down;
  DownChanged();
}

void TFrameSpeedButton::ClickToggle() {
  // A drop-down button keeps its down state even with FToggle on, but still clicks.
  if (FToggle && !FDropDown) SetDown(!FDown);
  Click();
}

TFrameProgressBar::TFrameProgressBar(app::TDrawFrame* frame, app::TControlStyles* styles)
    : app::TFrameControl(frame), FStyles(styles) {}

// Overwrites whatever the six hooks hold, so running it after themed code has filled them would
// bring the assertions back. AllocFrameTabControl is left untouched.
void StdFrameControlsInit() {
  AllocFrameButton = NoButton;
  AllocFrameScrollBar = NoScrollBar;
  _AllocFrameCheckBox = NoCheckBox;
  _AllocFrameRadioButton = NoRadioButton;
  _AllocFrameSpeedButton = NoSpeedButton;
  _AllocFrameProgressBar = NoProgressBar;
}

}  // namespace zel::widgets
