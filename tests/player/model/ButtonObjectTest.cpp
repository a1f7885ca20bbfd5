// The button object: the skin and its fall-back, the face width from the
// caption, the three looks made and uploaded once, hover without a new
// picture, the caption's scale and opacity, clicks, and the face and its
// shadow made from two threads.
#include <gtest/gtest.h>

#include <thread>

#include "player/model/ButtonGenerator2.h"
#include "player/model/SlideTestBase.h"

namespace zel::test {
namespace {

using player::model::TZelButton;

const char* kSkinText = "Color=255,128,0\r\nBtnOffset=30\r\nBtnMinWidth=150\r\n";

struct ButtonObjectTest : SlideTestBase<> {
  CaptionFactoryScope Captions;

  void SetUp() override {
    AddSkin(Show.Files.get(), "fixture", kSkinText);
    AddSkin(Show.Files.get(), "aqua", "Color=0,0,255\r\nBtnOffset=10\r\nBtnMinWidth=100\r\nFiltering=Nearest\r\n");
  }
  void Load(const std::string& lines) { SlideTestBase::Load(lines, "PathToButtons=Buttons\\\r\n"); }
  TZelButton* Button(int i = 0) { return dynamic_cast<TZelButton*>(Slide->GetChild(i)); }
  TestCaption* Caption(int i = 0) { return dynamic_cast<TestCaption*>(Button(i)->GetChild(0)); }
};

// A button a tenth of the slide high, centred, with its caption.
std::string ButtonBlock(const std::string& keys, const std::string& caption, int captionKeyPoints = 1) {
  std::string text = "object B:Button\r\n" + keys +
                     "  Action=gotoslide(2)\r\n  object K:KeyPoint\r\n    ScaleX=10\r\n    ScaleY=10\r\n  end\r\n"
                     "  object C:Text\r\n" + caption;
  for (int i = 0; i < captionKeyPoints; ++i)
    text += "    object K:KeyPoint\r\n      Time=" + std::to_string(i * 100) + "\r\n      ScaleX=70\r\n"
            "      ScaleY=70\r\n    end\r\n";
  return text + "  end\r\nend\r\n";
}

TEST_F(ButtonObjectTest, FaceWidthFollowsTheCaption) {
  // 64 high, the caption 70 % of it (45 pixels) laid out 200 x 50: 45 x 4 + 64.
  Load(ButtonBlock("  Theme=fixture\r\n", "    LayoutWidth=200\r\n    LayoutHeight=50\r\n") +
       ButtonBlock("  Theme=fixture\r\n", "    LayoutWidth=0\r\n    LayoutHeight=50\r\n"));
  TZelButton* wide = Button(0);
  wide->EnsureImage();
  EXPECT_EQ(wide->FaceHeight, 64);
  EXPECT_EQ(wide->BtnMinWidth, 150);
  EXPECT_EQ(wide->BtnOffsetX, 100);
  EXPECT_EQ(wide->FaceWidth, 244);
  ASSERT_TRUE(wide->Image);
  EXPECT_EQ(wide->Image->Params().Width, 244);
  EXPECT_EQ(wide->Image->Params().Height, 64);
  EXPECT_EQ(wide->Size().cx, 244);
  EXPECT_EQ(wide->Image->Params().Name, player::model::MakeButtonKey(u"fixture", 0, 244, 0, 0, 0));
  // An empty caption: the larger of the minimum 96 and 64 + 0.
  TZelButton* narrow = Button(1);
  narrow->EnsureImage();
  EXPECT_EQ(narrow->FaceWidth, 96);
  // "BtnOffsetX" and "BtnMinWidth" of the block win over the skin's.
  Load(ButtonBlock("  Theme=fixture\r\n  BtnMinWidth=400\r\n  BtnOffsetX=50\r\n", "    LayoutWidth=0\r\n"));
  Button()->EnsureImage();
  EXPECT_EQ(Button()->FaceWidth, 256);
}

TEST_F(ButtonObjectTest, AMissingSkinIsAqua) {
  Load(ButtonBlock("  Theme=nothing\r\n", "    LayoutWidth=200\r\n    LayoutHeight=50\r\n"));
  TZelButton* b = Button();
  EXPECT_EQ(b->Theme, u"aqua");
  // The block's "Filtering" comes after the skin; a skin set later keeps its own.
  EXPECT_EQ(b->Filtering, 2);
  b->SetTheme(u"fixture");
  b->SetTheme(u"Other");
  EXPECT_EQ(b->Filtering, 0);
  b->EnsureImage();
  ASSERT_TRUE(b->Image);
  EXPECT_EQ(b->Image->Params().Name.find(u"Button: aqua"), 0u);
  // Neither skin: no face, nothing drawn of its own, the caption still draws.
  SlideShow bare;
  bare.Open(ProjectText({5000}, "PathToButtons=Buttons\\\r\n",
                        {ButtonBlock("  Theme=nothing\r\n", "    LayoutWidth=200\r\n")}));
  base::TOwned<player::model::TZelSlide> slide(bare.Producer->CreateSlide(0, 0));
  auto* faceless = dynamic_cast<TZelButton*>(slide->GetChild(0));
  faceless->EnsureImage();
  EXPECT_FALSE(faceless->Image);
  slide->SetTimeAndPrepare(true, 100);
  Drawer.Draw(slide.get());
  EXPECT_EQ(Drawer.Count("DrawImage"), 0);
}

TEST_F(ButtonObjectTest, ThreeLooksOnceAndHoverMakesNoPicture) {
  Load(ButtonBlock("  Theme=fixture\r\n", "    LayoutWidth=200\r\n    LayoutHeight=50\r\n"));
  TZelButton* b = Button();
  Slide->SetTimeAndPrepare(true, 100);
  Slide->PrepareDevice(&Drawer);
  const auto prepared = Drawer.Only("PrepareImage");
  ASSERT_EQ(prepared.size(), 3u);
  EXPECT_EQ(prepared[0].Image, b->HoverImage);
  EXPECT_EQ(prepared[1].Image, b->PressedImage);
  EXPECT_EQ(prepared[2].Image, b->NormalImage);
  EXPECT_EQ(b->HoverImage->Params().Name, player::model::MakeButtonKey(u"fixture", 1, 244, 0, 0, 0));
  EXPECT_EQ(b->PressedImage->Params().Name, player::model::MakeButtonKey(u"fixture", 2, 244, 0, 0, 0));
  EXPECT_EQ(b->ButtonState, 0);
  EXPECT_EQ(b->Image.get(), b->NormalImage);
  const int32_t handles = player::ImageCacheHandleCount();
  player::model::TZelActionInfo action;
  const float x = 960, y = 540;  // the button's middle (about 412 x 108 on the screen)
  ASSERT_EQ(Slide->MouseAction(0, x, y, 0, 0, action, true), b);
  EXPECT_EQ(b->ButtonState, 1);
  EXPECT_EQ(Caption()->Look, 1);
  Slide->SetTimeAndPrepare(true, 110);
  Drawer.Reset();
  Drawer.Draw(Slide.get());
  EXPECT_EQ(Drawer.Only("DrawImage").back().Image, b->HoverImage);
  EXPECT_EQ(player::ImageCacheHandleCount(), handles);
  // Pressed with the left button, released: the action.
  Slide->MouseAction(0, x, y, 1, 1, action, true);
  EXPECT_EQ(b->ButtonState, 2);
  EXPECT_EQ(action.Kind, player::model::akNone);
  Slide->MouseAction(0, x, y, 1, 2, action, true);
  EXPECT_EQ(b->ButtonState, 1);
  EXPECT_EQ(action.Kind, player::model::akGotoSlide);
  // A right release fires nothing; a move with the state 16 shows it pressed.
  Slide->MouseAction(0, x, y, 4, 1, action, true);
  Slide->MouseAction(0, x, y, 4, 2, action, true);
  EXPECT_EQ(action.Kind, player::model::akNone);
  Slide->MouseAction(16, x, y, 0, 0, action, true);
  EXPECT_EQ(b->ButtonState, 2);
  EXPECT_EQ(Caption()->Look, 2);
  // Away from it: every look back to normal.
  EXPECT_EQ(Slide->MouseAction(0, 5, 5, 0, 0, action, true), nullptr);
  EXPECT_EQ(b->ButtonState, 0);
  EXPECT_EQ(Caption()->Look, 0);
  EXPECT_EQ(player::ImageCacheHandleCount(), handles);
  Drawer.Reset();
  Slide->CollectImages(&Drawer);
  EXPECT_GE(Drawer.Count("FreeImage"), 3);
}

TEST_F(ButtonObjectTest, AChangedHueMakesANewFace) {
  Load(ButtonBlock("  Theme=fixture\r\n  Hue=5\r\n", "    LayoutWidth=200\r\n    LayoutHeight=50\r\n"));
  TZelButton* b = Button();
  b->EnsureImage();
  EXPECT_EQ(b->Image->Params().Name, player::model::MakeButtonKey(u"fixture", 0, 244, 5, 0, 0));
  b->SetHue(20);
  EXPECT_TRUE(b->NeedsImage);
  b->EnsureImage();
  EXPECT_EQ(b->Image->Params().Name, player::model::MakeButtonKey(u"fixture", 0, 244, 20, 0, 0));
}

TEST_F(ButtonObjectTest, TheSkinScalesACaptionOfOneKeyPointOnly) {
  Load(ButtonBlock("  Theme=fixture\r\n", "    LayoutWidth=200\r\n") +
       ButtonBlock("  Theme=fixture\r\n", "    LayoutWidth=200\r\n", 2));
  // A stored caption keeps its own scale when loaded; a new skin sets it.
  EXPECT_EQ(Caption(0)->KeyPoints()->KeyPoint(0)->Values().ScaleX, 70);
  EXPECT_EQ(Caption(0)->Color, (base::TColorTriple{}));
  Button(0)->SetTheme(u"aqua");
  EXPECT_EQ(Caption(0)->KeyPoints()->KeyPoint(0)->Values().ScaleX, 90);
  EXPECT_EQ(Caption(0)->KeyPoints()->KeyPoint(0)->Values().ScaleY, 90);
  EXPECT_EQ(Caption(0)->RenderDirty, 1);
  EXPECT_EQ(Caption(0)->Color, (base::TColorTriple{255, 0, 0}));
  // Two key points: the scale stays and loading goes on.
  Button(1)->SetTheme(u"aqua");
  EXPECT_EQ(Caption(1)->KeyPoints()->KeyPoint(0)->Values().ScaleX, 70);
  EXPECT_EQ(Caption(1)->RenderDirty, 0);
  EXPECT_EQ(Button(1)->Theme, u"aqua");
  EXPECT_EQ(Caption(1)->Color, (base::TColorTriple{255, 0, 0}));
}

TEST_F(ButtonObjectTest, OpacityOfFaceAndCaption) {
  Load(ButtonBlock("  Theme=fixture\r\n  BtnOpacity=50\r\n  TxtOpacity=40\r\n", "    LayoutWidth=200\r\n"));
  Slide->SetTimeAndPrepare(true, 100);
  Drawer.Draw(Slide.get());
  const auto images = Drawer.Only("DrawImage");
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images.back().ImageParams.Opacity, 50);
  EXPECT_EQ(Caption()->KeyPoints()->Current.Opacity, 40);
}

// The face's shadow is made on one thread while another asks the cache for
// faces of the same skin.
TEST_F(ButtonObjectTest, ThreadsShadowAndFaceTogether) {
  Load(ButtonBlock("  Theme=fixture\r\n  ShadowEnable=1\r\n", "    LayoutWidth=200\r\n    LayoutHeight=50\r\n"));
  TZelButton* b = Button();
  Slide->SetTimeAndPrepare(true, 100);
  std::thread faces([&] {
    for (int width = 100; width < 110; ++width)
      EXPECT_TRUE(Show.Accessor->LoadImage(player::model::MakeButtonKey(u"fixture", 1, width, 0, 0, 0)));
  });
  for (int hue = 0; hue < 5; ++hue) {
    b->SetHue(hue);
    b->EnsureImage();
    b->UpdateShadow();
    ASSERT_TRUE(b->Shadow);
    EXPECT_TRUE(b->Shadow->Image);
  }
  faces.join();
}

}  // namespace
}  // namespace zel::test
