// The fixture show produced at 1920 x 1080 end to end: the presentation's
// place, slide 1 prepared for the drawer and drawn, call by call, and
// slide 2's picture background.
#include <gtest/gtest.h>

#include "player/model/SlideShowFixture.h"
#include "player/model/ZelBox.h"
#include "player/model/ZelViewPort.h"
#include "support/RecordingDrawer.h"

namespace zel::test {
namespace {

using player::model::TZelImage;

struct FixtureShowTest : ::testing::Test {
  SlideShow Show;
  CaptionFactoryScope Captions;
  base::TOwned<player::model::TDrawContainer> First, Second;
  void SetUp() override {
    AddFixtureFiles(Show.Files.get());
    Show.Open(FixtureShowText());
    First.reset(Show.Producer->CreateContainer(0));
    Second.reset(Show.Producer->CreateContainer(1));
    ASSERT_TRUE(First->Slide);
    ASSERT_TRUE(Second->Slide);
  }
  player::model::TZelObject* Object(int i) { return First->Slide->GetChild(i); }
};

// The draw calls only, in order.
std::vector<std::string> Drawing(const RecordingDrawer& drawer) {
  std::vector<std::string> out;
  for (const std::string& name : drawer.Names())
    if (name != "Draw") out.push_back(name);
  return out;
}

TEST_F(FixtureShowTest, PresentationInTheScreen) {
  EXPECT_EQ(Show.Producer->PresentationSize().cx, 1440);
  EXPECT_EQ(Show.Producer->PresentationSize().cy, 1080);
  EXPECT_TRUE(Show.Producer->GetPresentationRect() == base::Rect(240, 0, 1680, 1080));
}

TEST_F(FixtureShowTest, SlideOnePreparedAndDrawn) {
  PresentingDrawer drawer(Show.Producer->GetPresentationRect());
  First->SetTime(1100);  // the sprite on frame 4
  First->Slide->PrepareDevice(&drawer);

  // Preparation: the photo and its shadow, the sprite, the button's three
  // looks (hover, pressed, normal), the mask twice and the viewport's picture.
  auto* photo = dynamic_cast<TZelImage*>(Object(0));
  auto* sprite = dynamic_cast<TZelImage*>(Object(1));
  auto* button = dynamic_cast<player::model::TZelButton*>(Object(4));
  auto* port = dynamic_cast<player::model::TZelViewPort*>(Object(5));
  auto* mask = dynamic_cast<player::model::TZelMask*>(port->GetChild(0));
  auto* inside = dynamic_cast<TZelImage*>(port->GetChild(1));
  ASSERT_TRUE(photo && sprite && button && port && mask && inside);
  std::vector<imaging::TImage*> prepared;
  for (const DrawCall& c : drawer.Only("PrepareImage")) prepared.push_back(c.Image);
  const std::vector<imaging::TImage*> expected = {photo->Image.get(),  photo->Shadow->Image.get(),
                                                  sprite->Image.get(), button->HoverImage,
                                                  button->PressedImage, button->NormalImage,
                                                  mask->Image.get(),   mask->Image.get(),
                                                  inside->Image.get()};
  EXPECT_EQ(prepared, expected);
  EXPECT_NE(button->HoverImage, button->NormalImage);
  EXPECT_EQ(button->HoverImage->Params().Width, 244);

  drawer.Reset();
  drawer.Draw(First->Slide);
  const std::vector<std::string> order = {
      "DrawBox",                               // the background
      "DrawImage", "DrawFrame", "DrawImage",   // the photo's shadow, ring and window
      "AdjustRect", "DrawImage",               // the sprite's cell
      "DrawBox",                               // the box
      "DrawBox",                               // the frame
      "DrawImage",                             // the button's face
      "DrawImageSet"};                         // the viewport
  EXPECT_EQ(Drawing(drawer), order);
  const auto images = drawer.Only("DrawImage");
  const auto boxes = drawer.Only("DrawBox");
  ASSERT_EQ(images.size(), 4u);
  ASSERT_EQ(boxes.size(), 3u);

  // The photo: 600 x 400 cut to x 40..560, a ring of 20: 560 x 440, fitted
  // into the 1440 x 1080 slide (2.4545) at 40 %, placed at (-50, -40) percent
  // of the half slide from the centre.
  const DrawCall& window = images[1];
  EXPECT_EQ(window.Image, photo->Image.get());
  EXPECT_TRUE(window.ImageParams.SourceRect == base::Rect(40, 0, 560, 400));
  const double k = std::min(1440.0 / 560, 1080.0 / 440) * 0.4;
  EXPECT_NEAR(window.XAxis.x, k, 1e-5);
  EXPECT_NEAR(window.YAxis.y, k, 1e-5);
  EXPECT_NEAR(window.Position.x, 960 - 360, 1e-3);
  EXPECT_NEAR(window.Position.y, 540 - 216, 1e-3);
  EXPECT_EQ(window.Pivot.x, 40 - (-280 + 20));
  EXPECT_EQ(drawer.Only("DrawFrame")[0].Width, 560);
  EXPECT_EQ(images[0].Image, photo->Shadow->Image.get());
  EXPECT_EQ(window.ImageParams.MipLevel, photo->MipLevel);
  EXPECT_EQ(photo->MipLevel, 0);

  // The sprite: 100 x 100 cells, frame 4 (column 0, row 1) with the gutter.
  const DrawCall& cell = images[2];
  EXPECT_TRUE(cell.ImageParams.SourceRect == base::Rect(1, 103, 101, 203));
  EXPECT_EQ(cell.ImageParams.MipLevel, 0);
  EXPECT_EQ(cell.ImageParams.Columns, 4);

  // The box's gradient and the frame's solid fill.
  EXPECT_EQ(boxes[1].BoxParams.FillKind, 6);
  EXPECT_EQ(boxes[1].BoxParams.Color2, 0x800000FFu);
  EXPECT_EQ(boxes[2].BoxParams.FillKind, 8);
  EXPECT_EQ(boxes[2].BoxParams.Color1, 0xFF000000u);

  // The button in its normal look; the viewport's mask at a quarter.
  EXPECT_EQ(images[3].Image, button->NormalImage);
  const DrawCall set = drawer.Only("DrawImageSet")[0];
  ASSERT_EQ(set.Entries.size(), 1u);
  EXPECT_EQ(set.Entries[0].Params.Opacity, 25);
  EXPECT_EQ(set.Entries[0].Image, mask->Image.get());
  EXPECT_TRUE(First->Slide->MaskedViewport);

  // A click on the button gives its action.
  player::model::TZelActionInfo action;
  const base::TPointF centre = base::PointF(button->Basis().Origin.x, button->Basis().Origin.y);
  EXPECT_EQ(First->Slide->MouseAction(0, centre.x, centre.y, 1, 1, action, true), button);
  First->Slide->MouseAction(0, centre.x, centre.y, 1, 2, action, true);
  EXPECT_EQ(action.Kind, player::model::akNextSlide);
}

TEST_F(FixtureShowTest, SlideTwoHasItsPictureBackground) {
  PresentingDrawer drawer(Show.Producer->GetPresentationRect());
  Second->SetTime(5000);
  Second->Slide->PrepareDevice(&drawer);
  EXPECT_EQ(Second->Slide->BackgroundStyle(), player::model::bgPicture);
  ASSERT_TRUE(Second->Slide->BackgroundImage());
  EXPECT_EQ(drawer.Only("PrepareImage")[0].Image, Second->Slide->BackgroundImage());
  drawer.Reset();
  drawer.Draw(Second->Slide);
  // Shown at the slide's full width: one tile each way of the centre one.
  EXPECT_EQ(drawer.Count("DrawImage"), 9);
}

}  // namespace
}  // namespace zel::test
