/*
 * Decodes BMP files built in memory and checks the pixels, the chosen pixel format and where the
 * stream is left. Decode puts the file behind a few prefix bytes, loads from there and returns the
 * bitmap with the final position; a null bitmap means the file was refused. Most cases fill in a
 * BmpFile, serialise it with WriteBmp and compare single pixels as $AARRGGBB. Refusals must put
 * the stream back at its starting point. The last test goes through LoadBitmapStore and
 * LoadBitmapImage, where a flag settles who frees the stream.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "imaging/SysBitmapLoader.h"
#include "imaging/SysImage.h"
#include "imaging/kxBitmapLoader.h"
#include "support/BitmapTestUtils.h"
#include "support/ImageWriter.h"
#include "support/StreamUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using test::BmpFile;
using test::Bytes;

// Bitmap stays null when the loader refuses the file; Position is read after the load either way.
struct Decoded {
  TOwned<TDirectBitmap> Bitmap;
  int64_t Position = 0;
};

Decoded Decode(const Bytes& file, int32_t prefix = 3) {
  // The nonzero prefix shows that offsets in the file count from the stream's current position and
  // not from 0. The stream is freed on return, so the bitmap must not depend on it.
  TOwned<base::TMemoryStream> s(test::StreamOf(file, prefix));
  Decoded d;
  d.Bitmap = LoadBitmapFromStream(s.get());
  d.Position = s->GetPosition();
  return d;
}

uint32_t Px(TDirectBitmap& b, int x, int y) {
  TSysDirectWrapper w(&b, false);
  return test::Pixel32(w, x, y);
}

Bytes Triples(std::initializer_list<uint32_t> colours) {
  Bytes b;
  for (uint32_t c : colours) {
    // Lowest byte first, so 0x010203 is stored as 3, 2, 1: blue, green, red, as BMP rows hold
    // them.
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
  }
  return b;
}

TEST(BmpDecoder, RowOrderFollowsTheHeightSign) {
  BmpFile f;
  f.Width = 2;
  f.Height = 2;
  // Two pixels take 6 bytes, and BMP rows are padded to a multiple of 4, here 8.
  f.Pixels = test::PadBmpRows(Triples({0x010203, 0x040506, 0x070809, 0x0A0B0C}), 6, 2, 8);
  Decoded up = Decode(test::WriteBmp(f));
  ASSERT_TRUE(up.Bitmap);
  EXPECT_EQ(up.Bitmap->PixelFormat, PixelFormatR8G8B8);
  EXPECT_EQ(Px(*up.Bitmap, 0, 1), 0xFF010203u) << "first file row at the bottom";
  EXPECT_EQ(Px(*up.Bitmap, 1, 0), 0xFF0A0B0Cu);
  f.Height = -2;
  Decoded down = Decode(test::WriteBmp(f));
  ASSERT_TRUE(down.Bitmap);
  EXPECT_EQ(Px(*down.Bitmap, 0, 0), 0xFF010203u) << "first file row at the top";
}

TEST(BmpDecoder, PaletteDepths) {
  // 1 bit with one colour used: index 1 is black.
  BmpFile one;
  one.Width = 10;
  one.Height = 1;
  one.Bits = 1;
  one.ColorsUsed = 1;
  one.Palette = {0xFF0000};
  // The highest bit is the leftmost pixel. Pixel 9 is the second bit of the second byte, which is
  // set, so it takes index 1.
  one.Pixels = {0b10100000, 0b01000000, 0, 0};
  Decoded d1 = Decode(test::WriteBmp(one));
  ASSERT_TRUE(d1.Bitmap);
  EXPECT_EQ(Px(*d1.Bitmap, 0, 0), 0xFF000000u);
  EXPECT_EQ(Px(*d1.Bitmap, 1, 0), 0xFFFF0000u);
  EXPECT_EQ(Px(*d1.Bitmap, 9, 0), 0xFF000000u);

  BmpFile four;
  four.Width = 3;
  four.Height = 1;
  four.Bits = 4;
  for (uint32_t i = 0; i < 16; ++i) four.Palette.push_back(i * 0x111111);
  // The high nibble comes first: 2, 15, 5. The low nibble of the second byte lies past the width
  // of 3 and is ignored.
  four.Pixels = {0x2F, 0x50, 0, 0};
  Decoded d4 = Decode(test::WriteBmp(four));
  ASSERT_TRUE(d4.Bitmap);
  EXPECT_EQ(Px(*d4.Bitmap, 0, 0), 0xFF222222u);
  EXPECT_EQ(Px(*d4.Bitmap, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(*d4.Bitmap, 2, 0), 0xFF555555u);

  BmpFile eight;
  eight.Width = 2;
  eight.Height = 1;
  eight.Bits = 8;
  eight.Palette.assign(256, 0);
  eight.Palette[200] = 0x123456;
  eight.Pixels = {200, 0, 0, 0};
  Decoded d8 = Decode(test::WriteBmp(eight));
  ASSERT_TRUE(d8.Bitmap);
  EXPECT_EQ(Px(*d8.Bitmap, 0, 0), 0xFF123456u);
}

// 16-bit pixels keep the file's layout under names that read it right, so
// any conversion gives the true colours.
TEST(BmpDecoder, SixteenBitsInTrueColours) {
  struct Case {
    const char* Name;
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    bool InHeader;
    uint16_t Red;
    // Holds the address of the format variable and not its value, so the variable is read when the
    // check runs.
    TPixelFormat** Format;
  };
  const Case cases[] = {
      {"5-5-5 plain", 0, {}, false, 0x7C00, &PixelFormatX1R5G5B5},
      {"5-5-5 fields", 3, {0x7C00, 0x3E0, 0x1F}, false, 0x7C00, &PixelFormatX1R5G5B5},
      {"5-6-5 fields", 3, {0xF800, 0x7E0, 0x1F}, false, 0xF800, &PixelFormatR5G6B5},
      {"5-6-5 in a V5 header", 3, {0xF800, 0x7E0, 0x1F}, true, 0xF800, &PixelFormatR5G6B5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BmpFile f;
    f.Width = 2;
    f.Height = 1;
    f.Bits = 16;
    f.Compression = c.Compression;
    f.Masks = c.Masks;
    f.MasksInHeader = c.InHeader;
    // 124 is the size of a V5 info header, which has room for the masks; otherwise they follow the
    // header.
    if (c.InHeader) f.InfoSize = 124;
    f.Pixels = {static_cast<uint8_t>(c.Red), static_cast<uint8_t>(c.Red >> 8), 0x1F, 0, 0, 0, 0, 0};
    Decoded d = Decode(test::WriteBmp(f));
    ASSERT_TRUE(d.Bitmap);
    EXPECT_EQ(d.Bitmap->PixelFormat, *c.Format);
    TSysDirectWrapper w(d.Bitmap.get(), false);
    TOwned<TBitmap> rgb = w.GetAs(PixelFormatR8G8B8, TSysBitmap::StaticClass());
    // A full five-bit channel is 31. The 24-bit form shifts it to 31 × 8 = 248, or 0xF8, while the
    // 32-bit form below stretches it to 255, so the two expectations differ.
    EXPECT_EQ(test::Pixel32(*static_cast<TSysBitmap*>(rgb.get()), 0, 0), 0xFFF80000u) << "red";
    EXPECT_EQ(test::Pixel32(*static_cast<TSysBitmap*>(rgb.get()), 1, 0), 0xFF0000F8u) << "blue";
    TOwned<TBitmap> argb = w.GetAs(PixelFormatA8R8G8B8, TSysBitmap::StaticClass());
    EXPECT_EQ(test::Pixel32(*static_cast<TSysBitmap*>(argb.get()), 0, 0), 0xFFFF0000u);
  }
  BmpFile odd;
  odd.Width = 1;
  odd.Bits = 16;
  odd.Compression = 3;
  // Four bits per channel match neither the 5-5-5 nor the 5-6-5 layout.
  odd.Masks = {0xF000, 0x0F00, 0x00F0};
  odd.Pixels = {0, 0, 0, 0};
  EXPECT_FALSE(Decode(test::WriteBmp(odd)).Bitmap) << "other masks are refused";
}

TEST(BmpDecoder, ThirtyTwoBitsKeepTheFourthByteAsAlpha) {
  for (uint32_t compression : {0u, 3u}) {
    BmpFile f;
    f.Width = 2;
    f.Height = 1;
    f.Bits = 32;
    f.Compression = compression;
    if (compression == 3) f.Masks = {0xFF0000, 0xFF00, 0xFF};
    f.Pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    Decoded d = Decode(test::WriteBmp(f));
    ASSERT_TRUE(d.Bitmap);
    EXPECT_EQ(d.Bitmap->PixelFormat, PixelFormatA8R8G8B8);
    // A zero fourth byte is kept and not taken for "no alpha", with or without channel masks.
    EXPECT_EQ(Px(*d.Bitmap, 0, 0), 0x00030201u) << "fully transparent";
    EXPECT_EQ(Px(*d.Bitmap, 1, 0), 0x00060504u);
  }
}

TEST(BmpDecoder, RunLengthEncodings) {
  BmpFile f;
  f.Width = 6;
  f.Height = 2;
  f.Bits = 8;
  f.Compression = 1;
  f.Palette = {0x0000FF, 0x00FF00, 0xFF0000};
  f.ColorsUsed = 3;
  // Bottom row: 2 × index 1, delta (2, 0), 1 × index 2. Top row: absolute run
  // of 3 (padded), then end of bitmap.
  f.Pixels = {2, 1, 0, 2, 2, 0, 1, 2, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1};
  Decoded d = Decode(test::WriteBmp(f));
  ASSERT_TRUE(d.Bitmap);
  EXPECT_EQ(Px(*d.Bitmap, 0, 1), 0xFF00FF00u);
  EXPECT_EQ(Px(*d.Bitmap, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(Px(*d.Bitmap, 2, 1), 0xFF0000FFu) << "skipped by the delta: entry 0";
  EXPECT_EQ(Px(*d.Bitmap, 4, 1), 0xFFFF0000u);
  EXPECT_EQ(Px(*d.Bitmap, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Px(*d.Bitmap, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(Px(*d.Bitmap, 2, 0), 0xFFFF0000u);
  EXPECT_EQ(Px(*d.Bitmap, 3, 0), 0xFF0000FFu);

  BmpFile r4;
  r4.Width = 7;
  r4.Height = -1;
  r4.Bits = 4;
  r4.Compression = 2;
  // Entry i is the colour i, so a decoded pixel reads directly as its index.
  for (uint32_t i = 0; i < 16; ++i) r4.Palette.push_back(i);
  // 3 pixels alternating 1 and 2, then an absolute run of 3 nibbles 3 4 5.
  r4.Pixels = {3, 0x12, 0, 3, 0x34, 0x50, 0, 1};
  Decoded d4 = Decode(test::WriteBmp(r4));
  ASSERT_TRUE(d4.Bitmap);
  // The runs give six pixels, 1 2 1 and 3 4 5; the seventh is never written and stays at entry 0.
  const uint32_t expect[7] = {1, 2, 1, 3, 4, 5, 0};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(Px(*d4.Bitmap, x, 0), 0xFF000000u | expect[x]) << x;

  // A run past a row's end goes on in the next row after the row's padding,
  // and an early end of bitmap leaves the rest at entry 0.
  BmpFile spill;
  spill.Width = 3;
  spill.Height = -3;
  spill.Bits = 8;
  spill.Compression = 1;
  spill.Palette = {0x0000FF, 0x00FF00};
  spill.ColorsUsed = 2;
  spill.Pixels = {6, 1, 0, 1};
  Decoded ds = Decode(test::WriteBmp(spill));
  ASSERT_TRUE(ds.Bitmap);
  // Rows of 3 pixels take 4 bytes, so the run of 6 covers row 0, its padding byte and then two
  // pixels of row 1.
  const bool one[3][3] = {{true, true, true}, {true, true, false}, {false, false, false}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Px(*ds.Bitmap, x, y), one[y][x] ? 0xFF00FF00u : 0xFF0000FFu) << x << y;

  // A tall picture that a few deltas reach: bottom row first, as stored.
  BmpFile tall = spill;
  tall.Height = 600;
  // Each delta moves up 255 rows, so the one pixel drawn lands 510 rows above the bottom, at y =
  // 600 - 1 - 510 = 89.
  tall.Pixels = {0, 2, 0, 255, 0, 2, 0, 255, 1, 1, 0, 1};
  Decoded dt = Decode(test::WriteBmp(tall));
  ASSERT_TRUE(dt.Bitmap);
  EXPECT_EQ(Px(*dt.Bitmap, 0, 600 - 1 - 510), 0xFF00FF00u);
  EXPECT_EQ(Px(*dt.Bitmap, 1, 600 - 1 - 510), 0xFF0000FFu);
  EXPECT_EQ(Px(*dt.Bitmap, 0, 0), 0xFF0000FFu);
}

Bytes Valid24() {
  BmpFile f;
  f.Width = 2;
  f.Height = 2;
  // Two rows of 6 bytes, padded to 8 each, make 16.
  f.Pixels = Bytes(16, 0x80);
  return test::WriteBmp(f);
}

// Each corruption is refused with the stream back where it was.
TEST(BmpDecoder, CorruptFilesAreRefusedWithThePositionRestored) {
  // Overwrites header bytes in a valid file. Fields are little-endian: info header size at 14,
  // width at 18, height at 22, planes at 26, bits at 28, compression at 30.
  auto patched = [](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = Valid24();
    size_t i = at;
    for (uint8_t v : bytes) b[i++] = v;
    return b;
  };
  BmpFile bigger;
  bigger.Width = 2;
  bigger.Height = 2;
  bigger.Pixels = Bytes(16, 0);
  // The header declares one byte more than the stream holds.
  bigger.FileSizeDelta = 1;
  BmpFile shortRows = bigger;
  shortRows.FileSizeDelta = 0;
  // Ten bytes hold the first row of 8 but not the whole second one.
  shortRows.Pixels.resize(10);
  BmpFile huge;
  // 30000 × 30000 is 900 million pixels, over the cap, while the 16000 × 16000 used further down
  // is 256 million and under it.
  huge.Width = 30000;
  huge.Height = 30000;
  huge.Compression = 0;
  huge.Bits = 8;
  huge.Palette.assign(256, 0);
  BmpFile rleHuge = huge;
  rleHuge.Compression = 1;
  rleHuge.Pixels = {0, 1};
  BmpFile rleOverflow;
  rleOverflow.Width = 4;
  rleOverflow.Height = 1;
  rleOverflow.Bits = 8;
  rleOverflow.Compression = 1;
  rleOverflow.Palette = {0};
  rleOverflow.ColorsUsed = 1;
  // A run of 255 against a picture of 4 pixels: the count has to be checked against the buffer
  // before writing.
  rleOverflow.Pixels = {255, 1, 0, 1};
  BmpFile rleTruncated = rleOverflow;
  // Ends after the escape byte 0, before the code that says what it means.
  rleTruncated.Pixels = {2, 1, 0};
  BmpFile rleAbsolute = rleOverflow;
  // All nine bytes and their padding are present, so it is the size of the output and not of the
  // input that fails.
  rleAbsolute.Pixels = {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  BmpFile rle24 = rleOverflow;
  rle24.Bits = 24;
  rle24.Palette.clear();
  // Inside the pixel cap, but two bytes of codes cannot reach its last row:
  // no gigabyte is taken for it.
  BmpFile rleTiny = huge;
  rleTiny.Width = rleTiny.Height = 16000;
  rleTiny.Compression = 1;
  rleTiny.Palette = {0};
  rleTiny.ColorsUsed = 1;
  rleTiny.Pixels = {0, 1};
  BmpFile rle4Tiny = rleTiny;
  rle4Tiny.Bits = 4;
  rle4Tiny.Compression = 2;
  BmpFile rleShortOfDeltas = rleTiny;
  rleShortOfDeltas.Width = 3;
  rleShortOfDeltas.Height = 600;
  // A delta takes four bytes and climbs at most 255 rows, so six bytes cannot reach the last of
  // 600. The accepted tall picture in RunLengthEncodings has twelve bytes, room for three deltas
  // or 765 rows.
  rleShortOfDeltas.Pixels = {0, 2, 0, 255, 0, 1};
  struct Case {
    const char* Name;
    Bytes File;
  };
  const Bytes valid = Valid24();
  const Case cases[] = {
      {"empty", {}},
      {"short header", Bytes(valid.begin(), valid.begin() + 30)},
      {"wrong magic", patched(0, {'B', 'N'})},
      {"declared size past the data", test::WriteBmp(bigger)},
      {"rows past the data", test::WriteBmp(shortRows)},
      {"zero width", patched(18, {0, 0, 0, 0})},
      {"negative width", patched(18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"zero height", patched(22, {0, 0, 0, 0})},
      {"most negative height", patched(22, {0, 0, 0, 0x80})},
      {"two planes", patched(26, {2, 0})},
      {"seven bits", patched(28, {7, 0})},
      {"zero bits", patched(28, {0, 0})},
      {"compression 4", patched(30, {4, 0, 0, 0})},
      {"compression 9", patched(30, {9, 0, 0, 0})},
      {"info header 12", patched(14, {12, 0, 0, 0})},
      {"palette past the file", [] {
         BmpFile p8;
         p8.Bits = 8;
         p8.Palette.assign(256, 0);
         p8.Pixels = Bytes(4, 0);
         Bytes b = test::WriteBmp(p8);
         // The palette follows the info header, so this size places it some 268 million bytes on,
         // far past the end.
         b[17] = 0x10;  // info header size 0x10000028
         return b;
       }()},
      {"over the pixel cap", test::WriteBmp(huge)},
      {"run-length over the pixel cap", test::WriteBmp(rleHuge)},
      {"run past the buffer", test::WriteBmp(rleOverflow)},
      {"runs cut short", test::WriteBmp(rleTruncated)},
      {"absolute run past the buffer", test::WriteBmp(rleAbsolute)},
      {"run-length at 24 bits", test::WriteBmp(rle24)},
      {"run-length of 16000 x 16000 in two bytes", test::WriteBmp(rleTiny)},
      {"4-bit run-length of 16000 x 16000 in two bytes", test::WriteBmp(rle4Tiny)},
      {"run-length of 600 rows in six bytes", test::WriteBmp(rleShortOfDeltas)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Decoded d = Decode(c.File, 5);
    EXPECT_FALSE(d.Bitmap);
    // The start is 5 and not 0, so a loader that merely rewound to the beginning would fail here.
    EXPECT_EQ(d.Position, 5);
  }
}

TEST(BmpLoader, StoreFromAStreamInsideAContainer) {
  BmpFile f;
  f.Width = 4;
  f.Height = 3;
  test::RawImage pic = test::MakeTestPicture(4, 3, 3);
  // File rows bottom-up.
  Bytes rows;
  // The picture is stored top row first, so rows are copied from 2 down to 0. Four pixels take 12
  // bytes, already a multiple of 4, and need no padding.
  for (int y = 2; y >= 0; --y) rows.insert(rows.end(), pic.Data.begin() + y * 12, pic.Data.begin() + y * 12 + 12);
  f.Pixels = rows;
  // Kept as a raw pointer because the true flag hands the stream to the store; a TOwned here would
  // free it a second time.
  base::TMemoryStream* s = test::StreamOf(test::WriteBmp(f), 17);
  base::TRef<TBitmapStore> store = LoadBitmapStore(s, u"photo.BMP", true, nullptr, nullptr);
  ASSERT_TRUE(store);  // the stream is now the store's to free
  EXPECT_EQ(store->Params().Width, 4);
  EXPECT_EQ(store->Params().PixelFormat, PixelFormatR8G8B8);
  auto* level0 = static_cast<TSysBitmap*>(store->GetMipLevel(0, PixelFormatR8G8B8));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(level0->Row(y), pic.Data.data() + y * 12, 12), 0);
  TBitmap* level1 = store->GetMipLevel(1);
  EXPECT_EQ(level1->Width, 2);
  // Half of 3 rows is rounded up to 2.
  EXPECT_EQ(level1->Height, 2);

  // Refused: the kept stream is back where it was and not freed.
  TOwned<base::TMemoryStream> bad(test::StreamOf(Bytes(60, 0), 2));
  EXPECT_FALSE(LoadBitmapImage(bad.get(), u"x.bmp", false, nullptr, nullptr));
  EXPECT_EQ(bad->GetPosition(), 2);
}

}  // namespace
}  // namespace zel::imaging
