/*
 * Links frames into parent and sibling chains, pairs frames with handlers, converts points between
 * a frame and its root, and passes paint and mouse calls on to the handler. A frame is released in
 * two stages: DeferFree runs Dispose, which cuts the links to handler, parent and children, then
 * queues the memory. FlushDeferredFrees deletes what waits, so it belongs where no code still uses
 * a released frame.
 */
#include "app/kxDrawFrames.h"

#include <algorithm>
#include <vector>

#include "base/qzExceptions.h"
#include "imaging/kxImage.h"

namespace zel::app {

// ===== mouse data =====

void kxDrawFrames::TMouseData::Assign(const TMouseData& o) {
  Kind = o.Kind;
  Shift = o.Shift;
  Button = o.Button;
  WheelDelta = o.WheelDelta;
  X = o.X;
  Y = o.Y;
  HitCode = o.HitCode;
  Captured = o.Captured;
  CapturedButton = o.CapturedButton;
  CapturedHit = o.CapturedHit;
}

// ===== handler =====

void TFrameHandler::Dispose() {
  // Another handler may have taken the frame over through SetFrame, so its back pointer is cleared
  // only while it still names this one.
  if (FFrame != nullptr && FFrame->FHandler == this) FFrame->FHandler = nullptr;
  FFrame = nullptr;
  TEventHandler::Dispose();
}

void TFrameHandler::SetFrame(TDrawFrame* frame) {
  if (FFrame == frame) return;
  if (FFrame != nullptr && FFrame->FHandler == this) FFrame->FHandler = nullptr;
  FFrame = frame;
  if (frame != nullptr) frame->FHandler = this;
}

float GetFrameScale(TFrameDevice* device) {
  if (device == nullptr || !(device->DpiX > 0)) return 1.0f;
  return device->DpiX / 96.0f;
}

// ===== frames =====

TDrawFrame* InsertFrame(TDrawFrame* parent, TDrawFrame* previous, TDrawFrame* next) {
  // The caller passes true neighbours under this parent; that is not checked here. CreateChild
  // runs before a link changes, so the chain stays whole if it throws. Between A and B the updates
  // give A, f, B.
  if (parent == nullptr) base::AssertFail("InsertFrame: no parent frame");
  TDrawFrame* f = parent->CreateChild();
  f->FParent = parent;
  f->FPrev = previous;
  f->FNext = next;
  if (previous != nullptr) previous->FNext = f;
  else parent->FFirstChild = f;
  if (next != nullptr) next->FPrev = f;
  else parent->FLastChild = f;
  return f;
}

void UnlinkFrame(TDrawFrame* frame) {
  if (frame == nullptr || frame->FParent == nullptr) base::AssertFail("UnlinkFrame: a frame without parent");
  TDrawFrame* parent = frame->FParent;
  if (frame->FPrev != nullptr) frame->FPrev->FNext = frame->FNext;
  else parent->FFirstChild = frame->FNext;
  if (frame->FNext != nullptr) frame->FNext->FPrev = frame->FPrev;
  else parent->FLastChild = frame->FPrev;
  // With FParent nil, a later Dispose of the frame skips its own unlinking, which would otherwise
  // fail the assertion above.
  frame->FParent = frame->FPrev = frame->FNext = nullptr;
}

void TDrawFrame::Dispose() {
  if (FHandler != nullptr) {
    if (FHandler->FFrame == this) FHandler->FFrame = nullptr;
    FHandler = nullptr;
  }
  if (FParent != nullptr) UnlinkFrame(this);
  FreeChildren();
  base::TObj::Dispose();
}

void TDrawFrame::FreeChildren() {
  // The head is read anew on each turn, as UnlinkFrame moves it to the next sibling and freeing a
  // child could change the chain further.
  while (TDrawFrame* child = FFirstChild) {
    UnlinkFrame(child);
    base::TObj::Free(child);
  }
}

bool TDrawFrame::DeferFree() {
  // A second free must not queue the frame again, or the flush would delete it twice.
  if (FFreed) return true;
  BeforeDestruction();
  try {
    Dispose();
  } catch (...) {
    base::AssertFail("Unhandled Exception at \"" + ClassName() + "\" Disposing");
  }
  FFreed = true;
  QueueDeferredFree(this, [](base::TObj* o) { delete static_cast<TDrawFrame*>(o); });
  return true;
}

void TDrawFrame::SetPosition(base::TPoint point) {
  if (FHandler != nullptr) FHandler->PositionChanging();
  FX = point.X;
  FY = point.Y;
  // The handler is tested again because PositionChanging may have detached it.
  if (FHandler != nullptr) FHandler->PositionChanged();
}

TFrameDevice* TDrawFrame::GetDevice() { return FParent != nullptr ? FParent->GetDevice() : nullptr; }

void TDrawFrame::GetAbsolutePos(base::TPoint& point) {
  base::TPoint p{};
  if (FParent != nullptr) FParent->GetAbsolutePos(p);
  point = base::Point(p.X + FX, p.Y + FY);
}

TDrawFrame* TDrawFrame::InsertAfter(TDrawFrame* sibling) {
  // The new frame goes under the sibling's parent, which need not be this frame; a sibling without
  // parent fails InsertFrame's assertion.
  if (sibling != nullptr) return InsertFrame(sibling->FParent, sibling, sibling->FNext);
  return InsertFrame(this, FLastChild, nullptr);
}

TDrawFrame* TDrawFrame::InsertBefore(TDrawFrame* sibling) {
  if (sibling != nullptr) return InsertFrame(sibling->FParent, sibling->FPrev, sibling);
  return InsertFrame(this, nullptr, FFirstChild);
}

void TDrawFrame::GetFontMetricsAt(const base::TFontParams& font, TFontMetrics& metrics, float dpi) {
  base::TFontParams f = font;
  TFrameDevice* device = GetDevice();
  // Size 10 asked for at 144 dpi on a 96 dpi device becomes 15; f is a copy, so the caller's font
  // stays unchanged.
  if (device != nullptr && device->DpiY > 0) f.Size = f.Size * dpi / device->DpiY;
  GetFontMetrics(f, metrics);
}

void TDrawFrame::ClientToAbsolute(base::TPoint point, base::TPoint& out) {
  base::TPoint a;
  GetAbsolutePos(a);
  out = base::Point(a.X + point.X, a.Y + point.Y);
}

void TDrawFrame::AbsoluteToClient(base::TPoint point, base::TPoint& out) {
  base::TPoint origin;
  ClientToAbsolute(base::Point(0, 0), origin);
  out = base::Point(point.X - origin.X, point.Y - origin.Y);
}

void TDrawFrame::Paint(TDrawSurface* surface) {
  if (FHandler != nullptr) FHandler->Paint(surface);
}

int32_t TDrawFrame::MouseEvent(TFrameMouseData& data, bool force) {
  if (FHandler == nullptr) return 0;
  const int32_t hit = FHandler->ContainsPoint(data.LocalX, data.LocalY);
  if (force || hit != 0) {
    data.HitCode = hit;
    FHandler->DoMouseEvent(data);
  }
  return hit;
}

void TDrawFrame::MouseLeave() {
  if (FHandler != nullptr) FHandler->DoMouseLeave();
}

void TDrawFrame::RefreshTree() {
  if (FHandler != nullptr) FHandler->Refresh();
  // A child's Refresh must leave its own frame linked: FNext is read afterwards, and UnlinkFrame
  // clears it, which would end the walk early.
  for (TDrawFrame* c = FFirstChild; c != nullptr; c = c->FNext) c->RefreshTree();
}

void TDrawFrame::SetClipRect(const base::TRect& rect) {
  if (base::EqualRectEx(rect, FClipRect)) return;
  FClipRect = rect;
  ClipChanged();
}

void TDrawFrame::SetClipped(bool clipped) {
  if (clipped == FClipped) return;
  FClipped = clipped;
  ClipChanged();
}

void TDrawFrame::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  ClipChanged();
}

// ===== surfaces =====

void TDrawSurface::TileRect(const base::TRect& rect, imaging::TImage* image, base::TPoint origin) {
  if (image == nullptr || base::IsRectEmpty(rect)) return;
  const int64_t w = image->Params().Width, h = image->Params().Height;
  if (w <= 0 || h <= 0) return;
  // The cells that hold the corner: floor division, so an origin right of or
  // below the corner still covers it.
  auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  // With Left 5, origin 12 and width 10, floorDiv(-7, 10) is -1 and x0 is 2; plain division would
  // give 12 and leave 5 to 11 bare. The 64-bit sums keep extreme coordinates from overflowing.
  const int64_t x0 = origin.X + floorDiv(int64_t{rect.Left} - origin.X, w) * w;
  const int64_t y0 = origin.Y + floorDiv(int64_t{rect.Top} - origin.Y, h) * h;
  for (int64_t y = y0; y < rect.Bottom; y += h)
    for (int64_t x = x0; x < rect.Right; x += w) DrawImage(image, rect, int32_t(x), int32_t(y));
}

// ===== deferred release =====

namespace {
struct TDeferred {
  base::TObj* Object;
  void (*Release)(base::TObj*);
};
std::vector<TDeferred>& Deferred() {
  static std::vector<TDeferred> list;
  return list;
}
}  // namespace

void QueueDeferredFree(base::TObj* object, void (*release)(base::TObj* object)) {
  if (object != nullptr) Deferred().push_back({object, release});
}

// The queue takes over one reference of the caller's, as none is added here.
void QueueDeferredRelease(base::TRefObj* object) {
  if (object != nullptr)
    Deferred().push_back({object, [](base::TObj* o) { base::TRefObj::Release(static_cast<base::TRefObj*>(o)); }});
}

void FlushDeferredFrees() {
  // What a release frees may queue more: until nothing waits.
  while (!Deferred().empty()) {
    // The batch is moved out first: a release that queues more then grows the shared list, not the
    // vector being walked, whose iterators would break.
    std::vector<TDeferred> items;
    items.swap(Deferred());
    for (const TDeferred& d : items) {
      try {
        d.Release(d.Object);
      } catch (...) {
      }
    }
  }
}

// During a flush this leaves out the batch being released, which has already been swapped out.
int32_t DeferredFreeCount() { return static_cast<int32_t>(Deferred().size()); }

}  // namespace zel::app
