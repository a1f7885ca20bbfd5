/*
 * Keeps a window's drawing area and a list of owned objects behind one lock, and turns error codes
 * into text. The main thread writes the area through SetBounds, which reports a real change
 * through the callback, and other threads read copies. Dispose empties the list, while Detach
 * hands an object back unfreed.
 */
#include "app/Dev3DCore.h"

namespace zel::app {

void TDrawDevice::Dispose() {
  std::vector<base::TObj*> attached;
  {
    // The list is emptied under the lock but the objects go after it: one that called Detach while
    // being freed would otherwise block on the same mutex.
    std::lock_guard<std::mutex> g(FLock);
    attached.swap(FAttached);
  }
  for (base::TObj* o : attached) {
    if (auto* r = dynamic_cast<base::TRefObj*>(o)) base::TRefObj::Release(r);
    else base::TObj::Free(o);
  }
  base::TObj::Dispose();
}

void TDrawDevice::SetBounds(const RECT& bounds, POINT clientOrigin, uint8_t flag) {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (bounds == FBounds && clientOrigin == FClientOrigin && flag == FFlag) return;
    FBounds = bounds;
    FClientOrigin = clientOrigin;
    FFlag = flag;
  }
  // Called after the lock is dropped, because a handler that reads GetBounds takes it again.
  DoChange();
}

RECT TDrawDevice::GetBounds() const {
  std::lock_guard<std::mutex> g(FLock);
  return FBounds;
}

POINT TDrawDevice::GetClientOrigin() const {
  std::lock_guard<std::mutex> g(FLock);
  return FClientOrigin;
}

uint8_t TDrawDevice::GetFlag() const {
  std::lock_guard<std::mutex> g(FLock);
  return FFlag;
}

void TDrawDevice::GetScreenRect(RECT& rect) const {
  std::lock_guard<std::mutex> g(FLock);
  // Origin (100, 50) with 640 x 480 bounds gives (100, 50, 740, 530).
  rect = {FClientOrigin.x, FClientOrigin.y, FClientOrigin.x + FBounds.Width(), FClientOrigin.y + FBounds.Height()};
}

void TDrawDevice::DoChange() {
  if (FOnChange) FOnChange(this);
}

bool TDrawDevice::Detach(base::TObj* object) {
  std::lock_guard<std::mutex> g(FLock);
  for (auto it = FAttached.begin(); it != FAttached.end(); ++it)
    if (*it == object) {
      FAttached.erase(it);
      return true;
    }
  return false;
}

T3DEngineCreator Engine3DCreator = nullptr;

std::string Error3DText(uint8_t code) {
  switch (code) {
    case e3dOk:
      return "Ok";
    case e3dInvalidCall:
      return "InvalidCall";
    case e3dDeviceLost:
      return "DeviceLost";
    case e3dOutOfMemory:
      return "OutOfMemory";
    default:
      return "Other";
  }
}

}  // namespace zel::app
