// The order in which the drawer draws the two slides of a transition: test
// slides record each draw (as background or rendered into the effecter, with
// the drawer's offset), test filters record theirs. Then masked viewports and
// the effect-slide filter, read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/kxBitmap.h"
#include "render/DrawerFixture.h"
#include "render/kxDrawFilter.h"
#include "render/kxDrawFilter2.h"

namespace zel::render::testing {
namespace {

// Checks the order of draws by letting fake slides and filters append words to one shared log,
// which is then compared as a single string. Run builds the holder, clears the log, draws one
// frame and returns the joined words. The masked viewport and effect slide tests read pixels back
// instead, from pictures whose green and blue hold x and y, so a shifted picture shows up as a
// wrong colour. The last test expects an assertion from an effecter that was given no bounds.
struct TLog {
  std::vector<std::string> Lines;
  std::string Joined() const {
    std::string s;
    for (const std::string& l : Lines) s += (s.empty() ? "" : " ") + l;
    return s;
  }
};

// Draws nothing; it only notes the drawer's state at the moment of the call. The log is held by
// reference and must outlive the slide.
class TRecSlide : public TDrawItem {
 public:
  TRecSlide(TLog& log, std::string name) : Log(log), Name(std::move(name)) {}
  void Draw(TDeviceDrawer* drawer) override {
    // An unchecked downcast, so this slide may only be drawn by a T3DDrawer.
    auto* d = static_cast<T3DDrawer*>(drawer);
    std::string line = Name + (d->RenderingIntoEffecter() ? ":into" : ":bg");
    const base::TPointF o = d->Offset();
    // A zero offset adds no suffix, so an expected "old:bg" also asserts that the slide was not
    // moved. The casts cut fractions: (0, -30) is logged as "@0,-30", and (0.5, 0) would be logged
    // as "@0,0".
    if (o.x != 0 || o.y != 0) line += "@" + std::to_string(int(o.x)) + "," + std::to_string(int(o.y));
    Log.Lines.push_back(line);
  }
  TLog& Log;
  std::string Name;
};

// A filter of class F that records its draws instead of drawing.
template <class F>
class TRec : public F {
 public:
  template <class... A>
  TRec(TLog& log, A... a) : F(a...), Log(log) {}
  // A null controller gets a word of its own, so each expected "filter" also proves that the
  // drawer passed a controller.
  void Draw(TEffController* c) override { Log.Lines.push_back(c ? "filter" : "filter:nil"); }
  TLog& Log;
};

class TransitionOrder : public DrawerTest {
 protected:
  // The holder with the filter given, at progress p of 1000 ms.
  std::string Run(TDrawFilter* filter, double p, bool reverse = false, TFilterParams* other = nullptr) {
    TZelFilter holder;
    // The class stays 2 whatever filter is passed in, so the differing results below come from the
    // ready Filter object, not from this number.
    holder.EffectClass = 2;
    holder.Duration = 1000;
    holder.Time = p * 1000;
    if (filter) {
      filter->Init(base::Rect(0, 0, W, H), 1000, 0);
      // Set by hand because the filter is ready made. For a filter that the drawer makes, the
      // holder test below checks this rectangle after the draw.
      filter->DeviceRect = base::Rect(0, 0, W, H);
      filter->Reverse = reverse;
      holder.Filter = filter;
    }
    // One test calls Run many times on the same log; without this, the words of earlier runs would
    // stand before the new ones.
    FLog.Lines.clear();
    TRecSlide a(FLog, "old"), b(FLog, "new");
    // When other is given it replaces the holder completely. EXPECT_TRUE is used because
    // ASSERT_TRUE cannot return from a function that yields a string.
    EXPECT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawTransition(&a, &b, other ? other : &holder); }));
    return FLog.Joined();
  }
  TLog FLog;
};

TEST_F(TransitionOrder, TheOrderTable) {
  EXPECT_EQ(Run(new TRec<TAlphaFilter>(FLog), 0.3), "old:bg new:into filter");
  // Reverse swaps the roles: the new slide becomes the background and the old one goes through the
  // filter.
  EXPECT_EQ(Run(new TRec<TAlphaFilter>(FLog), 0.3, true), "new:bg old:into filter");
  // This effect shows one slide at a time and never draws a background. The change comes at the
  // half, and 0.5 itself already belongs to the second slide. Reversed, the new slide comes first,
  // so 0.3 gives new and 0.7 gives old.
  EXPECT_EQ(Run(new TRec<TOverturnEffect>(FLog, 1, 1.0f, false, false), 0.3), "old:into filter");
  EXPECT_EQ(Run(new TRec<TOverturnEffect>(FLog, 1, 1.0f, false, false), 0.5), "new:into filter");
  EXPECT_EQ(Run(new TRec<TOverturnEffect>(FLog, 1, 1.0f, false, false), 0.3, true), "new:into filter");
  EXPECT_EQ(Run(new TRec<TOverturnEffect>(FLog, 1, 1.0f, false, false), 0.7, true), "old:into filter");
  // Both slides pass through the effecter, and each is followed by its own filter draw before the
  // next slide is rendered. The one drawn last lies on top: old at 0.3, new at 0.6, and the other
  // way round when reversed.
  EXPECT_EQ(Run(new TRec<TTwoSlidesEffect>(FLog, 1, 1.0f, 0.5f, 30.0f), 0.3), "new:into filter old:into filter");
  EXPECT_EQ(Run(new TRec<TTwoSlidesEffect>(FLog, 1, 1.0f, 0.5f, 30.0f), 0.6), "old:into filter new:into filter");
  EXPECT_EQ(Run(new TRec<TTwoSlidesEffect>(FLog, 1, 1.0f, 0.5f, 30.0f), 0.3, true),
            "old:into filter new:into filter");
  EXPECT_EQ(Run(new TRec<TTwoSlidesEffect>(FLog, 1, 1.0f, 0.5f, 30.0f), 0.6, true),
            "new:into filter old:into filter");
  // Push: the old slide at GetOffset, the new through the filter.
  EXPECT_EQ(Run(new TRec<TPushFilter>(FLog, 1), 0.5), "old:bg@80,0 new:into filter");
  // The offset is progress times the screen size: 0.5 * 160 = 80 to the right above, and 0.25 *
  // 120 = 30 upwards here.
  EXPECT_EQ(Run(new TRec<TPushFilter>(FLog, 4), 0.25), "old:bg@0,-30 new:into filter");
  // Reversed, the background slide is drawn without an offset, hence no suffix.
  EXPECT_EQ(Run(new TRec<TPushFilter>(FLog, 1), 0.5, true), "new:bg old:into filter");
  EXPECT_EQ(Run(new TRec<TSlideFilter>(FLog, 1), 0.5), "old:bg new:into filter");
}

// Outside its time a transition draws just the new slide, with no filter. The end is exclusive: at
// p = 1.0 the time is 1000 of 1000 ms and the transition is already over. Parameters that are not
// a filter holder give the old slide.
TEST_F(TransitionOrder, OutsideItsTimeOrWithoutAFilterHolder) {
  EXPECT_EQ(Run(new TRec<TAlphaFilter>(FLog), -0.1), "new:bg");
  EXPECT_EQ(Run(new TRec<TAlphaFilter>(FLog), 1.0), "new:bg");
  TFilterParams notAFilter;
  EXPECT_EQ(Run(nullptr, 0.5, false, &notAFilter), "old:bg");
  // The filter is made once and kept by the holder.
  TZelFilter holder;
  // Filter is left null here, so the first draw has to create it from the class and variant.
  holder.EffectClass = 4;
  holder.Variant = 1;
  holder.Duration = 1000;
  holder.Time = 100;
  TRecSlide a(FLog, "old"), b(FLog, "new");
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawTransition(&a, &b, &holder); }));
  TDrawFilter* made = holder.Filter;
  // An assertion that ends the test, since the pointer is dereferenced next.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->DeviceRect.Right, W);
  // A second draw at a later time must keep the same object and only pass it the new time, in
  // milliseconds rather than as a fraction.
  holder.Time = 200;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawTransition(&a, &b, &holder); }));
  EXPECT_EQ(holder.Filter, made);
  EXPECT_FLOAT_EQ(made->Time, 200);
}

// ---- masked viewports

// A white picture, opaque or of the alpha, w x h.
base::TOwned<imaging::TImage> WhiteMask(int w, int h, uint8_t alpha) {
  // The shift binds tighter than the or, so alpha 128 gives 0x80FFFFFF: the colour stays full
  // white and only alpha varies. The cast keeps the shift in unsigned arithmetic.
  return MakePicture(w, h, [alpha](int, int) { return uint32_t(alpha) << 24 | 0xFFFFFF; });
}

TMaskDrawEntry Entry(imaging::TImage* image, float x, float y, float z = 0) {
  TMaskDrawEntry e;
  e.Image = image;
  e.Position = {x, y, z};
  e.XAxis = kX;
  e.YAxis = kY;
  return e;
}

class MaskedViewport : public DrawerTest {
 protected:
  void SetUp() override {
    DrawerTest::SetUp();
    // Red is a constant 200 while green is x and blue is y, so each pixel names its own place.
    // Both fit a byte, as x ends at 159 and y at 119.
    FBack = MakePicture(W, H, [](int x, int y) { return 0xFF000000u | 200u << 16 | uint32_t(x) << 8 | uint32_t(y); });
  }
  void TearDown() override {
    // Released before the base teardown. Left to the destructor, the picture would outlive
    // whatever DrawerTest::TearDown ends.
    FBack.reset();
    DrawerTest::TearDown();
  }
  // A masked slide: the back picture, then the viewport (solid green) through the masks.
  void Show(std::vector<TMaskDrawEntry> masks, imaging::TImage* background = nullptr, bool content = true) {
    // With content false the viewport draws nothing, which leaves the background picture visible
    // through the masks.
    TLambdaItem viewport([content](TDeviceDrawer* d) {
      if (!content) return;
      TBoxDrawParams box = DefaultBoxDrawParams;
      box.Color1 = 0xFF00FF00;
      box.Width = W;
      box.Height = H;
      d->DrawBox(V3(0, 0), {0, 0}, kX, kY, box);
    });
    TLambdaItem slide([&](TDeviceDrawer* d) {
      d->DrawImage(FBack.get(), V3(0, 0), {0, 0}, kX, kY, DefaultImageDrawParams);
      d->DrawImageSet(&viewport, masks, background);
    });
    slide.MaskedViewport = true;
    ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->Draw(&slide); }));
  }
  base::TOwned<imaging::TImage> FBack;
};

TEST_F(MaskedViewport, OneFlatMaskShowsTheContentThroughItsShape) {
  auto mask = WhiteMask(40, 30, 255);
  // The mask covers x 20 to 59 and y 20 to 49, so (59, 49) is its last pixel. The other two points
  // must keep the back picture: (100, 80) is 200, 100, 80, or C8 64 50 in hex.
  Show({Entry(mask.get(), 20, 20)});
  EXPECT_PIXEL(At(30, 30), 0xFF00FF00);
  EXPECT_PIXEL(At(59, 49), 0xFF00FF00);
  EXPECT_PIXEL(At(10, 10), 0xFFC80A0A);
  EXPECT_PIXEL(At(100, 80), 0xFFC86450);
}

TEST_F(MaskedViewport, TwoOverlappingMasksShowTheContentOnceWhereTheyMeet) {
  auto mask = WhiteMask(40, 40, 128);
  // The squares span 20 to 59 and 40 to 79 on both axes, so (25, 25) lies in the first only, (50,
  // 50) in both and (75, 75) in the second only.
  Show({Entry(mask.get(), 20, 20), Entry(mask.get(), 40, 40)});
  // Red is the back picture's 200 under the content at alpha 128.
  const int single = Channel(25, 25, 16), both = Channel(50, 50, 16), other = Channel(75, 75, 16);
  EXPECT_NEAR(single, 100, 3);
  EXPECT_NEAR(both, single, 3);  // the overlap not doubled (that would be 50)
  EXPECT_NEAR(other, single, 3);
  // Green mixes the content's 255 at about one half, 128, with half of the back picture's 25,
  // which gives about 140.
  EXPECT_NEAR(Channel(25, 25, 8), 128 + 25 / 2, 3);
  EXPECT_PIXEL(At(10, 100), 0xFFC80A64);
  // A mask with depth takes the same general path and shows the same.
  Show({Entry(mask.get(), 20, 20, 0.0001f)});
  EXPECT_NEAR(Channel(25, 25, 16), single, 3);
}

TEST_F(MaskedViewport, ABackgroundPictureIsTiledBehindTheContent) {
  auto tile = MakePicture(30, 20, [](int x, int y) { return 0xFF000000u | uint32_t(x * 8) << 8 | uint32_t(y * 12); });
  auto mask = WhiteMask(W, H, 255);
  // An opaque mask over the whole screen and no content, so every pixel read comes from the tiles.
  // At (155, 115) the tile pixel is (5, 15), which is green 40 and blue 180.
  Show({Entry(mask.get(), 0, 0)}, tile.get(), false);
  for (auto [x, y] : {std::pair{5, 5}, {35, 5}, {65, 45}, {155, 115}})
    EXPECT_PIXEL(At(x, y), 0xFF000000u | uint32_t((x % 30) * 8) << 8 | uint32_t((y % 20) * 12)) << x << "," << y;
}

// ---- the effect slide

class TTestSlideEffect : public TSlideEffFilter {
 public:
  // The lambda captures this and reads Effecter, which is null until AttachTargets, so the slide
  // must not be drawn earlier. Slide owns the item; EffectSlide only points to it.
  explicit TTestSlideEffect(T3DDrawer* drawer) : Drawer(drawer) {
    Slide = std::make_unique<TLambdaItem>([this](TDeviceDrawer*) {
      // Target 0 on the left, target 1 on the right.
      T3DScreen* s = Drawer->Screen();
      // Each half is drawn at the place it was taken from, so a pixel on screen keeps the
      // coordinates coded in its colour.
      s->DrawTexture(Effecter->GetTarget(0), V3(0, 0), {0, 0}, kX, kY, base::Rect(0, 0, 80, 120));
      s->DrawTexture(Effecter->GetTarget(1), V3(80, 0), {80, 0}, kX, kY, base::Rect(80, 0, 160, 120));
    });
    EffectSlide = Slide.get();
  }
  void AttachTargets(TCustomD3DEffecter* effecter) override { Effecter = effecter; }
  void DetachTargets() override { Detached = true; }
  void PrepareSlide(TDeviceDrawer*) override {}
  void SetProgress(double progress) override { Progress = progress; }

  T3DDrawer* Drawer;
  std::unique_ptr<TLambdaItem> Slide;
  TCustomD3DEffecter* Effecter = nullptr;
  bool Detached = false;
  // Lies outside 0 to 1, so a missing SetProgress call cannot pass for a real value.
  double Progress = -1;
};

TEST_F(TransitionOrder, AnEffectSlideSeesTheOldSlideInTargetZeroAndTheNewInTargetOne) {
  auto oldPic = MakePicture(W, H, [](int x, int y) { return 0xFF000000u | 200u << 16 | uint32_t(x) << 8 | uint32_t(y); });
  auto newPic = MakePicture(W, H, [](int x, int y) { return 0xFF000000u | 40u << 16 | uint32_t(x) << 8 | uint32_t(y); });
  TLambdaItem a([&](TDeviceDrawer* d) { d->DrawImage(oldPic.get(), V3(0, 0), {0, 0}, kX, kY, DefaultImageDrawParams); });
  TLambdaItem b([&](TDeviceDrawer* d) { d->DrawImage(newPic.get(), V3(0, 0), {0, 0}, kX, kY, DefaultImageDrawParams); });
  auto* effect = new TTestSlideEffect(FDrawer.get());
  effect->Init(base::Rect(0, 0, W, H), 1000, 0);
  TZelFilter holder;
  holder.EffectClass = 18;
  holder.Duration = 1000;
  holder.Time = 400;
  holder.Filter = effect;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawTransition(&a, &b, &holder); }));
  EXPECT_PIXEL(At(10, 20), 0xFFC80A14);
  // Columns 79 and 80 pin the seam between the targets: red is 200 (C8) on the left and 40 (28) on
  // the right.
  EXPECT_PIXEL(At(79, 119), 0xFFC84F77);
  EXPECT_PIXEL(At(80, 20), 0xFF285014);
  EXPECT_PIXEL(At(159, 60), 0xFF289F3C);
  EXPECT_TRUE(effect->Detached);
  EXPECT_NEAR(effect->Progress, 0.4, 1e-6);
  // Rendering the second slide uses target 1, and the effecter must be back on target 0
  // afterwards.
  EXPECT_EQ(FDrawer->Effecter()->CurrentTarget, 0);
}

TEST_F(TransitionOrder, EdgeCopyRepeatsTheLastColumnAndRowOfTheRenderedRectangle) {
  // The slide covers the draw rectangle only, so the clear colour lies beyond.
  auto pic = MakePicture(100, 80, [](int x, int y) { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y); });
  TLambdaItem slide([&](TDeviceDrawer* d) { d->DrawImage(pic.get(), V3(0, 0), {0, 0}, kX, kY, DefaultImageDrawParams); });
  FDrawer->SetClipRect(base::Rect(0, 0, 100, 80));
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { static_cast<T3DDrawer*>(d)->RenderSlideForFilter(&slide, true); }));
  FDrawer->SetClipRect(base::TRect{});
  TCustomTexture* target = FDrawer->Effecter()->GetTarget(0);
  // The size must match exactly, as the bitmap that receives the copy is made with these numbers.
  ASSERT_EQ(target->TextureWidth, 256);
  ASSERT_EQ(target->TextureHeight, 128);
  auto bitmap = base::MakeOwned<imaging::TDirectBitmap>(256, 128, imaging::PixelFormatA8R8G8B8);
  ASSERT_TRUE(target->GetTexture()->GetSurfaceLevel(0)->CopyToBitmap(bitmap.get()));
  // Alpha is forced to FF so that the comparisons look at colour alone.
  auto px = [&](int x, int y) { return bitmap->Row32(y)[x] | 0xFF000000u; };
  EXPECT_PIXEL(px(50, 40), 0xFF003228);
  for (int y : {0, 40, 79}) EXPECT_PIXEL(px(100, y), px(99, y)) << y;
  // Including x = 100 checks the corner, which must equal (100, 79), itself a copy of (99, 79).
  // The checks at 101 and 81 show that the copy is one pixel wide.
  for (int x : {0, 50, 99, 100}) EXPECT_PIXEL(px(x, 80), px(x, 79)) << x;
  // Beyond them the clear colour: RGB 128, 128, 128.
  EXPECT_PIXEL(px(101, 40), 0xFF808080);
  EXPECT_PIXEL(px(50, 81), 0xFF808080);
}

TEST(Effecter, RendersAndLendsTargetsOnlyAfterSetBounds) {
  TRenderTargetD3DEffecter e(nullptr);
  // The unary plus turns each lambda into a plain function pointer, giving the list a single type.
  // All pointer arguments are null, so the assertion has to fire before they are used.
  for (auto call : {+[](TCustomD3DEffecter* x) { x->GetTarget(0); },
                    +[](TCustomD3DEffecter* x) { x->RenderSlide(false, nullptr, nullptr); },
                    +[](TCustomD3DEffecter* x) { x->RenderSlideForFilter(false, nullptr, nullptr); }}) {
    try {
      call(&e);
      ADD_FAILURE() << "no assertion";
    } catch (const base::EAbort& ex) {
      // The text is checked too, so that an EAbort raised for another reason does not pass.
      EXPECT_NE(std::string(ex.what()).find("Effecter not Inited"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zel::render::testing
