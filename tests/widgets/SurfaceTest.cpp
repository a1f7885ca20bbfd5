// The dirty-block surface: sizes and blocks, the runs of dirty blocks, drawing
// only into dirty blocks, the recorded and declared areas with their log, the
// keyed copy, the reallocation rule and the pixel cap.
#include <gtest/gtest.h>

#include <cmath>

#include "WidgetsFixture.h"
#include "app/winFontUtils.h"
#include "base/qzExceptions.h"
#include "imaging/ImageLimits.h"
#include "imaging/winTextElement.h"
#include "widgets/winSurface.h"

namespace zel::widgets::test {
namespace {

// Exercises TWinSurface directly, with no application or window behind it; SetUp gives each test a
// fresh surface. The path under test is SetSize, then InvalidateRect, which marks the 8 by 8
// blocks a rectangle touches, then drawing, which changes pixels just in marked blocks, then
// CollectDirtyRects, which turns the marks into rectangles and clears them. Tests therefore
// invalidate before they fill: a draw into a clean surface would leave nothing for PixelAt to
// find. Origin and clip shift and narrow what later draws reach.
class Surface : public ::testing::Test {
 protected:
  void SetUp() override { S = base::MakeOwned<TWinSurface>(); }
  // Invalidates, collects and answers the dirty rectangles.
  std::vector<TRect> Collect(std::initializer_list<TRect> rects) {
    // The marks add up over the list before one collection. Collecting leaves the map clean, so
    // successive calls within a test do not see each other's blocks.
    for (const TRect& r : rects) S->InvalidateRect(r);
    S->CollectDirtyRects();
    const TRectList& d = S->DirtyRects();
    return std::vector<TRect>(d.Items.begin(), d.Items.begin() + d.Count);
  }
  uint32_t Pixel(int32_t x, int32_t y) { return S->PixelAt(x, y); }
  base::TOwned<TWinSurface> S;
};

TEST_F(Surface, SizesAndBlocks) {
  // Zero and negative sizes are raised to 1, so a surface keeps at least one pixel and one block.
  S->SetSize(0, -5, false);
  EXPECT_EQ(S->Width(), 1);
  EXPECT_EQ(S->Height(), 1);
  EXPECT_EQ(S->BlockColumns(), 1);
  EXPECT_EQ(S->BlockRows(), 1);
  // Block counts round up: 17 pixels need 3 columns (8 + 8 + 1) and 9 pixels need 2 rows.
  S->SetSize(17, 9, false);
  EXPECT_EQ(S->BlockColumns(), 3);
  EXPECT_EQ(S->BlockRows(), 2);
  // Pixel 16 lies in column 16 / 8 = 2, which is one pixel wide here. Right edges are exclusive,
  // so the rectangle starting at 17 below misses the surface.
  EXPECT_TRUE(S->InvalidateRect(Rect(16, 0, 17, 1)));
  EXPECT_FALSE(S->BlockDirty(1, 0));
  EXPECT_TRUE(S->BlockDirty(2, 0));
  EXPECT_FALSE(S->InvalidateRect(Rect(17, 0, 30, 5))) << "nothing of it on the surface";
  // Left equals right, so the rectangle is empty and marks no block although it lies inside.
  EXPECT_FALSE(S->InvalidateRect(Rect(3, 3, 3, 8)));
}

TEST_F(Surface, DirtyBlocksBecomeRunsOfOneRowEach) {
  S->SetSize(100, 40, false);
  // The first rectangle touches column 0 and the second column 2 (16 to 24). Column 1 stays clean
  // between them and splits the row into two runs.
  EXPECT_EQ(Collect({Rect(3, 3, 5, 5), Rect(20, 3, 22, 5)}),
            (std::vector<TRect>{Rect(0, 0, 8, 8), Rect(16, 0, 24, 8)}));
  EXPECT_EQ(Collect({Rect(3, 3, 20, 5)}), (std::vector<TRect>{Rect(0, 0, 24, 8)}));
  // y from 6 to 10 crosses the row border at 8, and x from 3 to 10 touches columns 0 and 1, so
  // there is one 16 pixel run in each row.
  EXPECT_EQ(Collect({Rect(3, 6, 10, 10)}), (std::vector<TRect>{Rect(0, 0, 16, 8), Rect(0, 8, 16, 16)}))
      << "runs never join across rows";
  EXPECT_TRUE(Collect({}).empty()) << "collecting cleans the map";
  S->SetSize(10, 10, false);
  EXPECT_EQ(Collect({Rect(9, 9, 10, 10)}), (std::vector<TRect>{Rect(8, 8, 10, 10)})) << "ends at the surface's edge";
}

TEST_F(Surface, FillsPaintOnlyDirtyBlocksAndBlendBySourceAlpha) {
  S->SetSize(32, 16, false);
  S->InvalidateRect(Rect(0, 0, 32, 16));
  S->FillRect(Rect(0, 0, 32, 16), 0xFFFFFFFF);  // white
  // Collecting cleans the blocks but keeps the white pixels, so the next mark leaves exactly one
  // paintable block on a known background.
  S->CollectDirtyRects();
  S->InvalidateRect(Rect(9, 1, 10, 2));  // block (1, 0)
  S->FillRect(Rect(0, 0, 32, 16), 0x80000000);  // alpha 128 of black
  // -255 * 128 / 256 is -127.5. Rounding down gives -128 and so 127 (0x7F); rounding toward zero
  // would give 128 (0x80) and fail here.
  EXPECT_EQ(Pixel(8, 0), 0x7F7F7Fu) << "255 + floor(-255 * 128 / 256) = 127";
  EXPECT_EQ(Pixel(15, 7), 0x7F7F7Fu);
  EXPECT_EQ(Pixel(7, 0), 0xFFFFFFu) << "a clean block is not painted";
  EXPECT_EQ(Pixel(16, 0), 0xFFFFFFu);
  // Drawing does not clean a block: (1, 0) is still dirty after the blend and takes this opaque
  // colour unmixed.
  S->FillRect(Rect(0, 0, 32, 16), 0xFF102030);
  EXPECT_EQ(Pixel(10, 5), 0x102030u);
  // The origin moves the painting frame's coordinates.
  S->SetOrigin(Point(8, 0));
  // With the origin at 8, local x from 0 to 2 lands on 8 to 10, so pixel 10 keeps the earlier
  // colour.
  S->FillRect(Rect(0, 0, 2, 2), 0xFF0000FF);
  EXPECT_EQ(Pixel(8, 0), 0x0000FFu);
  EXPECT_EQ(Pixel(10, 0), 0x102030u);
}

TEST_F(Surface, DrawCallsRecordWhatTheyCoverAndLogWhatLeavesTheDeclaredArea) {
  TLogLines log;
  S->SetSize(64, 64, false);
  S->InvalidateRect(Rect(0, 0, 64, 64));
  S->FillRect(Rect(0, 0, 10, 10), 0x00FFFFFF);  // alpha 0
  EXPECT_EQ(S->PaintedRects()->Count, 0) << "alpha 0 records nothing";
  S->FillRect(Rect(0, 0, 10, 10), 0xFF000000);
  EXPECT_EQ(log.Count(u"EXTRA_PAINT"), 0) << "nobody declared an area";
  // From here a draw that reaches outside this area is logged. The area is held in surface
  // coordinates: the origin set later does not move the logged MaxRect.
  S->SetDeclaredArea(Rect(0, 0, 20, 20));
  S->FillRect(Rect(5, 5, 15, 15), 0xFF000000);
  EXPECT_EQ(log.Count(u"EXTRA_PAINT"), 0);
  // The same local rectangle now covers 15 to 25 on the surface and passes the declared edge at
  // 20.
  S->SetOrigin(Point(10, 10));
  S->FillRect(Rect(5, 5, 15, 15), 0xFF000000);
  // ASSERT rather than EXPECT, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(log.Lines.size(), 3u);
  EXPECT_EQ(log.Lines[0], u"EXTRA_PAINT FillRect");
  EXPECT_EQ(log.Lines[1], u"  MaxRect: 0, 0, 20, 20");
  EXPECT_EQ(log.Lines[2], u"  ObjRect: 15, 15, 25, 25");
  S->FillRect(Rect(0, 0, 1, 1), 0x00000000);
  EXPECT_EQ(log.Lines.size(), 3u) << "alpha 0 logs nothing";
  TRect bounds;
  S->PaintedRects()->GetBounds(bounds);
  // The union of 0 to 10, 5 to 15 and 15 to 25. The draw outside the declared area is recorded as
  // well as logged.
  EXPECT_EQ(bounds, Rect(0, 0, 25, 25));
}

TEST_F(Surface, TheKeyedCopyMakesOpaqueMagentaClearAndEverythingElseOpaque) {
  S->SetSize(16, 8, false);
  S->InvalidateRect(Rect(0, 0, 16, 8));
  S->FillRect(Rect(0, 0, 8, 8), 0xFFFF00FF);
  S->FillRect(Rect(8, 0, 16, 8), 0xFF123456);
  auto owned = base::MakeOwned<app::TFastDIB>();
  app::TFastDIB& target = *owned;
  target.SetSize(16, 8, 32);
  TRectList all;
  all.Add(Rect(0, 0, 16, 8));
  S->CopyToDCKeyed(target.DC(), 0, 0, all);
  // Memory rows run from the bottom of the picture up: y = 3 of the 8 rows is memory row 4.
  auto at = [&](int x, int y) { return reinterpret_cast<uint32_t*>(target.MemoryRow(7 - y))[x]; };
  // The whole value is compared, so the alpha byte must be zero too; the check at x = 12 masks
  // that byte off.
  EXPECT_EQ(at(3, 3), 0u);
  EXPECT_EQ(at(12, 3) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(S->KeyedDIB()->BitCount(), 32);
  const uint32_t keyed = reinterpret_cast<uint32_t*>(S->KeyedDIB()->MemoryRow(7 - 2))[12];
  EXPECT_EQ(keyed, 0xFF123456u) << "opaque in the keyed copy";
  S->CopyToDC(target.DC(), 0, 0, all);
  EXPECT_EQ(at(3, 3) & 0xFFFFFF, 0xFF00FFu) << "the plain copy keeps magenta";
}

TEST_F(Surface, TheAllocationFollowsTheHundredPixelRule) {
  struct TStep {
    int32_t W, H;
    int32_t AllocW, AllocH;
  };
  // The steps build on each other, so their order matters. A DIB that is large enough is kept
  // until a side is more than 100 pixels too big: 200 in 300 is exactly 100 over and stays, while
  // 150 in 300 is 150 over and both sides are allocated anew. A size that does not fit also
  // reallocates, as 60 after 50 does.
  const TStep steps[] = {{50, 50, 50, 50},   {60, 60, 60, 60},    {45, 45, 60, 60},   {300, 300, 300, 300},
                         {250, 250, 300, 300}, {200, 200, 300, 300}, {150, 250, 150, 250}};
  for (const TStep& s : steps) {
    S->SetSize(s.W, s.H, true);
    EXPECT_EQ(S->Width(), s.W);
    EXPECT_EQ(S->Height(), s.H);
    EXPECT_EQ(S->DIB()->Width(), s.AllocW) << s.W << " x " << s.H;
    EXPECT_EQ(S->DIB()->Height(), s.AllocH) << s.W << " x " << s.H;
  }
}

TEST_F(Surface, GrowingKeepsThePixelsAndTheBlocksAndCutsTheDirtyBounds) {
  S->SetSize(50, 50, true);
  S->InvalidateRect(Rect(0, 0, 50, 50));
  S->FillRect(Rect(0, 0, 50, 50), 0xFF405060);
  S->CollectDirtyRects();
  // Pixels 40 to 50 lie in blocks 5 and 6 on both axes. Block (10, 10), checked after growing,
  // starts at pixel 80 in the added part and must begin clean.
  S->InvalidateRect(Rect(40, 40, 50, 50));
  S->SetSize(200, 200, true);
  EXPECT_EQ(Pixel(10, 10), 0x405060u) << "the old pixels are kept";
  EXPECT_TRUE(S->BlockDirty(5, 5)) << "the old blocks keep their state";
  EXPECT_FALSE(S->BlockDirty(10, 10));
  S->SetSize(20, 20, true);
  // The bounds may not reach past the surface, so shrinking to 20 cuts them there.
  EXPECT_EQ(S->DirtyBounds(), Rect(0, 0, 20, 20));
}

TEST_F(Surface, ASizeBeyondThePixelCapChangesNothing) {
  TLogLines log;
  S->SetSize(40, 30, false);
  S->InvalidateRect(Rect(0, 0, 40, 30));
  // Both pointers are taken before the refused resize; finding them equal afterwards shows that
  // neither object was replaced.
  app::TFastDIB* dib = S->DIB();
  imaging::TSysBitmap* view = S->View();
  // The root is cut to a whole number and 2 is added, so side * side surely exceeds the cap: a cap
  // of 1000000 would give 1002 and 1004004 pixels.
  const int64_t side = int64_t(std::sqrt(double(imaging::MaxImagePixels))) + 2;
  S->SetSize(int32_t(side), int32_t(side), true);
  EXPECT_EQ(S->Width(), 40);
  EXPECT_EQ(S->Height(), 30);
  EXPECT_EQ(S->DIB(), dib);
  EXPECT_EQ(S->DIB()->Width(), 40);
  EXPECT_EQ(S->View(), view);
  EXPECT_EQ(S->BlockColumns(), 5);
  EXPECT_NE(S->Context()->DC(), nullptr) << "the context stays begun";
  // The last block, x from 32 to 40 and y from 24 to 30, still carries its mark, so pending
  // repaints survive the refusal.
  EXPECT_TRUE(S->BlockDirty(4, 3));
  EXPECT_EQ(log.Count(u"TWinSurface.SetSize"), 1);
  // The product is 4294967294, which wraps to -2 in 32 bits and would slip under the cap, so it
  // has to be computed wider.
  S->SetSize(2147483647, 2, false);
  EXPECT_EQ(S->Width(), 40);
}

TEST_F(Surface, ClipsCutTheDirtyBoundsWithoutOverflow) {
  S->SetSize(100, 100, false);
  S->InvalidateRect(Rect(0, 0, 100, 100));
  TRect saved;
  S->SetOrigin(Point(10, 10));
  EXPECT_TRUE(S->PushClip(Rect(0, 0, 20, 20), saved));
  // The clip is given in local coordinates: the origin (10, 10) moves 0 to 20 onto 10 to 30. The
  // earlier bounds go to saved, and RestoreClip must put them back before the next clip is tried.
  EXPECT_EQ(S->DirtyBounds(), Rect(10, 10, 30, 30));
  S->RestoreClip(saved);
  EXPECT_TRUE(S->PushClip(TRect{}, saved)) << "an empty clip: not clipped";
  EXPECT_EQ(S->DirtyBounds(), Rect(0, 0, 100, 100));
  // 2000000000 + 2000000000 would wrap to -294967296. Saturated, the clip lies far right of the
  // 100 pixel surface, so nothing remains to paint and PushClip answers false.
  S->SetOrigin(Point(2000000000, 2000000000));
  EXPECT_FALSE(S->PushClip(Rect(0, 0, 2000000000, 2000000000), saved)) << "saturated, not wrapped";
  S->RestoreClip(saved);
  EXPECT_EQ(SaturatingAdd(2147483000, 1000, -2147483647, 2147483646), 2147483646);
  EXPECT_EQ(SaturatingAdd(-2147483000, -1000, -2147483647, 2147483646), -2147483647);
  // The second rectangle's right edge, 11, is one past the first's. An empty first rectangle, as
  // in the last check, sets no limit.
  EXPECT_TRUE(RectNotInside(Rect(0, 0, 10, 10), Rect(5, 5, 11, 6)));
  EXPECT_FALSE(RectNotInside(Rect(0, 0, 10, 10), Rect(0, 0, 10, 10)));
  EXPECT_FALSE(RectNotInside(TRect{}, Rect(5, 5, 11, 6)));
}

TEST_F(Surface, ImagesAreCopiedOrBlendedAndDrawnThroughATransform) {
  S->SetSize(32, 32, false);
  S->InvalidateRect(Rect(0, 0, 32, 32));
  S->FillRect(Rect(0, 0, 32, 32), 0xFFFFFFFF);
  auto plain = MakeImage(4, 4, false, [](int32_t x, int32_t) { return x < 2 ? 0xFF0000FFu : 0xFF00FF00u; });
  // Placed at x = 2, the two blue columns cover 2 and 3 and the two green ones 4 and 5, so 6 is
  // still white.
  S->DrawImage(plain.get(), Rect(0, 0, 32, 32), 2, 3);
  EXPECT_EQ(Pixel(2, 3), 0x0000FFu);
  EXPECT_EQ(Pixel(4, 3), 0x00FF00u);
  EXPECT_EQ(Pixel(6, 3), 0xFFFFFFu);
  S->DrawImage(plain.get(), Rect(0, 0, 3, 32), 2, 10);
  EXPECT_EQ(Pixel(2, 10), 0x0000FFu);
  EXPECT_EQ(Pixel(3, 10), 0xFFFFFFu) << "cut to the rectangle";
  auto half = MakeImage(2, 2, true, [](int32_t, int32_t) { return 0x80000000u; });
  S->DrawImage(half.get(), Rect(0, 0, 32, 32), 20, 20);
  const uint32_t blended = Pixel(20, 20) & 0xFF;
  EXPECT_NEAR(int(blended), 127, 1) << "half black over white";
  auto red = MakeImage(2, 2, false, [](int32_t, int32_t) { return 0xFFFF0000u; });
  // The vectors are the origin and the steps for one image pixel across and down. Two pixels at 2
  // each fill x from 10 to 14 and y from 20 to 24, so (13, 23) is the last red corner.
  S->DrawImageEx(red.get(), {10, 20}, {2, 0}, {0, 2}, true);  // doubled
  EXPECT_EQ(Pixel(10, 20), 0xFF0000u);
  EXPECT_EQ(Pixel(13, 23), 0xFF0000u);
  EXPECT_EQ(Pixel(14, 20), 0xFFFFFFu);
  TRect bounds;
  S->PaintedRects()->GetBounds(bounds);
  EXPECT_EQ(bounds, Rect(0, 0, 32, 32));
  // A zero step across flattens the image to a line, a transform without an inverse. The call has
  // to return without raising.
  S->DrawImageEx(red.get(), {1, 1}, {0, 0}, {0, 2}, true);  // degenerate: nothing
}

TEST_F(Surface, TextGoesThroughThePlatformElementAndOtherElementsAreRefused) {
  S->SetSize(120, 30, false);
  S->InvalidateRect(Rect(0, 0, 120, 30));
  S->FillRect(Rect(0, 0, 120, 30), 0xFFFFFFFF);
  base::TFontParams font;
  app::GetDefaultFontParams(font);
  font.Size = 14;
  font.Transparent = true;
  font.Color = base::TColorTriple{0, 0, 0};
  auto element = base::MakeOwned<imaging::TWinTextElement>(font, 0);
  // The element borrows its device context from the surface through these two functions. It keeps
  // a plain pointer to the surface, which the fixture holds longer than this local element lives.
  element->DCProvider = {[](void* s) { return static_cast<TWinSurface*>(s)->GetTextDC(); },
                         [](void* s, HDC dc) { static_cast<TWinSurface*>(s)->ReleaseTextDC(dc); }, S.get()};
  element->InsertText(1, u"Wg", 1, 2);
  TRect bounds;
  element->GetBounds(Point(4, 4), bounds);
  S->TextOut(element.get(), Point(4, 4), bounds);
  int dark = 0;
  // The background is white, so a blue byte under 128 can come just from a glyph. Counting such
  // pixels avoids depending on exact letter shapes.
  for (int32_t y = bounds.Top; y < bounds.Bottom; ++y)
    for (int32_t x = bounds.Left; x < bounds.Right; ++x) dark += (Pixel(x, y) & 0xFF) < 128;
  EXPECT_GT(dark, 10) << "the glyphs are drawn into the DIB";
  // A text element of another class.
  class TOther : public imaging::TTextElement {
   public:
    using TTextElement::TTextElement;
    // Stub answers: the element is to be refused for its class, so none of them needs to be
    // meaningful.
    void GetMetrics(int32_t&, int32_t&, int32_t&) override {}
    void GetCharRange(int32_t, int32_t&, int32_t&) override {}
    bool IsJoinedToPrevious(int32_t) override { return false; }
    int32_t UnderlineThickness() override { return 0; }
    int32_t UnderlinePosition() override { return 0; }
    int32_t MeasurePart(int32_t, int32_t) override { return 0; }
    void GetExtent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    base::TOwned<TTextElement> CopyPart(int32_t, int32_t) override { return nullptr; }
  } other(font);
  EXPECT_THROW(S->TextOut(&other, Point(0, 0), bounds), base::EInvalidCast);
  // Without a context the screen's is lent, counted.
  auto empty = base::MakeOwned<TWinSurface>();
  HDC a = empty->GetTextDC(), b = empty->GetTextDC();
  EXPECT_EQ(a, b);
  empty->ReleaseTextDC(a);
  empty->ReleaseTextDC(b);
}

}  // namespace
}  // namespace zel::widgets::test
