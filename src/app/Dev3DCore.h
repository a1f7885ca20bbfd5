#pragma once
// What renderers draw into: a window, the drawing bounds and the client origin
// on the screen, and a callback that tells a renderer to look at them again.
// Bounds are (0, 0, client width, client height); the origin is the client
// area's top-left in screen pixels.
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/kxMethods.h"
#include "app/winWndAPI.h"
#include "base/SysObj.h"

namespace zel::app {

class TDrawDevice : public base::TObj {
 public:
  explicit TDrawDevice(HWND window) : FWindow(window) {}
  // Releases reference-counted attached objects and frees the others.
  void Dispose() override;

  // Stores the three and calls the change callback, unless all three are unchanged.
  virtual void SetBounds(const RECT& bounds, POINT clientOrigin, uint8_t flag);
  virtual bool IsActive() { return true; }

  // Readable from any thread; the main thread sets them.
  RECT GetBounds() const;
  POINT GetClientOrigin() const;
  uint8_t GetFlag() const;
  // A rectangle of the bounds' size placed at the client origin.
  void GetScreenRect(RECT& rect) const;

  HWND Window() const { return FWindow; }
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& handler) { FOnChange = handler; }
  // Objects other parts hang on the device; owned by it.
  void Attach(base::TObj* object) { FAttached.push_back(object); }
  const std::vector<base::TObj*>& Attached() const { return FAttached; }

 protected:
  void DoChange();

 private:
  mutable std::mutex FLock;  // bounds, origin and flag
  uint8_t FFlag = 0;
  RECT FBounds;
  POINT FClientOrigin;
  HWND FWindow;
  TNotifyEvent FOnChange;
  std::vector<base::TObj*> FAttached;
};

// A rectangle kept among a device's attached objects.
class TRectangleWrapper : public base::TObj {
 public:
  explicit TRectangleWrapper(const RECT& rect = {}) : Rect(rect) {}
  RECT Rect;
};

}  // namespace zel::app
