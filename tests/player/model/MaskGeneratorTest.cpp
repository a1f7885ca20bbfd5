// Preset masks: keys, grey levels, both shapes, and keys that are show input.
#include <gtest/gtest.h>

#include <cmath>

#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "player/model/MaskGenerator.h"

namespace zel::player::model {
namespace {

TPresetMaskParams Mask(uint8_t kind, int32_t w, int32_t h, float feather, float radius) {
  TPresetMaskParams p;
  p.MaskKind = kind;
  p.Width = w;
  p.Height = h;
  p.Feather = feather;
  p.CornerRadius = radius;
  return p;
}

// Image owns the picture and Bitmap only points into it, so Bitmap is valid as long as this struct
// lives. It stays null when no picture was made, and tests must check it before calling Grey.
struct Picture {
  base::TOwned<imaging::TImage> Image;
  imaging::TSysBitmap* Bitmap = nullptr;
  explicit Picture(base::TOwned<imaging::TImage> image) : Image(std::move(image)) {
    if (Image) Bitmap = dynamic_cast<imaging::TSysBitmap*>(imaging::ImageBitmap(Image.get()));
  }
  // The grey of a pixel; -1 when its three bytes differ.
  int Grey(int x, int y) const {
    // Pixels are three bytes wide. The -1 for unequal bytes matches no grey level, so a coloured
    // pixel fails a comparison with an expected grey.
    const uint8_t* p = Bitmap->Row(y) + 3 * x;
    return p[0] == p[1] && p[1] == p[2] ? p[0] : -1;
  }
};

// A test passes its own generator when it needs a progress handler on it; otherwise a fresh one
// serves for the single call.
Picture Make(const TPresetMaskParams& p, TMaskGenerator* generator = nullptr) {
  TMaskGenerator local;
  return Picture((generator ? generator : &local)->Generate(p));
}

TEST(PresetMaskKey, WrittenAndRead) {
  // The fields are width, height, kind, feather and radius. Whole numbers are written without a
  // decimal part, so equal parameters give equal keys.
  EXPECT_EQ(MakePresetMaskKey(Mask(0, 100, 100, 50, 20)), u"PresetedMask: 100:100:0:50:20");
  EXPECT_EQ(MakePresetMaskKey(Mask(1, 200, 100, 12.5f, 0)), u"PresetedMask: 200:100:1:12.5:0");
  const TPresetMaskParams p = ParsePresetMaskKey(u"PresetedMask: 640:480:1:12.5:33");
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 480);
  EXPECT_EQ(p.MaskKind, 1);
  EXPECT_EQ(p.Feather, 12.5f);
  EXPECT_EQ(p.CornerRadius, 33);
}

TEST(PresetMaskKey, UnreadableFieldsGiveZero) {
  struct Case {
    const char16_t* Key;
    int32_t W, H;
    uint8_t Kind;
    float Feather, Radius;
  } cases[] = {
      {u"PresetedMask: 100:50:1", 100, 50, 1, 0, 0},
      {u"PresetedMask: x:50:0:7:8", 0, 50, 0, 7, 8},
      {u"PresetedMask: 10:10:257:1,5:2:extra:fields", 10, 10, 1, 0, 2},
      {u"PresetedMask: ", 0, 0, 0, 0, 0},
      {u"Short", 0, 0, 0, 0, 0},
  };
  // Each field is read on its own, so one bad field does not spoil its neighbours. The kind keeps
  // its low byte only (257 becomes 1), "1,5" is no number because the decimal sign is a point, and
  // fields after the fifth are ignored.
  for (const Case& c : cases) {
    const TPresetMaskParams p = ParsePresetMaskKey(c.Key);
    EXPECT_EQ(p.Width, c.W);
    EXPECT_EQ(p.Height, c.H);
    EXPECT_EQ(p.MaskKind, c.Kind);
    EXPECT_EQ(p.Feather, c.Feather);
    EXPECT_EQ(p.CornerRadius, c.Radius);
  }
}

TEST(PresetMaskShade, EdgesAndEase) {
  // The ease is two parabolas meeting at one half: 2 × 0.25² = 0.125 below it and 1 - 2 × 0.25² =
  // 0.875 above it.
  EXPECT_EQ(EaseInOut(0.25f), 0.125f);
  EXPECT_EQ(EaseInOut(0.75f), 0.875f);
  // The arguments are the width of the soft edge, the outer radius and the distance. The fade runs
  // from 49.5 - 6 = 43.5, still white, to 49.5, already black.
  EXPECT_EQ(MaskShade(6, 49.5f, 40), 255);
  EXPECT_EQ(MaskShade(6, 49.5f, 43.5f), 255);
  EXPECT_EQ(MaskShade(6, 49.5f, 49.5f), 0);
  EXPECT_EQ(MaskShade(6, 49.5f, 60), 0);
  EXPECT_EQ(MaskShade(6, 49.5f, 46.5f), 127);  // halfway: 255 - round(127.5), halves to even
  // No soft edge: white before the edge, black from it, no division.
  EXPECT_EQ(MaskShade(0, 10, 9.9f), 255);
  EXPECT_EQ(MaskShade(0, 10, 10), 0);
  // A negative width moves the hard edge outwards: 10 - (-5) = 15, so 14.9 is white and 15 is
  // black.
  EXPECT_EQ(MaskShade(-5, 10, 14.9f), 255);
  EXPECT_EQ(MaskShade(-5, 10, 15), 0);
}

TEST(PresetMaskPicture, RoundedRectangle) {
  // r is 20 percent of half the side, 50, and F is 10 × 50 / 100 + 1 = 6.
  Picture pic = Make(Mask(0, 100, 100, 50, 20));  // r = 10, F = 6
  ASSERT_NE(pic.Bitmap, nullptr);
  EXPECT_EQ(pic.Image->Params().Name, u"PresetedMask: 100:100:0:50:20");
  EXPECT_EQ(pic.Bitmap->Width, 100);
  EXPECT_EQ(pic.Bitmap->BytesPerPixel(), 3);
  EXPECT_EQ(pic.Grey(0, 0), 0);
  EXPECT_EQ(pic.Grey(10, 10), 255);
  EXPECT_EQ(pic.Grey(50, 0), 0);
  // Row 6 is 4 away from the line through the arc centres, which is exactly r - F, the first fully
  // white distance. Row 0 is the full 10 away and black.
  EXPECT_EQ(pic.Grey(50, 6), 255);
  EXPECT_EQ(pic.Grey(50, 99), 0);
  EXPECT_EQ(pic.Grey(99, 50), 0);
  EXPECT_EQ(pic.Grey(93, 50), 255);
  // The rows between rise along the ease.
  for (int y = 1; y <= 6; ++y) EXPECT_GT(pic.Grey(50, y), pic.Grey(50, y - 1));
  EXPECT_EQ(pic.Grey(50, 3), 255 - int(std::nearbyint(255 * EaseInOut(0.5f))));
  // Corners follow the circle of radius 10 around (10, 10).
  EXPECT_EQ(pic.Grey(3, 3), 0);
  // Pixel (8, 8) is 2.8 from the arc's centre, inside r - F = 4, so it is white. Pixel (3, 3) is
  // 9.9 away, where the fade has already rounded to black.
  EXPECT_EQ(pic.Grey(8, 8), 255);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(pic.Grey(x, y), pic.Grey(99 - x, 99 - y)) << x << "," << y;
}

TEST(PresetMaskPicture, NoCornerRadiusIsAllWhite) {
  // The feather is a share of the corner radius, so without a radius even a feather of 50 leaves
  // no border to darken.
  Picture pic = Make(Mask(0, 31, 17, 50, 0));
  ASSERT_NE(pic.Bitmap, nullptr);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 31; ++x) ASSERT_EQ(pic.Grey(x, y), 255);
}

TEST(PresetMaskPicture, Ellipse) {
  Picture pic = Make(Mask(1, 200, 100, 10, 0));  // F = 5, R = 99.5
  ASSERT_NE(pic.Bitmap, nullptr);
  EXPECT_EQ(pic.Grey(100, 50), 255);
  for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 99}, {199, 99}}) EXPECT_EQ(pic.Grey(x, y), 0);
  // Vertical distances count twice: the soft edge is 5 columns wide at the
  // sides and 2.5 rows high at the top.
  EXPECT_EQ(pic.Grey(0, 49), 0);
  // The centre is (99.5, 49.5), so the distance is √(96.5² + (2 × 0.5)²) = 96.5. That is 0.4 into
  // the fade from 94.5 to 99.5, eased to 0.32, and 255 - 82 = 173.
  EXPECT_EQ(pic.Grey(3, 49), 173);
  EXPECT_EQ(pic.Grey(5, 49), 255);
  EXPECT_EQ(pic.Grey(99, 0), 5);
  EXPECT_EQ(pic.Grey(99, 1), 127);
  EXPECT_EQ(pic.Grey(99, 3), 255);
}

TEST(PresetMaskPicture, EllipseWithoutFeatherHasAHardEdge) {
  Picture pic = Make(Mask(1, 21, 21, 0, 0));  // R = 10
  ASSERT_NE(pic.Bitmap, nullptr);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      const int g = pic.Grey(x, y);
      ASSERT_TRUE(g == 0 || g == 255);
      // The edge itself is black: (4, 2) lies at 36 + 64 = 100, exactly on the radius, and is not
      // white. Comparing squares in integers keeps rounding out of the expectation.
      EXPECT_EQ(g == 255, (x - 10) * (x - 10) + (y - 10) * (y - 10) < 100) << x << "," << y;
    }
}

TEST(PresetMaskPicture, NegativeFeatherHasAHardEdge) {
  // r = 10, F = 10 × -1000 / 100 + 1 = -99: white inside R - F, black beyond.
  Picture pic = Make(Mask(0, 100, 100, -1000, 20));
  ASSERT_NE(pic.Bitmap, nullptr);
  // R - F is 10 + 99 = 109, while even a corner pixel is only about 14 from its arc's centre, so
  // the black never comes into the picture.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(pic.Grey(x, y), 255);
}

TEST(PresetMaskPicture, CornerRadiusIsLimited) {
  auto same = [](const Picture& a, const Picture& b) {
    for (int y = 0; y < a.Bitmap->Height; ++y)
      for (int x = 0; x < a.Bitmap->Width; ++x)
        if (a.Grey(x, y) != b.Grey(x, y)) return false;
    return true;
  };
  // The radius is limited to 0 to 100 percent for drawing only. The name checked at the end keeps
  // the 250 that was asked for, so the picture can still be found under its original key.
  Picture over = Make(Mask(0, 40, 30, 20, 250)), full = Make(Mask(0, 40, 30, 20, 100));
  Picture under = Make(Mask(0, 40, 30, 20, -30)), none = Make(Mask(0, 40, 30, 20, 0));
  ASSERT_NE(over.Bitmap, nullptr);
  ASSERT_NE(under.Bitmap, nullptr);
  EXPECT_TRUE(same(over, full));
  EXPECT_TRUE(same(under, none));
  EXPECT_EQ(over.Image->Params().Name, u"PresetedMask: 40:30:0:20:250");
}

TEST(PresetMaskPicture, SidesOutsideTheLimitsGiveNoPicture) {
  // A side of zero, below zero or above the maximum gives a null image and no exception, so
  // callers have to test the result. A single pixel is still accepted.
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {MaxPresetMaskSide + 1, 1}, {1, MaxPresetMaskSide + 1}})
    EXPECT_EQ(Make(Mask(0, w, h, 0, 0)).Image, nullptr) << w << " x " << h;
  EXPECT_NE(Make(Mask(1, 1, 1, 0, 0)).Image, nullptr);
}

TEST(PresetMaskPicture, OtherKindsFailTheAssertion) {
  TMaskGenerator g;
  // An unknown kind throws, unlike a bad size, which only gives no picture.
  EXPECT_THROW(g.Generate(Mask(2, 10, 10, 0, 0)), base::EAbort);
}

TEST(PresetMaskPicture, StopEndsTheBandBeingMade) {
  // Asked after every row; a stop ends that band, and the next band begins.
  struct Stopper {
    int Asked = 0;
    // The event is a plain function with an object pointer, so the handler is static and gets its
    // Stopper back through self.
    static void OnProgress(void* self, base::TObj*, bool& stop) {
      ++static_cast<Stopper*>(self)->Asked;
      stop = true;
    }
  } stopper;
  TMaskGenerator g;
  g.OnProgress = {&Stopper::OnProgress, &stopper};
  // The bands are rows 0 to 9, 10 to 29 and 30 to 39. With no feather F is 1, so only the
  // outermost row would be black in a finished picture.
  Picture pic = Make(Mask(0, 40, 40, 0, 50), &g);  // r = 10
  ASSERT_NE(pic.Bitmap, nullptr);
  // One question for each band: the stop ends a band after its first row but is not carried over
  // to the next one.
  EXPECT_EQ(stopper.Asked, 3);
  EXPECT_EQ(pic.Grey(20, 1), 0);     // the top band's second row: left as created
  EXPECT_EQ(pic.Grey(20, 30), 255);  // the bottom band's first row
  EXPECT_EQ(pic.Grey(20, 31), 0);
  EXPECT_EQ(pic.Grey(20, 10), 255);  // the middle band's first row
  EXPECT_EQ(pic.Grey(20, 11), 0);
  // Made whole, the second row is white.
  EXPECT_EQ(Make(Mask(0, 40, 40, 0, 50)).Grey(20, 1), 255);
}

}  // namespace
}  // namespace zel::player::model
