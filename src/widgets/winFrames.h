#pragma once
// The frame host: frames that paint into the surface of their root, remember
// what they painted and turn moves, clip changes and invalidations into dirty
// blocks; the root frame of a window with its surface, mouse routing, capture
// and hover, the update pass and the copy to the window; and the frame device
// that refreshes every root when the system colours or the theme change.
// Main thread only.
#include <cstdint>
#include <vector>

#include "app/kxDrawFrames.h"
#include "app/kxMethods.h"
#include "app/winWndAPI.h"
#include "widgets/winSurface.h"

namespace zel::widgets {

class TRootFrame;

class TMouseDataEx : public app::TFrameMouseData {
 public:
  // Nothing for the captured id; else captured := id > 0, with the hit code
  // and (for a frame) the current button.
  void SetCapture(int32_t frameId, int32_t hitCode);

  int32_t CapturedId = 0;
  int32_t PreviousHoverId = 0;
  int32_t CurrentHoverId = 0;
};

class TWinFrame : public app::TDrawFrame {
 public:
  using TPaintEvent = app::TMethod<void(TWinFrame* sender, TWinSurface* surface)>;

  TWinFrame();
  // What it painted is invalidated (with its descendants'), then the base's disposal.
  void Dispose() override;
  void ClipChanged() override;
  TDrawFrame* CreateChild() override;
  void SetPosition(base::TPoint point) override;
  base::TOwned<imaging::TTextElement> CreateTextElement(const std::u16string& text, int32_t first, int32_t count,
                                                       const base::TFontParams& font, uint8_t direction) override;
  void GetFontMetrics(const base::TFontParams& font, app::TFontMetrics& metrics) override;
  // Frame coordinates: pending until the frame paints.
  void Invalidate(const TRect& rect) override;
  virtual int32_t MouseDispatch(TMouseDataEx& data);
  virtual TWinFrame* FindById(int32_t id);

  // Re-marks what it and its descendants painted.
  void Hide();
  void UpdatePositions(TPoint parentAbsolute);
  void PaintFrame(TWinSurface* surface);

  int32_t Id() const { return FId; }
  const TRect& EffectiveClip() const { return FEffectiveClip; }
  const TRectList& PendingRects() const { return FPending; }
  const TRectList& PaintedRects() const { return FPainted; }
  const TRect& PaintBounds() const { return FPaintBounds; }
  TPoint LastAbsolutePos() const { return FLastAbsolute; }
  TWinSurface* Surface() const { return FSurface; }
  TPaintEvent OnPaint;

 protected:
  friend class TRootFrame;
  int32_t FId;
  platform::HWND FWindow{};
  TRect FEffectiveClip;  // empty: not clipped
  TRectList FPending;
  TRectList FPainted;
  TRect FPaintBounds;
  TPoint FLastAbsolute;
  TWinSurface* FSurface = nullptr;
};

// The frame device: the screen's resolution and the root frames.
class TWinDevice : public app::TFrameDevice {
 public:
  TWinDevice();
  void Dispose() override;
  // Reads the resolution again and refreshes every root.
  void HandleMessage(platform::HWND window, app::TWndMessage& message, bool& handled);
  void ReadResolution();

  std::vector<TRootFrame*> Roots;  // not owned

 private:
  bool FHooked = false;
};

// The device, made on first use.
TWinDevice* GetWinDevice();
void WinDeviceDone();

class TRootFrame : public TWinFrame {
 public:
  using TCaptureEvent = app::TMethod<void(TRootFrame* sender, bool captured)>;
  using TAbsolutePosEvent = app::TMethod<void(TRootFrame* sender, TPoint& point)>;

  TRootFrame();
  void Dispose() override;
  app::TFrameDevice* GetDevice() override;
  // Asks OnGetAbsolutePos (required).
  void GetAbsolutePos(TPoint& point) override;
  virtual void SetCursorKind(int32_t id);
  // Client coordinates; value: the button, or the wheel delta for kind 4.
  virtual void MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t value, uint8_t kind);
  virtual void RefreshTree();

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  // True when a window region was made.
  bool Update();
  void PaintTo(platform::HDC dc, int32_t x, int32_t y, platform::HRGN clip);
  void PaintKeyedTo(platform::HDC dc, int32_t x, int32_t y, platform::HRGN clip);
  bool HandleMouseMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, TPoint clientOrigin,
                          platform::HWND window);

  platform::HRGN Region() const { return FRegion; }
  int32_t BoundsWidth() const { return FWidth; }
  int32_t BoundsHeight() const { return FHeight; }
  TMouseDataEx* MouseData() const { return FMouseData; }
  TPoint ClientOrigin() const { return FClientOrigin; }
  TCaptureEvent OnCaptureChanged;
  TAbsolutePosEvent OnGetAbsolutePos;

 private:
  void WheelEvent(uint8_t shift, int32_t x, int32_t y, int32_t steps);
  void ButtonEvent(uint8_t shift, int32_t x, uint8_t kind, int32_t button, int32_t y);

  platform::HRGN FRegion = nullptr;
  int32_t FWidth = 0, FHeight = 0;
  TMouseDataEx* FMouseData = nullptr;
  TWinDevice* FDevice = nullptr;
  TPoint FClientOrigin;
};

}  // namespace zel::widgets
