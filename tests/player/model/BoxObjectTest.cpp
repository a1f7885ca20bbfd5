// Box and frame objects: the fill kinds of "FillMode" (with its letter
// case), colours and alphas, the frame's size, and the shadow's fill kind
// before and after the first draw.
#include <gtest/gtest.h>

#include "player/model/SlideTestBase.h"
#include "player/model/ZelBox.h"

namespace zel::test {
namespace {

using player::model::TZelBox;

struct BoxObjectTest : SlideTestBase<> {
  TZelBox* Box(int i = 0) { return dynamic_cast<TZelBox*>(Slide->GetChild(i)); }
};

TEST_F(BoxObjectTest, FillModesWithTheirCase) {
  const std::pair<const char*, uint8_t> modes[] = {{"Solid", 8},        {"HGradient", 6},    {"VGradient", 5},
                                                   {"TLBRGradient", 0}, {"TRBLGradient", 1}, {"hgradient", 8},
                                                   {"Other", 8}};
  for (auto [mode, kind] : modes) {
    Load(std::string("object A:Box\r\n  Size=100,50\r\n  FillMode=") + mode +
         "\r\n  Color1=255,0,0\r\n  Color2=0,0,255\r\n  Alpha2=64\r\n  Antialiased=1\r\nend\r\n");
    EXPECT_EQ(Box()->GetBoxParams().FillKind, kind) << mode;
    const render::TBoxDrawParams p = Box()->GetBoxParams();
    EXPECT_EQ(p.Color1, 0xFFFF0000u) << mode;
    EXPECT_EQ(p.Color2, kind == 8 ? 0xFFFF0000u : 0x400000FFu) << mode;
    EXPECT_EQ(p.EdgeAntialiasing[3], 1) << mode;
  }
}

TEST_F(BoxObjectTest, SolidUsesColourOneTwiceAndItsShadowTheAlphas) {
  Load("object A:Box\r\n  Size=200,100\r\n  Color1=10,20,30\r\n  Alpha1=128\r\n  Alpha2=0\r\n  ShadowEnable=1\r\n"
       "  object K:KeyPoint\r\n    Opacity=60\r\n  end\r\nend\r\n");
  TZelBox* box = Box();
  Slide->SetTimeAndPrepare(true, 100);
  // Before the first draw the shadow does not know the fill kind yet.
  Slide->PrepareDevice(&Drawer);
  ASSERT_TRUE(box->Shadow);
  EXPECT_EQ(box->Shadow->Params().FillKind, 0);
  DrawAt(100);
  const auto boxes = Drawer.Only("DrawBox");
  ASSERT_EQ(boxes.size(), 2u);  // the slide's background, then the box
  const DrawCall& drawn = boxes[1];
  EXPECT_EQ(drawn.BoxParams.FillKind, 8);
  EXPECT_EQ(drawn.BoxParams.Color1, 0x800A141Eu);
  EXPECT_EQ(drawn.BoxParams.Color2, 0x800A141Eu);
  EXPECT_EQ(drawn.BoxParams.Opacity, 60);
  EXPECT_EQ(drawn.Pivot.x, 0);
  // The shadow, remade at the draw, carries the alphas with the solid fill,
  // and is drawn first.
  EXPECT_EQ(box->Shadow->Params().FillKind, 8);
  EXPECT_EQ(box->Shadow->Params().FillStartAlpha, 128);
  EXPECT_EQ(box->Shadow->Params().FillEndAlpha, 0);
  const auto names = Drawer.Names();
  const auto shadow = std::find(names.begin(), names.end(), "DrawImage");
  ASSERT_NE(shadow, names.end());
  EXPECT_LT(shadow - names.begin(), std::find(names.rbegin(), names.rend(), "DrawBox").base() - names.begin());
}

TEST_F(BoxObjectTest, FrameReadsItsSizeAndDrawsABox) {
  Load("object F:Frame\r\n  Size=100,50\r\nend\r\nobject Z:Box\r\n  ShadowEnable=1\r\nend\r\n");
  TZelBox* frame = Box(0);
  EXPECT_NE(frame->ClassName().find("TZelFrame"), std::string::npos);
  EXPECT_EQ(frame->Size().cx, 100);
  EXPECT_EQ(frame->Size().cy, 50);
  DrawAt(100);
  const auto boxes = Drawer.Only("DrawBox");
  ASSERT_EQ(boxes.size(), 3u);  // the background, the frame, the box of no size
  EXPECT_NEAR(boxes[1].XAxis.x / boxes[1].YAxis.y, 2.0, 1e-4);
  // A box of 0 x 0 has no shadow.
  Slide->PrepareDevice(&Drawer);
  EXPECT_FALSE(Box(1)->Shadow);
}

}  // namespace
}  // namespace zel::test
