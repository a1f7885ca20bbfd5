// Key points: change flags, ordering, interpolation with speed curves and
// perspective correction, and the speed keys following the key points.
#include <gtest/gtest.h>

#include <cmath>

#include "base/qzExceptions.h"
#include "player/model/kxZelInterpolation.h"

namespace zel::player::model {
namespace {

// A list whose slide starts at Begin, ends at End, with transitions In and Next.
class TestKeyList : public TKeyPointList {
 public:
  // Times are in milliseconds. With In and Next left at 0, PrevEffectEnd falls on Begin and
  // SlideEnd on End, so a test sets only the times it is about.
  double Begin = 0, End = 10000, In = 0, Next = 0;
  double OriginTime(uint8_t origin) override {
    switch (origin) {
      case SlideBegin: return Begin;
      case PrevEffectEnd: return Begin + In;
      case NextEffectBegin: return End;
      default: return End + Next;
    }
  }
};

struct KeyListFixture : ::testing::Test {
  base::TOwned<TestKeyList> List = base::MakeOwned<TestKeyList>();
  // Values reach the key point by way of Current: the point is added first, then
  // StoreCurrentValues copies what Current holds into it. Current keeps these values afterwards,
  // until the next SetTime or Add.
  TKeyPoint* Add(double time, TKeyValues values, uint8_t origin = SlideBegin) {
    TKeyPoint* p = List->AddKeyPoint(origin, time);
    List->Current = values;
    List->StoreCurrentValues(p);
    return p;
  }
  // SetTime leaves its interpolated result in Current, and the copy returned here stays valid when
  // a later call moves the list to another time.
  TKeyValues At(double t) {
    List->SetTime(t);
    return List->Current;
  }
};

TKeyValues Pos(float x, float y = 0) {
  TKeyValues v;
  v.Position = {x, y};
  return v;
}

TEST(KeyPointValues, ChangeFlagFollowsTheFourthDecimal) {
  auto owned = base::MakeOwned<TKeyPoint>(nullptr);
  TKeyPoint& p = *owned;
  EXPECT_TRUE(p.Changed);  // a new key point starts changed
  p.Changed = false;
  // The float nearest to 100.00001 is about 0.000008 above the default of 100, too little to count
  // as a change. The 0.001 step below does count.
  p.SetOpacity(100.00001f);
  EXPECT_FALSE(p.Changed);
  p.SetOpacity(100.001f);
  EXPECT_TRUE(p.Changed);
  // Setting an equal value is no change, but it must not clear the flag either; clearing is left
  // to whoever has handled the change.
  p.SetOpacity(100.001f);
  EXPECT_TRUE(p.Changed);  // stays set
  p.Changed = false;
  p.SetPosition({0, 0.0002f});
  EXPECT_TRUE(p.Changed);
  // Zero and negative scales are both raised to MinKeyScale, so a stored scale is never zero or
  // mirrored.
  p.SetScaleX(0);
  EXPECT_EQ(p.Values().ScaleX, MinKeyScale);
  p.SetScaleY(-5);
  EXPECT_EQ(p.Values().ScaleY, MinKeyScale);
  EXPECT_EQ(p.GetTime(), 0);
}

TEST_F(KeyListFixture, OneKeyPointGivesItsValuesAlways) {
  List->Begin = 1000;
  List->End = 2000;
  // The point lies at 1000 + 500 = 1500. A single point leaves nothing to interpolate, so its
  // values hold before, on and after that time, even outside the slide.
  Add(500, Pos(7));
  for (double t : {0.0, 1000.0, 1500.0, 99999.0}) EXPECT_EQ(At(t).Position.x, 7);
  // Active covers the slide's own span, not the key point's time, and both ends belong to it: 1000
  // and 2000 are in, 999 and 2000.5 are out.
  List->SetTime(999);
  EXPECT_FALSE(List->Active());
  List->SetTime(1000);
  EXPECT_TRUE(List->Active());
  List->SetTime(2000);
  EXPECT_TRUE(List->Active());
  List->SetTime(2000.5);
  EXPECT_FALSE(List->Active());
}

TEST_F(KeyListFixture, LinearBetweenKeysAndExactlyOnThem) {
  Add(0, Pos(0));
  Add(1000, Pos(100));
  Add(2000, Pos(300));
  // Outside the keys nothing is extrapolated: the first key's values hold before it and the last
  // key's values after it.
  EXPECT_EQ(At(-5).Position.x, 0);
  EXPECT_EQ(At(250).Position.x, 25);
  EXPECT_EQ(At(1000).Position.x, 100);  // the pair (1000, 2000) at f = 0
  EXPECT_EQ(At(1500).Position.x, 200);
  EXPECT_EQ(At(2000).Position.x, 300);
  EXPECT_EQ(At(5000).Position.x, 300);
}

TEST_F(KeyListFixture, TwoKeysAtOneTimeJump) {
  Add(0, Pos(0));
  Add(1000, Pos(50));   // K1
  Add(1000, Pos(500));  // K2, same time, added later
  Add(2000, Pos(600));
  EXPECT_EQ(List->KeyPoint(1)->Values().Position.x, 50);
  EXPECT_EQ(List->KeyPoint(2)->Values().Position.x, 500);
  // One millisecond before the jump the pair is still (0, K1): 50 × 0.999 = 49.95. At 1000 the
  // pair becomes (K2, 2000), so K1's value of 50 is approached but never returned. Equal times
  // must therefore keep their order of adding, or the jump would run backwards.
  EXPECT_FLOAT_EQ(At(999).Position.x, 49.95f);  // towards K1
  EXPECT_EQ(At(1000).Position.x, 500);          // from K2 on
  EXPECT_EQ(At(1500).Position.x, 550);
}

TEST_F(KeyListFixture, KeysSortByOriginTime) {
  List->Begin = 1000;
  List->End = 5000;
  List->Next = 500;
  // The points are added out of order and with three different origins, so neither the offset nor
  // the order of adding gives the right sequence. Only the resolved time does, here 5000 + 500 -
  // 200 = 5300.
  Add(-200, Pos(3), SlideEnd);  // 5300
  Add(100, Pos(1));             // 1100
  Add(0, Pos(2), NextEffectBegin);  // 5000
  EXPECT_EQ(List->KeyPoint(0)->GetTimeMs(), 1100);
  EXPECT_EQ(List->KeyPoint(1)->GetTimeMs(), 5000);
  EXPECT_EQ(List->KeyPoint(2)->GetTimeMs(), 5300);
  // An index outside the list gives null on either side, which callers can use as the end of a
  // walk.
  EXPECT_EQ(List->KeyPoint(3), nullptr);
  EXPECT_EQ(List->KeyPoint(-1), nullptr);
}

TEST_F(KeyListFixture, EasedIntervalOnEveryCurve) {
  TKeyValues a, b;
  b.Position = {100, 0};
  b.ZPos = 100;
  b.Angle = 100;
  b.AngleX = 10;
  b.AngleY = 20;
  b.ScaleX = 200;
  b.ScaleY = 300;
  b.Opacity = 0;
  b.CenterPos = {100, 0};
  Add(0, a);
  Add(1000, b);
  // The text holds two keys at 0 and 1000, then one interval from key 0 to key 1 with its two
  // curve numbers. All three curves get the same easing, so a value driven by any of them shows
  // the same fraction.
  for (TSpeedStorage* curve : {List->PanSpeed(), List->RotateSpeed(), List->ZoomSpeed()})
    curve->LoadFromString(u"2;0;1000;1;0;1;0.5;0.5;");
  TKeyValues v = At(250);
  // A quarter of the way the eased fraction is 2 × 0.25² = 0.125, so 100 becomes 12.5 and ScaleX
  // becomes 100 + 0.125 × 100 = 112.5. Opacity and CenterPos keep the plain fraction 0.25.
  EXPECT_FLOAT_EQ(v.Position.x, 12.5f);
  EXPECT_FLOAT_EQ(v.ZPos, 12.5f);
  EXPECT_FLOAT_EQ(v.Angle, 12.5f);
  EXPECT_FLOAT_EQ(v.AngleX, 1.25f);
  EXPECT_FLOAT_EQ(v.AngleY, 2.5f);
  EXPECT_FLOAT_EQ(v.ScaleX, 112.5f);
  EXPECT_FLOAT_EQ(v.ScaleY, 125);
  EXPECT_FLOAT_EQ(v.Opacity, 75);       // never eased
  EXPECT_FLOAT_EQ(v.CenterPos.x, 25);   // never eased
  EXPECT_FLOAT_EQ(At(500).Position.x, 50);
  EXPECT_FLOAT_EQ(At(750).Position.x, 87.5f);
}

TEST_F(KeyListFixture, EasedIntervalSkipsTheKeysInside) {
  Add(0, Pos(0));
  Add(500, Pos(1000));  // not visited
  Add(1000, Pos(100));
  // The interval joins key 0 to key 2, so time 250 is a quarter of 0 to 1000 and the position is
  // 0.125 × 100 = 12.5. Using the neighbouring keys instead would give 500.
  List->PanSpeed()->LoadFromString(u"3;0;500;1000;1;0;2;0.5;0.5;");
  EXPECT_FLOAT_EQ(At(250).Position.x, 12.5f);
  EXPECT_FLOAT_EQ(At(500).Position.x, 50);
}

TEST_F(KeyListFixture, LinearCurveUsesTheFraction) {
  TKeyValues a, b;
  b.ScaleX = 200;
  Add(0, a);
  Add(1000, b);
  // The curve numbers 0 and 1 leave the fraction as it is: 100 + 0.25 × 100 = 125, the same as
  // with no curve.
  List->ZoomSpeed()->LoadFromString(u"2;0;1000;1;0;1;0;1;");
  EXPECT_FLOAT_EQ(At(250).ScaleX, 125);
}

TEST_F(KeyListFixture, PerspectiveCorrectionWarpsZoomAndPan) {
  TKeyValues a, b;
  b.ScaleX = 200;
  b.Position = {90, 0};
  b.CenterPos = {90, 0};
  Add(0, a);
  Add(1000, b);
  EXPECT_FLOAT_EQ(At(500).ScaleX, 150);
  List->PerspectiveCorrection = true;
  // The numbers fit a scale whose reciprocal runs evenly: halfway between 1/100 and 1/200 is
  // 0.0075, a scale of 133.33, which is a third of the way from 100 to 200. Position uses the same
  // third, 90 / 3 = 30, while CenterPos stays at half.
  EXPECT_NEAR(List->ZoomCompensatedFraction(500, 0.5f), 1.0 / 3, 1e-6);
  const TKeyValues v = At(500);
  EXPECT_NEAR(v.ScaleX, 100 + 100.0 / 3, 1e-4);
  EXPECT_NEAR(v.Position.x, 30, 1e-4);
  EXPECT_FLOAT_EQ(v.CenterPos.x, 45);
  // Eased: the time itself is compensated, c = 0.5 gives 1000 / 3.
  EXPECT_NEAR(List->ZoomCompensatedTime(List->KeyPoint(0), List->KeyPoint(1), 500), 1000.0 / 3, 1e-9);
  List->ZoomSpeed()->LoadFromString(u"2;0;1000;1;0;1;0;0.5;");
  // The expected value comes from a separate smoother with the scale ends 100 and 200, asked at
  // the compensated time 1000 / 3 and not at 500.
  auto profile = base::MakeOwned<imaging::TSmoother>();
  profile->Init(0, 500, 500, 100, 200);
  EXPECT_FLOAT_EQ(At(500).ScaleX, profile->GetValue(1000.0f / 3));
}

TEST_F(KeyListFixture, IntervalsNamingMissingKeysArePassedOver) {
  Add(0, Pos(0));
  Add(1000, Pos(100));
  // The first interval names key 5 of two; the second is the one that counts.
  List->PanSpeed()->LoadFromString(u"2;0;1000;3;0;5;0.5;0.5;-1;1;0.5;0.5;0;1;0.5;0.5;");
  // The intervals run from key 0 to 5, from -1 to 1 and from 0 to 1. Only the pair 0 and 1 names
  // two existing keys, and its easing gives 12.5.
  EXPECT_FLOAT_EQ(At(250).Position.x, 12.5f);
  List->PanSpeed()->LoadFromString(u"2;0;1000;1;3;4;0.5;0.5;");
  // With no usable interval left, the list falls back to plain linear interpolation between
  // neighbours.
  EXPECT_FLOAT_EQ(At(250).Position.x, 25);
}

TEST_F(KeyListFixture, SpeedKeysFollowTheKeyPoints) {
  Add(0, Pos(0));
  Add(2000, Pos(1));
  // Asked for after the points exist, the curve starts with one key for each point and one
  // interval over them all.
  TSpeedStorage* pan = List->PanSpeed();
  EXPECT_EQ(pan->SaveToString(), u"2;0;2000;1;0;1;0;1;0;1;");
  Add(1000, Pos(2));
  // The new key takes index 1, so the interval's end moves from 1 to 2. Intervals name keys by
  // index and must be renumbered to go on joining the same points.
  EXPECT_EQ(pan->SaveToString(), u"3;0;1000;2000;1;0;2;0;1;0;1;");
  // A key point moved past another re-sorts the list and the keys.
  TKeyPoint* first = List->KeyPoint(0);
  first->SetOriginTime(SlideBegin, 3000);
  EXPECT_EQ(List->KeyPoint(2), first);
  EXPECT_EQ(pan->KeyTime(0), 1000);
  EXPECT_EQ(pan->KeyTime(2), 3000);
  // A freed key point takes its key with it.
  base::TObj::Free(List->KeyPoint(1));
  // The freed point was the one at 2000. The keys at 1000 and 3000 close up to indexes 0 and 1,
  // and the interval's end drops from 2 to 1 with them.
  EXPECT_EQ(List->Count(), 2);
  EXPECT_EQ(pan->SaveToString(), u"2;1000;3000;1;0;1;0;1;0;1;");
}

TEST_F(KeyListFixture, ClearFreesPointsAndCurves) {
  Add(0, Pos(0));
  Add(10, Pos(1));
  // The call is made for its side effect: it creates the zoom curve, so that Clear has one to
  // free. ExistingZoomSpeed looks without creating, which is why it can show null afterwards.
  List->ZoomSpeed();
  List->Clear();
  EXPECT_EQ(List->Count(), 0);
  EXPECT_EQ(List->ExistingZoomSpeed(), nullptr);
  List->Current.Position = {5, 5};
  List->SetTime(3);
  EXPECT_EQ(List->Current.Position.x, 5);  // no key points: the values stay
}

TEST_F(KeyListFixture, ChangesAndScale) {
  Add(0, Pos(0));
  EXPECT_TRUE(List->HasChanges());
  List->SetChanged(false);
  EXPECT_FALSE(List->HasChanges());
  List->SetScale(50, 60);
  EXPECT_EQ(List->Current.ScaleX, 50);
  EXPECT_EQ(List->Current.ScaleY, 60);
}

}  // namespace
}  // namespace zel::player::model
