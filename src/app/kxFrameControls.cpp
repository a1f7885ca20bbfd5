/*
 * Lays a tree of controls over a tree of draw frames: a control is its frame's handler, and
 * parent, child and sibling links are read from the frames when needed. State changes pass through
 * small hook methods that fire numbered tags on the control's event list. Focus is a chain of
 * focused children starting at the top control; keys go to its end and climb back while unhandled.
 * Mouse points are resolved by a search down the tree. Refresh ticks come from a notifier held by
 * the root control, or from a global one, whose timer runs while somebody listens. Disposed
 * controls keep their memory until the deferred frees are flushed.
 */
#include "app/kxFrameControls.h"

#include <algorithm>
#include <set>
#include <vector>

#include "app/qzScreen.h"
#include "app/winFontUtils.h"
#include "base/qzExceptions.h"

namespace zel::app {

// Styles used where the parent chain ends. Null is allowed; GetFont then falls back to the default
// font parameters.
TControlStyles* ControlStyles = nullptr;
TLoadCursorFileProc LoadCursorFileHook = nullptr;
TImageCursorProc ImageCursorHook = nullptr;

namespace {

// The notifier fires this tag at its handlers; a control receiving it in HandleEvent calls
// RefreshTick, which fires the same tag on the control's own list.
constexpr int32_t kRefreshTag = 2;

// Plain pointers without references; Dispose takes a notifier out before it goes. The static is
// built on first use, so it is ready whenever the first notifier is made.
std::set<TRefreshNotifier*>& LiveNotifiers() {
  static std::set<TRefreshNotifier*> live;
  return live;
}
TTimeRefreshNotifier* gGlobalNotifier = nullptr;  // one reference

}  // namespace

// ===== TFrameControl =====

TFrameControl* ControlOfFrame(TDrawFrame* frame) {
  // Yields null for a null frame, a frame without a handler and a handler that is not a control,
  // so the child and sibling walks skip such frames.
  return frame != nullptr ? dynamic_cast<TFrameControl*>(frame->Handler()) : nullptr;
}

TFrameControl::TFrameControl(TDrawFrame* frame) {
  if (frame == nullptr || frame->Handler() != nullptr)
    base::AssertFail("TFrameControl.Create: a frame without a handler is needed");
  // The parent's ChildAdded runs from here, before the constructors of derived classes have run,
  // so it must not rely on their fields.
  SetFrame(frame);
}

// The destroy callback and tag 0 come first, while children, frame and event list still exist.
// Children go before the frame, since they are found through it.
void TFrameControl::Dispose() {
  if (FOnDestroy != nullptr) FOnDestroy(FOnDestroyContext, this);
  FireTag(0, nullptr);
  FreeChildren();
  if (TDrawFrame* f = FFrame) {
    // Detaching first lets SetFrame clear the parent's focused child and call its ChildRemoved
    // before the frame is freed.
    SetFrame(nullptr);
    base::TObj::Free(f);
  }
  if (TEventsWithTags* events = FEvents) {
    // Cleared before the release, so a FireTag during the teardown finds no list and does nothing.
    FEvents = nullptr;
    events->FreeOwnedObjects();
    base::TRefObj::Release(events);
  }
  TFrameHandler::Dispose();
}

// Disposes now but leaves the memory to the deferred queue. A call after that finds FFreed set and
// returns true without queueing the object twice.
bool TFrameControl::DeferFree() {
  if (FFreed) return true;
  BeforeDestruction();
  try {
    Dispose();
  } catch (...) {
    base::AssertFail("Unhandled Exception at \"" + ClassName() + "\" Disposing");
  }
  FFreed = true;
  // Late references while a message is handled stay harmless: the memory goes
  // with the next flush.
  QueueDeferredFree(this, [](base::TObj* o) { delete static_cast<TFrameControl*>(o); });
  return true;
}

void TFrameControl::HandleEvent(TFrameControl*, int32_t value, void*) {
  if (value == kRefreshTag) RefreshTick();
}

void TFrameControl::SetFrame(TDrawFrame* frame) {
  if (frame == FFrame) return;
  TFrameControl* oldParent = ParentControl();
  // The link is dropped directly instead of through SetFocusedChild, so the move raises no focus
  // or selection events.
  if (oldParent != nullptr && oldParent->FFocusedChild == this) oldParent->FFocusedChild = nullptr;
  TFrameHandler::SetFrame(frame);
  // Parents are derived from FFrame, so the old one must be read before the switch and the new one
  // after it.
  TFrameControl* newParent = ParentControl();
  if (oldParent != nullptr) oldParent->ChildRemoved(this);
  if (newParent != nullptr) newParent->ChildAdded(this);
}

void TFrameControl::PositionChanging() { FireTag(9, nullptr); }
void TFrameControl::PositionChanged() { FireTag(10, nullptr); }
void TFrameControl::DoMouseEvent(TFrameMouseData& data) { FireTag(11, &data); }
void TFrameControl::DoMouseLeave() { FireTag(12, nullptr); }

int32_t TFrameControl::ContainsPoint(int32_t x, int32_t y) {
  // Right and bottom edges are outside: at width 100, x 99 is in and x 100 is out. An empty
  // control contains no point.
  return x >= 0 && x < FWidth && y >= 0 && y < FHeight ? 1 : 0;
}

TFrameControl* TFrameControl::NextSibling() {
  for (TDrawFrame* f = FFrame ? FFrame->NextSibling() : nullptr; f != nullptr; f = f->NextSibling())
    if (TFrameControl* c = ControlOfFrame(f)) return c;
  return nullptr;
}

void TFrameControl::FocusedChildChanging() { FireTag(19, nullptr); }
void TFrameControl::FocusedChildChanged() { FireTag(18, nullptr); }
void TFrameControl::ChildAdded(TFrameControl* child) { FireTag(16, child); }
void TFrameControl::ChildRemoved(TFrameControl* child) { FireTag(17, child); }

void TFrameControl::ConstrainSize(int32_t& width, int32_t& height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
}

void TFrameControl::Resizing() {
  Invalidate();
  FireTag(7, nullptr);
}

void TFrameControl::Resized() {
  Invalidate();
  FireTag(8, nullptr);
}

void TFrameControl::Invalidate() {
  if (FFrame != nullptr) FFrame->Invalidate(base::Rect(0, 0, FWidth, FHeight));
}

void TFrameControl::InvalidateRect(const base::TRect& r) {
  if (FFrame != nullptr) FFrame->Invalidate(r);
}

// Goes down only into children with state 0, which inherit the answer; a child with its own state
// 1 or 2 is unaffected, and so is the subtree below it.
void TFrameControl::EnabledChanged() {
  FireTag(6, nullptr);
  for (TFrameControl* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->FEnabledState == 0) c->EnabledChanged();
}

void TFrameControl::DoFocusChanged() { FireTag(5, nullptr); }
void TFrameControl::DoSelectedChanged(bool selected) { FireTag(selected ? 3 : 4, nullptr); }
void TFrameControl::HandleKey(TKeyboardData& key) { FireTag(14, &key); }
void TFrameControl::HandleUnusedKey(TKeyboardData& key) { FireTag(15, &key); }
void TFrameControl::Changed(void* data) { FireTag(1, data); }
void TFrameControl::Click() { FireTag(13, nullptr); }
void TFrameControl::RefreshTick() { FireTag(kRefreshTag, nullptr); }

void TFrameControl::GetFont(base::TFontParams& font) {
  if (TFrameControl* p = ParentControl()) {
    p->GetFont(font);
    return;
  }
  if (ControlStyles != nullptr) font = ControlStyles->BaseFont;
  else GetDefaultFontParams(font);
}

TControlStyles* TFrameControl::GetStyles() {
  if (TFrameControl* p = ParentControl()) return p->GetStyles();
  return ControlStyles;
}

TDrawFrame* TFrameControl::CreateChildFrame() { return FFrame != nullptr ? FFrame->InsertAfter(nullptr) : nullptr; }

void TFrameControl::RecheckHover() {
  TFrameControl* top = RootControl();
  // A top-most control that is not a root ends the chain here.
  if (top != this) top->RecheckHover();
}

// Adds the position at each level, the top control's included, so the result is in the coordinates
// around that control. With a child at (5, 5) in a root at (10, 20), the point (1, 2) becomes (6,
// 7) and then (16, 27).
void TFrameControl::LocalToRoot(int32_t x, int32_t y, base::TPoint& out) {
  const base::TPoint p = GetPosition();
  x += p.X;
  y += p.Y;
  if (TFrameControl* parent = ParentControl()) parent->LocalToRoot(x, y, out);
  else out = base::Point(x, y);
}

// Looks at the direct parent frame only. A control below a plain frame has no parent control and
// counts as the top of its own tree.
TFrameControl* TFrameControl::ParentControl() const {
  return FFrame != nullptr ? ControlOfFrame(FFrame->Parent()) : nullptr;
}

TFrameControl* TFrameControl::RootControl() {
  TFrameControl* c = this;
  while (TFrameControl* p = c->ParentControl()) c = p;
  return c;
}

TFrameControl* TFrameControl::FirstChild() const {
  for (TDrawFrame* f = FFrame ? FFrame->FirstChild() : nullptr; f != nullptr; f = f->NextSibling())
    if (TFrameControl* c = ControlOfFrame(f)) return c;
  return nullptr;
}

TFrameControl* TFrameControl::LastChild() const {
  for (TDrawFrame* f = FFrame ? FFrame->LastChild() : nullptr; f != nullptr; f = f->PrevSibling())
    if (TFrameControl* c = ControlOfFrame(f)) return c;
  return nullptr;
}

TFrameControl* TFrameControl::PrevSibling() const {
  for (TDrawFrame* f = FFrame ? FFrame->PrevSibling() : nullptr; f != nullptr; f = f->PrevSibling())
    if (TFrameControl* c = ControlOfFrame(f)) return c;
  return nullptr;
}

base::TPoint TFrameControl::GetPosition() const { return FFrame != nullptr ? FFrame->Position() : base::TPoint{}; }

void TFrameControl::SetPosition(int32_t x, int32_t y) {
  if (FFrame != nullptr) FFrame->MoveTo(x, y);
}

void TFrameControl::SetSize(int32_t width, int32_t height) {
  ConstrainSize(width, height);
  if (width == FWidth && height == FHeight) return;
  // Called while the old size is still stored, so its Invalidate covers the old area; Resized then
  // covers the new one. Shrinking from 100 to 60 wide thus repaints the strip given up.
  Resizing();
  FWidth = width;
  FHeight = height;
  Resized();
}

void TFrameControl::SetClipRect(const base::TRect& r) {
  if (FFrame == nullptr) return;
  FFrame->SetClipRect(r);
  FFrame->SetClipped(true);
}

void TFrameControl::SetVisible(bool visible) {
  if (FFrame != nullptr) FFrame->SetVisible(visible);
}

TEventsWithTags* TFrameControl::Events() {
  // Made on first request. Detach hands the reference to the raw FEvents pointer, and Dispose
  // releases it.
  if (FEvents == nullptr) FEvents = base::MakeRef<TEventsWithTags>(this, 16).Detach();
  return FEvents;
}

// Does not create the list, so a control nobody listens to returns false at little cost.
bool TFrameControl::FireTag(int32_t tag, void* data) { return FEvents != nullptr && FEvents->Fire(tag, data); }

// Switches the child that leads the focus chain: the old one is deselected before the new one is
// stored and selected. A control that is not a direct child is ignored.
void TFrameControl::SetFocusedChild(TFrameControl* child) {
  if (child == FFocusedChild) return;
  if (child != nullptr && child->ParentControl() != this) return;
  FocusedChildChanging();
  try {
    if (TFrameControl* old = FFocusedChild) old->SetSelected(false);
    FFocusedChild = child;
    if (child != nullptr) child->SetSelected(true);
  } catch (...) {
    // Sent on failure too, so a listener that got the changing event also gets the changed one.
    FocusedChildChanged();
    throw;
  }
  FocusedChildChanged();
}

void TFrameControl::SetSelected(bool selected) {
  DoSelectedChanged(selected);
  if (selected) {
    TFrameControl* p = ParentControl();
    // Selection under a parent without focus stays mere selection; focus follows when the parent
    // gains it.
    if (p != nullptr && p->FFocused) SetFocused(true);
  } else {
    SetFocused(false);
  }
}

void TFrameControl::SetFocused(bool focused) {
  if (focused == FFocused) return;
  FFocused = focused;
  DoFocusChanged();
  // The focus runs down the chain of focused children.
  if (FFocusedChild != nullptr) FFocusedChild->SetFocused(focused);
}

// Climbs to the top, making each control the focused child of its parent, and the top then passes
// the focus down. For C in B in A, C is linked in B, B in A, and A's SetFocused reaches B and C.
// If A has the focus already, linking B passes it on and A's SetFocus returns at once.
void TFrameControl::SetFocus() {
  if (FFocused) return;
  TFrameControl* p = ParentControl();
  if (p == nullptr) {
    SetFocused(true);
    return;
  }
  p->SetFocusedChild(this);
  p->SetFocus();
}

// The deepest focused child handles the key. On the way back up, each level gets HandleUnusedKey
// until one sets Handled.
void TFrameControl::DispatchKey(TKeyboardData& key) {
  if (FFocusedChild != nullptr) FFocusedChild->DispatchKey(key);
  else HandleKey(key);
  if (!key.Handled) HandleUnusedKey(key);
}

void TFrameControl::DispatchMouse(TFrameMouseData& data) {
  // Saved and restored because the data object is shared: a handler that calls PassMouseToParent
  // makes the parent compute its own local point, and the child's must be back afterwards.
  const int32_t x = data.LocalX, y = data.LocalY;
  if (FFrame != nullptr) {
    base::TPoint local;
    FFrame->AbsoluteToClient(base::Point(data.X, data.Y), local);
    data.LocalX = local.X;
    data.LocalY = local.Y;
  }
  try {
    DoMouseEvent(data);
  } catch (...) {
    data.LocalX = x;
    data.LocalY = y;
    throw;
  }
  data.LocalX = x;
  data.LocalY = y;
}

void TFrameControl::PassMouseToParent(TFrameMouseData& data) {
  if (TFrameControl* p = ParentControl()) p->DispatchMouse(data);
}

// Takes the point in this control's own coordinates. Children are tried last to first, so the
// later sibling wins where two overlap. They come before the control's own bounds test, so a child
// sticking out is hit unless the clip excludes it: for a child at x 90 in a parent 100 wide, x 120
// becomes 30.
TFrameControl* TFrameControl::ControlAtPoint(int32_t x, int32_t y, bool& inside, base::TPoint& local) {
  inside = false;
  if (FFrame == nullptr) return nullptr;
  if (FFrame->Clipped() && !base::PointInRectXY(FFrame->ClipRect(), x, y)) return nullptr;
  for (TFrameControl* c = LastChild(); c != nullptr; c = c->PrevSibling()) {
    const base::TPoint p = c->GetPosition();
    if (TFrameControl* hit = c->ControlAtPoint(x - p.X, y - p.Y, inside, local)) return hit;
  }
  if (ContainsPoint(x, y) == 0) return nullptr;
  inside = true;
  local = base::Point(x, y);
  return this;
}

void TFrameControl::SetEnabledState(uint8_t state) {
  if (state == FEnabledState) return;
  // Compares the effective answer, not the state: going from 0 to 1 under an enabled parent fires
  // nothing.
  const bool before = IsEnabled();
  FEnabledState = state;
  if (IsEnabled() != before) EnabledChanged();
}

// State 1 is enabled even under a disabled parent, 2 is disabled, and 0 asks the parent. At the
// top, 0 means enabled.
bool TFrameControl::IsEnabled() {
  if (FEnabledState == 1) return true;
  if (FEnabledState == 2) return false;
  TFrameControl* p = ParentControl();
  return p == nullptr || p->IsEnabled();
}

void TFrameControl::NotifyTree() {
  bool goOn = true;
  ParentFontChanged(goOn);
  if (goOn) NotifyChildren();
}

void TFrameControl::NotifyChildren() {
  for (TFrameControl* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    // Reset for each child, so one that clears it shields its own subtree while its siblings are
    // still told.
    bool propagate = true;
    c->ParentFontChanged(propagate);
    if (propagate) c->NotifyChildren();
  }
}

void TFrameControl::FreeChildren() {
  // Cleared up front, so removing the children raises no selection events. The loop relies on a
  // disposed child giving up its frame, which brings the next one to the front.
  FFocusedChild = nullptr;
  while (TFrameControl* c = FirstChild()) base::TObj::Free(c);
}

TRootControl* GetRootControl(TFrameControl* control) {
  return control != nullptr ? dynamic_cast<TRootControl*>(control->RootControl()) : nullptr;
}

// ===== TRootControl =====

namespace {
// Runs before the base constructor takes the frame, so a refused frame is not attached. It walks
// all ancestors because ParentControl would miss a control above a plain frame.
TDrawFrame* CheckRootFrame(TDrawFrame* frame) {
  for (TDrawFrame* f = frame ? frame->Parent() : nullptr; f != nullptr; f = f->Parent())
    if (ControlOfFrame(f) != nullptr) base::AssertFail("TRootControl.Create: the frame lies under another control");
  return frame;
}
}  // namespace

TRootControl::TRootControl(TDrawFrame* frame) : TFrameControl(CheckRootFrame(frame)) {}

void TRootControl::Dispose() {
  if (FNotifier) {
    // Others may hold references to the notifier, so it is stopped and loses its owner before this
    // reference is dropped.
    FNotifier->Stop();
    FNotifier->SetOwner(nullptr);
    FNotifier = nullptr;
  }
  TFrameControl::Dispose();
}

base::TRef<TRefreshNotifier> TRootControl::CreateRefreshNotifier() { return base::MakeRef<TTimeRefreshNotifier>(this); }

TRefreshNotifier* TRootControl::Notifier() {
  // Made on first use. After disposal none is made and null is returned, which the refresh
  // functions check for.
  if (!FNotifier && !Freed()) FNotifier = CreateRefreshNotifier();
  return FNotifier.get();
}

bool TRootControl::CanFocus(TFrameControl* control) {
  return control != nullptr && control->GetTabStop() && control->IsEnabled() && control->Frame() != nullptr &&
         control->Frame()->Visible();
}

// Unlike the base, takes the point in the coordinates around the root: with the root at (10, 20),
// (16, 27) becomes (6, 7). Points outside the root's size are refused first, so a child sticking
// out of the root is not hit there.
TFrameControl* TRootControl::ControlAtPoint(int32_t x, int32_t y, bool& inside, base::TPoint& local) {
  inside = false;
  base::TPoint origin;
  LocalToRoot(0, 0, origin);
  const int32_t lx = x - origin.X, ly = y - origin.Y;
  if (FWidth <= 0 || FHeight <= 0 || lx < 0 || ly < 0 || lx >= FWidth || ly >= FHeight) return nullptr;
  return TFrameControl::ControlAtPoint(lx, ly, inside, local);
}

void TRootControl::HandleUnusedKey(TKeyboardData& key) {
  // The base goes first, so a listener on its tag can take the key before it moves the focus.
  TFrameControl::HandleUnusedKey(key);
  if (key.Handled) return;
  const uint8_t modifiers = key.Shift & 0x0F;  // Win, Shift, Alt, Ctrl
  const bool tab = key.Kind == 2 && key.Key == 9 && (modifiers == 0 || modifiers == 0x02);
  const bool arrow = key.Kind == 1 && key.Key >= 37 && key.Key <= 40;
  if (!tab && !arrow) return;
  // Shift+Tab, Left (37) and Up (38) go backwards; Tab, Right and Down go forwards.
  const bool backwards = tab ? modifiers == 0x02 : (key.Key == 37 || key.Key == 38);
  MoveFocus(backwards);
  key.Handled = true;
}

void TRootControl::MoveFocus(bool backwards) {
  if (TFrameControl* next = FindNextFocus(this, backwards)) {
    // Lets the focus rest on next itself instead of a child it had focused before. When next is a
    // focused ancestor, SetFocus returns at once and this line alone moves the focus.
    next->SetFocusedChild(nullptr);
    next->SetFocus();
  }
}

namespace {
// Lists a control before its children, which gives the focus order: a root with A (holding A1 and
// A2) and B yields root, A, A1, A2, B.
void WalkControls(TFrameControl* c, std::vector<TFrameControl*>& out) {
  out.push_back(c);
  for (TFrameControl* child = c->FirstChild(); child != nullptr; child = child->NextSibling())
    WalkControls(child, out);
}
}  // namespace

// Starts from the end of the focused chain and wraps round. With five controls and the current one
// at index 3, forwards tries 4, then 0 to 4; backwards tries 2, 1, 0, then 4. Forwards can
// therefore return the current control, while backwards returns null when no other qualifies.
TFrameControl* TRootControl::FindNextFocus(TFrameControl* start, bool backwards) {
  TFrameControl* current = start != nullptr ? start : this;
  while (current->FocusedChild() != nullptr) current = current->FocusedChild();
  std::vector<TFrameControl*> all;
  WalkControls(this, all);
  const auto at = std::find(all.begin(), all.end(), current);
  // With -1 for a control outside this tree, forwards begins at the first entry and backwards at
  // the last.
  const ptrdiff_t index = at == all.end() ? -1 : at - all.begin();
  auto focusable = [&](ptrdiff_t i) { return CanFocus(all[size_t(i)]); };
  const ptrdiff_t n = static_cast<ptrdiff_t>(all.size());
  if (backwards) {
    for (ptrdiff_t i = index - 1; i >= 0; --i)
      if (focusable(i)) return all[size_t(i)];
    for (ptrdiff_t i = n - 1; i > index; --i)
      if (focusable(i)) return all[size_t(i)];
    return nullptr;
  }
  for (ptrdiff_t i = index + 1; i < n; ++i)
    if (focusable(i)) return all[size_t(i)];
  for (ptrdiff_t i = 0; i < n; ++i)
    if (focusable(i)) return all[size_t(i)];
  return nullptr;
}

// ===== refresh =====

uint32_t RefreshIntervalFor(int32_t refreshRate) { return refreshRate > 0 ? uint32_t(1000 / refreshRate) : 16u; }

TRefreshNotifier::TRefreshNotifier(TFrameControl* owner) : TEvents(owner, 16) { LiveNotifiers().insert(this); }

void TRefreshNotifier::Dispose() {
  LiveNotifiers().erase(this);
  TEvents::Dispose();
}

TTimeRefreshNotifier::TTimeRefreshNotifier(TFrameControl* owner) : TRefreshNotifier(owner) {
  if (owner == nullptr) SetOwnerless();
}

// Milliseconds per frame, rounded down: 60 Hz gives 16, 144 Hz gives 6, and a rate of 0 or less
// falls back to 16. Update reads it when it adds the timer.
uint32_t TTimeRefreshNotifier::Interval() const { return RefreshIntervalFor(Screen().GetRefreshRate()); }

void TTimeRefreshNotifier::Stop() { RemoveMultiTimerEvent(FTimer); }

// Must follow a change of the handlers, as it starts the timer for the first listener and stops it
// after the last.
void TTimeRefreshNotifier::Update() {
  const bool listened = HasHandlers(kRefreshTag);
  if (listened && FTimer == nullptr)
    FTimer = AddMultiTimerEvent(Interval(), 0, MethodOf<&TTimeRefreshNotifier::Tick>(this));
  else if (!listened && FTimer != nullptr)
    Stop();
}

void TTimeRefreshNotifier::Tick(TMultiTimerEvent*) {
  if (!Fire(kRefreshTag, nullptr)) Stop();
}

TTimeRefreshNotifier* GlobalRefreshNotifier() { return gGlobalNotifier; }

namespace {
// The global notifier is made for the first control whose top is not a TRootControl, and its one
// reference is kept until FrameControlsDone.
TRefreshNotifier* NotifierFor(TFrameControl* control) {
  if (TRootControl* root = GetRootControl(control)) return root->Notifier();
  if (gGlobalNotifier == nullptr) gGlobalNotifier = base::MakeRef<TTimeRefreshNotifier>(nullptr).Detach();
  return gGlobalNotifier;
}
}  // namespace

void AddRefreshHandler(TFrameControl* control, TEventHandler* handler) {
  if (control == nullptr || handler == nullptr) return;
  TRefreshNotifier* n = NotifierFor(control);
  if (n == nullptr) return;
  // One registration a handler: it refreshes once per tick.
  if (!n->HasHandler(kRefreshTag, handler)) n->AddHandler(kRefreshTag, handler);
  // Called for a known handler too, so a missing timer is added again.
  n->Update();
}

void RemoveRefreshHandler(TFrameControl* control, TEventHandler* handler) {
  if (control == nullptr || handler == nullptr) return;
  // Looked up from the control's present place in the tree, so remove the handler before moving
  // the control to another root.
  TRefreshNotifier* n = NotifierFor(control);
  if (n != nullptr && n->RemoveHandler(kRefreshTag, handler)) n->Update();
}

// The control is its own handler, so ticks arrive in its HandleEvent.
void RequestRefresh(TFrameControl* control) { AddRefreshHandler(control, control); }
void CancelRefresh(TFrameControl* control) { RemoveRefreshHandler(control, control); }

// ===== control styles =====

TControlStyles::TControlStyles()
    : FrameColor(base::MakeARGB(127, 157, 185, 255)), InfoBackground(base::MakeARGB(255, 255, 225, 255)) {}

void TControlStyles::Dispose() {
  if (FThemes != nullptr) {
    base::TList* themes = FThemes;
    // Cleared first, so the list is no longer reachable through FThemes while its entries are
    // freed.
    FThemes = nullptr;
    themes->FreeAll();
    base::TObj::Free(themes);
  }
  base::TObj::Dispose();
}

// Copies the fonts, colours and sizes but not FThemes, since Dispose frees that list and a shared
// one would be freed twice.
void TControlStyles::Assign(const TControlStyles& s) {
  TextFont = s.TextFont;
  WindowColor = s.WindowColor;
  FrameColor = s.FrameColor;
  InfoBackground = s.InfoBackground;
  HighlightFont = s.HighlightFont;
  HighlightColor = s.HighlightColor;
  BaseFont = s.BaseFont;
  ButtonFace = s.ButtonFace;
  WindowFrame = s.WindowFrame;
  Light3D = s.Light3D;
  ButtonHighlight = s.ButtonHighlight;
  ButtonShadow = s.ButtonShadow;
  DarkShadow3D = s.DarkShadow3D;
  HArrowSize = s.HArrowSize;
  VArrowSize = s.VArrowSize;
  VThumbLength = s.VThumbLength;
  HThumbLength = s.HThumbLength;
}

base::TList* TControlStyles::GetThemes() {
  // The styles object keeps ownership of the list, so callers must not free it.
  if (FThemes == nullptr) FThemes = base::MakeOwned<base::TList>().release();
  return FThemes;
}

// ===== unit =====

void FrameControlsInit() { FlushDeferredFrees(); }

void FrameControlsDone() {
  FlushDeferredFrees();
  // Walks a copy, because a notifier disposed meanwhile takes itself out of the set.
  for (TRefreshNotifier* n : std::vector<TRefreshNotifier*>(LiveNotifiers().begin(), LiveNotifiers().end())) n->Stop();
  if (TTimeRefreshNotifier* g = gGlobalNotifier) {
    gGlobalNotifier = nullptr;
    base::TRefObj::Release(g);
  }
  // Flushes again for objects queued since the first flush.
  FlushDeferredFrees();
}

}  // namespace zel::app
