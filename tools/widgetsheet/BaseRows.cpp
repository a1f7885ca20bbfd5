// The sheet's rows of the base controls: panels, images plain, transformed and
// disabled, captions in each fit state, and both root backgrounds.
#include <cmath>

#include "SheetRows.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxTextElement.h"
#include "widgets/kxFrameCaption.h"
#include "widgets/kxFramePanels.h"

namespace zel::widgetsheet {
namespace {

using widgets::AllocFrameCaption;
using widgets::AllocFramePanel;
using widgets::AllocFrameImage;

// Builds the sheet's rows for the base controls. BaseRows returns a table of names, heights and
// build functions; the caller makes a form for each entry and calls its function with a
// TRowContext. The functions hang their controls under row.Area at positions relative to it,
// mostly through this helper, which makes one coloured panel with a caption. Nothing is freed
// here, since the controls belong to the form's tree, but the pictures must outlive that tree.
widgets::TFramePanel* Panel(TRowContext& row, int32_t x, int32_t y, int32_t w, int32_t h, base::TColorValue colour,
                            const std::u16string& caption = u"", uint8_t alignment = 0) {
  widgets::TFramePanel* p = AllocFramePanel(row.Area->CreateChildFrame(), nullptr);
  p->SetPosition(x, y);
  p->SetSize(w, h);
  p->SetBackgroundColor(colour);
  p->SetTextAlignment(alignment);
  p->SetCaption(caption);
  return p;
}

// A picture of a disc with a soft edge over a clear field, red to blue.
base::TOwned<imaging::TImage> Disc(int32_t size) {
  auto b = imaging::CreateSysBitmap(size, size, imaging::PixelFormatA8R8G8B8);
  // For size 40 the centre is 19.5 and the radius 19, which keeps the soft edge inside the
  // picture.
  const float c = float(size - 1) / 2, r = float(size) / 2 - 1;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const float d = std::hypot(float(x) - c, float(y) - c);
      // Alpha falls from 1 to 0 over the last pixel of the radius: with radius 19, a distance of
      // 18 gives 1, 18.5 gives 0.5 and 19 gives 0.
      const float a = std::clamp(r - d, 0.0f, 1.0f);
      // The divisor is kept at 1 or more, so a picture one pixel wide does not divide by zero.
      // Across 40 pixels red climbs from 0 to 255 while blue falls.
      const uint32_t red = uint32_t(255 * x / std::max(size - 1, 1)), blue = 255 - red;
      b->Row32(y)[x] = (uint32_t(a * 255) << 24) | (red << 16) | (0x40 << 8) | blue;
    }
  return imaging::ImageFromBitmapHook(b.release(), true, u"disc");
}

void PanelsRow(TRowContext& row) {
  Panel(row, 0, 4, 90, 40, 0xFFFFFFFF, u"Left", 1);
  Panel(row, 96, 4, 90, 40, 0xFF3A6EA5, u"Centred");
  Panel(row, 192, 4, 90, 40, 0xFFFFFFE1, u"Right", 2);
  Panel(row, 288, 4, 90, 40, 0x80FF0000, u"Half red");
  widgets::TFramePanel* off = Panel(row, 384, 4, 90, 40, 0xFFD4D0C8, u"Disabled");
  off->SetEnabled(false);
  Panel(row, 480, 4, 60, 40, 0x00000000, u"Clear");
}

// The images live as long as the sheet: the controls do not own them.
std::vector<base::TOwned<imaging::TImage>>& Pictures() {
  static std::vector<base::TOwned<imaging::TImage>> pictures;
  return pictures;
}

void ImagesRow(TRowContext& row) {
  // The controls get a plain pointer. It stays valid when the vector grows, because growing moves
  // the owners and not the images.
  imaging::TImage* disc = Pictures().emplace_back(Disc(40)).get();
  auto add = [&](int32_t x) {
    widgets::TFrameImage* i = AllocFrameImage(row.Area->CreateChildFrame());
    i->SetPosition(x, 4);
    i->SetSize(80, 56);
    i->SetImage(disc, false);
    return i;
  };
  add(0);  // plain at (0, 0)
  widgets::TFrameImage* turned = add(90);
  const float a = 0.5f;  // radians
  turned->SetDrawMode(1);
  // A turn by 0.5 radians, stretched 1.2 along the picture's width and 0.8 along its height. The
  // height vector leans left by about 0.38 per pixel, some 15 over 40 pixels, so the origin at x =
  // 40 keeps that corner inside the control.
  turned->SetTransform({40, 0}, {std::cos(a) * 1.2f, std::sin(a) * 1.2f}, {-std::sin(a) * 0.8f, std::cos(a) * 0.8f});
  widgets::TFrameImage* nearest = add(180);
  nearest->SetDrawMode(1);
  nearest->SetNearest(true);
  // The 40 pixel disc becomes 80 by 52, which fits the 80 by 56 control.
  nearest->SetTransform({0, 0}, {2, 0}, {0, 1.3f});
  widgets::TFrameImage* off = add(270);
  off->SetEnabled(false);
  widgets::TFrameImage* backed = add(360);
  backed->SetBackgroundColor(0xFF204060);
  widgets::TFrameImage* hidden = add(450);
  hidden->SetDrawMode(-1);
  hidden->SetBackgroundColor(0xFF808080);
}

void CaptionsRow(TRowContext& row) {
  const std::u16string text = u"A caption that is long";
  struct TCase {
    int32_t Width;
    bool RightToLeft;
    bool Shorten;
  };
  const TCase cases[] = {{150, false, true}, {80, false, true}, {80, true, true}, {12, false, true},
                         {80, false, false}, {0, false, true}};
  int32_t x = 0;
  for (const TCase& c : cases) {
    // The panel is at least 4 wide, so the case of width 0 still leaves a mark on the sheet. The
    // step to the next x uses the same minimum to keep the cases from overlapping.
    Panel(row, x, 4, std::max(c.Width, 4), 24, 0xFFFFFFFF);
    widgets::TFrameCaption* cap = AllocFrameCaption(row.Area->CreateChildFrame(), nullptr);
    cap->SetPosition(x, 4);
    cap->SetRightToLeft(c.RightToLeft);
    cap->SetShorten(c.Shorten);
    cap->SetCaption(text);
    cap->SetSize(c.Width, 24);
    x += std::max(c.Width, 4) + 8;
  }
}

void BackgroundRow(TRowContext& row) {
  Panel(row, 8, 8, 120, 24, 0xFFB0C4DE, u"On the face");
}

void KeyedBackgroundRow(TRowContext& row) {
  Panel(row, 8, 8, 120, 24, 0xFFB0C4DE, u"On magenta");
}

}  // namespace

std::vector<TSheetRow> BaseRows() {
  // Heights leave room below the lowest control: images end at 4 + 56 = 60 of 64. The last entry's
  // true asks for the magenta root.
  return {
      {u"Panels", 48, PanelsRow},
      {u"Images", 64, ImagesRow},
      {u"Captions", 32, CaptionsRow},
      {u"Root", 40, BackgroundRow},
      {u"Keyed root", 40, KeyedBackgroundRow, true},
  };
}

}  // namespace zel::widgetsheet
