/*
 * Checks the bitmap classes against small pictures whose pixels can be worked out by hand:
 * creation by class and format, conversion, copying, filling, raw pixel access and views. The
 * tests build their own bitmaps and can run in any order. Many write through one route, such as
 * FillRect, CopyRect or Assign, and read back through Row or Row32, so they pin the byte layout as
 * well as the result. Several run the same kind of request on TSysBitmap and TDirectBitmap,
 * because the two clip alike but differ in when they throw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/FastDIB.h"
#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxBitmap.h"
#include "support/BitmapTestUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using test::FillPattern;
using test::Pixel32;

TEST(BitmapFactory, ChainAnswersEachClassWithItsLink) {
  TOwned<TSysBitmap> sys = CreateSysBitmap(4, 3, PixelFormatR8G8B8);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->ClassType(), TSysDirectWrapper::StaticClass());
  EXPECT_EQ(sys->Width, 4);
  EXPECT_EQ(sys->Height, 3);

  // A null class and the base class TBitmap are both met by TSysDirectWrapper, while TDirectBitmap
  // is answered exactly. TRefBitmap yields null rather than an exception, so callers have to test
  // the result.
  TOwned<TBitmap> any = BitmapFactory(2, 2, PixelFormatA8R8G8B8, nullptr, nullptr, {});
  EXPECT_EQ(any->ClassType(), TSysDirectWrapper::StaticClass());
  TOwned<TBitmap> base = BitmapFactory(2, 2, PixelFormatA8R8G8B8, TBitmap::StaticClass(), nullptr, {});
  EXPECT_EQ(base->ClassType(), TSysDirectWrapper::StaticClass());
  TOwned<TBitmap> direct = BitmapFactory(2, 2, PixelFormatA8R8G8B8, TDirectBitmap::StaticClass(), nullptr, {});
  EXPECT_EQ(direct->ClassType(), TDirectBitmap::StaticClass());
  EXPECT_EQ(BitmapFactory(2, 2, PixelFormatA8R8G8B8, TRefBitmap::StaticClass(), nullptr, {}), nullptr);

  TOwned<TBitmap> dib = BitmapFactory(2, 2, PixelFormatR8G8B8, app::TDibBitmap::StaticClass(), nullptr, {});
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->ClassType(), app::TDibBitmap::StaticClass());
  // Only the standard format of the bit count makes a DIB.
  EXPECT_EQ(BitmapFactory(2, 2, PixelFormatX8B8G8R8, app::TDibBitmap::StaticClass(), nullptr, {}), nullptr);
}

TEST(BitmapFactory, EmptySizeFailsInTheDirectBitmap) {
  // An empty size throws, unlike a class or format nobody answers, which returns null.
  EXPECT_THROW(CreateSysBitmap(0, 0, PixelFormatR8G8B8), base::EAbort);
}

TEST(Bitmap, GetAsConvertsAndCloneKeepsClassAndFormat) {
  auto src = CreateSysBitmap(3, 2, PixelFormatR8G8B8);
  FillPattern(*src);
  TOwned<TBitmap> as32 = src->GetAs(PixelFormatA8R8G8B8, TDirectBitmap::StaticClass());
  auto* d = dynamic_cast<TDirectBitmap*>(as32.get());
  ASSERT_NE(d, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = src->Row(y) + 3 * x;
      // R8G8B8 rows hold blue first, so p[2] is red. The source has no alpha, and the conversion
      // supplies 255.
      EXPECT_EQ(d->Row32(y)[x], 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0]);
    }
  TOwned<TBitmap> clone = src->Clone();
  EXPECT_EQ(clone->ClassType(), src->ClassType());
  EXPECT_EQ(clone->PixelFormat, src->PixelFormat);
  auto* c = dynamic_cast<TSysBitmap*>(clone.get());
  // Nine bytes are the three pixels of a row at 3 bytes each; anything after them in the row is
  // not compared.
  EXPECT_EQ(std::memcmp(c->Row(1), src->Row(1), 9), 0);
}

// One copy: Source is the source pixel that lands on the top left corner of Dest, even when either
// lies outside its bitmap. Expected lists the 12 destination pixels row by row.
struct CopyCase {
  const char* Name;
  TRect Dest;
  TPoint Source;
  // Expected: source pixel at each destination pixel, or -1 for untouched.
  std::vector<int> Expected;
};

// A 4 × 3 destination, a 3 × 2 source whose pixel (x, y) holds 10 y + x + 1.
TEST(Bitmap, CopyRectClipsBothSides) {
  // Clipping one side must shift the other equally. With Dest starting at -1, source column 0
  // falls off the left, so destination column 0 gets source column 1, which holds 2. With Source
  // at -1, destination column 0 has no source and stays untouched, and column 1 gets source column
  // 0.
  const CopyCase cases[] = {
      {"inside", Rect(1, 1, 3, 2), Point(0, 0), {-1, -1, -1, -1, -1, 1, 2, -1, -1, -1, -1, -1}},
      {"left of the bitmap", Rect(-1, 0, 2, 1), Point(0, 0), {2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {"wholly outside", Rect(5, 0, 8, 2), Point(0, 0), std::vector<int>(12, -1)},
      {"near the source edge", Rect(0, 0, 4, 3), Point(2, 1), {13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {"source point left", Rect(0, 0, 3, 1), Point(-1, 0), {-1, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool direct : {false, true}) {
      auto src = base::MakeOwned<TDirectBitmap>(3, 2, PixelFormatA8R8G8B8);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) src->Row32(y)[x] = static_cast<uint32_t>(10 * y + x + 1);
      std::vector<int> got;
      if (direct) {
        auto dst = base::MakeOwned<TDirectBitmap>(4, 3, PixelFormatA8R8G8B8);
        dst->CopyRect(c.Dest, src.get(), c.Source);
        // Zero can stand for untouched because the source values start at 1 and a new bitmap reads
        // as zero.
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 4; ++x) got.push_back(dst->Row32(y)[x] == 0 ? -1 : static_cast<int>(dst->Row32(y)[x]));
      } else {
        auto dst = CreateSysBitmap(4, 3, PixelFormatA8R8G8B8);
        dst->CopyRect(c.Dest, src.get(), c.Source);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 4; ++x) got.push_back(dst->Row32(y)[x] == 0 ? -1 : static_cast<int>(dst->Row32(y)[x]));
      }
      EXPECT_EQ(got, c.Expected) << (direct ? "TDirectBitmap" : "TSysBitmap");
    }
  }
}

TEST(Bitmap, AssignCopiesTheTopLeftThatFitsWithConversion) {
  auto big = CreateSysBitmap(5, 4, PixelFormatR8G8B8);
  FillPattern(*big);
  auto small = base::MakeOwned<TDirectBitmap>(2, 2, PixelFormatA8R8G8B8);
  small->Assign(big.get());
  EXPECT_EQ(small->Row32(1)[1], Pixel32(*big, 1, 1));
  auto wide = CreateSysBitmap(6, 5, PixelFormatA8R8G8B8);
  wide->FillRect(Rect(0, 0, 6, 5), 0x12345678);
  // The 2 × 2 source covers only columns and rows 0 and 1, so pixels (2, 0) and (5, 4) must keep
  // the fill.
  wide->Assign(small.get());
  EXPECT_EQ(wide->Row32(0)[0], small->Row32(0)[0]);
  EXPECT_EQ(wide->Row32(4)[5], 0x12345678u) << "the rest stays";
  EXPECT_EQ(wide->Row32(0)[2], 0x12345678u);
}

TEST(Bitmap, ProgressFalseEndsTheCopyYetReportsTheEnd) {
  struct Log {
    std::vector<float> Calls;
  } log;
  auto src = CreateSysBitmap(2, 5, PixelFormatA8R8G8B8);
  src->FillRect(Rect(0, 0, 2, 5), 0xFFFFFFFF);
  auto dst = CreateSysBitmap(2, 5, PixelFormatA8R8G8B8);
  // The handler is called before each row with the fraction done, then once at the end. Calls one
  // and two return true, so rows 0 and 1 are copied; the third returns false before row 2. The
  // fourth call still reports 1.0.
  dst->OnProgress = {[](void* data, float f) {
                       auto* l = static_cast<Log*>(data);
                       l->Calls.push_back(f);
                       return l->Calls.size() < 3;
                     },
                     &log};
  dst->Assign(src.get());
  EXPECT_EQ(dst->Row32(1)[0], 0xFFFFFFFFu);
  EXPECT_EQ(dst->Row32(2)[0], 0u) << "third row not copied";
  ASSERT_EQ(log.Calls.size(), 4u);
  EXPECT_FLOAT_EQ(log.Calls[0], 0.0f);
  EXPECT_FLOAT_EQ(log.Calls[1], 0.2f);
  EXPECT_FLOAT_EQ(log.Calls.back(), 1.0f);
}

TEST(Bitmap, SysFillRectConvertsTheColourOnce) {
  auto b = CreateSysBitmap(1100, 2, PixelFormatR8G8B8);
  // The alpha of 0x80 is dropped, not blended: red arrives as a full 255. Column 0 and row 1 lie
  // outside the rectangle and stay zero.
  EXPECT_TRUE(b->FillRect(Rect(1, 0, 1100, 1), 0x80FF0000));
  EXPECT_EQ(b->Row(0)[0], 0);
  for (int x = 1; x < 1100; ++x) {
    const uint8_t* p = b->Row(0) + 3 * x;
    ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 255) << x;
  }
  EXPECT_EQ(b->Row(1)[3], 0);
  // A rectangle wholly beyond the right edge returns false instead of throwing.
  EXPECT_FALSE(b->FillRect(Rect(2000, 0, 2100, 2), 0xFFFFFFFF));
  auto g = CreateSysBitmap(3, 1, PixelFormatR5G6B5);
  g->FillRect(Rect(0, 0, 3, 1), 0xFFFF0000);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(g->Row(0))[2], 0xF800);
}

TEST(Bitmap, DirectFillRectUsesFixedPackings) {
  auto grey = base::MakeOwned<TDirectBitmap>(2, 1, PixelFormatY8);
  grey->FillRect(Rect(0, 0, 2, 1), base::MakeARGB(30, 60, 91, 255));
  EXPECT_EQ(grey->Row(0)[1], 60);
  auto w565 = base::MakeOwned<TDirectBitmap>(1, 1, PixelFormatR5G6B5);
  w565->FillRect(Rect(0, 0, 1, 1), base::MakeARGB(255, 4, 8, 255));
  // MakeARGB takes red, green, blue, alpha. Green 4 keeps six bits, 4 >> 2 = 1, where five bits
  // would lose it.
  EXPECT_EQ(reinterpret_cast<uint16_t*>(w565->Row(0))[0], (8 >> 3) | ((4 >> 2) << 5) | (31 << 11));
  auto w555 = base::MakeOwned<TDirectBitmap>(1, 1, PixelFormatX1R5G5B5);
  w555->FillRect(Rect(0, 0, 1, 1), base::MakeARGB(255, 8, 8, 255));
  // Green has only five bits here, so 8 gives 1, and the top bit stays clear although alpha is
  // 255.
  EXPECT_EQ(reinterpret_cast<uint16_t*>(w555->Row(0))[0], 1 | (1 << 5) | (31 << 10));
  auto rgb = base::MakeOwned<TDirectBitmap>(2, 2, PixelFormatR8G8B8);
  // Clipped to 2 × 2, this leaves only pixel (0, 1), so byte 3, the start of the next pixel, stays
  // zero.
  rgb->FillRect(Rect(-5, 1, 1, 9), base::MakeARGB(1, 2, 3, 4));
  EXPECT_EQ(rgb->Row(1)[0], 3);
  EXPECT_EQ(rgb->Row(1)[2], 1);
  EXPECT_EQ(rgb->Row(1)[3], 0);
  EXPECT_EQ(rgb->Row(0)[0], 0);
}

TEST(Bitmap, DirectPixelAccessChecks) {
  auto b = base::MakeOwned<TDirectBitmap>(5, 2, PixelFormatR8G8B8);
  std::vector<uint8_t> buf(100);
  // The second argument is the last valid buffer index, not the size. Ten pixels are asked for
  // from x = 3, but the row has two left, so 6 bytes come back.
  EXPECT_EQ(b->GetPixels(buf.data(), 99, 0, 3, 1, 10), 6);
  EXPECT_THROW(b->GetPixels(buf.data(), 99, 0, 5, 0, 1), base::EAbort);
  EXPECT_THROW(b->GetPixels(buf.data(), 99, -1, 0, 0, 1), base::EAbort);
  // A last index of 4 means 5 bytes, too few for two 3-byte pixels, so this throws.
  EXPECT_THROW(b->GetPixels(buf.data(), 4, 0, 0, 0, 2), base::EAbort);
  std::vector<base::TColorTriple> t(4);
  // GetPixels24 does not shorten the count: 4 pixels from x = 2 overrun a row of 5 and throw.
  EXPECT_THROW(b->GetPixels24(t.data(), 3, 0, 2, 0, 4), base::EAbort);
  EXPECT_THROW(b->GetPixels24(t.data(), 3, 1, 0, 0, 4), base::EAbort);
  EXPECT_THROW(b->GetPixels32(nullptr, 3, 0, 0, 0, 1), base::EAbort);
  // Four pixels from x = 1 end exactly at the row's edge and fill the buffer exactly, so this must
  // not throw.
  b->GetPixels24(t.data(), 3, 0, 1, 1, 4);
}

TEST(Bitmap, SysPixelAccessCutsToBufferAndRow) {
  auto b = CreateSysBitmap(5, 2, PixelFormatA8R8G8B8);
  std::vector<uint8_t> buf(10);
  // Here the request is cut instead: 10 bytes hold two whole 4-byte pixels, giving 8. One pixel
  // remains at x = 4, giving 4, and a row outside the bitmap gives 0.
  EXPECT_EQ(b->GetPixels(buf.data(), 9, 0, 0, 0, 5), 8);
  EXPECT_EQ(b->GetPixels(buf.data(), 9, 0, 4, 0, 5), 4);
  EXPECT_EQ(b->GetPixels(buf.data(), 9, 0, 0, 7, 5), 0);
}

TEST(Bitmap, ViewsPointIntoTheirSource) {
  auto src = CreateSysBitmap(4, 4, PixelFormatA8R8G8B8);
  FillPattern(*src);
  // The rectangle is clipped to the source, 4 - 2 = 2 columns. Row 0 of the view is source row 1
  // plus 2 × 4 bytes, so the view shares memory and the source must outlive it when the last
  // argument is false.
  auto view = base::MakeOwned<TRefBitmap>(Rect(2, 1, 9, 3), src.get(), false);
  EXPECT_EQ(view->Width, 2);
  EXPECT_EQ(view->Height, 2);
  EXPECT_EQ(view->Row(0), src->Row(1) + 8);
  EXPECT_THROW(base::MakeOwned<TRefBitmap>(Rect(5, 5, 9, 9), src.get(), false), base::EAbort);
  // An owned source goes with its view.
  TSysBitmap* owned = CreateSysBitmap(2, 2, PixelFormatR8G8B8).release();
  auto crop = base::MakeOwned<TCropBitmap>(Rect(0, 0, 1, 1), owned, true);
  EXPECT_EQ(crop->ClassType(), TCropBitmap::StaticClass());
  EXPECT_THROW(base::MakeOwned<TSysDirectWrapper>(nullptr, false), base::EAbort);
}

}  // namespace
}  // namespace zel::imaging
