#pragma once
// A drawer that records every call and its arguments in order, for tests of
// whatever draws through the drawer. A drawn item is drawn at once, nested
// items too; nothing reaches a screen.
#include <cstdint>
#include <string>
#include <vector>

#include "render/kxDrawManager2.h"

namespace zel::test {

// One call: its name and the arguments it has; the other fields stay default.
struct DrawCall {
  std::string Name;
  int32_t Depth = 0;  // Draw nesting when the call was made (0 outside any Draw)
  render::TDrawItem* Item = nullptr;      // Draw, DrawImageSet, DrawTransition's old slide
  render::TDrawItem* NewItem = nullptr;   // DrawTransition
  render::TFilterParams* Transition = nullptr;
  imaging::TImage* Image = nullptr;       // DrawImage, PrepareImage, FreeImage, DrawImageSet's background
  imaging::TYUVImage* Video = nullptr;
  base::TVector3 Position, XAxis, YAxis;
  base::TPointF Pivot;
  render::TImageDrawParams ImageParams;
  render::TBoxDrawParams BoxParams;
  base::TMatrix3 Placement;  // DrawFrame
  float BorderX = 0, BorderY = 0, Opacity = 0, Amount = 0;
  int32_t Width = 0, Height = 0, Column = 0, Row = 0;
  base::TColorValue Color = 0;
  bool Flag = false;  // Clear's depth, DrawFrame's antialiasing
  uint8_t Threshold = 0;
  base::TRect Rect;
  base::TSize Size;
  base::TPointF Corner1, Corner2;
  std::vector<render::TMaskDrawEntry> Entries;
};

class RecordingDrawer : public render::TDeviceDrawer {
 public:
  explicit RecordingDrawer(bool ready = true) { Ready = ready; }

  std::vector<DrawCall> Calls;

  // The names of the calls in order.
  std::vector<std::string> Names() const;
  int32_t Count(const std::string& name) const;
  // The calls of that name in order.
  std::vector<DrawCall> Only(const std::string& name) const;
  void Reset() { Calls.clear(); }

  base::TPointF Offset() const { return FOffset; }
  const base::TRect& ClipRect() const { return FClipRect; }

  void BeginDraw() override;
  void EndDraw() override;
  bool Present() override;
  void SetClipRect(const base::TRect& rect) override;
  void GetScreenRect(base::TRect& rect) override;
  void Init(app::TDrawDevice* device) override;
  void Close() override;
  void PrepareImage(imaging::TImage* image, const render::TImageDrawParams& params) override;
  void FreeImage(imaging::TImage* image) override;
  void ReservedSlot() override {}
  void SetPresentationSize(int32_t width, int32_t height) override;
  void ResetStates() override;
  void Clear(base::TColorValue color, bool withDepth) override;
  void FillRect(base::TColorValue color, const base::TRect& rect) override;
  bool SetOffset(float x, float y) override;
  bool Draw(render::TDrawItem* item) override;
  void DrawTransition(render::TDrawItem* oldSlide, render::TDrawItem* newSlide,
                      render::TFilterParams* transition) override;
  void DrawImage(imaging::TImage* image, base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
                 base::TVector3 yAxis, const render::TImageDrawParams& params) override;
  void DrawBox(base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis, base::TVector3 yAxis,
               const render::TBoxDrawParams& params) override;
  void DrawFrame(const base::TMatrix3& placement, base::TPointF pivot, float borderX, float borderY, int32_t width,
                 int32_t height, base::TColorValue color, float opacity, bool antialiased) override;
  imaging::TYUVImage* CreateVideoImage(int32_t width, int32_t height) override;
  void DrawVideoImage(imaging::TYUVImage* image, base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
                      base::TVector3 yAxis, const render::TVideoDrawParams& params) override;
  void DrawRectangle(base::TPointF corner1, base::TPointF corner2, base::TColorValue color) override;
  void DrawImageSet(render::TDrawItem* item, std::span<const render::TMaskDrawEntry> entries,
                    imaging::TImage* background) override;
  void BeginUnsharp() override;
  void EndUnsharp(uint8_t threshold, float amount) override;
  bool CopyBackBuffer(imaging::TSysBitmap* bitmap) override;
  base::TOwned<imaging::TImage> CaptureFrame() override;
  void SetViewport(const base::TRect& rect, base::TSize logicalSize) override;
  // Moves by (2 x column + 1, 2 x row + 1), as the bordered tiles lie.
  void AdjustRect(base::TRect& rect, int32_t column, int32_t row) override;

 private:
  DrawCall& Add(const char* name);
};

}  // namespace zel::test
