/*
 * Turns each drawer call into a DrawCall appended to Calls, so a test can check the order, nesting
 * and arguments of what was drawn. The overrides here go through Add, which stamps the name and
 * depth, and then fill in the arguments they keep. Draw runs its item at once, so the item's own
 * calls follow its record. Clip, offset and viewport also go into state fields, which clearing
 * Calls leaves as they are. Item and image pointers are stored as given, without ownership, so
 * following one is valid only while its object lives.
 */
#include "support/RecordingDrawer.h"

#include "imaging/kxImage.h"

namespace zel::test {

std::vector<std::string> RecordingDrawer::Names() const {
  std::vector<std::string> names;
  names.reserve(Calls.size());
  for (const DrawCall& c : Calls) names.push_back(c.Name);
  return names;
}

int32_t RecordingDrawer::Count(const std::string& name) const {
  int32_t n = 0;
  for (const DrawCall& c : Calls) n += c.Name == name;
  return n;
}

// Returns copies, so the result stays valid when later calls are recorded or Calls is cleared.
std::vector<DrawCall> RecordingDrawer::Only(const std::string& name) const {
  std::vector<DrawCall> out;
  for (const DrawCall& c : Calls)
    if (c.Name == name) out.push_back(c);
  return out;
}

// The reference points into Calls and is good only until the next Add, which may move the
// elements. Callers fill it in before anything else can record.
DrawCall& RecordingDrawer::Add(const char* name) {
  DrawCall& c = Calls.emplace_back();
  c.Name = name;
  c.Depth = FDrawDepth;
  return c;
}

void RecordingDrawer::BeginDraw() { Add("BeginDraw"); }
void RecordingDrawer::EndDraw() { Add("EndDraw"); }
bool RecordingDrawer::Present() {
  Add("Present");
  return true;
}

void RecordingDrawer::SetClipRect(const base::TRect& rect) {
  Add("SetClipRect").Rect = rect;
  FClipRect = rect;
}

// The record keeps no rectangle; the answer comes from FBounds, whatever clip or viewport was set.
void RecordingDrawer::GetScreenRect(base::TRect& rect) {
  Add("GetScreenRect");
  rect = FBounds;
}

void RecordingDrawer::Init(app::TDrawDevice*) { Add("Init"); }
void RecordingDrawer::Close() { Add("Close"); }

void RecordingDrawer::PrepareImage(imaging::TImage* image, const render::TImageDrawParams& params) {
  DrawCall& c = Add("PrepareImage");
  c.Image = image;
  c.ImageParams = params;
}

void RecordingDrawer::FreeImage(imaging::TImage* image) { Add("FreeImage").Image = image; }

void RecordingDrawer::SetPresentationSize(int32_t width, int32_t height) {
  DrawCall& c = Add("SetPresentationSize");
  c.Width = width;
  c.Height = height;
}

void RecordingDrawer::ResetStates() { Add("ResetStates"); }

void RecordingDrawer::Clear(base::TColorValue color, bool withDepth) {
  DrawCall& c = Add("Clear");
  c.Color = color;
  c.Flag = withDepth;
}

void RecordingDrawer::FillRect(base::TColorValue color, const base::TRect& rect) {
  DrawCall& c = Add("FillRect");
  c.Color = color;
  c.Rect = rect;
}

// The result tells whether an offset is now in force: (0, 5) gives true, (0, 0) gives false and
// switches it off.
bool RecordingDrawer::SetOffset(float x, float y) {
  Add("SetOffset").Pivot = base::PointF(x, y);
  FOffset = base::PointF(x, y);
  FOffsetActive = x != 0 || y != 0;
  return FOffsetActive;
}

// The record is made before the Ready check, so a refused item still shows in Calls. If item A
// draws item B, A's Draw has depth 0, B's Draw depth 1 and B's own calls depth 2.
bool RecordingDrawer::Draw(render::TDrawItem* item) {
  Add("Draw").Item = item;
  if (!Ready) return false;
  ++FDrawDepth;
  // The depth must come back down even when an item throws, or later records would carry a wrong
  // depth and AfterDraw would no longer run.
  try {
    item->Draw(this);
  } catch (...) {
    --FDrawDepth;
    throw;
  }
  --FDrawDepth;
  // Only the outermost item gets AfterDraw, once its whole tree is drawn; nested items do not, nor
  // does one that threw.
  if (FDrawDepth == 0) item->AfterDraw(this);
  return true;
}

void RecordingDrawer::DrawTransition(render::TDrawItem* oldSlide, render::TDrawItem* newSlide,
                                     render::TFilterParams* transition) {
  DrawCall& c = Add("DrawTransition");
  c.Item = oldSlide;
  c.NewItem = newSlide;
  c.Transition = transition;
}

void RecordingDrawer::DrawImage(imaging::TImage* image, base::TVector3 position, base::TPointF pivot,
                                base::TVector3 xAxis, base::TVector3 yAxis, const render::TImageDrawParams& params) {
  DrawCall& c = Add("DrawImage");
  c.Image = image;
  c.Position = position;
  c.Pivot = pivot;
  c.XAxis = xAxis;
  c.YAxis = yAxis;
  c.ImageParams = params;
}

void RecordingDrawer::DrawBox(base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
                              base::TVector3 yAxis, const render::TBoxDrawParams& params) {
  DrawCall& c = Add("DrawBox");
  c.Position = position;
  c.Pivot = pivot;
  c.XAxis = xAxis;
  c.YAxis = yAxis;
  c.BoxParams = params;
}

void RecordingDrawer::DrawFrame(const base::TMatrix3& placement, base::TPointF pivot, float borderX, float borderY,
                                int32_t width, int32_t height, base::TColorValue color, float opacity,
                                bool antialiased) {
  DrawCall& c = Add("DrawFrame");
  c.Placement = placement;
  c.Pivot = pivot;
  c.BorderX = borderX;
  c.BorderY = borderY;
  c.Width = width;
  c.Height = height;
  c.Color = color;
  c.Opacity = opacity;
  c.Flag = antialiased;
}

imaging::TYUVImage* RecordingDrawer::CreateVideoImage(int32_t width, int32_t height) {
  DrawCall& c = Add("CreateVideoImage");
  c.Width = width;
  c.Height = height;
  // No image is made, so the code under test has to cope with null here.
  return nullptr;
}

void RecordingDrawer::DrawVideoImage(imaging::TYUVImage* image, base::TVector3 position, base::TPointF pivot,
                                     base::TVector3 xAxis, base::TVector3 yAxis, const render::TVideoDrawParams&) {
  DrawCall& c = Add("DrawVideoImage");
  c.Video = image;
  c.Position = position;
  c.Pivot = pivot;
  c.XAxis = xAxis;
  c.YAxis = yAxis;
}

void RecordingDrawer::DrawRectangle(base::TPointF corner1, base::TPointF corner2, base::TColorValue color) {
  DrawCall& c = Add("DrawRectangle");
  c.Corner1 = corner1;
  c.Corner2 = corner2;
  c.Color = color;
}

void RecordingDrawer::DrawImageSet(render::TDrawItem* item, std::span<const render::TMaskDrawEntry> entries,
                                   imaging::TImage* background) {
  DrawCall& c = Add("DrawImageSet");
  c.Item = item;
  // The span only views the caller's entries, so they are copied to outlast the call.
  c.Entries.assign(entries.begin(), entries.end());
  c.Image = background;
}

void RecordingDrawer::BeginUnsharp() { Add("BeginUnsharp"); }

void RecordingDrawer::EndUnsharp(uint8_t threshold, float amount) {
  DrawCall& c = Add("EndUnsharp");
  c.Threshold = threshold;
  c.Amount = amount;
}

// Reports success but leaves the bitmap untouched and out of the record.
bool RecordingDrawer::CopyBackBuffer(imaging::TSysBitmap*) {
  Add("CopyBackBuffer");
  return true;
}

base::TOwned<imaging::TImage> RecordingDrawer::CaptureFrame() {
  Add("CaptureFrame");
  return nullptr;
}

void RecordingDrawer::SetViewport(const base::TRect& rect, base::TSize logicalSize) {
  DrawCall& c = Add("SetViewport");
  c.Rect = rect;
  c.Size = logicalSize;
  FViewportRect = rect;
  FViewportSize = logicalSize;
}

void RecordingDrawer::AdjustRect(base::TRect& rect, int32_t column, int32_t row) {
  DrawCall& c = Add("AdjustRect");
  c.Column = column;
  c.Row = row;
  // Changes the caller's rectangle in place: column 2, row 1 moves it by (5, 3), and column 0, row
  // 0 still by (1, 1). The record holds the moved rectangle.
  base::OffsetRect(rect, 2 * column + 1, 2 * row + 1);
  c.Rect = rect;
}

}  // namespace zel::test
