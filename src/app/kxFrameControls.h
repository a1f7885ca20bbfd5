#pragma once
// Frame controls: the window-less controls of the widget toolkit. A control
// is the handler of one draw frame; it keeps a size, a focused child, an
// enabled state and a tab stop, and reports everything that happens to it by
// firing integer tags on its own list. The root control tops a tree: it owns
// the refresh notifier and moves the keyboard focus. Also the shared control
// styles, the keyboard-state query and the deferred freeing of controls.
// Main thread only.
//
// Tags: 0 destroyed, 1 changed, 2 refresh, 3 selected, 4 deselected, 5 focus
// changed, 6 enabled changed, 7 resizing, 8 resized, 9 position changing,
// 10 position changed, 11 mouse, 12 mouse leave, 13 click, 14 key, 15 key no
// control used, 16 child added, 17 child removed, 18 focused child changed,
// 19 focused child changing.
#include <cstdint>

#include "app/kxDrawFrames.h"
#include "app/kxTimer2.h"
#include "base/ColorTypes.h"
#include "base/kxLists.h"

namespace zel::imaging {
class TImage;
}

namespace zel::app {

class TControlStyles;
class TRefreshNotifier;
class TRootControl;

// The key event of the frame system.
class TKeyboardData : public base::TObj {
 public:
  bool Handled = false;
  uint8_t Kind = 0;  // 0 key up, 1 key down, 2 character
  uint8_t Shift = 0;
  uint16_t Key = 0;  // the virtual key or the character

  // Whether the key is down now.
  virtual bool IsKeyDown(uint16_t key) { return GetKeyState(key) != 0; }
  // The key's state byte (non-zero: down).
  virtual uint8_t GetKeyState(uint16_t key) = 0;
};

class TFrameControl : public TFrameHandler {
 public:
  using TDestroyCallback = void (*)(void* context, TFrameControl* control);

  // The frame must exist and have no handler yet (assertion). The control
  // becomes its handler, enabled state inherit, baseline -1.
  explicit TFrameControl(TDrawFrame* frame);
  // The destroy callback, tag 0, the children freed, the frame detached and
  // freed, the owned objects and the event list released. The memory waits
  // in the deferred list until FlushDeferredFrees.
  void Dispose() override;

  // value 2: RefreshTick.
  void HandleEvent(TFrameControl* sender, int32_t value, void* data) override;
  void SetFrame(TDrawFrame* frame) override;
  void PositionChanging() override;  // tag 9
  void PositionChanged() override;   // tag 10
  void DoMouseEvent(TFrameMouseData& data) override;  // tag 11
  void DoMouseLeave() override;                        // tag 12
  // 1 inside the size, else 0.
  int32_t ContainsPoint(int32_t x, int32_t y) override;
  virtual bool GetTabStop() { return FTabStop; }
  virtual void SetTabStop(bool value) { FTabStop = value; }
  virtual TFrameControl* NextSibling();
  virtual void FocusedChildChanging();          // tag 19
  virtual void FocusedChildChanged();           // tag 18
  virtual void ChildAdded(TFrameControl* child);    // tag 16
  virtual void ChildRemoved(TFrameControl* child);  // tag 17
  // Negative values become 0.
  virtual void ConstrainSize(int32_t& width, int32_t& height);
  virtual void Resizing();  // invalidate, tag 7
  virtual void Resized();   // invalidate, tag 8
  // The whole rectangle through the frame's invalidation.
  virtual void Invalidate();
  // Tag 6, then every child whose state is inherit.
  virtual void EnabledChanged();
  virtual void DoFocusChanged();                   // tag 5
  virtual void DoSelectedChanged(bool selected);   // tag 3 or 4
  virtual void HandleKey(TKeyboardData& key);      // tag 14
  virtual void HandleUnusedKey(TKeyboardData& key);  // tag 15
  virtual void Changed(void* data);  // tag 1
  virtual void Click();              // tag 13
  // Once per display refresh while the control asked for it (RequestRefresh): tag 2.
  virtual void RefreshTick();
  // The parent's; a top-level control takes the base font of the control styles.
  virtual void GetFont(base::TFontParams& font);
  // The parent's font or enabled look changed; propagate: pass it on to the children.
  virtual void ParentFontChanged(bool& propagate) { (void)propagate; }
  // The parent's; a top-level control the process-wide control styles.
  virtual TControlStyles* GetStyles();
  // A new last child frame; nil without a frame.
  virtual TDrawFrame* CreateChildFrame();
  // Passed to the top-most control; a root ends the chain.
  virtual void RecheckHover();
  // The point in root coordinates: each control adds its position.
  virtual void LocalToRoot(int32_t x, int32_t y, base::TPoint& out);
  virtual int32_t GetWidth() { return FWidth; }
  virtual int32_t GetHeight() { return FHeight; }

  // ---- tree and geometry ----
  TFrameControl* ParentControl() const;
  TFrameControl* RootControl();
  TFrameControl* FirstChild() const;
  TFrameControl* LastChild() const;
  TFrameControl* PrevSibling() const;
  base::TPoint GetPosition() const;
  void SetPosition(int32_t x, int32_t y);
  void SetPositionRect(const base::TRect& r) { SetPosition(r.Left, r.Top); }
  void SetSize(int32_t width, int32_t height);
  void SetSizePt(base::TSize size) { SetSize(size.cx, size.cy); }
  void SetWidth(int32_t width) { SetSize(width, FHeight); }
  // Clips the frame to the rectangle.
  void SetClipRect(const base::TRect& r);
  void SetVisible(bool visible);
  void InvalidateRect(const base::TRect& r);

  // ---- events ----
  // Made on first use (16 buckets).
  TEventsWithTags* Events();
  TEventsWithTags* EventsIfAny() const { return FEvents; }
  // Nothing before the list exists.
  bool FireTag(int32_t tag, void* data);
  base::TList* OwnedObjects() { return Events()->OwnedObjects(); }

  // ---- focus and input ----
  void SetFocusedChild(TFrameControl* child);
  void SetFocused(bool focused);
  void SetSelected(bool selected);
  void SetFocus();
  // The deepest focused control first, then upwards as unused.
  void DispatchKey(TKeyboardData& key);
  // The local point from the absolute one for the control's frame.
  void DispatchMouse(TFrameMouseData& data);
  void PassMouseToParent(TFrameMouseData& data);
  virtual TFrameControl* ControlAtPoint(int32_t x, int32_t y, bool& inside, base::TPoint& local);

  // ---- enabling ----
  void SetEnabledState(uint8_t state);
  void SetEnabled(bool enabled) { SetEnabledState(enabled ? 0 : 2); }
  bool IsEnabled();

  // ---- notifications ----
  void NotifyTree();
  void NotifyChildren();
  void FreeChildren();

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TFrameControl* FocusedChild() const { return FFocusedChild; }
  bool Focused() const { return FFocused; }
  uint8_t EnabledState() const { return FEnabledState; }
  int32_t Baseline() const { return FBaseline; }
  bool Freed() const { return FFreed; }
  void SetOnDestroy(TDestroyCallback callback, void* context) {
    FOnDestroy = callback;
    FOnDestroyContext = context;
  }

  int32_t Tag = 0;  // for subclasses

 protected:
  bool DeferFree() override;

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FBaseline = -1;
  bool FTabStop = false;

 private:
  TEventsWithTags* FEvents = nullptr;  // one reference
  TFrameControl* FFocusedChild = nullptr;
  bool FFocused = false;
  uint8_t FEnabledState = 0;  // 0 inherit, 1 enabled, 2 disabled
  bool FFreed = false;
  TDestroyCallback FOnDestroy = nullptr;
  void* FOnDestroyContext = nullptr;
};

// The control of the frame, when its handler is one.
TFrameControl* ControlOfFrame(TDrawFrame* frame);
// The root of the control's tree when that is a TRootControl, else nil.
TRootControl* GetRootControl(TFrameControl* control);

class TRootControl : public TFrameControl {
 public:
  // A frame under another control fails an assertion.
  explicit TRootControl(TDrawFrame* frame);
  // Stops and releases the notifier, then the inherited disposal.
  void Dispose() override;
  // Tab, Shift+Tab and the arrows move the focus.
  void HandleUnusedKey(TKeyboardData& key) override;
  void RecheckHover() override {}

  // A TTimeRefreshNotifier owned by the root.
  virtual base::TRef<TRefreshNotifier> CreateRefreshNotifier();
  // Tab stop, enabled and the frame visible.
  virtual bool CanFocus(TFrameControl* control);
  // From root coordinates; nil for a root without positive size or a point outside it.
  TFrameControl* ControlAtPoint(int32_t x, int32_t y, bool& inside, base::TPoint& local) override;
  virtual bool IsFocused() { return Focused(); }

  void MoveFocus(bool backwards);
  TFrameControl* FindNextFocus(TFrameControl* start, bool backwards);
  // Made on first use.
  TRefreshNotifier* Notifier();
  TRefreshNotifier* NotifierIfAny() const { return FNotifier.get(); }

 private:
  base::TRef<TRefreshNotifier> FNotifier;
};

// Fires tag 2 once per display refresh while handlers listen.
class TRefreshNotifier : public TEvents {
 public:
  TRefreshNotifier(TFrameControl* owner);
  void Dispose() override;
  virtual void Stop() = 0;
  // Starts the ticks when tag 2 has handlers and none run; stops them when none listen.
  virtual void Update() = 0;
};

// Ticks on the shared multi-timer every 1000 div the screen's refresh rate
// (16 ms when the rate is unknown); the first tick nobody hears stops it.
class TTimeRefreshNotifier : public TRefreshNotifier {
 public:
  // Without an owner the notifier is its own sender (the process-wide one).
  explicit TTimeRefreshNotifier(TFrameControl* owner);
  void Stop() override;
  void Update() override;
  bool Running() const { return FTimer != nullptr; }
  uint32_t Interval() const;

 private:
  void Tick(TMultiTimerEvent* event);
  TMultiTimerEvent* FTimer = nullptr;
};

// The refresh interval for a refresh rate: 1000 div the rate, 16 for 0 or less.
uint32_t RefreshIntervalFor(int32_t refreshRate);

// Registers the control for tag 2 on its root's notifier (or, without a
// TRootControl above it, on a process-wide one made on first use) and
// updates the notifier. Cancel removes the registration and updates it.
void RequestRefresh(TFrameControl* control);
void CancelRefresh(TFrameControl* control);
void AddRefreshHandler(TFrameControl* control, TEventHandler* handler);
void RemoveRefreshHandler(TFrameControl* control, TEventHandler* handler);
// The process-wide notifier, nil before its first use.
TTimeRefreshNotifier* GlobalRefreshNotifier();

// The styles of the frame system.
class TControlStyles : public base::TObj {
 public:
  // The frame colour (127, 157, 185) and the info background (255, 255, 225).
  TControlStyles();
  void Dispose() override;
  // Fonts and values; not the themes nor the dither image.
  virtual void Assign(const TControlStyles& source);
  // Theme objects find each other here by class; made on first use.
  base::TList* GetThemes();

  base::TFontParams TextFont;
  base::TColorValue WindowColor = 0;
  base::TColorValue FrameColor = 0;  // (127, 157, 185)
  base::TColorValue InfoBackground = 0;
  base::TFontParams HighlightFont;
  base::TColorValue HighlightColor = 0;
  base::TFontParams BaseFont;  // the font of top-level controls
  base::TColorValue ButtonFace = 0;
  base::TColorValue WindowFrame = 0;
  base::TColorValue Light3D = 0;
  base::TColorValue ButtonHighlight = 0;
  base::TColorValue ButtonShadow = 0;
  base::TColorValue DarkShadow3D = 0;
  imaging::TImage* DitherImage = nullptr;  // owned by the styles that make it
  // The scroll bar's metrics.
  base::TSize HArrowSize;
  base::TSize VArrowSize;
  int32_t VThumbLength = 0;
  int32_t HThumbLength = 0;

 private:
  base::TList* FThemes = nullptr;
};

// The process-wide control styles, made by the widget toolkit; nil before.
extern TControlStyles* ControlStyles;

// Cursor hooks of the widget toolkit (nothing in the system calls them).
using TLoadCursorFileProc = int32_t (*)(const std::u16string& fileName);
using TImageCursorProc = int32_t (*)(imaging::TImage* image, base::TPoint hotSpot);
extern TLoadCursorFileProc LoadCursorFileHook;
extern TImageCursorProc ImageCursorHook;

// Unit start (the deferred list) and finish (the last frees, the notifiers
// stopped and the process-wide one released), before MultiTimerDone.
void FrameControlsInit();
void FrameControlsDone();

}  // namespace zel::app
