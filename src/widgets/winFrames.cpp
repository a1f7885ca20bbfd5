/*
 * Drives a tree of frames that draws into one surface owned by the root. Invalidate, SetPosition
 * and ClipChanged only record work and mark the surface changed. TRootFrame::Update then runs
 * UpdatePositions over the whole tree, PaintFrame over the same tree, and finally turns the
 * collected dirty rectangles into a region that a later PaintTo can copy. Mouse messages run from
 * HandleMouseMessage through MouseEvent into MouseDispatch, which shares one TMouseDataEx per root
 * for capture and hover. That data holds frame ids instead of pointers, so a frame that has gone
 * is merely not found.
 */
#include "widgets/winFrames.h"

#include <algorithm>
#include <atomic>

#include "app/winApplication.h"
#include "app/winFontUtils.h"
#include "app/winInput.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "imaging/winTextElement.h"
#include "widgets/winMouseCursor.h"

namespace zel::widgets {

using base::IntersectRect;
using base::IsRectEmpty;
using base::Rect;

namespace {

// Pre-incremented by the constructor, so the first frame gets id 1 and 0 stays free to mean "no
// frame" in the captured and hover ids.
std::atomic<int32_t> gNextFrameId{0};
TWinDevice* gDevice = nullptr;
// A one-pixel rectangle far off the surface. It must not be empty, because an empty FEffectiveClip
// means the frame is not clipped at all.
const TRect kClippedAway = Rect(-30000, -30000, -29999, -29999);

// Plain functions with an untyped first argument, as DCProvider wants them; the pointer handed in
// must be a TWinSurface.
platform::HDC SurfaceDC(void* data) { return static_cast<TWinSurface*>(data)->GetTextDC(); }
void SurfaceReleaseDC(void* data, platform::HDC dc) { static_cast<TWinSurface*>(data)->ReleaseTextDC(dc); }

}  // namespace

// ===== mouse data =====

void TMouseDataEx::SetCapture(int32_t frameId, int32_t hitCode) {
  // A repeated call for the holder changes nothing, so the hit code and button stay those with
  // which the capture began.
  if (frameId == CapturedId) return;
  Captured = frameId > 0 ? 1 : 0;
  CapturedId = frameId;
  CapturedHit = hitCode;
  CapturedButton = frameId > 0 ? Button : 0;
}

// ===== TWinFrame =====

TWinFrame::TWinFrame() : FId(++gNextFrameId) {}

void TWinFrame::Dispose() {
  Hide();
  app::TDrawFrame::Dispose();
}

// FPainted is kept, not cleared: it still describes what is on the surface until PaintFrame
// replaces it. The recursion is needed because each frame lists only its own painting, not that of
// its children.
void TWinFrame::Hide() {
  if (FPainted.Count > 0 && FSurface != nullptr && FSurface->InvalidateList(FPainted)) FSurface->SetChanged(true);
  for (TDrawFrame* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* w = dynamic_cast<TWinFrame*>(c)) w->Hide();
}

// Reduces visibility and clipping to one rectangle: empty for a visible unclipped frame,
// kClippedAway for a hidden one or one clipped to nothing, else the clip itself. Hide is called
// only on a difference, and marks the area painted under the old clip.
void TWinFrame::ClipChanged() {
  TRect clip = kClippedAway;
  if (Visible()) {
    if (!Clipped()) clip = TRect{};
    else if (!IsRectEmpty(ClipRect())) clip = ClipRect();
  }
  const bool differs = !base::EqualRectEx(clip, FEffectiveClip);
  FEffectiveClip = clip;
  if (differs) Hide();
}

app::TDrawFrame* TWinFrame::CreateChild() {
  auto* f = new TWinFrame();
  // The pointer is shared, not owned; the root frees the surface in its Dispose.
  f->FSurface = FSurface;
  return f;
}

// Marks nothing dirty itself. UpdatePositions compares the new absolute position with
// FLastAbsolute, so several moves between two updates cost one repaint, and a move there and back
// costs none.
void TWinFrame::SetPosition(TPoint point) {
  if (point == Position()) return;
  app::TDrawFrame::SetPosition(point);
  if (FSurface != nullptr) FSurface->SetChanged(true);
}

base::TOwned<imaging::TTextElement> TWinFrame::CreateTextElement(const std::u16string& text, int32_t first,
                                                                 int32_t count, const base::TFontParams& font,
                                                                 uint8_t direction) {
  auto element = base::MakeOwned<imaging::TWinTextElement>(font, direction);
  // The element gets the raw surface pointer, so it can ask for a DC only while the surface lives.
  if (FSurface != nullptr) element->DCProvider = {&SurfaceDC, &SurfaceReleaseDC, FSurface};
  element->InsertText(1, text, first, count);
  return element;
}

void TWinFrame::GetFontMetrics(const base::TFontParams& font, app::TFontMetrics& m) {
  m = app::TFontMetrics{};
  if (FSurface == nullptr) return;
  app::TWinContextWrapper* context = FSurface->Context();
  context->SetFont(font);
  // With nesting 0 no drawing is in progress and the context has no DC to measure with, so the
  // screen's DC is borrowed for the call. Inside a drawing the current one is used, and BeginDraw
  // must not be called again here.
  if (context->Nesting() == 0) {
    platform::HDC screen = platform::GetDC({});
    context->BeginDraw(screen);
    context->GetFontMetrics(m.Ascent, m.Descent, m.Height);
    context->EndDraw();
    platform::ReleaseDC({}, screen);
  } else {
    context->GetFontMetrics(m.Ascent, m.Descent, m.Height);
  }
}

// Only stores the rectangle, in frame coordinates; UpdatePositions shifts it to the surface, so a
// move before the next update needs no correction. An empty rectangle does not mark the surface
// changed.
void TWinFrame::Invalidate(const TRect& rect) {
  if (IsRectEmpty(rect)) return;
  FPending.Include(rect);
  base::UnionRect(FPaintBounds, FPaintBounds, rect);
  if (FSurface != nullptr) FSurface->SetChanged(true);
}

// Searches depth first, starting with the frame itself. Children that are not TWinFrame are
// skipped along with whatever lies below them.
TWinFrame* TWinFrame::FindById(int32_t id) {
  if (id == FId) return this;
  for (TDrawFrame* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* w = dynamic_cast<TWinFrame*>(c))
      if (TWinFrame* hit = w->FindById(id)) return hit;
  return nullptr;
}

// Must run over the whole tree before PaintFrame, so that every dirty area is known before the
// first frame draws. Children are visited even if this frame stood still, since they may have
// moved or have pending rectangles of their own.
void TWinFrame::UpdatePositions(TPoint parentAbsolute) {
  const TPoint p = Position();
  const TPoint absolute = base::Point(parentAbsolute.X + p.X, parentAbsolute.Y + p.Y);
  if (!(absolute == FLastAbsolute)) {
    const int32_t dx = absolute.X - FLastAbsolute.X, dy = absolute.Y - FLastAbsolute.Y;
    if (FPainted.Count > 0) {
      // Both places are marked: first the old one, to be uncovered, then the new one. A frame
      // moving from X 10 to 15 with a painted span of 10 to 30 has dx 5, so 10 to 30 and then 15
      // to 35 become dirty.
      if (FSurface != nullptr) FSurface->InvalidateList(FPainted);
      FPainted.Offset(dx, dy);
      base::OffsetRect(FPaintBounds, dx, dy);
      if (FSurface != nullptr) FSurface->InvalidateList(FPainted);
    } else if (!IsRectEmpty(FPaintBounds)) {
      base::OffsetRect(FPaintBounds, dx, dy);
    }
    FLastAbsolute = absolute;
  }
  if (FPending.Count > 0) {
    // Shifted in place to surface coordinates and back again at the end. The list must return to
    // frame coordinates because it survives until the frame really paints, perhaps several updates
    // and moves later.
    FPending.Offset(absolute.X, absolute.Y);
    if (FSurface != nullptr) FSurface->InvalidateList(FPending);
    TRect bounds;
    FPending.GetBounds(bounds);
    base::UnionRect(FPaintBounds, FPaintBounds, bounds);
    FPending.Offset(-absolute.X, -absolute.Y);
  }
  for (TDrawFrame* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* w = dynamic_cast<TWinFrame*>(c)) w->UpdatePositions(absolute);
}

// Paints this frame, then its children in order, so later siblings lie on top. A frame that is
// hidden or has nothing dirty returns early with its whole subtree, and keeps FPending so that the
// next update marks it again.
void TWinFrame::PaintFrame(TWinSurface* surface) {
  surface->SetOrigin(FLastAbsolute);
  // Restored on every way out, exceptions included; otherwise the next sibling would be painted
  // under this frame's narrower clip.
  const TRect saved = surface->DirtyBounds();
  bool goOn = Visible();
  if (goOn) {
    if (!IsRectEmpty(FEffectiveClip)) {
      TRect ignored;
      goOn = surface->PushClip(FEffectiveClip, ignored);
    } else {
      goOn = !IsRectEmpty(surface->DirtyBounds());
    }
  }
  if (!goOn) {
    surface->RestoreClip(saved);
    return;
  }
  try {
    // Without a handler nothing is drawn, so the lists are emptied, but the children are still
    // painted below.
    if (Handler() == nullptr) {
      FPending.Clear();
      FPainted.Clear();
      FPaintBounds = TRect{};
    } else {
      TRect meet;
      if (IntersectRect(meet, FPaintBounds, surface->DirtyBounds())) {
        // Cleared before the handler runs, so rectangles the handler invalidates while painting
        // stay pending for the next update.
        FPending.Clear();
        FPainted.Clear();
        surface->SwapPainted(FPainted);  // the surface collects into the frame's (empty) list
        const TRect declared = surface->DeclaredArea();
        surface->SetDeclaredArea(FPaintBounds);
        try {
          if (OnPaint) OnPaint(this, surface);
          else Handler()->Paint(surface);
        } catch (...) {
          // The lists are swapped back on a throw too, or the surface would go on collecting into
          // this frame's list. What was painted before the throw remains recorded.
          surface->SwapPainted(FPainted);
          surface->SetDeclaredArea(declared);
          FPainted.GetBounds(FPaintBounds);
          throw;
        }
        surface->SwapPainted(FPainted);
        surface->SetDeclaredArea(declared);
        FPainted.GetBounds(FPaintBounds);
      }
    }
    // Each child sets its own origin on entry, so none has to be put back between siblings.
    for (TDrawFrame* c = FirstChild(); c != nullptr; c = c->NextSibling())
      if (auto* w = dynamic_cast<TWinFrame*>(c)) w->PaintFrame(surface);
  } catch (...) {
    surface->RestoreClip(saved);
    throw;
  }
  surface->RestoreClip(saved);
}

// Returns 0 for a miss, the handler's hit code for a hit, and -1 when the frame holding the
// capture took the event. Any result but 0 ends the walk. During a capture the clip test is
// skipped, so a drag goes on reaching its frame outside the clip.
int32_t TWinFrame::MouseDispatch(TMouseDataEx& data) {
  if (FirstChild() == nullptr && Handler() == nullptr) return 0;
  const TPoint p = Position();
  const int32_t savedX = data.LocalX, savedY = data.LocalY;
  data.LocalX -= p.X;
  data.LocalY -= p.Y;
  // The same data object goes on to the siblings, so the local point is put back on every return
  // and throw. With LocalX 50 and a frame at X 20, its children see 30 and the next sibling starts
  // from 50 again.
  struct TRestore {
    TMouseDataEx& D;
    int32_t X, Y;
    ~TRestore() { D.LocalX = X, D.LocalY = Y; }
  } restore{data, savedX, savedY};
  const bool captured = data.Captured != 0;
  if (!captured && !IsRectEmpty(FEffectiveClip) && !base::PointInRectXY(FEffectiveClip, data.LocalX, data.LocalY))
    return 0;
  // Last child first, the reverse of the painting order, so the topmost frame gets the event.
  for (TDrawFrame* c = LastChild(); c != nullptr; c = c->PrevSibling())
    if (auto* w = dynamic_cast<TWinFrame*>(c))
      if (int32_t hit = w->MouseDispatch(data)) return hit;
  int32_t r = 0;
  if (app::TFrameHandler* h = Handler()) {
    if (!captured) {
      r = h->ContainsPoint(data.LocalX, data.LocalY);
      if (r != 0) {
        data.HitCode = r;
        h->DoMouseEvent(data);
        if (data.Kind == 1 && data.Button != 0) data.SetCapture(FId, r);
      }
    } else if (data.CapturedId == FId) {
      // The hit code may be 0 here when the pointer has left the frame; -1 is returned all the
      // same, to stop the walk and keep the hover.
      data.HitCode = h->ContainsPoint(data.LocalX, data.LocalY);
      h->DoMouseEvent(data);
      r = -1;
    }
    // A frame that stays hovered clears PreviousHoverId, so it gets no leave call. One that was
    // asked and missed gets it here. One the walk never reached, because a frame above it was hit
    // first, keeps its id in PreviousHoverId, and MouseEvent sends the leave.
    if (r != 0) {
      if (data.PreviousHoverId == FId) data.PreviousHoverId = 0;
      data.CurrentHoverId = FId;
    } else if (data.PreviousHoverId == FId) {
      data.PreviousHoverId = 0;
      h->DoMouseLeave();
    }
  }
  return r;
}

// ===== TWinDevice =====

namespace {
constexpr platform::UINT kDeviceMessages[] = {platform::WM_SYSCOLORCHANGE, platform::WM_THEMECHANGED};
app::TWinApplication* gHookedApp = nullptr;
}  // namespace

TWinDevice::TWinDevice() { ReadResolution(); }

void TWinDevice::ReadResolution() {
  int32_t x = 96, y = 96;
  app::GetScreenDPI(x, y);
  DpiX = float(x);
  DpiY = float(y);
}

void TWinDevice::Dispose() {
  if (FHooked && gHookedApp != nullptr && gHookedApp == app::WinApplication)
    gHookedApp->RemoveMessageHook(kDeviceMessages, app::MethodOf<&TWinDevice::HandleMessage>(this));
  FHooked = false;
  gHookedApp = nullptr;
  Roots.clear();
  app::TFrameDevice::Dispose();
}

void TWinDevice::HandleMessage(platform::HWND, app::TWndMessage& message, bool&) {
  if (message.Msg != platform::WM_SYSCOLORCHANGE && message.Msg != platform::WM_THEMECHANGED) return;
  ReadResolution();
  // Works on a copy, since a refresh may add or remove roots. Each pointer is looked up in the
  // live list before use, so a root disposed of by an earlier refresh is skipped without being
  // touched.
  for (TRootFrame* r : std::vector<TRootFrame*>(Roots))
    if (std::find(Roots.begin(), Roots.end(), r) != Roots.end()) r->RefreshTree();
}

// The hook is added when the application differs from the one last hooked; if none exists yet, a
// later call does it. The resolution is read again on each call.
TWinDevice* GetWinDevice() {
  if (gDevice == nullptr) gDevice = base::MakeOwned<TWinDevice>().release();
  // The application window's messages, once per application.
  if (app::WinApplication != nullptr && gHookedApp != app::WinApplication) {
    app::WinApplication->AddMessageHook(kDeviceMessages, app::MethodOf<&TWinDevice::HandleMessage>(gDevice));
    gHookedApp = app::WinApplication;
  }
  gDevice->ReadResolution();
  return gDevice;
}

void WinDeviceDone() {
  if (gDevice != nullptr) {
    TWinDevice* d = gDevice;
    // Cleared before the device is freed, so a root disposed of later finds gDevice different from
    // its FDevice and leaves the dead device's list alone.
    gDevice = nullptr;
    base::TObj::Free(d);
  }
}

// ===== TRootFrame =====

TRootFrame::TRootFrame() {
  FSurface = base::MakeOwned<TWinSurface>().release();
  FMouseData = base::MakeOwned<TMouseDataEx>().release();
  FDevice = GetWinDevice();
  FDevice->Roots.push_back(this);
}

void TRootFrame::Dispose() {
  // Must come first: the base disposal hides the tree, which still needs the surface freed below.
  TWinFrame::Dispose();
  if (gDevice == FDevice && FDevice != nullptr) {
    auto& roots = FDevice->Roots;
    roots.erase(std::remove(roots.begin(), roots.end(), this), roots.end());
  }
  FDevice = nullptr;
  base::TObj::Free(FMouseData);
  FMouseData = nullptr;
  base::TObj::Free(FSurface);
  FSurface = nullptr;
  if (FRegion != nullptr) platform::DeleteObject(FRegion);
  FRegion = nullptr;
}

app::TFrameDevice* TRootFrame::GetDevice() { return FDevice; }

void TRootFrame::GetAbsolutePos(TPoint& point) {
  if (!OnGetAbsolutePos) base::AssertFail("TRootFrame.OnGetAbsolutePos not Assigned");
  OnGetAbsolutePos(this, point);
}

void TRootFrame::SetCursorKind(int32_t id) { ApplyCursor(id); }

void TRootFrame::RefreshTree() { app::TDrawFrame::RefreshTree(); }

// Growing invalidates just the new strips, cut so that they do not overlap. From 100x50 to 120x80
// these are (100, 0, 120, 50) and (0, 50, 120, 80). Shrinking invalidates nothing.
void TRootFrame::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  MoveTo(left, top);
  FWidth = width;
  FHeight = height;
  const int32_t oldW = FSurface->Width(), oldH = FSurface->Height();
  FSurface->SetSize(width, height, true);
  const int32_t w = FSurface->Width(), h = FSurface->Height();
  if (oldW < w) Invalidate(Rect(oldW, 0, w, std::min(oldH, h)));
  if (oldH < h) Invalidate(Rect(0, oldH, std::max(oldW, w), h));
}

bool TRootFrame::Update() {
  if (!FSurface->IsChanged()) return false;
  // Reset before the passes, so a change made by a handler while painting sets it again and the
  // next Update does not return early.
  FSurface->SetChanged(false);
  // The root owns the region. Callers may use Region() until the next Update that finds a change,
  // or until Dispose; an Update that finds none leaves it in place.
  if (FRegion != nullptr) platform::DeleteObject(FRegion);
  FRegion = nullptr;
  base::TLog& trace = base::TraceLog();
  uint32_t tick = 0;
  trace.StartTimer(tick);
  UpdatePositions(TPoint{});
  trace.WriteElapsed(u">>> rec update ", tick, u"");
  PaintFrame(FSurface);
  trace.WriteElapsed(u">>> rec paint ", tick, u"");
  FSurface->CollectDirtyRects();
  trace.WriteElapsed(u">>> rec fix (" + base::IntToStrW(FSurface->DirtyRects().Count) + u") ", tick, u"");
  bool made = false;
  if (FSurface->DirtyRects().Count > 0) {
    FRegion = app::CreateRegionFromRectList(FSurface->DirtyRects(), Rect(0, 0, FSurface->Width(), FSurface->Height()));
    made = FRegion != nullptr;
  }
  trace.WriteElapsed(u">>> make reg ", tick, u"");
  return made;
}

void TRootFrame::PaintTo(platform::HDC dc, int32_t x, int32_t y, platform::HRGN clip) {
  // A null clip copies nothing; it does not mean the whole surface.
  if (clip == nullptr) return;
  TRectList list;
  if (app::RegionToRectList(clip, Rect(0, 0, FSurface->Width(), FSurface->Height()), list))
    FSurface->CopyToDC(dc, x, y, list);
}

void TRootFrame::PaintKeyedTo(platform::HDC dc, int32_t x, int32_t y, platform::HRGN clip) {
  if (clip == nullptr) return;
  TRectList list;
  if (app::RegionToRectList(clip, Rect(0, 0, FSurface->Width(), FSurface->Height()), list))
    FSurface->CopyToDCKeyed(dc, x, y, list);
}

void TRootFrame::MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t value, uint8_t kind) {
  TMouseDataEx& d = *FMouseData;
  d.Kind = kind;
  d.Shift = shift;
  if (kind == 4) {
    d.WheelDelta = value;
    d.Button = 0;
  } else {
    d.Button = value;
    d.WheelDelta = 0;
  }
  d.LocalX = x;
  d.LocalY = y;
  d.X = x + FClientOrigin.X;
  d.Y = y + FClientOrigin.Y;
  // 0 falls through to the arrow in GetCursorHandle, so the arrow shows when no frame asks for
  // another cursor.
  d.CursorKind = 0;
  // Taken before the dispatch, which may itself start a capture; OnCaptureChanged fires only if
  // the state differs at the end.
  const bool wasCaptured = d.Captured != 0;
  // Runs after a normal dispatch and after a throw alike, so a failing handler cannot leave a
  // released button captured.
  auto finish = [&] {
    // A press on nothing captures the root; the release of the captured
    // button ends it, and so does the window's loss of the system capture
    // (seen with the next move, double click or wheel).
    if (kind == 1 && d.Captured == 0 && d.Button != 0) d.SetCapture(FId, 1);
    else if (kind == 2 && d.Captured != 0 && d.Button == d.CapturedButton) d.SetCapture(0, 0);
    else if (d.Captured != 0 && kind != 1 && kind != 2 && platform::GetCapture() != FWindow) d.SetCapture(0, 0);
    const bool now = d.Captured != 0;
    if (now != wasCaptured && OnCaptureChanged) OnCaptureChanged(this, now);
  };
  try {
    MouseDispatch(d);
    SetCursorKind(d.CursorKind);
    // An id still here belongs to a frame the dispatch did not settle, for instance one now
    // covered by another. It may have gone since the last event, hence the search by id.
    if (d.PreviousHoverId != 0)
      if (TWinFrame* f = FindById(d.PreviousHoverId))
        if (app::TFrameHandler* h = f->Handler()) h->DoMouseLeave();
    d.PreviousHoverId = d.CurrentHoverId;
    d.CurrentHoverId = 0;
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Takes its arguments in the order the message decoder passes them and reorders them for
// MouseEvent.
void TRootFrame::ButtonEvent(uint8_t shift, int32_t x, uint8_t kind, int32_t button, int32_t y) {
  MouseEvent(shift, x, y, button, kind);
}

void TRootFrame::WheelEvent(uint8_t shift, int32_t x, int32_t y, int32_t steps) { MouseEvent(shift, x, y, steps, 4); }

bool TRootFrame::HandleMouseMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                                    TPoint clientOrigin, platform::HWND window) {
  // WheelMessage is compared with 0 as well, so that message 0 is not taken for a wheel turn while
  // it is unset.
  const bool mouse = (message >= 512 && message < 527) || (message == app::WheelMessage && app::WheelMessage != 0);
  if (!mouse) return false;
  // Stored before decoding, because the decoder calls into MouseEvent, which adds the origin to
  // the point and compares the window with the holder of the system capture.
  FWindow = window;
  FClientOrigin = clientOrigin;
  app::TWndMessage m{window, message, wParam, lParam, 0};
  if (message == platform::WM_MOUSEWHEEL || message == app::WheelMessage)
    app::DecodeMouseWheelMessage(window, m, app::MethodOf<&TRootFrame::WheelEvent>(this));
  else
    app::DecodeMouseMessage(window, m, app::MethodOf<&TRootFrame::ButtonEvent>(this));
  return true;
}

}  // namespace zel::widgets
