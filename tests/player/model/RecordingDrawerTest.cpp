// The drawer records the model draws through: defaults, the solid quad, and
// the recording drawer itself.
#include <gtest/gtest.h>

#include "render/kxDrawManager2.h"
#include "support/RecordingDrawer.h"

namespace zel::test {
namespace {

using render::TDeviceDrawer;
using render::TDrawItem;

// Draws a child through the drawer, as a slide draws its layers.
class NestingItem : public TDrawItem {
 public:
  // Not owned, and null for an item without a child; the test keeps both items alive while
  // drawing.
  TDrawItem* Child = nullptr;
  int AfterDraws = 0;
  // Clear leaves a mark in the record for each item that is really drawn. The child goes through
  // the drawer and not straight to its Draw, so that the nested call is recorded too.
  void Draw(TDeviceDrawer* drawer) override {
    drawer->Clear(0xFF000000, false);
    if (Child) drawer->Draw(Child);
  }
  void AfterDraw(TDeviceDrawer*) override { ++AfterDraws; }
};

TEST(DrawRecords, DefaultsAreTheDrawersOwn) {
  const render::TImageDrawParams& p = render::DefaultImageDrawParams;
  EXPECT_EQ(p.EdgeAntialiasing, 0);
  EXPECT_EQ(p.Opacity, 100.0f);
  EXPECT_EQ(p.Filtering, 2);
  EXPECT_TRUE(base::IsRectEmpty(p.SourceRect));
  EXPECT_EQ(p.Tinted, 0);
  EXPECT_EQ(p.TintColor, (base::TColorTriple{255, 255, 255}));
  EXPECT_EQ(p.MipLevel, 0);
  EXPECT_EQ(p.MipBias, 0.0f);
  EXPECT_EQ(p.Columns, 1);
  EXPECT_EQ(p.Rows, 1);
  EXPECT_EQ(p.BorderColor, 0xFFFFFFFFu);
  render::TImageDrawParams biased;
  biased.MipBias = -0.5f;
  EXPECT_EQ(biased.MipBias, -0.5f);

  const render::TBoxDrawParams& b = render::DefaultBoxDrawParams;
  for (uint8_t flag : b.EdgeAntialiasing) EXPECT_EQ(flag, 0);
  EXPECT_EQ(b.FillKind, 8);
  EXPECT_EQ(b.Color1, 0xFF000000u);
  EXPECT_EQ(b.Color2, 0xFF000000u);
  EXPECT_EQ(b.Width, 1.0f);
  EXPECT_EQ(b.Height, 1.0f);
  EXPECT_EQ(b.Opacity, 100.0f);
}

TEST(DrawRecords, ColorQuadIsABoxAlongItsEdges) {
  RecordingDrawer drawer;
  render::DrawColorQuad(&drawer, base::PointF(10, 20), base::PointF(110, 20), base::PointF(10, 70), 0x80FF0000);
  ASSERT_EQ(drawer.Names(), std::vector<std::string>{"DrawBox"});
  const DrawCall& c = drawer.Calls[0];
  EXPECT_EQ(c.Position.x, 10);
  EXPECT_EQ(c.Position.y, 20);
  EXPECT_EQ(c.Position.z, 0);
  EXPECT_EQ(c.Pivot.x, 0);
  EXPECT_EQ(c.Pivot.y, 0);
  // The axes are differences of corners, not lengths: 110 - 10 = 100 along x and 70 - 20 = 50
  // along y. Position is the first corner, and so the pivot stays at zero.
  EXPECT_EQ(c.XAxis.x, 100);
  EXPECT_EQ(c.XAxis.y, 0);
  EXPECT_EQ(c.YAxis.x, 0);
  EXPECT_EQ(c.YAxis.y, 50);
  // The colour goes into Color1 only; Color2 and FillKind keep their defaults.
  EXPECT_EQ(c.BoxParams.Color1, 0x80FF0000u);
  EXPECT_EQ(c.BoxParams.Color2, 0xFF000000u);
  EXPECT_EQ(c.BoxParams.FillKind, 8);
}

TEST(DrawRecords, ShiftTimeAddsInPlace) {
  double t = 1500.25;
  render::ShiftTime(t, -500.25);
  EXPECT_EQ(t, 1000.0);
}

TEST(RecordingDrawerTest, NestedItemsDrawAtOnceAndAfterDrawOnce) {
  RecordingDrawer drawer;
  NestingItem parent, child;
  parent.Child = &child;
  EXPECT_TRUE(drawer.Draw(&parent));
  // The child's Draw and Clear come before the outer call returns, so nested items are not queued
  // for later.
  EXPECT_EQ(drawer.Names(), (std::vector<std::string>{"Draw", "Clear", "Draw", "Clear"}));
  EXPECT_EQ(drawer.Calls[0].Item, &parent);
  EXPECT_EQ(drawer.Calls[2].Item, &child);
  EXPECT_EQ(drawer.Calls[2].Depth, 1);
  // Depth counts the Draw calls still open: the child's Draw is made inside one, its Clear inside
  // two.
  EXPECT_EQ(drawer.Calls[3].Depth, 2);
  EXPECT_EQ(parent.AfterDraws, 1);
  // AfterDraw goes to the item given to the outermost Draw, not to those nested in it.
  EXPECT_EQ(child.AfterDraws, 0);
}

TEST(RecordingDrawerTest, NotReadyRecordsTheDrawOnly) {
  RecordingDrawer drawer(false);
  NestingItem item;
  EXPECT_FALSE(drawer.Draw(&item));
  // No Clear follows, so the item's own Draw was never entered. The request is recorded even
  // though it is refused.
  EXPECT_EQ(drawer.Names(), std::vector<std::string>{"Draw"});
  drawer.Ready = true;
  // Capturing does not stand in the way of drawing once the drawer is ready.
  drawer.Capturing = true;
  EXPECT_TRUE(drawer.Draw(&item));
}

TEST(RecordingDrawerTest, AdjustRectMovesIntoTheBorderedTiles) {
  RecordingDrawer drawer;
  base::TRect r = base::Rect(0, 0, 10, 10);
  drawer.AdjustRect(r, 2, 3);
  // Each tile before this one adds 2 for its borders, and its own leading border adds 1: 2 × 2 + 1
  // = 5 across and 2 × 3 + 1 = 7 down. The size stays 10 by 10.
  EXPECT_EQ(r, base::Rect(5, 7, 15, 17));
  EXPECT_EQ(drawer.Calls[0].Column, 2);
  EXPECT_EQ(drawer.Calls[0].Row, 3);
}

}  // namespace
}  // namespace zel::test
