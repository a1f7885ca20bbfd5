// Transitions through the drawer on SDL's offscreen driver: two known slides
// whose pixels say which slide (red 200 old, 40 new) and which source
// position (x in green, y in blue) they show; every class and variant at
// p = 0, 0.25, 0.5, 0.75 and at the duration. Then the order in which the
// drawer draws slides through filters, the masked viewports and the
// effect-slide filter.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "render/DrawerFixture.h"
#include "render/kxDrawFilter.h"
#include "render/kxDrawFilter2.h"

namespace zel::render::testing {
namespace {

// The two reds lie 160 apart, so the bands of IsOld (194 to 206), IsNew (34 to 46) and kMid (61 to
// 179) can't overlap. Move one value and those limits have to move with it.
constexpr int kOld = 200, kNew = 40;

// A transition of the class and variant lasting 1000 ms.
void MakeTransition(TZelFilter& holder, int32_t effectClass, int32_t variant) {
  holder.EffectClass = effectClass;
  holder.Variant = uint32_t(variant);
  // Play multiplies p by this, so p = 0.25 becomes a Time of 250. Params and Time are left alone
  // for the caller to set.
  holder.Duration = 1000;
}

// Nothing is masked, so x and y must stay below 256 or they would spill into the next channel.
// SlidePixel(200, 80, 60) gives 0xFFC8503C: C8 is the red, 50 the x and 3C the y.
uint32_t SlidePixel(int red, int x, int y) { return 0xFF000000u | uint32_t(red) << 16 | uint32_t(x) << 8 | uint32_t(y); }

// Owns both pictures and the two items that draw them. The items capture the fixture and look the
// picture up when they are drawn, so a picture has to outlive the frames that show its item.
class TransitionDraw : public DrawerTest {
 protected:
  void SetUp() override {
    DrawerTest::SetUp();
    FOldPic = MakePicture(W, H, [](int x, int y) { return SlidePixel(kOld, x, y); });
    FNewPic = MakePicture(W, H, [](int x, int y) { return SlidePixel(kNew, x, y); });
    FOld = std::make_unique<TLambdaItem>([this](TDeviceDrawer* d) { Show(d, FOldPic.get()); });
    FNew = std::make_unique<TLambdaItem>([this](TDeviceDrawer* d) { Show(d, FNewPic.get()); });
  }
  // Undoes SetUp in reverse: first the items, whose lambdas refer to the pictures, then the
  // pictures, and the base fixture last.
  void TearDown() override {
    FOld.reset();
    FNew.reset();
    FOldPic.reset();
    FNewPic.reset();
    DrawerTest::TearDown();
  }
  // Draws at the origin, so in a slide that has not moved the pixel at x, y carries x in green and
  // y in blue. SourceX and SourceY rely on this to measure how far a slide has travelled.
  static void Show(TDeviceDrawer* d, imaging::TImage* picture) {
    d->DrawImage(picture, V3(0, 0), {0, 0}, kX, kY, DefaultImageDrawParams);
  }
  // One frame of the transition at progress p (duration 1000 ms).
  void Play(TZelFilter& holder, double p) {
    // Uses holder.Duration, so MakeTransition must have run first.
    holder.Time = p * holder.Duration;
    // A failed ASSERT leaves Play and not the calling test, which then goes on probing the
    // previous frame.
    ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawTransition(FOld.get(), FNew.get(), &holder); }));
  }
  int Red(int x, int y) const { return Channel(x, y, 16); }
  bool IsOld(int x, int y) const { return std::abs(Red(x, y) - kOld) <= 6; }
  bool IsNew(int x, int y) const { return std::abs(Red(x, y) - kNew) <= 6; }
  // The first half ignores alpha, so a transparent zero pixel counts as black too; the second half
  // allows small rounding differences from opaque black.
  bool IsBlack(int x, int y) const { return (At(x, y) & 0xFFFFFF) == 0 || Near(At(x, y), 0xFF000000, 4); }
  // The source position a pixel shows.
  int SourceX(int x, int y) const { return Channel(x, y, 8); }
  int SourceY(int x, int y) const { return Channel(x, y, 0); }
  // Builds the failure text from the frame as it stands, so it must be called after the Play it
  // describes.
  std::string Where(int x, int y) const { return "at " + std::to_string(x) + "," + std::to_string(y) + " " + Hex(At(x, y)); }

  base::TOwned<imaging::TImage> FOldPic, FNewPic;
  std::unique_ptr<TLambdaItem> FOld, FNew;
};

// What a probe expects.
// kOs and kNs: the slide darkened by a shade.
enum TExpect { kO, kN, kBlack, kMid, kOs, kNs };
// A screen position and the look expected there. The positions assume a frame of 160 by 120
// pixels.
struct TProbe {
  int X, Y;
  TExpect E;
};
// One row of the big table. An empty Q25, Q50 or Q75 still has its frame drawn but probes nothing
// in it. At0 stands last with a default, so the brace lists can omit it; the default expects the
// old slide at five spread points.
struct TCase {
  std::string Name;
  int32_t Class, Variant;
  std::function<void(TEffectParams&)> Params;
  std::vector<TProbe> Q25, Q50, Q75;
  std::vector<TProbe> At0 = {{40, 30, kO}, {120, 30, kO}, {40, 90, kO}, {120, 90, kO}, {80, 60, kO}};
};

void NoParams(TEffectParams&) {}

std::vector<TCase> Cases() {
  // The width is a fraction of the frame's width: 0.05 of 160 is an edge of 8 pixels. The clock
  // probes keep well clear of the hand so the soft band doesn't reach them.
  auto soft = [](TEffectParams& p) { p.SmoothLineWidth = 0.05f; };
  std::vector<TCase> c;
  // The red falls from 200 by 160 * p, so it is about 160, 120 and 80 at the three quarters, each
  // inside the kMid limits.
  c.push_back({"fade", 2, 1, NoParams, {{80, 60, kMid}}, {{80, 60, kMid}}, {{80, 60, kMid}}});
  c.push_back({"unknown class fades", 25, 1, NoParams, {{80, 60, kMid}}, {{80, 60, kMid}}, {{80, 60, kMid}}});
  // Class 18 asks CustomEffectHook for its filter. With the hook null it must fall back to a
  // cross-fade, so a test that sets the hook has to clear it again.
  c.push_back({"custom without a hook fades", 18, 1, NoParams, {}, {{80, 60, kMid}}, {}});
  // The hand starts at twelve and turns clockwise: the upper right quarter is new at 0.25, the
  // right half at 0.5, and just the upper left quarter is still old at 0.75.
  c.push_back({"clock", 3, 1, soft, {{120, 25, kN}, {120, 95, kO}, {40, 60, kO}},
               {{120, 30, kN}, {120, 90, kN}, {40, 30, kO}, {40, 90, kO}},
               {{40, 95, kN}, {40, 25, kO}, {120, 60, kN}}});
  c.push_back({"clock mirrored", 3, 2, soft, {{40, 25, kN}, {40, 95, kO}, {120, 60, kO}},
               {{40, 30, kN}, {40, 90, kN}, {120, 30, kO}}, {{120, 95, kN}, {120, 25, kO}}});
  // The centre is given in percent, so 50, 50 is the point 80, 60. The corner is 100 pixels away
  // and 40, 30 is 50 away, so the latter is passed by 0.75 while 3, 3 is still old at half time.
  c.push_back({"circle", 4, 2, [](TEffectParams& p) { p.CenterX = p.CenterY = 50; }, {{80, 60, kN}, {3, 3, kO}},
               {{80, 60, kN}, {3, 3, kO}}, {{80, 60, kN}, {40, 30, kN}}});
  // Reversed, the old slide is the disc and shrinks to the centre. The corners turn new first, and
  // 40, 30 has already changed at 0.75.
  c.push_back({"circle reversed", 4, 1, [](TEffectParams& p) { p.CenterX = p.CenterY = 50; }, {{3, 3, kN}, {80, 60, kO}},
               {{3, 3, kN}, {80, 60, kO}}, {{3, 3, kN}, {40, 30, kN}}});
  // 150 percent puts the centre at x = 240, 80 pixels beyond the right edge. The circle enters
  // from that side, so 157 is new at a quarter and 3 is not.
  c.push_back({"circle off the right", 4, 2, [](TEffectParams& p) { p.CenterX = 150, p.CenterY = 50; },
               {{157, 60, kN}, {3, 60, kO}}, {}, {}});
  for (int v : {1, 2}) {
    // Variant 1 closes in from the outside and leaves the middle old; variant 2 opens from the
    // middle. The two expectations are exact opposites.
    const bool rev = v == 1;
    c.push_back({"rhomb " + std::to_string(v), 5, v, NoParams, {}, {{80, 60, rev ? kO : kN}, {3, 3, rev ? kN : kO}}, {}});
    c.push_back({"square " + std::to_string(v), 6, v, NoParams, {}, {{80, 60, rev ? kO : kN}, {3, 3, rev ? kN : kO}}, {}});
  }
  // Odd variants come in from two opposite edges and even ones spread from the middle line, across
  // x for 1 and 2 and across y for 3 and 4. Number 5 has no shape of its own and fades.
  c.push_back({"lines 1", 7, 1, NoParams, {}, {{80, 60, kO}, {3, 60, kN}}, {}});
  c.push_back({"lines 2", 7, 2, NoParams, {}, {{80, 60, kN}, {3, 60, kO}}, {}});
  c.push_back({"lines 3", 7, 3, NoParams, {}, {{80, 60, kO}, {80, 3, kN}}, {}});
  c.push_back({"lines 4", 7, 4, NoParams, {}, {{80, 60, kN}, {80, 3, kO}}, {}});
  c.push_back({"lines 5 fades", 7, 5, NoParams, {}, {{80, 60, kMid}}, {}});
  c.push_back({"diagonal 8/1", 8, 1, NoParams, {}, {{80, 60, kO}, {3, 3, kN}, {157, 117, kN}}, {}});
  c.push_back({"diagonal 8/2", 8, 2, NoParams, {}, {{80, 60, kN}, {3, 3, kO}, {157, 117, kO}}, {}});
  c.push_back({"diagonal 8/4", 8, 4, NoParams, {}, {{80, 60, kN}, {157, 3, kO}, {3, 117, kO}}, {}});
  // Unlike lines and wipes, an unlisted diagonal variant does not fade: 9 must give the same
  // picture as 4.
  c.push_back({"diagonal 8/9 as 4", 8, 9, NoParams, {}, {{80, 60, kN}, {157, 3, kO}, {3, 117, kO}}, {}});
  // The front moves 160 * p pixels: at 0.25 it stands near 40, between the probes at 20 and 140,
  // and at 0.5 near 80, between 60 and 100.
  c.push_back({"wipe left", 9, 1, NoParams, {{20, 60, kN}, {140, 60, kO}}, {{60, 60, kN}, {100, 60, kO}}, {}});
  c.push_back({"wipe right", 9, 2, NoParams, {{140, 60, kN}, {20, 60, kO}}, {{100, 60, kN}, {60, 60, kO}}, {}});
  c.push_back({"wipe top", 9, 3, NoParams, {{80, 15, kN}, {80, 105, kO}}, {}, {}});
  c.push_back({"wipe bottom", 9, 4, NoParams, {{80, 105, kN}, {80, 15, kO}}, {}, {}});
  c.push_back({"wipe 5 fades", 9, 5, NoParams, {}, {{80, 60, kMid}}, {}});
  c.push_back({"corner 10/1", 10, 1, NoParams, {{3, 3, kN}, {157, 117, kO}}, {}, {}});
  c.push_back({"corner 10/2", 10, 2, NoParams, {{157, 117, kN}, {3, 3, kO}}, {}, {}});
  c.push_back({"corner 10/3", 10, 3, NoParams, {{3, 117, kN}, {157, 3, kO}}, {}, {}});
  c.push_back({"corner 10/4", 10, 4, NoParams, {{157, 3, kN}, {3, 117, kO}}, {}, {}});
  // Brooms at half time: the side the ray has passed.
  struct TBroomSide {
    // nx, ny is a point the ray has passed at half time, ox, oy one it has not.
    int nx, ny, ox, oy;
  } brooms[8] = {{140, 60, 20, 60}, {80, 105, 80, 15}, {20, 60, 140, 60}, {80, 15, 80, 105},
                 {157, 117, 3, 3},  {3, 117, 157, 3},  {3, 3, 157, 117},  {157, 3, 3, 117}};
  for (int v = 1; v <= 16; ++v) {
    // Variants 9 to 16 reuse the eight rows with old and new exchanged: 9 takes row 0, 16 takes
    // row 7.
    const TBroomSide& b = brooms[(v - 1) % 8];
    const bool rev = v > 8;
    c.push_back({"broom " + std::to_string(v), 11, v, [](TEffectParams& p) { p.BroomOffset = 0.2f, p.SmoothLineWidth = 0.05f; },
                 {}, {{b.nx, b.ny, rev ? kO : kN}, {b.ox, b.oy, rev ? kN : kO}}, {}});
  }
  // Variants 1 to 4 are probed here at the start and the end; their positions at half time have a
  // test of their own below. Variant 5 fades.
  for (int cls : {12, 13})
    for (int v = 1; v <= 5; ++v)
      c.push_back({std::string(cls == 12 ? "push " : "slide ") + std::to_string(v), cls, v, NoParams, {},
                   v == 5 ? std::vector<TProbe>{{80, 60, kMid}} : std::vector<TProbe>{}, {}});
  // Rolls: the start edge's side is new at half time, the far side old.
  struct TRollSide {
    // Rows 5 to 8 are rows 1 to 4 with the two points exchanged. The reversal below also swaps the
    // colours, so variant 5 expects the same sides new and old as variant 1.
    int nx, ny, ox, oy;
  } straight[8] = {{8, 60, 152, 60},  {80, 8, 80, 112},  {152, 60, 8, 60},  {80, 112, 80, 8},
                   {152, 60, 8, 60},  {80, 112, 80, 8},  {8, 60, 152, 60},  {80, 8, 80, 112}},
    diagonal[8] = {{4, 4, 156, 116},   {156, 4, 4, 116},   {156, 116, 4, 4},   {4, 116, 156, 4},
                   {156, 116, 4, 4},   {4, 116, 156, 4},   {4, 4, 156, 116},   {156, 4, 4, 116}};
  for (int cls : {14, 15})
    for (int v = 1; v <= 9; ++v) {
      auto roll = [](TEffectParams& p) { p.RollDiameter = 0.1f; };
      if (v == 9) {
        c.push_back({"roll " + std::to_string(cls) + "/9 fades", cls, v, roll, {}, {{80, 60, kMid}}, {}});
        continue;
      }
      const TRollSide& s = (cls == 14 ? straight : diagonal)[v - 1];
      // Reversed (5-8): the old page still lies at its start edge and rolls up towards it.
      const bool rev = v > 4;
      TCase k{"roll " + std::to_string(cls) + "/" + std::to_string(v), cls, v, roll, {},
              {{s.nx, s.ny, rev ? kO : kN}, {s.ox, s.oy, rev ? kN : kO}}, {}};
      // At 0 a roll shows its curl at the start edge: probe the far side only.
      k.At0 = {{s.ox, s.oy, kO}};
      c.push_back(k);
      // The copy keeps the probes and the At0 point, so the 3D curl must leave the same sides old
      // and new as the flat one.
      TCase k3 = k;
      k3.Name += " 3D";
      k3.Params = [](TEffectParams& p) { p.RollDiameter = 0.1f, p.Roll3D = 1, p.RollCurving = 0.5f, p.RollVariants = 1; };
      c.push_back(k3);
    }
  // Overturn: a quarter turn narrows the page between black margins.
  // The margins: at a quarter on the near edge's side; centred, the near
  // edge comes forward past the screen and the far one leaves a margin.
  for (int v = 1; v <= 4; ++v) {
    const bool vertical = v <= 2;
    // Variants 1 and 2 narrow the page across x, 3 and 4 across y, so the margin probes lie on the
    // matching axis.
    const TProbe first{vertical ? 3 : 80, vertical ? 60 : 3, kBlack}, last{vertical ? 156 : 80, vertical ? 60 : 116, kBlack};
    // There is no probe at 0.5, because the page then stands edge-on and has no width to hit.
    TCase k{"overturn " + std::to_string(v), 16, v, [](TEffectParams& p) { p.FlipCurving = 1; },
            {{80, 60, kOs}, first}, {}, {{80, 60, kNs}, last}};
    c.push_back(k);
    TCase centre = k;
    centre.Name += " centred";
    centre.Params = [](TEffectParams& p) { p.FlipCurving = 1, p.FlipCenter = 1; };
    // Centring moves the margin to the other side: for odd variants it is last at a quarter and
    // first at three quarters, for even ones the reverse.
    const bool odd = v == 1 || v == 3;
    centre.Q25 = {{80, 60, kOs}, odd ? last : first};
    centre.Q75 = {{80, 60, kNs}, odd ? first : last};
    c.push_back(centre);
  }
  // The variant passed is 5; FlipCenter adds 4, and the resulting 9 is beyond the eight turns.
  c.push_back({"overturn 9 fades", 16, 5, [](TEffectParams& p) { p.FlipCenter = 1; }, {}, {{80, 60, kMid}}, {}});
  // Smoothing slows the start: at a quarter of the time the page has turned 22.5 degrees instead
  // of 45. The pixel 15, 60 is therefore still on the page here and in the black margin in the
  // next case.
  c.push_back({"overturn smooth", 16, 1, [](TEffectParams& p) { p.FlipCurving = 1, p.FlipSmooth = 1; }, {{15, 60, kOs}}, {}, {}});
  c.push_back({"overturn sharp", 16, 1, [](TEffectParams& p) { p.FlipCurving = 1; }, {{15, 60, kBlack}}, {}, {}});
  for (int v = 1; v <= 5; ++v)
    c.push_back({"swap " + std::to_string(v), 17, v,
                 [](TEffectParams& p) { p.SwapDepth = 1, p.SwapWidth = 0.5f, p.SwapMaxAngle = 0; },
                 {{80, 60, v == 5 ? kMid : kO}}, {}, {}});
  return c;
}

TEST_F(TransitionDraw, EveryClassAndVariantFromOldToNew) {
  for (const TCase& k : Cases()) {
    SCOPED_TRACE(k.Name);
    // A new holder for every case, so neither parameters nor a filter carry over from the one
    // before.
    TZelFilter holder;
    MakeTransition(holder, k.Class, k.Variant);
    k.Params(holder.Params);
    // Reads the frame drawn last, so every check has to follow directly on the Play for its p.
    auto check = [&](const std::vector<TProbe>& probes, double p) {
      for (const TProbe& q : probes) {
        SCOPED_TRACE("p = " + std::to_string(p) + " " + Where(q.X, q.Y));
        switch (q.E) {
          case kO: EXPECT_TRUE(IsOld(q.X, q.Y)); break;
          case kN: EXPECT_TRUE(IsNew(q.X, q.Y)); break;
          case kBlack: EXPECT_TRUE(IsBlack(q.X, q.Y)); break;
          case kMid: EXPECT_TRUE(Red(q.X, q.Y) > kNew + 20 && Red(q.X, q.Y) < kOld - 20); break;
          // A shade scales the colour by at most 255 / 255. At a shade of 210 old red becomes
          // about 165 and new red about 33, inside these two ranges.
          case kOs: EXPECT_TRUE(Red(q.X, q.Y) >= 110 && Red(q.X, q.Y) <= kOld + 3); break;
          case kNs: EXPECT_TRUE(Red(q.X, q.Y) >= 15 && Red(q.X, q.Y) <= kNew + 5); break;
        }
      }
    };
    Play(holder, 0);
    check(k.At0, 0);
    for (const TProbe& q : k.At0) {
      // The right red alone would also pass for a shifted slide, so the green must equal x as
      // well.
      if (q.E == kO) {
        EXPECT_NEAR(SourceX(q.X, q.Y), q.X, 2) << Where(q.X, q.Y);
      }
    }
    Play(holder, 0.25);
    check(k.Q25, 0.25);
    Play(holder, 0.5);
    check(k.Q50, 0.5);
    Play(holder, 0.75);
    check(k.Q75, 0.75);
    // At the duration the new slide alone, exactly.
    Play(holder, 1);
    for (int y : {0, 59, 119})
      for (int x : {0, 80, 159}) EXPECT_PIXEL(At(x, y), SlidePixel(kNew, x, y));
  }
}

TEST_F(TransitionDraw, ACrossFadeAtAQuarterDrawsTheNewSlideAtAlpha63) {
  TZelFilter holder;
  MakeTransition(holder, 2, 1);
  Play(holder, 0.25);
  // 63.75 is a quarter of 255, which gives a red of 160. Cutting the alpha to 63 changes that by
  // about 0.5, well within the tolerance of 3.
  EXPECT_NEAR(Red(80, 60), kOld + (kNew - kOld) * 63.75 / 255, 3);
  // Set directly, since Play would overwrite Time. A negative time shows the new slide alone, not
  // the start of the transition.
  holder.Time = -1;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawTransition(FOld.get(), FNew.get(), &holder); }));
  EXPECT_PIXEL(At(80, 60), SlidePixel(kNew, 80, 60));
}

TEST_F(TransitionDraw, PushAndSlideMoveTheSlidesBySourcePositions) {
  struct TCase {
    int cls, v, x, y;
    bool isNew;
    int sx, sy;  // the source position shown at half time
  } cases[] = {
      {12, 1, 20, 60, true, 100, 60},  {12, 1, 120, 60, false, 40, 60},  {12, 2, 20, 60, false, 100, 60},
      {12, 2, 120, 60, true, 40, 60},  {12, 3, 80, 15, true, 80, 75},    {12, 3, 80, 90, false, 80, 30},
      {12, 4, 80, 15, false, 80, 75},  {12, 4, 80, 90, true, 80, 30},    {13, 1, 20, 60, true, 100, 60},
      {13, 1, 120, 60, false, 120, 60}, {13, 4, 80, 15, false, 80, 15},  {13, 4, 80, 90, true, 80, 30},
  };
  // At half time a slide has moved 80 pixels across or 60 down. Push 1 shows new source 100 at x =
  // 20 and old source 40 at x = 120. Slide 1 leaves the old slide still, so x = 120 shows source
  // 120.
  for (const TCase& k : cases) {
    TZelFilter holder;
    MakeTransition(holder, k.cls, k.v);
    Play(holder, 0.5);
    SCOPED_TRACE(std::to_string(k.cls) + "/" + std::to_string(k.v) + " " + Where(k.x, k.y));
    EXPECT_TRUE(k.isNew ? IsNew(k.x, k.y) : IsOld(k.x, k.y));
    EXPECT_NEAR(SourceX(k.x, k.y), k.sx, 2);
    EXPECT_NEAR(SourceY(k.x, k.y), k.sy, 2);
  }
}

TEST_F(TransitionDraw, TheMosaicShowsItsCellsByTheirDelays) {
  TZelFilter holder;
  MakeTransition(holder, 1, 1);
  holder.Params.MosaicDX = 4;
  holder.Params.MosaicDY = 3;
  holder.Params.MosaicScale = 40;
  holder.Params.Seed = 99;
  Play(holder, 0.5);
  // The filter is read after Play has drawn with it; the cast holds because class 1 gives a
  // TRandomFilter.
  auto* f = static_cast<TRandomFilter*>(holder.Filter);
  // The clock runs from -256 to 4000, so that the last cell can finish its fade: at half time t =
  // 2128 - 256 = 1872.
  const int t = int(std::trunc(0.5 * (40 * 100 + 256) - 256));
  int shown = 0, hidden = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      // Delays are stored row by row, and the cells are 40 pixels square, probed at their centres.
      // A cell with k from 0 to 254 is half faded and is not judged.
      const int k = f->Delays[size_t(r * 4 + c)] - t, x = c * 40 + 20, y = r * 40 + 20;
      SCOPED_TRACE(Where(x, y));
      if (k < 0) {
        EXPECT_TRUE(IsNew(x, y));
        ++shown;
      }
      if (k >= 255) {
        EXPECT_TRUE(IsOld(x, y));
        ++hidden;
      }
    }
  // Without these two counts the loop could pass with every cell skipped. They depend on the seed.
  EXPECT_GT(shown, 0);
  EXPECT_GT(hidden, 0);
}

TEST_F(TransitionDraw, OverturnsEdgeAtDepthZeroStandsTallerThanTheRecedingOne) {
  TZelFilter holder;
  MakeTransition(holder, 16, 1);
  holder.Params.FlipCurving = 1;
  Play(holder, 0.25);
  // The old slide shaded to 210: |cos 45 degrees| * 155 + 100.
  EXPECT_NEAR(Red(30, 3), kOld * 210 / 255, 4) << Where(30, 3);
  // At x = 105 the page has receded and is shorter, so the row near the top is black there while
  // the middle row still shows the slide.
  EXPECT_TRUE(IsBlack(105, 3)) << Where(105, 3);
  EXPECT_NEAR(Red(105, 60), kOld * 210 / 255, 4) << Where(105, 60);
}

TEST_F(TransitionDraw, TheSwapRecedesBothSlidesAndReflectsTheSidewaysOnes) {
  TZelFilter holder;
  MakeTransition(holder, 17, 1);
  holder.Params.SwapDepth = 1;
  holder.Params.SwapWidth = 0.5f;
  holder.Params.SwapMaxAngle = 0;
  Play(holder, 0.5);
  // Both at depth 60, moved 80 apart: the old to the right, the new to the left.
  EXPECT_TRUE(IsOld(120, 60)) << Where(120, 60);
  // The green proves the move: pixel 120 shows source 60, which an unmoved slide would not.
  EXPECT_NEAR(SourceX(120, 60), 60, 3);
  EXPECT_TRUE(IsNew(40, 60)) << Where(40, 60);
  EXPECT_TRUE(IsBlack(150, 10)) << Where(150, 10);
  // Below them their reflections at about half brightness.
  EXPECT_NEAR(Red(120, 110), 90, 30) << Where(120, 110);
  EXPECT_NEAR(Red(40, 110), 18, 10) << Where(40, 110);
  TZelFilter up;
  MakeTransition(up, 17, 3);
  // Same depth, width and angle, but variant 3 moves the slides vertically: the old one goes down,
  // and the shrunken slides leave x = 150 black at mid-height.
  up.Params = holder.Params;
  Play(up, 0.5);
  EXPECT_TRUE(IsOld(80, 100)) << Where(80, 100);
  EXPECT_NEAR(SourceY(80, 100), 60, 3);
  EXPECT_TRUE(IsBlack(150, 60)) << Where(150, 60);
}

}  // namespace
}  // namespace zel::render::testing
