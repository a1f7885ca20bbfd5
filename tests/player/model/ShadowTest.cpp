/*
 * Tests how shadow pictures are named, computed, cached and drawn. Shadow parameters become a text
 * key, the key is loaded like a file name, and the fixture's provider parses it back and has one
 * shared generator make the picture. The free-standing tests check the steps of that path alone:
 * key text, size halving, fill gradient, contour table and blur. The fixture tests run the whole
 * path and then read pixels, the list of requested names, or the generator's producer, which shows
 * the settings of the latest picture made. Such checks therefore have to come before the next
 * load.
 */
#include "player/model/ShadowGenerator2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/qzLoadCallBack.h"
#include "player/source/kxZelFileAccessor2.h"
#include "support/RecordingDrawer.h"

namespace zel::player::model {
namespace {

using base::MakeOwned;
using base::MakeRef;
using base::TOwned;
using base::TRef;
using imaging::TImage;
using imaging::TSysBitmap;

// Keys are UTF-16, so they are narrowed to let gtest print and compare them as plain text.
std::string Narrow(const std::u16string& s) { return base::WideToUTF8(s); }

// Returns a pointer the caller must not free. The cast gives null when level 0 is not a
// TSysBitmap, and AlphaAt uses the result unchecked, so both need a picture that can be read as
// 32-bit pixels in memory.
TSysBitmap* Level0(TImage* image) {
  return dynamic_cast<TSysBitmap*>(
      image->Store()->GetMipLevel(0, imaging::PixelFormatA8R8G8B8, TSysBitmap::StaticClass()));
}

// Alpha is the top byte of an A8R8G8B8 pixel: 0x7F1E140A gives 127.
uint8_t AlphaAt(TImage* image, int x, int y) { return static_cast<uint8_t>(Level0(image)->Row32(y)[x] >> 24); }

// A 32-bit picture: opaque where the predicate holds, transparent elsewhere.
TOwned<TImage> Shape(int w, int h, const std::function<bool(int, int)>& inside, const char16_t* name = u"shape") {
  auto b = imaging::CreateSysBitmap(w, h, imaging::PixelFormatA8R8G8B8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->Row32(y)[x] = inside(x, y) ? 0xFF808080u : 0x00808080u;
  // release() empties b, so the bitmap is not also freed here when the function returns.
  return imaging::CreateImageFromBitmap(b.release(), true, name);
}

// A plain rectangular caster at full opacity. Both fill alphas are 255, so whatever the gradient
// kind, the fill is uniform and a test sees only the effect of the fields it changes.
TShadowParams BaseParams() {
  TShadowParams p;
  p.SourceName = NoShadowSource;
  p.CasterRect = base::Rect(0, 0, 40, 30);
  p.ShadowSize = 4;
  p.ShadowOpacity = 100;
  p.FillStartAlpha = p.FillEndAlpha = 255;
  return p;
}

// A file source whose provider answers "Shadow: " keys with the generator and
// named test pictures with theirs, as the slide host will.
class ShadowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count is compared with its value before the test, not with zero, so handles that already
    // existed do not matter.
    Baseline = ImageCacheHandleCount();
    Handle.reset(Source->AddImageProvider(Provide, this));
  }
  void TearDown() override {
    // The provider was registered with a pointer to this fixture, so it is withdrawn while the
    // fixture is still whole. Pictures local to the test body are gone by now; one kept in a
    // fixture member would still be counted on the next line.
    Handle.reset();
    EXPECT_EQ(ImageCacheHandleCount(), Baseline);
  }

  // Static because the source takes a plain function plus a data pointer, which is the fixture
  // itself. The name is recorded before it is looked up, so Asked also holds names that end in
  // null. Only requests that reach the provider are recorded, not those the cache answers.
  static TOwned<TImage> Provide(void* data, TFileSource*, const std::u16string& name) {
    auto* self = static_cast<ShadowFixture*>(data);
    self->Asked.push_back(name);
    // rfind with position 0 can match only at the start, so this tests for the prefix without
    // searching the rest of the name.
    if (name.rfind(ShadowPrefix, 0) == 0) return self->Generator->Generate(ParseShadowKey(name), self->Accessor.get());
    auto it = self->Pictures.find(name);
    return it != self->Pictures.end() ? it->second() : nullptr;
  }

  // The order of these members matters: Accessor is built from Source, and since destruction runs
  // backwards, Source outlives everything declared after it.
  TRef<TFileSource> Source = MakeRef<TRealFileSource>();
  TOwned<TFileAccessor> Accessor = MakeOwned<TFileAccessor>(Source.get());
  TOwned<TShadowGenerator> Generator = MakeOwned<TShadowGenerator>();
  // Holds makers instead of pictures, because each request gives ownership of a new picture to the
  // caller.
  std::map<std::u16string, std::function<TOwned<TImage>()>> Pictures;
  std::vector<std::u16string> Asked;
  TOwned<TCallbackHandle> Handle;
  int32_t Baseline = 0;
};

// ---- keys ----

TEST(ShadowKey, FieldsInOrderAndBack) {
  TShadowParams p;
  p.SourceName = u"C:\\pics\\logo.png";
  p.CasterRect = base::Rect(1, 2, 300, 400);
  p.Margins = base::Point(5, 6);
  p.BorderAlpha = 128;
  // This size and the opacity below are chosen to show two number formats. The size is written
  // with 17 significant digits, so the same float comes back. The opacity is rounded to two
  // decimals, 12.3456 to 12.35, so it does not survive exactly.
  p.ShadowSize = 8.8f;
  p.ShadowSpreadIndex = 5;
  p.FillKind = 3;
  p.FillStartAlpha = 10;
  p.FillEndAlpha = 20;
  p.ShadowColor = {30, 40, 50};
  p.ShadowOpacity = 12.3456f;
  p.MipLevel = 2;
  p.Shadow3D = 1;  // not in the key
  const std::u16string key = MakeShadowKey(p);
  // Seventeen fields precede the source name: four for the rectangle, two for the margins, then
  // border alpha, size, spread index, fill kind, two fill alphas, three colour bytes, opacity and
  // level. The name comes last because it may itself contain colons.
  EXPECT_EQ(Narrow(key),
            "Shadow: 1:2:300:400:5:6:128:8.8000001907348633:5:3:10:20:30:40:50:12.35:2:C:\\pics\\logo.png");
  TShadowParams q = ParseShadowKey(key);
  // The drive letter's colon stays in the source name.
  EXPECT_EQ(q.SourceName, p.SourceName);
  EXPECT_EQ(q.CasterRect, p.CasterRect);
  EXPECT_EQ(q.Margins, p.Margins);
  EXPECT_EQ(q.BorderAlpha, 128);
  EXPECT_EQ(q.ShadowSize, 8.8f);
  EXPECT_EQ(q.ShadowSpreadIndex, 5);
  EXPECT_EQ(q.FillKind, 3);
  EXPECT_EQ(q.FillStartAlpha, 10);
  EXPECT_EQ(q.FillEndAlpha, 20);
  EXPECT_EQ(q.ShadowColor, (base::TColorTriple{30, 40, 50}));
  EXPECT_FLOAT_EQ(q.ShadowOpacity, 12.35f);
  EXPECT_EQ(q.MipLevel, 2);
  // Since the key leaves this field out, parsing gives 0 although p held 1. A caller that needs it
  // must carry it separately.
  EXPECT_EQ(q.Shadow3D, 0);
  // Whole numbers lose their point.
  p.ShadowSize = 16;
  p.ShadowOpacity = 59;
  EXPECT_NE(Narrow(MakeShadowKey(p)).find(":16:5:3:10:20:30:40:50:59:2:"), std::string::npos);
}

TEST(ShadowKey, UnreadableFieldsTakeTheTableValues) {
  // The letters a to q fill all seventeen fields with text that is no number; what follows the
  // last colon is still taken as the name.
  TShadowParams q = ParseShadowKey(u"Shadow: a:b:c:d:e:f:g:h:i:j:k:l:m:n:o:p:q:name");
  EXPECT_EQ(q.CasterRect, base::Rect(0, 0, 0, 0));
  EXPECT_EQ(q.BorderAlpha, 255);
  EXPECT_EQ(q.ShadowSize, 0.0f);
  // Kind 8 is the uniform fill and the start alpha falls back to 0, so these fallback values
  // describe a clear fill.
  EXPECT_EQ(q.FillKind, 8);
  EXPECT_EQ(q.FillStartAlpha, 0);
  EXPECT_EQ(q.ShadowOpacity, 0.0f);
  EXPECT_EQ(q.SourceName, u"name");
  // Short keys: the missing fields as unreadable, no source name.
  q = ParseShadowKey(u"Shadow: 1:2:3");
  EXPECT_EQ(q.CasterRect, base::Rect(1, 2, 3, 0));
  EXPECT_EQ(q.BorderAlpha, 255);
  EXPECT_EQ(q.FillKind, 8);
  EXPECT_EQ(q.SourceName, u"");
  // Exactly seventeen fields with no colon after the last: the final 8 is the level, and nothing
  // is left for a name.
  q = ParseShadowKey(u"Shadow: 1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7:8");
  EXPECT_EQ(q.MipLevel, 8);
  EXPECT_EQ(q.SourceName, u"");
  // Text shorter than the prefix itself is parsed without failing and gives the same fallback
  // values.
  EXPECT_EQ(ParseShadowKey(u"Shad").FillKind, 8);
}

TEST(ShadowParams, SameParamsIgnoresTheSourceNameAndNormalisesBoxes) {
  TShadowParams a = BaseParams(), b = BaseParams();
  b.SourceName = u"other";
  EXPECT_TRUE(SameShadowParams(a, b));
  b.Shadow3D = 1;
  EXPECT_FALSE(SameShadowParams(a, b));

  TShadowGenerator generator;
  TShadowParams box = BaseParams();
  // 800 × 200 is 160000 pixels. Boxes are brought to 40000, so each side is scaled by sqrt(40000 /
  // 160000) = 0.5.
  box.CasterRect = base::Rect(0, 0, 800, 200);
  TOwned<TShadow> shadow = CreateBoxShadow(&generator, box, nullptr);
  EXPECT_TRUE(shadow->IsBox);
  EXPECT_EQ(shadow->Params().CasterRect, base::Rect(0, 0, 400, 100));  // k = 0.5
  // The shadow holds the reduced 400 × 100 rectangle, yet it matches the unreduced parameters, so
  // the comparison has to normalise its argument first. Callers can pass the box as they have it.
  EXPECT_TRUE(shadow->SameParams(box));
  box.CasterRect.Right = 600;
  EXPECT_FALSE(shadow->SameParams(box));
  EXPECT_THROW(TShadow(nullptr), base::EAbort);
  TShadowParams moved = BaseParams();
  // A box caster has to start at the origin; a left edge of 1 is enough to raise EAbort.
  moved.CasterRect = base::Rect(1, 0, 5, 5);
  EXPECT_THROW(NormalizeBoxShadow(moved), base::EAbort);
}

TEST(ShadowLimits, Halvings) {
  struct Case {
    int64_t W, H, EW, EH;
    int32_t N;
  };
  // Both sides are halved together, rounding down, until area and longer side are within limits.
  // 40000 × 10 goes to 20000 × 5 and then 10000 × 2. In the last case the area would be 2^66,
  // beyond 64 bits; 23 halvings leave 1024 × 1024, still too many pixels, and the 24th gives 512 ×
  // 512.
  const Case cases[] = {
      {2000, 1000, 1000, 500, 1},    // 2000000 pixels, then 500000
      {40000, 10, 10000, 2, 2},      // by the side limit
      {800, 600, 800, 600, 0},       // 480000: as it is
      {2000000, 1, 7812, 1, 8},      // a side never reaches 0
      {int64_t{1} << 33, int64_t{1} << 33, 512, 512, 24},  // no overflow
  };
  for (const Case& c : cases) {
    int64_t w = c.W, h = c.H;
    // Starts at -1 so that the 800 × 600 case shows the count is written even when nothing is
    // halved.
    int32_t n = -1;
    HalveLimits(w, h, n);
    EXPECT_EQ(w, c.EW) << c.W << "x" << c.H;
    EXPECT_EQ(h, c.EH) << c.W << "x" << c.H;
    EXPECT_EQ(n, c.N) << c.W << "x" << c.H;
  }
}

TEST(ShadowGradient, KindsOnFourByThree) {
  // a = 0, b = 140: S = 7 gives steps of 20, W = 4 of 35, H = 3 of 46.67.
  const uint8_t expected[9][3][4] = {
      {{0, 20, 40, 60}, {20, 40, 60, 80}, {40, 60, 80, 100}},     // 0: (x + y) / S
      {{60, 40, 20, 0}, {80, 60, 40, 20}, {100, 80, 60, 40}},     // 1: (W - 1 - x + y) / S
      {{100, 80, 60, 40}, {80, 60, 40, 20}, {60, 40, 20, 0}},     // 2: (W + H - 2 - x - y) / S
      {{40, 60, 80, 100}, {20, 40, 60, 80}, {0, 20, 40, 60}},     // 3: (x + H - 1 - y) / S
      {{93, 93, 93, 93}, {46, 46, 46, 46}, {0, 0, 0, 0}},         // 4: (H - 1 - y) / H
      {{0, 0, 0, 0}, {46, 46, 46, 46}, {93, 93, 93, 93}},         // 5: y / H
      {{0, 35, 70, 105}, {0, 35, 70, 105}, {0, 35, 70, 105}},     // 6: x / W
      {{105, 70, 35, 0}, {105, 70, 35, 0}, {105, 70, 35, 0}},     // 7: (W - 1 - x) / W
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},                 // 8: a
  };
  auto b = imaging::CreateSysBitmap(4, 3, imaging::PixelFormatA8R8G8B8);
  TShadowParams p = BaseParams();
  p.FillStartAlpha = 0;
  p.FillEndAlpha = 140;
  for (uint8_t kind = 0; kind <= 8; ++kind) {
    p.FillKind = kind;
    // One bitmap serves all kinds, so a pixel that a kind failed to write would keep the previous
    // kind's value. The comparison covers the whole pixel, which means the colour bits must be 0
    // as well.
    FillShadowGradient(b.get(), p);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(b->Row32(y)[x], uint32_t{expected[kind][y][x]} << 24) << int(kind) << ": " << x << "," << y;
  }
  // Falling gradients truncate toward zero: 140 - 93 for row 0 of kind 4.
  p.FillStartAlpha = 140;
  p.FillEndAlpha = 0;
  p.FillKind = 4;
  FillShadowGradient(b.get(), p);
  // The step is truncated before it is added: 140 × 2 / 3 = 93.33 becomes 93, leaving 47.
  // Truncating the finished sum of 46.67 would give 46.
  EXPECT_EQ(b->Row32(0)[0] >> 24, 47u);
  // A kind no show should hold counts as uniform.
  p.FillKind = 77;
  FillShadowGradient(b.get(), p);
  EXPECT_EQ(b->Row32(2)[3] >> 24, 140u);
}

// For the load callback, false means stop.
bool StopAlways(void*) { return false; }

TEST(ShadowGradient, AStopLeavesTheRestAsItWas) {
  auto b = imaging::CreateSysBitmap(4, 3, imaging::PixelFormatA8R8G8B8);
  b->FillRect(base::Rect(0, 0, 4, 3), 0x11000000);
  TShadowParams p = BaseParams();
  p.FillStartAlpha = 0;
  p.FillEndAlpha = 140;
  p.FillKind = 6;
  // The callback is global to the process, so it is put back right after the fill and before any
  // check; otherwise later tests would be stopped too.
  const imaging::TLoadCallBackProc saved = imaging::LoadCallBack.load();
  imaging::LoadCallBack.store(StopAlways);
  FillShadowGradient(b.get(), p);
  imaging::LoadCallBack.store(saved);
  // The callback is asked after a row is finished, so row 0 is complete, with 140 × 3 / 4 = 105 at
  // x = 3, while row 1 keeps the 0x11 it was filled with.
  EXPECT_EQ(b->Row32(0)[3] >> 24, 105u);
  EXPECT_EQ(b->Row32(1)[3] >> 24, 0x11u);
}

// ---- the blur ----

TEST(DropShadowBlur, ContourTable) {
  TCurvesData linear;
  uint8_t table[4096];
  BuildContourTable(linear, table);
  // The 4096 entries are spread over the curve's range of 0 to 255, so a straight curve gives i ×
  // 255 / 4095. The tolerance of 1 allows for rounding.
  for (int i = 0; i < 4096; ++i) ASSERT_NEAR(table[i], i * 255.0 / 4095, 1.0) << i;
  EXPECT_EQ(table[0], 0);
  // The top entry interpolates with no weight: it takes the curve's last value.
  EXPECT_EQ(table[4095], 255);
  TCurvesData cone;
  cone.SetPreset(1);
  BuildContourTable(cone, table);
  EXPECT_EQ(table[4095], cone.Value(255));
  // Entry 2048 lies at about 127.5 on the curve, where this preset is already close to full,
  // unlike the straight curve, which is only half way there.
  EXPECT_GT(table[2048], 250);
}

TEST(DropShadowBlur, PaddedSizesAndOpaqueCore) {
  auto square = imaging::CreateSysBitmap(40, 30, imaging::PixelFormatY8);
  square->FillRect(base::Rect(0, 0, 40, 30), 0xFFFFFFFF);
  TDropShadow blur;
  // The factor is the size plus one, and it sets both the padding and the reduction: 40 + 2 × 10 =
  // 60 wide, then a small bitmap about a quarter of that.
  blur.SetSize(3);  // s = 4, padding 10
  EXPECT_EQ(blur.Factor(), 4);
  TSysBitmap* out = blur.Blur(square.get());
  ASSERT_EQ(out->BytesPerPixel(), 1);
  EXPECT_EQ(out->Width, 60);
  EXPECT_EQ(out->Height, 50);
  EXPECT_EQ(blur.Small()->Width, 16);  // round(60 / 4) + 1
  EXPECT_EQ(blur.Small()->Height, 13);  // round(12.5) to even, + 1
  EXPECT_GT(out->Row(25)[30], 240);  // the core stays nearly opaque
  EXPECT_LT(out->Row(0)[0], 40);     // the padding's corner nearly clear
  // A factor of 0 or less counts as 1.
  blur.SetSize(-5);
  // -5 + 1 is below 1, so the factor becomes 1, whose padding is 3 on each side.
  EXPECT_EQ(blur.Blur(square.get())->Width, 40 + 2 * 3);
  auto rgb = imaging::CreateSysBitmap(4, 4, imaging::PixelFormatR8G8B8);
  // The blur takes a one-byte mask; a 24-bit bitmap is refused with EAbort instead of being
  // converted.
  EXPECT_THROW(blur.Blur(rgb.get()), base::EAbort);
}

// ---- pictures through the cache ----

TEST_F(ShadowFixture, RectangleShadowOfTheKey) {
  TShadowParams p = BaseParams();
  p.CasterRect = base::Rect(0, 0, 80, 60);
  // The triple runs from blue to red: its first value lands in the lowest byte of the pixel and
  // its third in the red byte.
  p.ShadowColor = {10, 20, 30};
  p.ShadowOpacity = 50;  // opacity byte 127
  TOwned<TImage> image = Accessor->LoadImage(MakeShadowKey(p));
  ASSERT_NE(image, nullptr);
  const int pad = ShadowPadding(4 + 1);  // 13
  EXPECT_EQ(image->Params().Width, 80 + 2 * pad);
  EXPECT_EQ(image->Params().Height, 60 + 2 * pad);
  // The caster begins pad pixels inside the picture, so its own coordinates are shifted by pad. At
  // its centre the mask is full, and the alpha there is the opacity byte alone.
  const uint32_t centre = Level0(image.get())->Row32(30 + pad)[40 + pad];
  EXPECT_EQ(centre & 0xFFFFFF, 0x1E140Au);  // red 30, green 20, blue 10
  EXPECT_EQ(centre >> 24, 127u);
  EXPECT_EQ(AlphaAt(image.get(), 0, 0), 0);
  EXPECT_EQ(Generator->Producer()->Opacity, 127);
  // Equal keys share the picture.
  TOwned<TImage> again = Accessor->LoadImage(MakeShadowKey(p));
  // The first picture is still held here, so the cache can hand out the same store for the equal
  // key.
  EXPECT_EQ(again->Store(), image->Store());
}

TEST_F(ShadowFixture, LargeCastersAreHalvedWithTheirBlur) {
  TShadowParams p = BaseParams();
  p.CasterRect = base::Rect(0, 0, 2000, 1000);
  p.ShadowSize = 8;
  TOwned<TImage> image = Accessor->LoadImage(MakeShadowKey(p));
  // One halving of the caster also halves the blur, 8 to 4, and the padding follows the reduced
  // blur. The 40000 × 10 caster below is halved twice, so its blur is 2 and its height 10 / 4 = 2.
  EXPECT_EQ(Generator->Producer()->BlurSize, 4.0);
  const int pad = ShadowPadding(5);
  EXPECT_EQ(image->Params().Width, 1000 + 2 * pad);
  EXPECT_EQ(image->Params().Height, 500 + 2 * pad);
  p.CasterRect = base::Rect(0, 0, 40000, 10);
  image = Accessor->LoadImage(MakeShadowKey(p));
  EXPECT_EQ(Generator->Producer()->BlurSize, 2.0);
  EXPECT_EQ(image->Params().Width, 10000 + 2 * ShadowPadding(3));
  EXPECT_EQ(image->Params().Height, 2 + 2 * ShadowPadding(3));
}

TEST_F(ShadowFixture, HostileKeysGiveAnInvisiblePicture) {
  TShadowParams p = BaseParams();
  // Returns an assertion result instead of a bool, so a failure reports which condition was not
  // met. The expected answer is a real 1 × 1 clear picture, not null.
  const auto invisible = [&](const TShadowParams& q) {
    TOwned<TImage> image = Accessor->LoadImage(MakeShadowKey(q));
    if (image == nullptr) return ::testing::AssertionFailure() << "no picture";
    if (image->Params().Width != 1 || image->Params().Height != 1)
      return ::testing::AssertionFailure() << image->Params().Width << "x" << image->Params().Height;
    if (AlphaAt(image.get(), 0, 0) != 0) return ::testing::AssertionFailure() << "visible";
    return ::testing::AssertionSuccess();
  };
  p.CasterRect = base::Rect(10, 10, 5, 20);  // width below 0
  EXPECT_TRUE(invisible(p));
  p.CasterRect = base::Rect(0, 0, 100, 100);
  // Sizes that are no number cannot pass through a key; the generator
  // refuses them all the same.
  for (float size : {NAN, INFINITY, -INFINITY}) {
    p.ShadowSize = size;
    TOwned<TImage> direct = Generator->Generate(p, Accessor.get());
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->Params().Width, 1);
    EXPECT_EQ(AlphaAt(direct.get(), 0, 0), 0);
  }
  p.ShadowSize = 3e9f;  // a padding past any allowed picture
  EXPECT_TRUE(invisible(p));
  p.ShadowSize = 2;
  p.Margins = base::Point(-50, -60);  // margins below 0 count as 0
  TOwned<TImage> image = Accessor->LoadImage(MakeShadowKey(p));
  EXPECT_EQ(image->Params().Width, 100 + 2 * ShadowPadding(3));
  // Far past the 32-bit sides: halved, not overflowed.
  p.CasterRect = base::Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  // Each side of the rectangle is 2^32 - 1, and the margins add nearly as much again, so the sums
  // need 64 bits before any halving.
  p.Margins = base::Point(INT32_MAX, INT32_MAX);
  p.ShadowSize = 1;
  image = Accessor->LoadImage(MakeShadowKey(p));
  ASSERT_NE(image, nullptr);
  EXPECT_LE(image->Params().Width, 10000 + 2 * ShadowPadding(2));
  // A hostile opacity is clamped, a hostile level taken at the last one.
  p = BaseParams();
  p.ShadowOpacity = 1e6f;
  p.MipLevel = 1000000;
  image = Accessor->LoadImage(MakeShadowKey(p));
  EXPECT_EQ(Generator->Producer()->Opacity, 255);
  // A key naming a shadow key as its source does not nest.
  p = BaseParams();
  p.SourceName = MakeShadowKey(BaseParams());
  // The plain BaseParams() key has not been loaded in this test, so a nested request for it would
  // reach the provider and raise the count by two.
  const size_t asked = Asked.size();
  image = Accessor->LoadImage(MakeShadowKey(p));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Asked.size(), asked + 1);  // only the key itself
}

TEST_F(ShadowFixture, PicturesCastTheirShapeAndPhotosTheirRectangle) {
  // Opaque on the left half only.
  Pictures[u"half.png"] = [] { return Shape(80, 40, [](int x, int) { return x < 30; }, u"half.png"); };
  TOwned<TImage> half = Accessor->LoadImage(u"half.png");
  // A format without alpha has no shape to cast, so the photo's shadow is requested with
  // NoShadowSource.
  auto photoBitmap = imaging::CreateSysBitmap(80, 40, imaging::PixelFormatR8G8B8);
  TOwned<TImage> photo = imaging::CreateImageFromBitmap(photoBitmap.release(), true, u"photo.jpg");

  TShadowParams p = BaseParams();
  p.CasterRect = base::Rect(0, 0, 80, 40);
  p.ShadowSize = 2;
  TOwned<TShadow> shaped = CreateImageShadow(Generator.get(), half.get(), u"half.png", Accessor.get(), 1.0, p);
  TOwned<TShadow> boxed = CreateImageShadow(Generator.get(), photo.get(), u"photo.jpg", Accessor.get(), 1.0, p);
  ASSERT_NE(shaped->Image, nullptr);
  ASSERT_NE(boxed->Image, nullptr);
  EXPECT_EQ(ParseShadowKey(Asked.back()).SourceName, NoShadowSource);
  const int pad = ShadowPadding(3);
  // Right of the shape's edge the shaped shadow is clear, the photo's dark.
  EXPECT_LT(AlphaAt(shaped->Image.get(), 55 + pad, 20 + pad), 10);
  // Column 55 is 25 pixels to the right of the opaque part, beyond the reach of this small blur,
  // but well inside the 80-pixel rectangle.
  EXPECT_GT(AlphaAt(boxed->Image.get(), 55 + pad, 20 + pad), 245);
  EXPECT_GT(AlphaAt(shaped->Image.get(), 15 + pad, 20 + pad), 245);
  // The key carries the scaled size; the shadow keeps the unscaled one.
  TOwned<TShadow> scaled = CreateImageShadow(Generator.get(), half.get(), u"half.png", Accessor.get(), 0.5, p);
  EXPECT_EQ(ParseShadowKey(Asked.back()).ShadowSize, 1.0f);
  EXPECT_EQ(scaled->Params().ShadowSize, 2.0f);
  // Keeping the unscaled size lets later parameters be compared with the shadow without knowing
  // the scale it was made at.
  EXPECT_TRUE(scaled->SameParams(p));
  // A sprite sheet casts its rectangle.
  p.Animated = 1;
  TOwned<TShadow> sprite = CreateImageShadow(Generator.get(), half.get(), u"half.png", Accessor.get(), 1.0, p);
  // With the source name dropped, the sprite's key equals the photo's, and boxed still holds that
  // picture, so both share one store.
  EXPECT_EQ(sprite->Image->Store(), boxed->Image->Store());
}

TEST_F(ShadowFixture, CasterRectanglesBeyondTheirPictureReadOnlyWhatIsThere) {
  Pictures[u"small.png"] = [] { return Shape(40, 40, [](int, int) { return true; }, u"small.png"); };
  TShadowParams p = BaseParams();
  p.SourceName = u"small.png";
  p.BorderAlpha = 0;
  p.CasterRect = base::Rect(20, 20, 80, 60);  // 60 × 40, of which 20 × 20 exist
  p.ShadowSize = 1;
  TOwned<TImage> image = Accessor->LoadImage(MakeShadowKey(p));
  ASSERT_NE(image, nullptr);
  const int pad = ShadowPadding(2);
  EXPECT_EQ(image->Params().Width, 60 + 2 * pad);
  // The caster's first 20 × 20 pixels fall inside the picture, so offset 10,10 is dark; offset
  // 45,30 lies past its right and bottom edges.
  EXPECT_GT(AlphaAt(image.get(), pad + 10, pad + 10), 200);  // the part that exists
  EXPECT_LT(AlphaAt(image.get(), pad + 45, pad + 30), 10);   // the part beyond: clear
  // Halved (2000 × 1000 from a 40 × 40 picture): no read outside either.
  p.CasterRect = base::Rect(-5, -5, 1995, 995);
  // This rectangle starts before the picture's origin and ends far past it, so reads must be
  // limited on all four sides, and still be so after the halving.
  image = Accessor->LoadImage(MakeShadowKey(p));
  ASSERT_NE(image, nullptr);
  // Margins: a ring around the caster.
  p.CasterRect = base::Rect(0, 0, 40, 40);
  p.Margins = base::Point(4, 4);
  image = Accessor->LoadImage(MakeShadowKey(p));
  // The margins count on both sides: 40 + 2 × 4 = 48, plus the blur's padding. The caster's centre
  // therefore moves to 4 + 20 = 24.
  EXPECT_EQ(image->Params().Width, 48 + 2 * pad);
  EXPECT_GT(AlphaAt(image.get(), pad + 24, pad + 24), 200);
}

TEST_F(ShadowFixture, TheContourPresetReshapesTheEdge) {
  TShadowParams p = BaseParams();
  p.CasterRect = base::Rect(0, 0, 200, 150);
  p.ShadowSize = 6;
  TOwned<TImage> plain = Accessor->LoadImage(MakeShadowKey(p));
  p.ShadowSpreadIndex = 5;  // "Gaussian"
  TOwned<TImage> gaussian = Accessor->LoadImage(MakeShadowKey(p));
  EXPECT_EQ(Generator->Producer()->Curves()->CurveName, "Gaussian");
  const int pad = ShadowPadding(7);
  // Counts differing pixels along one row, from the picture's left border to ten pixels inside the
  // caster, where the contour shapes the falloff.
  int differ = 0;
  for (int x = 0; x < pad + 10; ++x)
    differ += AlphaAt(plain.get(), x, pad + 15) != AlphaAt(gaussian.get(), x, pad + 15);
  EXPECT_GT(differ, 5);
  // The core stays opaque under both.
  EXPECT_EQ(AlphaAt(plain.get(), pad + 100, pad + 75), 255);
  EXPECT_EQ(AlphaAt(gaussian.get(), pad + 100, pad + 75), 255);
  // A preset outside the ten gives the same picture whatever came before.
  p.ShadowSpreadIndex = 42;
  TOwned<TImage> first = Accessor->LoadImage(MakeShadowKey(p));
  const uint8_t edge = AlphaAt(first.get(), pad - 2, pad + 15);
  // The picture has to be let go before the key is asked for again; while it is held, the cache
  // could answer with it and the comparison would prove nothing. Preset 7 in between leaves other
  // curve data in the shared producer.
  first.reset();
  p.ShadowSpreadIndex = 7;
  Accessor->LoadImage(MakeShadowKey(p));
  p.ShadowSpreadIndex = 42;
  TOwned<TImage> second = Accessor->LoadImage(MakeShadowKey(p));
  EXPECT_EQ(AlphaAt(second.get(), pad - 2, pad + 15), edge);
}

// Stops after the first row of colouring.
struct StopAfterOneRow {
  int Rows = 0;
  // True on the first call already, so Rows also shows whether the generator goes on polling after
  // a stop.
  void Poll(base::TObj*, bool& stop) { stop = ++Rows >= 1; }
};

TEST_F(ShadowFixture, AStopDuringColouringLeavesTheRestClear) {
  StopAfterOneRow stopper;
  Generator->OnPoll = app::MethodOf<&StopAfterOneRow::Poll>(&stopper);
  TShadowParams p = BaseParams();
  p.ShadowSize = 40;
  TOwned<TImage> image = Accessor->LoadImage(MakeShadowKey(p));
  EXPECT_EQ(stopper.Rows, 1);
  EXPECT_EQ(AlphaAt(image.get(), image->Params().Width / 2, image->Params().Height / 2), 0);
  // The handler points to a local object, while the generator belongs to the fixture and outlives
  // it. Clearing it also lets the next picture run to its end.
  Generator->OnPoll = {};
  p.ShadowOpacity = 99;  // another key: a new picture
  // The stopped picture is still held under the old key while this loads, so the changed opacity
  // is what forces a new one.
  image = Accessor->LoadImage(MakeShadowKey(p));
  EXPECT_GT(AlphaAt(image.get(), image->Params().Width / 2, image->Params().Height / 2), 0);
}

TEST_F(ShadowFixture, BoxShadowsAreMadeAtAboutTwoHundredPixels) {
  TShadowParams p = BaseParams();
  p.CasterRect = base::Rect(0, 0, 1000, 1000);
  p.ShadowSize = 16;
  // 1000 × 1000 is scaled by sqrt(40000 / 1000000) = 0.2 to 200 × 200. The key carries the reduced
  // rectangle and size, while the shadow's own parameters keep the size of 16.
  TOwned<TShadow> shadow = CreateBoxShadow(Generator.get(), p, Accessor.get());
  const TShadowParams asked = ParseShadowKey(Asked.back());
  // Field 8 of the key: sqrt(200 × 200) × 16 / 400 × 1.1, the single nearest 8.8.
  EXPECT_NE(Narrow(Asked.back()).find(":8.8000001907348633:"), std::string::npos) << Narrow(Asked.back());
  EXPECT_EQ(asked.CasterRect, base::Rect(0, 0, 200, 200));
  EXPECT_EQ(asked.SourceName, NoShadowSource);
  EXPECT_EQ(shadow->Params().ShadowSize, 16.0f);
  EXPECT_EQ(shadow->Image->Params().Width, 200 + 2 * ShadowPadding(8.8000001907348633 + 1));
}

// ---- drawing ----

TEST_F(ShadowFixture, PlaceInThePlaneOrOnTheScreen) {
  TShadowParams p = BaseParams();
  p.CasterRect = base::Rect(0, 0, 40, 30);
  p.MipLevel = 1;  // m = 2
  p.ShadowSize = 4;
  TOwned<TImage> picture = Accessor->LoadImage(MakeShadowKey(p));
  const float pw = float(picture->Params().Width), ph = float(picture->Params().Height);
  // The padding is measured from the picture, so the expected position does not depend on the
  // padding formula.
  const float padX = (pw - 40) / 2, padY = (ph - 30) / 2;

  for (uint8_t three : {0, 1}) {
    SCOPED_TRACE(int(three));
    p.Shadow3D = three;
    TShadow shadow(Generator.get());
    shadow.SetParams(p);
    // Each pass has its own shadow, which takes ownership of its image, so it gets a clone and the
    // original stays for the next pass.
    shadow.Image = picture->Clone();
    shadow.CasterSize = 200;
    test::RecordingDrawer drawer;
    // A tilted plane: unit axes turned by about 36.87 degrees.
    const base::TVector3 a1 = base::Vec3(0.8f, 0.6f, 0), a2 = base::Vec3(-0.6f, 0.8f, 0);
    shadow.Place(&drawer, base::Vec3(100, 50, 5), base::PointF(-10, -20), a1, a2, 1.5f, 90, 80);
    ASSERT_EQ(drawer.Names(), std::vector<std::string>{"DrawImage"});
    const test::DrawCall& c = drawer.Calls[0];
    EXPECT_EQ(c.Image, shadow.Image.get());
    EXPECT_EQ(c.ImageParams.Opacity, 80.0f);
    EXPECT_EQ(c.ImageParams.Filtering, 2);
    // d = sqrt(1 × 1) × 1.5 × 200 / 100 = 3 at 90 degrees.
    float ox = 100, oy = 50;
    // At 90 degrees the whole distance goes along the second direction. In the plane that is
    // (-0.6, 0.8) × 3, moving the origin from (100, 50) to (98.2, 52.4); on the screen it is (100,
    // 53).
    if (three) ox += a2.x * 3, oy += a2.y * 3;  // along the plane's second axis
    else oy += 3;                                // straight down the screen
    // The picture's corner lies outside the caster's by the padding, so the origin moves back
    // along both axes. The factor 2 is m: one picture pixel covers two units, which also doubles
    // the axes and halves the pivot.
    ox -= (a1.x * padX + a2.x * padY) * 2;
    oy -= (a1.y * padX + a2.y * padY) * 2;
    EXPECT_NEAR(c.Position.x, ox, 1e-3);
    EXPECT_NEAR(c.Position.y, oy, 1e-3);
    EXPECT_NEAR(c.Position.z, 5, 1e-6);
    EXPECT_NEAR(c.XAxis.x, 1.6f, 1e-6);
    EXPECT_NEAR(c.XAxis.y, 1.2f, 1e-6);
    EXPECT_NEAR(c.YAxis.x, -1.2f, 1e-6);
    EXPECT_NEAR(c.Pivot.x, -5, 1e-6);
    EXPECT_NEAR(c.Pivot.y, -10, 1e-6);
    drawer.Reset();
    shadow.Place(&drawer, base::Vec3(0, 0, 0), base::PointF(0, 0), a1, a2, 1.5f, 90, 0);
    // At opacity 0 no call at all reaches the drawer, not even a transparent one.
    EXPECT_TRUE(drawer.Calls.empty());
    shadow.PrepareImage(&drawer);
    shadow.CollectImage(&drawer);
    EXPECT_EQ(drawer.Names(), (std::vector<std::string>{"PrepareImage", "FreeImage"}));
  }
}

TEST_F(ShadowFixture, BoxShadowsDivideTheEdgesByTheCaster) {
  TShadowParams p = BaseParams();
  p.CasterRect = base::Rect(0, 0, 400, 100);
  p.ShadowSize = 16;
  TOwned<TShadow> shadow = CreateBoxShadow(Generator.get(), p, Accessor.get());
  ASSERT_EQ(shadow->Params().CasterRect, base::Rect(0, 0, 400, 100));  // already 40000 pixels
  shadow->CasterSize = 200;
  test::RecordingDrawer drawer;
  // The offset distance is 0, so the angle and the caster size move nothing, and the position
  // checked below comes from the padding alone.
  shadow->Place(&drawer, base::Vec3(10, 20, 0), base::PointF(0, 0), base::Vec3(800, 0, 0), base::Vec3(0, 200, 0), 0,
                45, 100);
  ASSERT_EQ(drawer.Calls.size(), 1u);
  const test::DrawCall& c = drawer.Calls[0];
  // Edges of 800 and 200 over a 400 × 100 caster: two screen pixels a caster pixel.
  EXPECT_FLOAT_EQ(c.XAxis.x, 2);
  EXPECT_FLOAT_EQ(c.YAxis.y, 2);
  const float pad = (shadow->Image->Params().Width - 400) / 2.0f;
  EXPECT_FLOAT_EQ(c.Position.x, 10 - 2 * pad);
  EXPECT_FLOAT_EQ(c.Position.y, 20 - 2 * pad);
}

}  // namespace
}  // namespace zel::player::model
