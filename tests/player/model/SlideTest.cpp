// Slides and dialogs: times from "opt_synchpos", the background keys and
// their styles, the picture's halving, background drawing with its widened
// corners and tile grid, preparation only on change, the device
// preparation's steps, the mouse, dialogs, and the object factory.
#include <gtest/gtest.h>

#include "player/model/SlideShowFixture.h"
#include "player/model/ZelBox.h"
#include "player/model/ZelViewPort.h"
#include "support/RecordingDrawer.h"

namespace zel::test {
namespace {

using player::model::TZelObject;
using player::model::TZelSlide;

// Builds single slides and dialogs from short project texts and checks their parsed values, the
// drawing calls they make and their answers to the mouse. A test calls Open first, then Make,
// which needs the producer that Open sets up. Drawing tests go on with SetTimeAndPrepare and
// Drawer.Draw, then read the recorded calls. Slide owns the slide made last, so a pointer returned
// by Make is good only until the next Make.
struct SlideTest : ::testing::Test {
  SlideShow Show;
  base::TOwned<TZelSlide> Slide;
  PresentingDrawer Drawer;

  // Without given ends each slide lasts 1000 ms. The number of ends decides the number of slides
  // in the project, so a shorter list of ends would drop the slide texts beyond it.
  void Open(const std::string& mainLines, const std::vector<std::string>& slides, std::vector<int> ends = {}) {
    if (ends.empty())
      for (size_t i = 0; i < slides.size(); ++i) ends.push_back(int(i + 1) * 1000);
    Show.Open(ProjectText(ends, mainLines, slides));
  }
  TZelSlide* Make(int index) {
    Slide.reset(Show.Producer->CreateSlide(index, 0));
    return Slide.get();
  }
};

TEST_F(SlideTest, TimesFromTheSynchPositions) {
  Open("", {"", "", ""}, {1000, 2500, 4000});
  TZelSlide* first = Make(0);
  EXPECT_EQ(first->Start, 0);
  EXPECT_EQ(first->End, 1000);
  EXPECT_EQ(Make(1)->Start, 1000);
  EXPECT_EQ(Make(1)->End, 2500);
  TZelSlide* last = Make(2);
  EXPECT_EQ(last->Start, 2500);
  EXPECT_EQ(last->End, 4000);
  EXPECT_EQ(last->OriginTime(player::model::SlideEnd), 4000);
  // Section names count from 1, so index 2 reads "Slide3".
  EXPECT_EQ(last->BlockName(), u"Slide3");
}

TEST_F(SlideTest, BackgroundKeysTable) {
  struct Case {
    const char* Name;
    std::string Main, Slide;
    uint8_t Style;
    base::TColorTriple Color1, Color2;
    std::u16string Picture;
    float Scale;
  };
  // The triples hold blue first and red last, while the ini numbers hold red in the low byte: 255
  // is red, and 16711680 = 255 * 65536 is blue.
  const base::TColorTriple black{}, red{0, 0, 255}, blue{255, 0, 0};
  // The stored style is not the number in the ini: a plain colour gives 0, a picture 3, and the
  // two gradient directions swap, 1 to 2 and 2 to 1. A value that is not understood leaves the
  // defaults of style 0, black and 100 %. The personal switches are compared as text, so "01" does
  // not count as 1.
  const Case cases[] = {
      {"colour from Main", "opt_bstyle=1\r\nopt_bname=255\r\n", "", 0, red, black, u"", 100},
      {"picture with an empty name keeps the colour", "opt_bstyle=2\r\nopt_bname=\r\n", "", 0, black, black, u"", 100},
      {"picture", "opt_bstyle=2\r\nopt_bname=back.bmp\r\nopt_bsize=50\r\n", "", 3, black, black, u"back.bmp", 50},
      {"gradient 1 gives style 2", "opt_bstyle=3\r\nopt_bcolorstyle=1\r\nopt_bcolor1=255\r\nopt_bcolor2=16711680\r\n",
       "", 2, red, blue, u"", 100},
      {"gradient 2 gives style 1", "opt_bstyle=3\r\nopt_bcolorstyle=2\r\nopt_bcolor1=255\r\n", "", 1, red, black, u"",
       100},
      {"gradient 5: nothing changes", "opt_bstyle=3\r\nopt_bcolorstyle=5\r\nopt_bcolor1=255\r\n", "", 0, black, black,
       u"", 100},
      {"another style: nothing", "opt_bstyle=7\r\nopt_bname=255\r\n", "", 0, black, black, u"", 100},
      {"personal keys need both texts exactly 1", "opt_bstyle=1\r\nopt_bname=255\r\n",
       "UsePersonal=1\r\nPers_Fon=01\r\nbstyle=1\r\nbname=16711680\r\n", 0, red, black, u"", 100},
      {"personal keys without prefix", "opt_bstyle=1\r\nopt_bname=255\r\n",
       "UsePersonal=1\r\nPers_Fon=1\r\nbstyle=1\r\nbname=16711680\r\n", 0, blue, black, u"", 100},
  };
  for (const Case& c : cases) {
    Open(c.Main, {c.Slide});
    TZelSlide* s = Make(0);
    ASSERT_TRUE(s) << c.Name;
    EXPECT_EQ(s->BackgroundStyle(), c.Style) << c.Name;
    EXPECT_EQ(s->Color1(), c.Color1) << c.Name;
    EXPECT_EQ(s->Color2(), c.Color2) << c.Name;
    EXPECT_EQ(s->BackgroundImageName(), c.Picture) << c.Name;
    EXPECT_EQ(s->BackgroundScale(), c.Scale) << c.Name;
  }
}

TEST_F(SlideTest, PictureIsHalvedToTheShownSize) {
  // 1000 x 1000 shown at 200 x 200 (200 / 1440 of the slide's width): 500, 250.
  Show.Files->Add(u"back.bmp", Bmp24(1000, 1000, 0x204060));
  // 13.888... % of 1440 is 200. Halving goes 1000, 500, 250 and stops there, because 125 would be
  // smaller than the 200 pixels shown and would have to be enlarged.
  Open("opt_bstyle=2\r\nopt_bname=back.bmp\r\nopt_bsize=13.888888888888889\r\n", {""});
  TZelSlide* s = Make(0);
  s->LoadBackgroundImage();
  ASSERT_TRUE(s->BackgroundImage());
  EXPECT_NEAR(s->BackgroundShownSize().x, 200, 0.01);
  EXPECT_NEAR(s->BackgroundShownSize().y, 200, 0.01);
  EXPECT_EQ(s->BackgroundImage()->Params().Width, 250);
  EXPECT_EQ(s->BackgroundImage()->Params().Height, 250);
  // At full size it is not resampled: the cached picture itself.
  Open("opt_bstyle=2\r\nopt_bname=back.bmp\r\n", {""});
  s = Make(0);
  s->LoadBackgroundImage();
  // Shown 1440 wide, the picture is already smaller than its place, so there is nothing to halve.
  EXPECT_EQ(s->BackgroundImage()->Params().Width, 1000);
}

TEST_F(SlideTest, BackgroundDrawsWidenedCorners) {
  Open("opt_bstyle=3\r\nopt_bcolorstyle=1\r\nopt_bcolor1=255\r\nopt_bcolor2=16711680\r\n", {""});
  TZelSlide* s = Make(0);
  s->SetTimeAndPrepare(true, 500);
  Drawer.Draw(s);
  const auto boxes = Drawer.Only("DrawBox");
  ASSERT_EQ(boxes.size(), 1u);
  const DrawCall& box = boxes[0];
  EXPECT_EQ(box.BoxParams.FillKind, 5);
  EXPECT_EQ(box.BoxParams.Color1, 0xFFFF0000u);
  EXPECT_EQ(box.BoxParams.Color2, 0xFF0000FFu);
  // The 1440 x 1080 slide centred on the 1920 x 1080 screen, 2 pixels out.
  EXPECT_NEAR(box.Position.x, 238, 1e-3);
  EXPECT_NEAR(box.Position.y, -2, 1e-3);
  // Two pixels are added on both sides: 1440 + 4 and 1080 + 4.
  EXPECT_NEAR(box.XAxis.x, 1444, 1e-3);
  EXPECT_NEAR(box.YAxis.y, 1084, 1e-3);
  // Outside its time nothing of it draws.
  Drawer.Reset();
  s->SetTimeAndPrepare(true, 5000);
  Drawer.Draw(s);
  EXPECT_EQ(Drawer.Count("DrawBox"), 0);
}

TEST_F(SlideTest, PictureBackgroundTilesFromTheCentre) {
  Show.Files->Add(u"tile.bmp", Bmp24(100, 100, 0x204060));
  // Shown at 40 % of the slide's width: 576 x 576 on the 1440 x 1080 slide.
  Open("opt_bstyle=2\r\nopt_bname=tile.bmp\r\nopt_bsize=40\r\n", {""});
  TZelSlide* s = Make(0);
  s->SetTimeAndPrepare(true, 500);
  Drawer.Draw(s);
  const auto tiles = Drawer.Only("DrawImage");
  // cx = ceil(1440 / 576 / 2) = 2, cy = ceil(1080 / 576 / 2) = 1: 5 x 3 tiles.
  ASSERT_EQ(tiles.size(), 15u);
  // The tile grid stretches with the widened slide, separately along each axis: 577.6 wide and
  // about 578.13 high instead of 576 square. The axes checked next are per picture pixel, hence
  // the division by 100.
  const double tw = 1444.0 * 576 / 1440, th = 1084.0 * 576 / 1080;
  EXPECT_NEAR(tiles[0].XAxis.x, tw / 100, 1e-4);
  EXPECT_NEAR(tiles[0].YAxis.y, th / 100, 1e-4);
  EXPECT_EQ(tiles[0].Pivot.x, 50);
  EXPECT_EQ(tiles[0].Pivot.y, 50);
  // The middle tile (column 0, row 0) sits between the widened corner 0 and
  // corner 2; the next row one tile lower.
  EXPECT_NEAR(tiles[7].Position.x, (238.0 + 1680) / 2, 1e-3);
  // The middle comes to 959, 539 and not 960, 540, since only one of the two corners is widened
  // when it is taken.
  EXPECT_NEAR(tiles[7].Position.y, (-2.0 + 1080) / 2, 1e-3);
  EXPECT_NEAR(tiles[8].Position.y - tiles[7].Position.y, th, 1e-3);
  // Tiles are drawn column by column with three rows each, so three entries further on is the same
  // row of the next column.
  EXPECT_NEAR(tiles[10].Position.x - tiles[7].Position.x, tw, 1e-3);
}

TEST_F(SlideTest, PreparesOnlyOnChange) {
  Open("", {"object A:Image\r\n  ImageName=none.bmp\r\nend\r\n"});
  TZelSlide* s = Make(0);
  s->SetTimeAndPrepare(true, 100);
  Drawer.Draw(s);  // resets the change flags
  EXPECT_FALSE(s->IsChanged());
  player::model::TKeyPointList* points = s->GetChild(0)->KeyPoints();
  // Setting the key points to 0 behind the slide's back is the probe: a preparation that runs
  // overwrites it with the slide's time, one that is skipped leaves the 0.
  points->SetTime(0);
  s->SetTimeAndPrepare(true, 100);  // the same time, no change: nothing
  EXPECT_EQ(points->CurrentTime(), 0);
  s->SetTimeAndPrepare(true, 150);
  EXPECT_EQ(points->CurrentTime(), 150);
  EXPECT_EQ(s->TimeSinceStart(), 150);
  // Clears the change flags again, so that the next preparation can only come from the flag set by
  // hand.
  Drawer.Draw(s);
  points->SetTime(0);
  s->GetChild(0)->Changed = true;
  s->SetTimeAndPrepare(true, 150);  // a change: again
  EXPECT_EQ(points->CurrentTime(), 150);
  Drawer.Draw(s);
  points->SetTime(0);
  s->AlwaysDraw = true;
  s->SetTimeAndPrepare(true, 150);
  EXPECT_EQ(points->CurrentTime(), 150);
}

TEST_F(SlideTest, DevicePreparationStepsAndFailures) {
  Show.Files->Add(u"back.bmp", Bmp24(64, 64, 0x204060));
  Show.Files->Add(u"a.bmp", Bmp24(20, 20, 0x204060));
  Open("opt_bstyle=2\r\nopt_bname=back.bmp\r\n", {"object A:Image\r\n  ImageName=a.bmp\r\nend\r\n"});
  TZelSlide* s = Make(0);
  RecordingDrawer notReady(false);
  s->PrepareDevice(&notReady);
  EXPECT_TRUE(notReady.Calls.empty());
  // A drawer that is not ready must not be remembered, or the slide would take itself as prepared
  // for it.
  EXPECT_EQ(s->PreparedDrawer(), nullptr);
  s->PrepareDevice(&Drawer);
  const auto prepared = Drawer.Only("PrepareImage");
  ASSERT_EQ(prepared.size(), 2u);
  EXPECT_EQ(prepared[0].Image, s->BackgroundImage());  // the background first
  EXPECT_EQ(prepared[1].Image->Params().Width, 20);
  EXPECT_EQ(s->PreparedDrawer(), &Drawer);
  Drawer.Reset();
  s->PrepareDevice(&Drawer);  // once per drawer
  EXPECT_TRUE(Drawer.Calls.empty());
  s->CollectImages(&Drawer);
  EXPECT_EQ(Drawer.Count("FreeImage"), 2);
  EXPECT_EQ(s->PreparedDrawer(), nullptr);
}

// Type names are matched without letter case, and "MainImage" makes an ordinary picture object.
// The unknown type is skipped without failing the slide, so eight blocks give seven children.
TEST_F(SlideTest, ObjectsOfTheFactory) {
  Open("", {"object A:image\r\nend\r\nobject B:MAINIMAGE\r\nend\r\nobject C:Box\r\nend\r\n"
            "object D:Button\r\nend\r\nobject E:Frame\r\nend\r\nobject F:ViewPort\r\nend\r\n"
            "object G:Mask\r\nend\r\nobject H:Unknown\r\nend\r\n"});
  TZelSlide* s = Make(0);
  ASSERT_EQ(s->ChildCount(), 7);
  const char* names[] = {"TZelImage", "TZelImage", "TZelBox", "TZelButton", "TZelFrame", "TZelViewPort", "TZelMask"};
  for (int i = 0; i < 7; ++i) EXPECT_NE(s->GetChild(i)->ClassName().find(names[i]), std::string::npos) << i;
}

TEST_F(SlideTest, ClicksOnPictures) {
  Show.Files->Add(u"a.bmp", Bmp24(200, 200, 0x204060));
  Open("", {"object A:Image\r\n  ImageName=a.bmp\r\n  Action=gotoslide(3)\r\nend\r\n"
            "object Glass:Image\r\n  ImageName=a.bmp\r\n  TranspForClick=1\r\n  Action=exit\r\nend\r\n"});
  TZelSlide* s = Make(0);
  s->SetTimeAndPrepare(true, 100);
  const float x = 960, y = 540;  // the middle of the screen, on both pictures
  // One slide and one action serve all the steps, so their order matters: a release fires only
  // after a press on the same picture. Each call also has to clear the former result, as the right
  // press after a fired left release shows by expecting akNone.
  player::model::TZelActionInfo action;
  struct Step {
    uint8_t State;
    int Button, Kind;
    bool Enabled;
    bool Hit;
    uint8_t Action;
  };
  const Step steps[] = {
      {0, 1, 2, true, true, player::model::akNone},        // a release without a press
      {0, 1, 1, true, true, player::model::akNone},        // press
      {0, 1, 2, true, true, player::model::akGotoSlide},   // release: the action
      {0, 4, 1, true, true, player::model::akNone},        // right press
      {0, 4, 2, true, true, player::model::akGotoSlide},   // right release: a picture fires too
      {8, 1, 1, true, false, player::model::akNone},       // another state: nothing
      {0, 1, 1, false, false, player::model::akNone},      // disabled
      {16, 1, 0, true, true, player::model::akNone},       // a move
  };
  for (const Step& step : steps) {
    TZelObject* hit = s->MouseAction(step.State, x, y, step.Button, step.Kind, action, step.Enabled);
    EXPECT_EQ(hit != nullptr, step.Hit);
    if (hit) EXPECT_EQ(hit, s->GetChild(0));  // the glass on top lets clicks through
    EXPECT_EQ(action.Kind, step.Action);
  }
  // The move in the last step has cleared the number left by the earlier clicks.
  EXPECT_EQ(action.Number, 0);
  s->MouseAction(0, x, y, 1, 1, action, true);
  s->MouseAction(0, x, y, 1, 2, action, true);
  EXPECT_EQ(action.Number, 3);
  EXPECT_EQ(s->MouseAction(0, 10, 10, 1, 1, action, true), nullptr);  // beside them
}

TEST_F(SlideTest, TheTimeBeforeTheFirstSlide) {
  Open("opt_bstyle=1\r\nopt_bname=255\r\nopt_fx_enable=1\r\nopt_fx_time=700\r\nopt_fx_eff2=1\r\n",
       {"object A:Box\r\n  Size=10,10\r\nend\r\n"});
  TZelSlide* s = Make(-1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Start, -1073741823.0);
  EXPECT_EQ(s->End, 0);
  // The time before the show has to last through the transition into slide 0, so it takes that
  // slide's incoming duration. It has no section of its own: the box of "Slide1" is not loaded,
  // but the colour from "[Main]" applies.
  EXPECT_EQ(s->NextDuration, Show.Source->Timings[0].IncomingDuration);
  EXPECT_EQ(s->ChildCount(), 0);
  EXPECT_FALSE(s->Transition);
  EXPECT_EQ(s->Color1(), (base::TColorTriple{0, 0, 255}));
}

TEST_F(SlideTest, Dialogs) {
  Open("opt_customdialogscount=2\r\ncustom_dialog1=About\r\ncustom_dialog2=Credits\r\n", {""});
  // GetSection creates the section when it is absent. "Credits" is the second custom dialog and so
  // reads "dialog_2_"; "help" is not listed and is found directly as "dialog_help". "About" is
  // listed, but has no section, and gives nil.
  Show.Source->Storage()->GetSection(u"dialog_2_");
  Show.Source->Storage()->WriteString(u"dialog_2_", u"DialogPause", u"1");
  Show.Source->Storage()->GetSection(u"dialog_help");
  base::TOwned<player::model::TZelDialog> credits(Show.Producer->CreateDialog(u"Credits"));
  ASSERT_TRUE(credits);
  EXPECT_EQ(credits->Name, u"Credits");
  EXPECT_TRUE(credits->DialogPause);
  EXPECT_EQ(credits->GetOpacityFactor(), 0);
  EXPECT_EQ(credits->Start, 0);
  EXPECT_EQ(credits->End, 0);
  EXPECT_EQ(credits->BlockName(), u"dialog_2_");
  EXPECT_TRUE(base::TOwned<player::model::TZelDialog>(Show.Producer->CreateDialog(u"help")));
  EXPECT_FALSE(base::TOwned<player::model::TZelDialog>(Show.Producer->CreateDialog(u"About")));
  EXPECT_FALSE(base::TOwned<player::model::TZelDialog>(Show.Producer->CreateDialog(u"nothing")));
  // A dialog draws its objects but no background.
  credits->OpacityFactor = 100;
  Drawer.Draw(credits.get());
  EXPECT_EQ(Drawer.Count("DrawBox"), 0);
}

}  // namespace
}  // namespace zel::test
