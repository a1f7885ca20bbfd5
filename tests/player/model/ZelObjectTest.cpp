// The object base: reading blocks (keys, key points, children and their
// reuse), time windows, preparation and its geometry, faces, hits, corners,
// resolution planning, and drawing through the drawer.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/qzLog.h"
#include "imaging/qzLoadCallBack.h"
#include "player/model/ObjectFixture.h"
#include "player/source/ProjectFixture.h"
#include "support/RecordingDrawer.h"

namespace zel::test {
namespace {

using player::model::TZelObject;

// Loads blocks of project text into a slide, prepares it at a time, and compares the resulting
// tree, geometry, flags and recorded draw calls with values worked out by hand. Load parses the
// text and has the slide build its children through the global factory hook, which SetUp replaces
// and TearDown restores. PrepareAt then sets the time and computes the geometry that the hit,
// drawing and planning checks read. The 800 by 600 screen set in SetUp is the base of the expected
// coordinates, with its centre at (400, 300).
struct ObjectTreeTest : ::testing::Test {
  // Initialised when the fixture is constructed, so it takes the hook's value before SetUp
  // overwrites it.
  player::model::TZelObjectCreator PreviousFactory = player::model::CreateZelObjectByType;
  // Held by the fixture so that the parsed sections outlive Load; the next Load replaces them.
  base::TOwned<base::TIniFile> Project;
  base::TOwned<TestSlide> Slide;
  // The hook must be in place before the first Load, because block types such as Box are turned
  // into objects through it.
  void SetUp() override {
    player::model::CreateZelObjectByType = TestFactory;
    Slide.reset(TZelObject::Create<TestSlide>(nullptr, u"{slide}"));
    Slide->SetScreen(800, 600);
  }
  // The hook is global: left in place, the test factory would also serve the tests that run after
  // this one.
  void TearDown() override {
    Slide.reset();
    player::model::CreateZelObjectByType = PreviousFactory;
  }
  // Loads the section "S" of the text into the slide.
  void Load(const std::string& text) {
    Project = ParseProject("[S]\r\n" + text);
    Slide->LoadChildren(Project->FindSection(u"S"));
  }
  // The index counts child objects only; KeyPoint blocks in the text do not take a place in it.
  TZelObject* Child(int i) { return Slide->GetChild(i); }
  // The true carries the call down to the children, which is why tests can read a child's geometry
  // straight afterwards.
  void PrepareAt(double t) { Slide->SetTimeAndPrepare(true, t); }
};

// ---- reading ----

TEST_F(ObjectTreeTest, KeyDefaultsAndValues) {
  Load(
      "object Plain:Box\r\nend\r\n"
      "object Caption:Text\r\nend\r\n"
      "object Set:Box\r\n"
      "  FitMode=cover\r\n  PosMode=Absolute\r\n  DeltaTime1=250\r\n  DeltaTime2=125.5\r\n"
      "  TranspForClick=1\r\n  TreeNode=0\r\n  PerspectiveCorrection=1\r\n  ShadowEnable=1\r\n"
      "  ShadowSize=8\r\n  ShadowColor=10,20,30\r\n  ShadowOpacity=40\r\n  ShadowDistance=3\r\n"
      "  ShadowAngle=90\r\n  ShadowSpreadIndex=5\r\n  3DShadow=1\r\n  HideMode=3\r\n  ChildInvis=1\r\n"
      "  Action=gotoslide(2)\r\n"
      "end\r\n"
      "object Plain2:Text\r\n  ShadowEnable=0\r\nend\r\n");
  // An ASSERT, since the lines below go through children by index and would use objects that do
  // not exist.
  ASSERT_EQ(Slide->ChildCount(), 4);
  // This block has no keys at all, so the values below are the defaults of reading.
  TZelObject* plain = Child(0);
  EXPECT_EQ(plain->BlockName(), u"Plain");
  EXPECT_EQ(plain->FitMode(), player::model::fmPlaceInto);
  EXPECT_EQ(plain->PosMode(), player::model::pmPercent);
  EXPECT_EQ(plain->CenterMode(), player::model::pmPercent);
  EXPECT_EQ(plain->DeltaTime1(), 0);
  EXPECT_FALSE(plain->TranspForClick());
  EXPECT_TRUE(plain->TreeNode());
  EXPECT_FALSE(plain->KeyPoints()->PerspectiveCorrection);
  EXPECT_FALSE(plain->ShadowEnable());
  EXPECT_EQ(plain->ShadowSize(), 16);
  EXPECT_EQ(plain->ShadowColor(), base::TColorTriple{});
  EXPECT_EQ(plain->ShadowOpacity(), 59);
  EXPECT_EQ(plain->ShadowDistance(), 1.5f);
  EXPECT_EQ(plain->ShadowAngle(), 45);
  EXPECT_EQ(plain->ShadowSpreadIndex(), 0);
  EXPECT_FALSE(plain->Shadow3D());
  EXPECT_FALSE(plain->HideFront());
  EXPECT_FALSE(plain->HideBack());
  EXPECT_FALSE(plain->ChildInvis());
  EXPECT_EQ(plain->Action(), u"");
  // A text has a shadow unless it says otherwise.
  EXPECT_TRUE(Child(1)->ShadowEnable());
  EXPECT_FALSE(Child(3)->ShadowEnable());

  TZelObject* set = Child(2);
  // The value is matched without regard to case: "cover" here and "Cover" in FitAndPlacement give
  // the same mode.
  EXPECT_EQ(set->FitMode(), player::model::fmCover);
  EXPECT_EQ(set->PosMode(), player::model::pmAbsolute);
  EXPECT_EQ(set->DeltaTime1(), 250);
  EXPECT_EQ(set->DeltaTime2(), 125.5);
  EXPECT_TRUE(set->TranspForClick());
  EXPECT_FALSE(set->TreeNode());
  EXPECT_TRUE(set->KeyPoints()->PerspectiveCorrection);
  EXPECT_TRUE(set->ShadowEnable());
  EXPECT_EQ(set->ShadowSize(), 8);
  // The text 10,20,30 ends up as {30, 20, 10}: the triple holds the three parts in the reverse
  // order of the text.
  EXPECT_EQ(set->ShadowColor(), (base::TColorTriple{30, 20, 10}));
  EXPECT_EQ(set->ShadowOpacity(), 40);
  EXPECT_EQ(set->ShadowDistance(), 3);
  EXPECT_EQ(set->ShadowAngle(), 90);
  EXPECT_EQ(set->ShadowSpreadIndex(), 5);
  EXPECT_TRUE(set->Shadow3D());
  // HideMode is a set of bits: 1 sets HideBack and 2 sets HideFront, so 3 sets both.
  // FacesAndHideMode shows what each does alone.
  EXPECT_TRUE(set->HideFront());
  EXPECT_TRUE(set->HideBack());
  EXPECT_TRUE(set->ChildInvis());
  EXPECT_EQ(set->Action(), u"gotoslide(2)");
}

TEST_F(ObjectTreeTest, KeyPointBlocks) {
  Load(
      "object K:KeyPoint\r\nend\r\n"
      "object Card:Box\r\n"
      "  object A:keypoint\r\n    Time=-500\r\n    Origin=slideend\r\n    Angle=90\r\n    AngleX=180\r\n"
      "    AngleY=-45\r\n    ScaleX=0\r\n    ScaleY=50\r\n    Position=10,-20\r\n    CenterPos=30,40\r\n"
      "    ZPos=7\r\n    Blur=2\r\n    Opacity=60\r\n  end\r\n"
      "end\r\n");
  // Set after loading on purpose of the check below: a key with origin SlideEnd works out its time
  // from the slide's End when asked, 4000 - 500 = 3500, and does not fix it while reading.
  Slide->End = 4000;
  // The slide's own KeyPoint block goes into its key points and not among its children, so Card is
  // child 0 although it comes second in the text.
  ASSERT_EQ(Slide->KeyPoints()->Count(), 1);
  const player::model::TKeyValues& slideKey = Slide->KeyPoints()->KeyPoint(0)->Values();
  EXPECT_EQ(slideKey.Opacity, 100);
  EXPECT_EQ(slideKey.ScaleX, 100);
  EXPECT_EQ(slideKey.Position.x, 0);
  ASSERT_EQ(Child(0)->KeyPoints()->Count(), 1);
  const player::model::TKeyPoint* k = Child(0)->KeyPoints()->KeyPoint(0);
  EXPECT_EQ(k->Origin(), player::model::SlideEnd);
  EXPECT_EQ(k->GetTime(), 3500);
  const player::model::TKeyValues& v = k->Values();
  // Angles are degrees in the text and radians in the values: 90 becomes pi / 2, 180 becomes pi
  // and -45 becomes -pi / 4.
  EXPECT_FLOAT_EQ(v.Angle, float(std::numbers::pi / 2));
  EXPECT_FLOAT_EQ(v.AngleX, float(std::numbers::pi));
  EXPECT_FLOAT_EQ(v.AngleY, float(-std::numbers::pi / 4));
  // A scale of 0 is raised to the smallest allowed one; with a true zero the object's axis would
  // have no length.
  EXPECT_EQ(v.ScaleX, player::model::MinKeyScale);
  EXPECT_EQ(v.ScaleY, 50);
  EXPECT_EQ(v.Position.x, 10);
  EXPECT_EQ(v.Position.y, -20);
  EXPECT_EQ(v.CenterPos.x, 30);
  EXPECT_EQ(v.CenterPos.y, 40);
  EXPECT_EQ(v.ZPos, 7);
  EXPECT_EQ(v.Blur, 2);
  EXPECT_EQ(v.Opacity, 60);
}

TEST_F(ObjectTreeTest, SpeedCurvesFromKeyPointsThenFromTheirKeys) {
  Load(
      "object Card:Box\r\n  PanSpeed=2;0;1000;1;0;1;0.5;0.5;\r\n"
      "  object A:KeyPoint\r\n    Time=0\r\n  end\r\n"
      "  object B:KeyPoint\r\n    Time=1000\r\n    Position=100,0\r\n  end\r\n"
      "end\r\n");
  player::model::TKeyPoints* keys = Child(0)->KeyPoints();
  // Asserted first because the next line dereferences it, and a null here would end the whole test
  // program.
  ASSERT_NE(keys->ExistingPanSpeed(), nullptr);
  EXPECT_EQ(keys->ExistingPanSpeed()->SaveToString(), u"2;0;1000;1;0;1;0.5;0.5;0;1;");
  // The block has no text for the rotate and zoom curves, yet both exist after loading. Only the
  // pan curve carries the 0.5;0.5 from its key.
  ASSERT_NE(keys->ExistingRotateSpeed(), nullptr);
  EXPECT_EQ(keys->ExistingRotateSpeed()->SaveToString(), u"2;0;1000;1;0;1;0;1;0;1;");
  ASSERT_NE(keys->ExistingZoomSpeed(), nullptr);
  Slide->SetTime(true, 250);
  // At an even pace a quarter of the time would give 25 of the 100 units; the pan curve halves
  // that to 12.5.
  EXPECT_FLOAT_EQ(Child(0)->Position().x, 12.5f);
}

TEST_F(ObjectTreeTest, ReloadReusesTheFirstChildOfAGuid) {
  Load(
      "object A:Box\r\n  GUID={A}\r\n  object K:KeyPoint\r\n  end\r\n  object K2:KeyPoint\r\n  end\r\nend\r\n"
      "object B:Box\r\n  GUID={B}\r\nend\r\n"
      "object NoGuid:Box\r\nend\r\n");
  // Counts living TestBox objects, so the same call at the end shows whether the second Load freed
  // what it dropped.
  ASSERT_EQ(TestBox::Alive(), 3);
  TZelObject* a = Child(0);
  // The second Load frees this object, so the pointer may be used only before it. The one in a
  // stays good because that object is reused.
  TZelObject* noGuid = Child(2);
  // A block without a GUID is given one: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(noGuid->Guid().size(), 38u);
  Load(
      "object A2:Box\r\n  GUID={A}\r\n  object K:KeyPoint\r\n  end\r\nend\r\n"
      "object A3:Box\r\n  GUID={A}\r\nend\r\n"
      "object Ghost:Sprocket\r\n  GUID={C}\r\nend\r\n"
      "object Fresh:Box\r\nend\r\n");
  // Four blocks give three children: Ghost has a type the factory does not know and is skipped
  // without leaving a gap in the order.
  ASSERT_EQ(Slide->ChildCount(), 3);
  EXPECT_EQ(Child(0), a);  // reused, reloaded with its new block
  EXPECT_EQ(a->BlockName(), u"A2");
  // The first load gave this object two key points. One is left, so reloading replaces the old
  // keys and does not add to them.
  EXPECT_EQ(a->KeyPoints()->Count(), 1);
  EXPECT_NE(Child(1), a);  // a second block of the GUID is a new object
  EXPECT_EQ(Child(1)->Guid(), u"{A}");
  EXPECT_EQ(Child(1)->BlockName(), u"A3");
  EXPECT_EQ(Child(2)->BlockName(), u"Fresh");
  // B had no block of a known type, the old unnamed one no GUID: both freed.
  EXPECT_EQ(TestBox::Alive(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Child(i)->Parent(), Slide.get());
}

TEST_F(ObjectTreeTest, WithoutAFactoryEveryTypeIsSkipped) {
  // Needs no undoing here, since TearDown puts the saved hook back.
  player::model::CreateZelObjectByType = nullptr;
  Load("object A:Box\r\nend\r\nobject K:KeyPoint\r\nend\r\n");
  EXPECT_EQ(Slide->ChildCount(), 0);
  // Key points do not come from the factory, so they are read even when there is none.
  EXPECT_EQ(Slide->KeyPoints()->Count(), 1);
}

TEST_F(ObjectTreeTest, CreateNewMakesAFreshGuid) {
  TZelObject* a = TZelObject::CreateNew<TestBox>(Slide.get());
  TZelObject* b = TZelObject::CreateNew<TestBox>(Slide.get());
  ASSERT_EQ(a->Guid().size(), 38u);
  EXPECT_EQ(a->Guid().front(), u'{');
  EXPECT_EQ(a->Guid().back(), u'}');
  EXPECT_NE(a->Guid(), b->Guid());
  // CreateNew has already appended each object to the parent it was given, in the order of the
  // calls.
  EXPECT_EQ(a->IndexInParent(), 0);
  EXPECT_EQ(b->IndexInParent(), 1);
  // Freeing a child takes it out of its parent's list and moves the later ones up; otherwise the
  // slide would keep a pointer to a freed object.
  base::TObj::Free(a);
  EXPECT_EQ(Slide->ChildCount(), 1);
  EXPECT_EQ(b->IndexInParent(), 0);
}

// ---- time ----

TEST_F(ObjectTreeTest, VisibilityWindow) {
  // The window runs from Start + DeltaTime1 = 1000 + 500 = 1500 to End + Next - DeltaTime2 = 3000
  // + 400 - 100 = 3300. Both ends belong to it, as the checks at 1499, 1500, 3300 and 3300.5 show.
  Slide->Start = 1000;
  Slide->End = 3000;
  Slide->Next = 400;
  Load("object A:Box\r\n  DeltaTime1=500\r\n  DeltaTime2=100\r\nend\r\n");
  TZelObject* a = Child(0);
  EXPECT_FALSE(a->SetTime(false, 1499));
  // Cleared before each step, so that Changed2 tells only what the next SetTime did.
  a->ResetChanged(false);
  EXPECT_TRUE(a->SetTime(false, 1500));
  EXPECT_TRUE(a->Changed2);  // the visible flag changed
  a->ResetChanged(false);
  EXPECT_TRUE(a->SetTime(false, 3300));
  // Visible before and after, so moving the time within the window does not count as a change of
  // visibility.
  EXPECT_FALSE(a->Changed2);
  EXPECT_FALSE(a->SetTime(false, 3300.5));
  EXPECT_EQ(a->VisibleFrom(), 1500);
  EXPECT_EQ(a->VisibleTo(), 3300);
}

// ---- preparation and geometry ----

TEST_F(ObjectTreeTest, FitAndPlacement) {
  Load(
      "object Into:Box\r\n  Width=200\r\n  Height=100\r\nend\r\n"
      "object Cover:Box\r\n  Width=200\r\n  Height=100\r\n  FitMode=Cover\r\nend\r\n"
      "object Corner:Box\r\n  Width=200\r\n  Height=100\r\n"
      "  object K:KeyPoint\r\n    Position=100,100\r\n    CenterPos=100,0\r\n    ScaleX=25\r\n    ScaleY=25\r\n  end\r\n"
      "end\r\n");
  PrepareAt(0);
  // At a factor of 4 the box becomes 800 by 400 and fits inside the screen. Cover takes 6 instead,
  // giving 1200 by 600, which fills the height and overhangs at the sides.
  EXPECT_EQ(Child(0)->Kx(), 4);  // min(800 / 200, 600 / 100)
  EXPECT_EQ(Child(0)->Ky(), 4);
  EXPECT_EQ(Child(1)->Kx(), 6);  // 1 / min(200 / 800, 100 / 600)
  TZelObject* corner = Child(2);
  // The fit factor 4 times the key's 25 percent, so one unit of the object is one pixel.
  EXPECT_EQ(corner->Kx(), 1);
  // Percent counts half the parent as 100 from its pivot, the screen centre.
  EXPECT_EQ(corner->Basis().Origin.x, 400 + 400);
  EXPECT_EQ(corner->Basis().Origin.y, 300 + 300);
  // CenterPos (100, 0): the object lies to the left of its pivot.
  EXPECT_EQ(corner->RectOrigin().x, -200);
  // CenterPos counts from the object's middle, with 100 at its edge: x is -200 × (1 + 100 / 100) /
  // 2 = -200 and y is -100 × (1 + 0) / 2 = -50.
  EXPECT_EQ(corner->RectOrigin().y, -50);
  EXPECT_TRUE(corner->BasisValid());
}

TEST_F(ObjectTreeTest, DepthIsScaledByTheParentHeightAndTheDepthFactor) {
  Load(
      "object Deep:Box\r\n  Width=200\r\n  Height=100\r\n"
      "  object K:KeyPoint\r\n    ZPos=100\r\n    ScaleX=25\r\n    ScaleY=25\r\n  end\r\nend\r\n"
      "object Abs:Box\r\n  PosMode=Absolute\r\n  Width=200\r\n  Height=100\r\n"
      "  object K:KeyPoint\r\n    ZPos=100\r\n    Position=10,20\r\n  end\r\nend\r\n");
  PrepareAt(0);
  const double tan30 = std::tan(std::numbers::pi / 6);
  // The screen height cancels out, leaving tan 30, about 0.577. A ZPos of 100 is then 100 × 600 /
  // 200 × 0.577, about 173.2.
  EXPECT_FLOAT_EQ(Slide->DepthFactor, float(600 * tan30 / 600));
  // z = ZPos × ph / 200 along the slide's depth axis, in both modes.
  EXPECT_FLOAT_EQ(Child(0)->Basis().Origin.z, float(300 * tan30));
  EXPECT_FLOAT_EQ(Child(1)->Basis().Origin.z, float(300 * tan30));
  // In absolute mode Position is added to the centre as it stands: 400 + 10 and 300 + 20. As
  // percentages the same numbers would give 440 and 360.
  EXPECT_EQ(Child(1)->Basis().Origin.x, 410);
  EXPECT_EQ(Child(1)->Basis().Origin.y, 320);
  // The stored matrix stays without the depth factor; the axes carry it.
  EXPECT_FLOAT_EQ(Child(0)->ComposedMatrix()[8], 1);
  EXPECT_FLOAT_EQ(Child(0)->Basis().Axis3.z, float(tan30));
}

TEST_F(ObjectTreeTest, TiltedCornersAndTheirProjection) {
  Load(
      "object Tilt:Box\r\n  Width=200\r\n  Height=100\r\n"
      "  object K:KeyPoint\r\n    AngleX=60\r\n    ScaleX=25\r\n    ScaleY=25\r\n  end\r\nend\r\n");
  PrepareAt(0);
  TZelObject* tilt = Child(0);
  // Y axis (0, cos 60, -sin 60 × tan 30) = (0, 0.5, -0.5).
  base::TVector3 c[4];
  tilt->GetCorners(c, 0);
  // The order is top left, top right, bottom right, bottom left. With a scale of 1 the half sizes
  // are 100 and 50, so corner 0 has y = 300 - 50 × 0.5 = 275 and z = -50 × -0.5 = 25.
  const float expected[4][3] = {{300, 275, 25}, {500, 275, 25}, {500, 325, -25}, {300, 325, -25}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(c[i].x, expected[i][0], 1e-3) << i;
    EXPECT_NEAR(c[i].y, expected[i][1], 1e-3) << i;
    EXPECT_NEAR(c[i].z, expected[i][2], 1e-3) << i;
  }
  base::TPointF s[4];
  tilt->ProjectCorners(s, 0);
  // Camera (400, 300, -600): corner 0 at depth 625, corner 2 at 575.
  EXPECT_NEAR(s[0].x, 304, 1e-3);
  // Corner 0 lies 25 behind the screen plane, 625 from the camera, so it is drawn towards the
  // centre: 400 - 600 × 100 / 625 = 304 and 300 - 600 × 25 / 625 = 276.
  EXPECT_NEAR(s[0].y, 276, 1e-3);
  EXPECT_NEAR(s[2].x, 400 + 600.0 * 100 / 575, 1e-3);
  EXPECT_NEAR(s[2].y, 300 + 600.0 * 25 / 575, 1e-3);
  // Moved outwards by 10 along the normalised axes.
  tilt->GetCorners(c, 10);
  EXPECT_NEAR(c[0].x, 290, 1e-3);
  // The tilted Y axis is sqrt(0.5) long. Without dividing by that length the corner would move by
  // less than the 10 asked for; with it, y changes by about 7.07 and so does z.
  EXPECT_NEAR(c[0].y, 275 - 10 * 0.5 / std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(c[2].z, -25 - 10 * 0.5 / std::sqrt(0.5), 1e-3);
  base::TVector3 few[3];
  // The size of the array is checked: with room for three corners the call throws instead of
  // writing a fourth.
  EXPECT_THROW(tilt->GetCorners(few, 0), base::EAbort);
}

TEST_F(ObjectTreeTest, FacesAndHideMode) {
  Load(
      "object Front1:Box\r\n  HideMode=1\r\nend\r\n"
      "object Front2:Box\r\n  HideMode=2\r\nend\r\n"
      "object Front3:Box\r\n  HideMode=3\r\nend\r\n"
      "object Back1:Box\r\n  HideMode=1\r\n  object K:KeyPoint\r\n    AngleY=180\r\n  end\r\nend\r\n"
      "object Back2:Box\r\n  HideMode=2\r\n  object K:KeyPoint\r\n    AngleY=180\r\n  end\r\nend\r\n"
      "object Back3:Box\r\n  HideMode=3\r\n  object K:KeyPoint\r\n    AngleY=180\r\n  end\r\nend\r\n");
  PrepareAt(0);
  // AngleY=180 turns the back to the viewer. Mode 1 hides that side, so Front1 shows and Back1
  // does not; mode 2 is the other way round; mode 3 hides both.
  const bool faceVisible[] = {true, false, false, false, true, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Child(i)->IsFaceVisible(), faceVisible[i]) << Child(i)->BlockName().size();
}

TEST_F(ObjectTreeTest, ChildInvisHidesTheSubtreeOfAHiddenFace) {
  Load(
      "object Back:Box\r\n  HideMode=1\r\n  ChildInvis=1\r\n"
      "  object K:KeyPoint\r\n    AngleY=180\r\n  end\r\n"
      "  object Inner:Box\r\n  end\r\n"
      "end\r\n"
      "object Shown:Box\r\n  HideMode=1\r\n  object K:KeyPoint\r\n    AngleY=180\r\n  end\r\nend\r\n");
  PrepareAt(0);
  EXPECT_TRUE(Child(0)->EffectivelyHidden());
  // Inner sets no HideMode of its own; it is hidden only because its parent's hidden face passes
  // the flag down.
  EXPECT_TRUE(Child(0)->GetChild(0)->EffectivelyHidden());
  EXPECT_FALSE(Child(1)->EffectivelyHidden());  // without ChildInvis the flag stays clear
}

TEST_F(ObjectTreeTest, HitTests) {
  Load(
      "object Low:Box\r\n  Width=200\r\n  Height=100\r\n"
      "  object K:KeyPoint\r\n    ScaleX=25\r\n    ScaleY=25\r\n  end\r\nend\r\n"
      "object High:Box\r\n  Width=100\r\n  Height=100\r\n  TranspForClick=1\r\n  DeltaTime1=99999\r\n"
      "  object K:KeyPoint\r\n    ScaleX=16.6666667\r\n    ScaleY=16.6666667\r\n  end\r\nend\r\n"
      "object Flat:Box\r\n  Width=0\r\n  Height=100\r\nend\r\n");
  // Both scales come out as 1: 4 × 25 percent for Low and 6 × 16.67 percent for High. Low
  // therefore covers 300 to 500 across and High 350 to 450, both 250 to 350 down.
  PrepareAt(0);
  base::TPointF local;
  // The last child lies on top; visibility is not tested here.
  EXPECT_EQ(Slide->HitTest(400, 300, nullptr, nullptr, local), Child(1));
  // A filter that rejects TranspForClick objects finds the one below.
  auto clickable = [](void*, TZelObject* o) { return !o->TranspForClick(); };
  EXPECT_EQ(Slide->HitTest(400, 300, clickable, nullptr, local), Child(0));
  // The local point is measured from the object's pivot in its own units, so the screen centre is
  // (0, 0) and Low's left edge is -100.
  EXPECT_NEAR(local.x, 0, 1e-3);
  EXPECT_NEAR(local.y, 0, 1e-3);
  // An edge point is inside; just beyond it is not.
  EXPECT_EQ(Slide->HitTest(300, 250, clickable, nullptr, local), Child(0));
  EXPECT_NEAR(local.x, -100, 1e-3);
  // The point still lies within the slide's own area, but a miss on the children gives null and
  // not the slide.
  EXPECT_EQ(Slide->HitTest(299.9f, 250, clickable, nullptr, local), nullptr);
  // A zero-width object has no valid basis and is never hit.
  EXPECT_FALSE(Child(2)->BasisValid());
  float u, v;
  EXPECT_FALSE(Child(2)->PlaneHitTest(base::PointF(400, 300), u, v));
  EXPECT_EQ(Child(0)->HitSelf(400, 300, false, local), Child(0));
  EXPECT_EQ(Child(0)->HitSelf(10, 10, true, local), nullptr);
}

TEST_F(ObjectTreeTest, ScreenToPlaneAssertions) {
  base::TMatrix3 basis;
  base::Matrix3Init(basis, base::Vec3(0, 0, 0), base::Vec3(1, 0, 0), base::Vec3(0, 1, 0), base::Vec3(0, 0, 1));
  // Caught by hand and not with EXPECT_THROW, because the text of the message is checked too. FAIL
  // is reached only if the call returns normally.
  try {
    player::model::ScreenToPlane(base::PointF(1, 1), basis, base::Vec3(0, 0, 0));
    FAIL();
  } catch (const base::EAbort& e) {
    EXPECT_NE(e.Message().find("'  Camera.Z = 0  '"), std::string::npos) << e.Message();
  }
  // A plane seen edge on: the line never meets it.
  base::Matrix3Init(basis, base::Vec3(0, 0, 0), base::Vec3(1, 0, 0), base::Vec3(0, 0, 1), base::Vec3(0, 1, 0));
  try {
    player::model::ScreenToPlane(base::PointF(5, 0), basis, base::Vec3(0, 0, -10));
    FAIL();
  } catch (const base::EAbort& e) {
    EXPECT_NE(e.Message().find("' Degenerate object '"), std::string::npos) << e.Message();
  }
  // Points in the screen plane project onto themselves; near the camera's
  // depth the divisor is held at 1e-6.
  const base::TPointF p = player::model::ProjectToScreen(base::Vec3(12, 34, 0), base::Vec3(400, 300, -600));
  EXPECT_FLOAT_EQ(p.x, 12);
  EXPECT_FLOAT_EQ(p.y, 34);
  const base::TPointF q = player::model::ProjectToScreen(base::Vec3(401, 300, -600), base::Vec3(400, 300, -600));
  // The true divisor would be 0 at this depth. Held at 1e-6 it gives about 6e8, far off the screen
  // but finite.
  EXPECT_FLOAT_EQ(q.x, float(400 + -600.0 * -1 / 1e-6));
}

TEST_F(ObjectTreeTest, ChangeDetectionIsExact) {
  Load("object A:Box\r\n  object K:KeyPoint\r\n  end\r\nend\r\n");
  PrepareAt(0);
  // The true clears the children as well; a flag left set on one of them could hide whether the
  // next preparation changed anything.
  Slide->ResetChanged(true);
  EXPECT_FALSE(Slide->IsChanged());
  PrepareAt(0);
  // A second preparation at the same time gives equal results, and equal results leave the flag
  // clear.
  EXPECT_FALSE(Child(0)->Changed2);
  // A shift of 4e-5 percent of half the height is 300 × 4e-5 / 100 = 0.00012 pixels. A float near
  // 300 can still hold that step, so an exact comparison sees it where one with a tolerance would
  // not.
  Child(0)->KeyPoints()->KeyPoint(0)->SetPosition({0, 4e-5f});
  PrepareAt(1);
  EXPECT_TRUE(Child(0)->Changed2);  // the origin moved by less than the key's fourth decimal
  EXPECT_TRUE(Slide->IsChanged());
  Slide->ResetChanged(true);
  // Nothing moves this time. The key's opacity of 100 times the slide's factor of 50 percent gives
  // 50, and that alone has to raise the flag.
  Slide->OpacityFactor = 50;
  PrepareAt(2);
  EXPECT_TRUE(Child(0)->Changed2);  // the effective opacity changed
  EXPECT_EQ(Child(0)->EffectiveOpacity(), 50);
}

TEST_F(ObjectTreeTest, UnsupportedModesEndOnlyTheirSubtree) {
  Load(
      "object None:Box\r\n  FitMode=None\r\n  object Inner:Box\r\n  end\r\nend\r\n"
      "object Abs:Box\r\n  CenterMode=Absolute\r\nend\r\n"
      "object Fine:Box\r\nend\r\n");
  auto* log = new base::TLog();
  std::vector<std::u16string> lines;
  // The sink writes to a local vector by reference, so the log must be taken out again before this
  // test returns.
  log->SetSink([&](const std::u16string& line) { lines.push_back(line); });
  base::SetLog(log);
  EXPECT_NO_THROW(PrepareAt(0));
  // The second preparation fails in the same way; it is here to show that the message is not
  // logged again.
  EXPECT_NO_THROW(PrepareAt(1));
  base::SetLog(nullptr);
  // One line per failing block, naming it, however often it fails.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(u"\"None\""), std::u16string::npos);
  EXPECT_NE(lines[1].find(u"\"Abs\""), std::u16string::npos);
  EXPECT_TRUE(Child(0)->PrepareFailed());
  EXPECT_TRUE(Child(1)->PrepareFailed());
  EXPECT_FALSE(Child(2)->PrepareFailed());
  EXPECT_TRUE(Child(2)->BasisValid());

  RecordingDrawer drawer;
  drawer.Draw(Slide.get());
  std::vector<render::TDrawItem*> drawn;
  for (const DrawCall& c : drawer.Only("Draw")) drawn.push_back(c.Item);
  // Objects that failed are still visited but add no DrawBox. Inner, the child of None, is not
  // visited at all.
  EXPECT_EQ(drawn, (std::vector<render::TDrawItem*>{Slide.get(), Child(0), Child(1), Child(2)}));
  EXPECT_EQ(drawer.Count("DrawBox"), 2);  // the slide's background and Fine

  // Prepared again with a supported mode, the object and its child draw.
  Child(0)->SetFitMode(player::model::fmPlaceInto);
  // The failure flag is worked out again by each preparation, so a corrected mode is enough to
  // bring the object back.
  PrepareAt(2);
  EXPECT_FALSE(Child(0)->PrepareFailed());
  drawer.Reset();
  drawer.Draw(Slide.get());
  // The slide, None, its child Inner and Fine. Abs still has its unsupported mode and adds no box.
  EXPECT_EQ(drawer.Count("DrawBox"), 4);
}

// ---- drawing ----

TEST_F(ObjectTreeTest, DrawSelfFailuresAreSwallowed) {
  Load("object T:Thrower\r\n  object Inner:Box\r\n  end\r\nend\r\nobject After:Box\r\nend\r\n");
  PrepareAt(0);
  RecordingDrawer drawer;
  EXPECT_TRUE(drawer.Draw(Slide.get()));
  // The slide, T, Inner and After. Unlike a failed preparation, a failure while drawing itself
  // does not cut off the object's children or what follows it.
  EXPECT_EQ(drawer.Count("Draw"), 4);
  // One less than the visits: only T is without a box.
  EXPECT_EQ(drawer.Count("DrawBox"), 3);
  // The flags are cleared although the drawing failed, so the object does not go on reporting a
  // change.
  EXPECT_FALSE(Child(0)->Changed || Child(0)->Changed2);
}

TEST_F(ObjectTreeTest, BlockTreeDrawsInOrder) {
  Load(
      "object K:KeyPoint\r\n  Time=0\r\nend\r\n"
      "object Back:Box\r\n  GUID={back}\r\n  Width=800\r\n  Height=600\r\nend\r\n"
      "object Card:Box\r\n  GUID={card}\r\n  Width=200\r\n  Height=100\r\n"
      "  object K0:KeyPoint\r\n    Time=0\r\n    Position=-50,0\r\n  end\r\n"
      "  object K1:KeyPoint\r\n    Time=1000\r\n    Position=50,0\r\n    ScaleX=200\r\n  end\r\n"
      "  object Inner:Box\r\n    Width=50\r\n    Height=50\r\n"
      "    object K:KeyPoint\r\n      Opacity=50\r\n    end\r\n"
      "  end\r\n"
      "end\r\n"
      "object Later:Box\r\n  DeltaTime1=5000\r\nend\r\n");
  PrepareAt(0);
  RecordingDrawer drawer;
  ASSERT_TRUE(drawer.Draw(Slide.get()));
  TZelObject* card = Child(1);
  TZelObject* inner = card->GetChild(0);
  // A parent's box comes before its children, so children lie on top. The last Draw has no DrawBox
  // after it: that is Later, outside its window.
  EXPECT_EQ(drawer.Names(), (std::vector<std::string>{"Draw", "DrawBox", "Draw", "DrawBox", "Draw", "DrawBox", "Draw",
                                                      "DrawBox", "Draw"}));
  // Kept in a named vector because Only returns its result by value, and the lines below refer to
  // its elements.
  const std::vector<DrawCall> draws = drawer.Only("Draw");
  EXPECT_EQ(draws[0].Item, Slide.get());
  EXPECT_EQ(draws[1].Item, Child(0));
  EXPECT_EQ(draws[2].Item, card);
  EXPECT_EQ(draws[3].Item, inner);
  // The slide is at depth 0, the card at 1 and the inner box at 2.
  EXPECT_EQ(draws[3].Depth, 2);
  EXPECT_EQ(draws[4].Item, Child(2));  // drawn, but shows nothing before its window
  const std::vector<DrawCall> boxes = drawer.Only("DrawBox");
  // The background spans the screen.
  EXPECT_EQ(boxes[0].XAxis.x, 800);
  EXPECT_EQ(boxes[0].YAxis.y, 600);
  // The card at t = 0: Position -50 % of half the width left of the centre,
  // four times its size; its pivot in its centre.
  const DrawCall& c = boxes[2];
  EXPECT_EQ(c.Position.x, 200);
  EXPECT_EQ(c.Position.y, 300);
  EXPECT_EQ(c.XAxis.x, 4);
  EXPECT_EQ(c.YAxis.y, 4);
  // The pivot is in the box's own unscaled units, half of 200 by 100; the factor 4 sits in the
  // axes alone.
  EXPECT_EQ(c.Pivot.x, 100);
  EXPECT_EQ(c.Pivot.y, 50);
  EXPECT_EQ(c.BoxParams.Width, 200);
  // The inner box composes its matrix with the card's: twice, then four times.
  const DrawCall& i = boxes[3];
  EXPECT_EQ(i.Position.x, 200);
  // The inner box fits its parent by min(200 / 50, 100 / 50) = 2, and the card's 4 makes that 8.
  EXPECT_EQ(i.XAxis.x, 8);
  EXPECT_EQ(i.BoxParams.Opacity, 50);
  // Everything was reset by its drawing.
  EXPECT_FALSE(Slide->IsChanged());

  // Halfway: the card has moved to the centre and widened.
  PrepareAt(500);
  // Starts a new recording; otherwise index 2 would still find the card as drawn at time 0.
  drawer.Reset();
  drawer.Draw(Slide.get());
  // A copy and not a reference: the vector returned by Only is gone at the end of this statement.
  const DrawCall half = drawer.Only("DrawBox")[2];
  EXPECT_EQ(half.Position.x, 400);
  // Halfway from 100 to 200 percent is 150, times the fit factor 4. ScaleY is 100 in both keys and
  // stays at 4.
  EXPECT_EQ(half.XAxis.x, 6);
  EXPECT_EQ(half.YAxis.y, 4);
}

// ---- resolution planning ----

TEST_F(ObjectTreeTest, PlanningOverDistinctKeyTimes) {
  Load(
      "object K:KeyPoint\r\n  Time=1000\r\nend\r\n"
      "object Grow:Box\r\n  Width=200\r\n  Height=100\r\n"
      "  object A:KeyPoint\r\n    Time=0\r\n    ScaleX=25\r\n    ScaleY=25\r\n  end\r\n"
      "  object B:KeyPoint\r\n    Time=1000\r\n    ScaleX=100\r\n    ScaleY=50\r\n  end\r\n"
      "  object C:KeyPoint\r\n    Time=2000\r\n    ScaleX=50\r\n    ScaleY=50\r\n  end\r\n"
      "end\r\n"
      "object Near:Box\r\n  Width=200\r\n  Height=100\r\n"
      "  object A:KeyPoint\r\n    Time=1000\r\n    ZPos=-100\r\n    ScaleX=25\r\n    ScaleY=25\r\n  end\r\n"
      "end\r\n");
  std::vector<double> times;
  Slide->CollectKeyTimes(times);
  // In the order of the tree, not sorted, and each time once: 1000 comes from the slide's own key,
  // and its repeats in Grow and Near are dropped.
  EXPECT_EQ(times, (std::vector<double>{1000, 0, 2000}));
  // Planning runs inside this preparation. The time is set between two keys so that the last
  // checks can tell whether it was put back.
  PrepareAt(1500);
  TZelObject* grow = Child(0);
  TZelObject* near = Child(1);
  // Largest at 1000 ms: 800 × 200 on the screen plane, magnification 1.
  EXPECT_NEAR(grow->MaxWidth(), 800, 1e-3);
  EXPECT_NEAR(grow->MaxHeight(), 200, 1e-3);
  EXPECT_EQ(grow->NearestDepth(), 1);
  EXPECT_NEAR(grow->NeededWidth(), 800, 1e-3);
  EXPECT_NEAR(grow->NeededHeight(), 200, 1e-3);
  // 300 × tan 30 nearer to the camera at -600.
  const double z = -300 * std::tan(std::numbers::pi / 6);
  const double m = 1 / (1 - z / -600);
  // Here z is about -173.2, so m = 1 / (1 - 173.2 / 600), about 1.406. The 200 units of width then
  // need about 281 pixels.
  EXPECT_NEAR(near->NearestDepth(), m, 1e-5);
  EXPECT_NEAR(near->NeededWidth(), 200 * m, 1e-3);
  // The slide's own need is its size at its scale.
  EXPECT_EQ(Slide->NeededWidth(), 800);
  EXPECT_EQ(Slide->NeededHeight(), 600);
  // The time before planning is back.
  EXPECT_EQ(Slide->KeyPoints()->CurrentTime(), 1500);
  // 1500 is midway between the keys with 100 and 50, so 75 shows that the interpolated values were
  // restored along with the time.
  EXPECT_FLOAT_EQ(grow->ScaleX(), 75);
  EXPECT_FALSE(Slide->Measuring);
}

TEST_F(ObjectTreeTest, PlanningStopsWhenTheLoadCallBackSays) {
  Load(
      "object Grow:Box\r\n  Width=200\r\n  Height=100\r\n"
      "  object A:KeyPoint\r\n    Time=0\r\n    ScaleX=25\r\n  end\r\n"
      "  object B:KeyPoint\r\n    Time=1000\r\n  end\r\n"
      "end\r\n");
  // The mode is global and is set back right after the call, or the planning in later tests would
  // be stopped too.
  imaging::SetLoadCallBackMode(3);
  PrepareAt(0);
  imaging::SetLoadCallBackMode(0);
  // Planning ended before any key time was measured, so the sizes keep their zero and no partial
  // result is left.
  EXPECT_EQ(Child(0)->MaxWidth(), 0);
  EXPECT_EQ(Child(0)->NeededWidth(), 0);
}

TEST_F(ObjectTreeTest, MagnificationOneAtTheCamerasDepth) {
  Load("object A:Box\r\nend\r\n");
  auto* a = static_cast<TestBox*>(Child(0));
  // With z equal to the camera's -600 the divisor 1 - z / -600 is 0. The magnification is then
  // taken as 1, and the needed width is the plain extent.
  a->SetExtents(300, 200, -600);
  Slide->ComputeResolution();
  EXPECT_EQ(a->NearestDepth(), 1);
  EXPECT_EQ(a->NeededWidth(), 300);
  a->SetExtents(300, 200, 600);
  Slide->ComputeResolution();
  // Behind the screen plane by the camera's own distance: 1 / (1 + 600 / 600) = 0.5, so 300 needs
  // only 150. An object further away may need fewer pixels than its size.
  EXPECT_EQ(a->NearestDepth(), 0.5);
  EXPECT_EQ(a->NeededWidth(), 150);
}

}  // namespace
}  // namespace zel::test
