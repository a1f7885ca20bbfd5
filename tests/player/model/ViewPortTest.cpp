// Viewports and masks: the draw-depth rule, the mask entries handed to the
// drawer with their opacities, nothing at all without a visible mask, the
// host's target, the slide's masked-viewport flag, and a mask on its own.
#include <gtest/gtest.h>

#include "player/model/SlideTestBase.h"
#include "player/model/ZelViewPort.h"

namespace zel::test {
namespace {

using player::model::TZelMask;
using player::model::TZelViewPort;

// Draws the viewport's content when the drawer combines it, as the
// Direct3D drawer does.
class CombiningDrawer : public RecordingDrawer {
 public:
  void DrawImageSet(render::TDrawItem* item, std::span<const render::TMaskDrawEntry> entries,
                    imaging::TImage* background) override {
    RecordingDrawer::DrawImageSet(item, entries, background);
    Draw(item);
  }
};

struct ViewPortTest : SlideTestBase<CombiningDrawer> {
  void SetUp() override {
    Show.Files->Add(u"shape.bmp", Bmp24(64, 32, 0x808080));
    Show.Files->Add(u"inside.bmp", Bmp24(100, 100, 0x00FF00));
  }
  TZelViewPort* Port() { return dynamic_cast<TZelViewPort*>(Slide->GetChild(0)); }
};

const char* kHalfAndHalf =
    "object V:ViewPort\r\n  Size=400,300\r\n  object K:KeyPoint\r\n    Opacity=50\r\n  end\r\n"
    "  object M:Mask\r\n    ImageName=shape.bmp\r\n    AnimColumns=4\r\n"
    "    object K:KeyPoint\r\n      Opacity=50\r\n    end\r\n  end\r\n"
    "  object I:Image\r\n    ImageName=inside.bmp\r\n  end\r\n"
    "end\r\n";

TEST_F(ViewPortTest, OneMaskAtHalfInAViewportAtHalfDrawsAtAQuarter) {
  Load(kHalfAndHalf);
  DrawAt(100);
  TZelViewPort* port = Port();
  ASSERT_TRUE(port);
  EXPECT_EQ(port->Size().cx, 400);
  ASSERT_EQ(Drawer.Count("DrawImageSet"), 1);
  const DrawCall set = Drawer.Only("DrawImageSet")[0];
  EXPECT_EQ(set.Item, port);
  EXPECT_EQ(set.Image, nullptr);  // an image child: no host target
  ASSERT_EQ(set.Entries.size(), 1u);
  const render::TMaskDrawEntry& e = set.Entries[0];
  auto* mask = dynamic_cast<TZelMask*>(port->GetChild(0));
  EXPECT_EQ(e.Image, mask->Image.get());
  EXPECT_EQ(e.Params.Opacity, 25);
  // A mask never plays a sprite sheet: the whole picture, as a mask of it.
  EXPECT_EQ(mask->Animation.Columns, 1);
  EXPECT_EQ(e.Params.Columns, 1);
  EXPECT_EQ(mask->Size().cx, 64);
  EXPECT_EQ(mask->Image->Params().Name, u"Mask: shape.bmp");
  EXPECT_EQ(e.Pivot.x, 32);
  EXPECT_EQ(e.Pivot.y, 16);
  EXPECT_EQ(e.Position.x, mask->Basis().Origin.x);
  // The drawer combining the content draws the image alone, at depth 2.
  const auto images = Drawer.Only("DrawImage");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].Image, dynamic_cast<player::model::TZelImage*>(port->GetChild(1))->Image.get());
  EXPECT_EQ(port->DrawDepth, 0);
  // The slide's preparation raised its masked-viewport flag.
  EXPECT_TRUE(Slide->MaskedViewport);
}

TEST_F(ViewPortTest, NoVisibleMaskDrawsNothingAtAll) {
  Load("object V:ViewPort\r\n  Size=400,300\r\n"
       "  object M:Mask\r\n    ImageName=shape.bmp\r\n    DeltaTime1=1000\r\n  end\r\n"
       "  object I:Image\r\n    ImageName=inside.bmp\r\n  end\r\n"
       "end\r\n");
  DrawAt(100);
  EXPECT_EQ(Drawer.Count("DrawImageSet"), 0);
  EXPECT_EQ(Drawer.Count("DrawImage"), 0);
  EXPECT_FALSE(Slide->MaskedViewport);
  EXPECT_FALSE(Port()->GetChild(1)->IsChanged());
  DrawAt(1500);  // the mask's window has begun
  EXPECT_EQ(Drawer.Count("DrawImageSet"), 1);
  EXPECT_TRUE(Slide->MaskedViewport);
}

TEST_F(ViewPortTest, OnlyMasksDrawOverTheHostsTarget) {
  Load("object V:ViewPort\r\n  Size=400,300\r\n"
       "  object M:Mask\r\n    ImageName=shape.bmp\r\n  end\r\n"
       "  object N:Mask\r\n    ImageName=shape.bmp\r\n    DeltaTime1=1000\r\n  end\r\n"
       "end\r\n");
  Show.Host()->ViewportTarget = BlankImage();
  DrawAt(100);
  const DrawCall set = Drawer.Only("DrawImageSet")[0];
  EXPECT_EQ(set.Image, Show.Host()->ViewportTarget.get());
  ASSERT_EQ(set.Entries.size(), 2u);
  EXPECT_EQ(set.Entries[0].Params.Opacity, 100);
  EXPECT_EQ(set.Entries[1].Params.Opacity, 0);  // outside its window
}

TEST_F(ViewPortTest, AMaskOutsideAViewportIsAPicture) {
  Load("object M:Mask\r\n  ImageName=shape.bmp\r\n  object K:KeyPoint\r\n    Opacity=40\r\n  end\r\nend\r\n");
  DrawAt(100);
  ASSERT_EQ(Drawer.Count("DrawImage"), 1);
  const DrawCall image = Drawer.Only("DrawImage")[0];
  EXPECT_EQ(image.ImageParams.Opacity, 40);
  EXPECT_EQ(image.ImageParams.EdgeAntialiasing, 0);
  EXPECT_EQ(image.Image->Params().Name, u"Mask: shape.bmp");
}

TEST_F(ViewPortTest, DefaultsAndSize) {
  Load("object V:ViewPort\r\nend\r\nobject M:Mask\r\nend\r\n");
  EXPECT_EQ(Port()->Size().cx, 1);
  EXPECT_EQ(Port()->Size().cy, 1);
  EXPECT_FALSE(Port()->UseHostTarget);
  auto* mask = dynamic_cast<TZelMask*>(Slide->GetChild(1));
  ASSERT_TRUE(mask);
  EXPECT_FALSE(mask->Antialiased);
  EXPECT_EQ(mask->MipLodBias, 0);
  base::TOwned<TZelMask> made(player::model::TZelObject::CreateNew<TZelMask>(nullptr));
  EXPECT_EQ(made->MipLodBias, 0);
  EXPECT_EQ(made->Border.BorderWidth, 0);
  EXPECT_EQ(made->Border.BorderColor, 0u);
}

}  // namespace
}  // namespace zel::test
