/*
 * Draws one item at a time through a drawer. The outermost Draw takes the process-wide lock,
 * begins the frame, draws the item between two call-backs, then ends, presents and tells the item,
 * while a Draw by the thread already inside goes straight to the item. The remaining methods keep
 * the clip, offset and viewport that their getters report, with the bounds standing in for unset
 * values. kxDrawManager2Init must come before the first outermost draw and kxDrawManager2Done
 * after the last.
 */
#include "render/kxDrawManager2.h"

#include <cmath>

#include "base/qzExceptions.h"
#include "base/qzThreads2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "render/kxDrawFilter.h"

namespace zel::render {
namespace {

base::TSafeCriticalSection* gDrawLock = nullptr;

class TDrawLockGuard {
 public:
  TDrawLockGuard() {
    // Asserted before Enter: if this throws, the destructor does not run, so Leave is not called
    // for a lock that was not taken.
    base::Assert(gDrawLock != nullptr, "kxDrawManager2: the draw lock is not made");
    gDrawLock->Enter();
  }
  ~TDrawLockGuard() { gDrawLock->Leave(); }
  TDrawLockGuard(const TDrawLockGuard&) = delete;
  TDrawLockGuard& operator=(const TDrawLockGuard&) = delete;
};

// Raises the depth for the scope, and lowers it again on every exit.
class TDepthGuard {
 public:
  explicit TDepthGuard(int32_t& depth) : FDepth(depth) { ++FDepth; }
  ~TDepthGuard() { --FDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int32_t& FDepth;
};

}  // namespace

void DrawColorQuad(TDeviceDrawer* drawer, base::TPointF corner, base::TPointF edgeEnd1, base::TPointF edgeEnd2,
                   base::TColorValue color) {
  // The default width and height are 1, so the two edge vectors alone size the box. Corner (10,
  // 20) with ends (110, 20) and (10, 70) gives axes (100, 0) and (0, 50), and the fourth corner
  // falls at (110, 70).
  TBoxDrawParams box = DefaultBoxDrawParams;
  box.Color1 = color;
  const base::TVector3 xAxis = base::Vec3(edgeEnd1.x - corner.x, edgeEnd1.y - corner.y, 0);
  const base::TVector3 yAxis = base::Vec3(edgeEnd2.x - corner.x, edgeEnd2.y - corner.y, 0);
  drawer->DrawBox(base::Vec3(corner.x, corner.y, 0), base::PointF(0, 0), xAxis, yAxis, box);
}

void TZelFilter::Dispose() {
  base::TObj::Free(Filter);
  Filter = nullptr;
  TFilterParams::Dispose();
}

void TDeviceDrawer::BeginDraw() {
  base::Assert(bool(OnDraw), "TDeviceDrawer.BeginDraw: no draw call-back");
  // The item is null here and in EndDraw, so the call-back must look at the code before it touches
  // the item.
  OnDraw(this, nullptr, dcBeginDraw);
}

void TDeviceDrawer::EndDraw() {
  base::Assert(bool(OnDraw), "TDeviceDrawer.EndDraw: no draw call-back");
  OnDraw(this, nullptr, dcEndDraw);
}

void TDeviceDrawer::SetClipRect(const base::TRect& rect) { FClipRect = rect; }

bool TDeviceDrawer::SetOffset(float x, float y) {
  FOffset = base::PointF(x, y);
  FOffsetActive = x != 0 || y != 0;
  return FOffsetActive;
}

bool TDeviceDrawer::Draw(TDrawItem* item) {
  base::Assert(bool(OnDraw), "TDeviceDrawer.Draw: no draw call-back");
  // Only the thread that holds the lock for this drawer nests; another
  // thread waits for the lock first, and only then counts.
  if (FDrawThread.load() == std::this_thread::get_id()) {
    TDepthGuard depth(FDrawDepth);
    // A nested draw on a drawer that is not ready makes no call-backs. True below means drawn, not
    // presented.
    if (!Ready) return false;
    OnDraw(this, item, dcBeforeItem);
    item->Draw(this);
    OnDraw(this, item, dcAfterItem);
    return true;
  }
  TDrawLockGuard lock;
  TDepthGuard depth(FDrawDepth);
  // Stored only under the lock. The reset object below is destroyed before the lock guard, so the
  // id is cleared while the lock is still held and cannot wipe out the id of the next thread.
  FDrawThread = std::this_thread::get_id();
  struct TOwnerReset {
    std::atomic<std::thread::id>& Owner;
    ~TOwnerReset() { Owner = std::thread::id(); }
  } owner{FDrawThread};
  BeginDraw();
  bool result = false;
  // The frame is ended and presented, and the item told, also when its
  // drawing fails: a scene left open would refuse every later frame.
  auto finish = [&] {
    // AfterDraw runs once whether or not ending or presenting throws; on a throw the exception
    // then goes on to the caller.
    try {
      EndDraw();
      result = Present();
    } catch (...) {
      item->AfterDraw(this);
      throw;
    }
    item->AfterDraw(this);
  };
  try {
    if (Ready) {
      OnDraw(this, item, dcBeforeItem);
      item->Draw(this);
      OnDraw(this, item, dcAfterItem);
    }
  } catch (...) {
    // The item's own exception is rethrown once the frame is finished, but one thrown by finish
    // itself replaces it.
    finish();
    throw;
  }
  finish();
  return result;
}

base::TOwned<imaging::TImage> TDeviceDrawer::CaptureFrame() {
  const int32_t w = FBounds.Right - FBounds.Left, h = FBounds.Bottom - FBounds.Top;
  if (w <= 0 || h <= 0 || !imaging::ImageFromBitmapHook) return nullptr;
  base::TOwned<imaging::TSysBitmap> bitmap =
      imaging::CreateSysBitmapOfSize(base::Size(w, h), imaging::PixelFormatR8G8B8);
  if (!bitmap || !CopyBackBuffer(bitmap.get())) return nullptr;
  // release() gives the bitmap up to the hook, so it is no longer freed here. On the early returns
  // above it is still owned and goes with the scope.
  return imaging::ImageFromBitmapHook(bitmap.release(), true, u"");
}

void TDeviceDrawer::SetViewport(const base::TRect& rect, base::TSize logicalSize) {
  FViewportRect = rect;
  FViewportSize = logicalSize;
}

bool TDeviceDrawer::GetDrawRect(base::TRect& rect) const {
  if (!base::IsRectEmpty(FClipRect)) {
    rect = FClipRect;
    return false;
  }
  rect = FBounds;
  return true;
}

void TDeviceDrawer::GetViewportRect(base::TRect& rect) const {
  const base::TRect& v = FViewportRect;
  rect = v.Left < v.Right && v.Top < v.Bottom ? v : FBounds;
}

void TDeviceDrawer::GetViewportSize(base::TSize& size) const {
  // Chosen independently of GetViewportRect: an empty rectangle with a logical size of 800 x 600
  // yields the bounds there and 800 x 600 here.
  size = FViewportSize.cx > 0 && FViewportSize.cy > 0 ? FViewportSize : base::RectSize(FBounds);
}

void TDeviceDrawer::FillBorder(base::TColorTriple color) {
  const base::TColorValue c = 0xFF000000u | uint32_t(color.Red) << 16 | uint32_t(color.Green) << 8 | color.Blue;
  const base::TRect o = base::InflatedRect(FBounds, 1, 1);
  base::TRect i;
  GetDrawRect(i);
  // The top and bottom bands take the full width and the side bands only the height between, so
  // they do not overlap. Bounds 0, 0, 100, 80 with a clip of 10, 10, 90, 70 give a top band of -1,
  // -1, 101, 10 and a left band of -1, 10, 10, 70. Without a clip, a ring one pixel wide around
  // the bounds remains.
  const base::TRect bands[4] = {base::Rect(o.Left, o.Top, o.Right, i.Top), base::Rect(o.Left, i.Top, i.Left, i.Bottom),
                                base::Rect(i.Right, i.Top, o.Right, i.Bottom),
                                base::Rect(o.Left, i.Bottom, o.Right, o.Bottom)};
  for (const base::TRect& b : bands)
    if (!base::IsRectEmpty(b)) FillRect(c, b);
}

void kxDrawManager2Init() {
  // A second call keeps the existing lock, which a thread may be holding.
  if (!gDrawLock) gDrawLock = base::MakeOwned<base::TSafeCriticalSection>().release();
}

void kxDrawManager2Done() {
  base::TObj::Free(gDrawLock);
  gDrawLock = nullptr;
}

}  // namespace zel::render
