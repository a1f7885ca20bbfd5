/*
 * Checks how bitmaps are loaded from memory streams through registered decoder libraries: real PNG
 * data through the PNG module, then tiny made-up files through fake test libraries. Load wraps the
 * bytes in a stream, asks LoadBitmapStore for a store and, on refusal, expects the stream back
 * where it began. A library has to be registered before a load can reach it, and kxImageLibDone
 * later drops the registrations. The fake libraries export counters, read through FakeCounter,
 * that show how often an image was opened or closed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/FileUtils.h"
#include "imaging/kxImageLib.h"
#include "support/BitmapTestUtils.h"
#include "support/ImageLoaderScope.h"
#include "support/ImageWriter.h"
#include "support/StreamUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using base::TRef;
using test::Bytes;
using test::PngFile;

// The PNG module registered for the test; the program's registry comes back after.
class PngLoader : public ::testing::Test {
 protected:
  // A failed ASSERT is fatal here, so gtest skips the test body but still runs TearDown.
  void SetUp() override { ASSERT_TRUE(RegisterPngDecoderLibrary()) << "modules/kxpnglib.so beside the test"; }
  void TearDown() override { kxImageLibDone(); }
  test::ImageLoaderScope FScope;
};

// The prefix puts other bytes ahead of the image, so a decoder that measures offsets from the
// stream's beginning instead of its current position fails.
TRef<TBitmapStore> Load(const Bytes& file, const std::u16string& name = u"a.png", int prefix = 0) {
  TOwned<base::TMemoryStream> s(test::StreamOf(file, prefix));
  TRef<TBitmapStore> store = LoadBitmapStore(s.get(), name, false, nullptr, nullptr);
  if (!store) {
    EXPECT_EQ(s->GetPosition(), prefix);
  }
  return store;
}

Bytes Row(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

struct PixelCase {
  const char* Name;
  PngFile File;
  // Address of the global format pointer, which is read when the case is checked, not when the
  // table is built.
  TPixelFormat** Format;
  std::vector<uint32_t> Expected;  // $AARRGGBB, top row first (24 bits read as opaque)
};

TEST_F(PngLoader, ExpandsToBlueGreenRedAndAlpha) {
  PngFile palette;
  palette.Width = 3;
  palette.ColorType = 3;
  palette.Palette = {0xFF0000, 0x00FF00, 0x0000FF};
  palette.Rows = {Row({0, 1, 2})};
  PngFile paletteAlpha = palette;
  // Two alphas for three colours: the entry left without one is expected opaque, 0xFF0000FF.
  paletteAlpha.PaletteAlpha = {0x80, 0xFF};
  PngFile rgb16;
  rgb16.Width = 2;
  rgb16.BitDepth = 16;
  rgb16.ColorType = 6;
  // Samples are big-endian pairs and the high byte is kept: 0x1234, 0x5678, 0x9ABC, 0xDEF0 become
  // red 12, green 56, blue 9A, alpha DE.
  rgb16.Rows = {Row({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0, 0, 0xFF, 0xFF, 0x01, 0x02, 0x80, 0x00})};
  PngFile grey1;
  grey1.Width = 3;
  grey1.ColorType = 0;
  grey1.BitDepth = 1;
  // Pixels are packed from the top bit down: 1, 0, 1 give white, black, white, and the other five
  // bits are padding.
  grey1.Rows = {Row({0b10100000})};
  PngFile greyAlpha;
  greyAlpha.ColorType = 4;
  greyAlpha.Rows = {Row({0x40, 0x20})};
  PngFile greyKey;
  greyKey.Width = 2;
  greyKey.ColorType = 0;
  // The key clears only the alpha: grey 7 becomes 0x00070707, keeping its colour, while 9 stays
  // opaque.
  greyKey.TransparentGrey = 7;
  greyKey.Rows = {Row({7, 9})};
  PngFile rgb;
  rgb.Width = 1;
  rgb.Height = 2;
  rgb.Rows = {Row({1, 2, 3}), Row({4, 5, 6})};
  PngFile interlaced;
  // Nine is one more than the 8 × 8 tile of PNG interlacing, so the passes must also handle a
  // partial second tile.
  interlaced.Width = 9;
  interlaced.Height = 9;
  interlaced.Interlaced = true;
  for (int y = 0; y < 9; ++y) {
    Bytes r;
    for (int x = 0; x < 9; ++x) r.insert(r.end(), {uint8_t(x * 20), uint8_t(y * 20), 7});
    interlaced.Rows.push_back(r);
  }
  std::vector<uint32_t> interlacedPixels;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) interlacedPixels.push_back(0xFF000007u | (x * 20) << 16 | (y * 20) << 8);

  const PixelCase cases[] = {
      {"palette", palette, &PixelFormatR8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
      {"palette with transparency", paletteAlpha, &PixelFormatA8R8G8B8, {0x80FF0000, 0xFF00FF00, 0xFF0000FF}},
      {"16-bit RGBA", rgb16, &PixelFormatA8R8G8B8, {0xDE12569A, 0x8000FF01}},
      {"1-bit grey", grey1, &PixelFormatR8G8B8, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
      {"grey and alpha", greyAlpha, &PixelFormatA8R8G8B8, {0x20404040}},
      {"grey with a transparent key", greyKey, &PixelFormatA8R8G8B8, {0x00070707, 0xFF090909}},
      {"RGB, two rows", rgb, &PixelFormatR8G8B8, {0xFF010203, 0xFF040506}},
      {"interlaced", interlaced, &PixelFormatR8G8B8, interlacedPixels},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRef<TBitmapStore> store = Load(test::EncodePng(c.File));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Params().PixelFormat, *c.Format);
    EXPECT_EQ(store->Params().Width, c.File.Width);
    auto* level0 = static_cast<TSysBitmap*>(store->GetMipLevel(0));
    ASSERT_EQ(level0->PixelFormat, *c.Format);
    std::vector<uint32_t> got;
    for (int y = 0; y < level0->Height; ++y)
      for (int x = 0; x < level0->Width; ++x) got.push_back(test::Pixel32(*level0, x, y));
    EXPECT_EQ(got, c.Expected);
    // Halving rounds up: width 9 gives 5, 3 gives 2, and 1 stays 1.
    TBitmap* level1 = store->GetMipLevel(1);
    EXPECT_EQ(level1->Width, (c.File.Width + 1) / 2);
  }
}

TEST_F(PngLoader, NamesAndPositions) {
  PngFile f;
  f.Width = 2;
  f.Rows = {Row({9, 8, 7, 6, 5, 4})};
  const Bytes file = test::EncodePng(f);
  EXPECT_TRUE(Load(file, u"Photo.pNg"));
  EXPECT_TRUE(Load(file, u"photo.bmp")) << "PNG data named .bmp goes to the PNG decoder";
  EXPECT_FALSE(Load(file, u"photo.BMP")) << "capitals: offered to the BMP loaders only";
  TRef<TBitmapStore> inside = Load(file, u"x.png", 333);
  ASSERT_TRUE(inside);
  EXPECT_EQ(test::Pixel32(*static_cast<TSysBitmap*>(inside->GetMipLevel(0)), 1, 0), 0xFF060504u);
  // The key drops the folder and the name and is upper-cased, which lets extensions match in any
  // mix of case.
  EXPECT_EQ(LibraryExtensionKey(u"dir/a.pNg"), ".PNG");
}

TEST_F(PngLoader, CorruptFilesAreRefused) {
  PngFile f;
  f.Width = 40;
  f.Height = 40;
  for (int y = 0; y < 40; ++y) f.Rows.push_back(Bytes(120, static_cast<uint8_t>(y)));
  const Bytes good = test::EncodePng(f);
  Bytes badCrc = good;
  // The signature takes 8 bytes, the chunk length and type 4 each and IHDR's data 13, so the CRC
  // starts at 8 + 8 + 13 = 29.
  badCrc[29] ^= 0xFF;  // inside IHDR's CRC
  Bytes huge = good;
  huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;  // width 100000
  huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;  // height 100000
  Bytes garbledData = good;
  // Sparing the last 20 bytes keeps the 12-byte IEND chunk whole, so the damage lies in the data
  // and not in a missing end.
  for (size_t i = good.size() / 2; i < good.size() - 20; ++i) garbledData[i] ^= 0x5A;
  const Bytes cases[] = {{}, Bytes(good.begin(), good.begin() + 8), Bytes(good.begin(), good.begin() + 60), badCrc,
                         huge, garbledData, {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}};
  // Starting at 11 makes Load also check that each refusal puts the stream back there and not at
  // 0.
  for (const Bytes& c : cases) EXPECT_FALSE(Load(c, u"a.png", 11));
}

TEST(PngLoaderAbsent, WithoutTheModuleFilePngIsRefused) {
  test::ImageLoaderScope scope;
  EXPECT_FALSE(RegisterImageLibrary(u"modules/no-such-decoder.so", {u".png"}));
  PngFile f;
  f.Rows = {Row({1, 2, 3})};
  const Bytes file = test::EncodePng(f);
  EXPECT_FALSE(Load(file, u"a.png"));
  EXPECT_FALSE(Load(file, u"a.bmp"));
}

// ---- the host side, through stand-in libraries ----

int32_t* FakeCounter(const std::u16string& path, const char* name) {
  std::u16string resolved;
  base::ExpandRelativePath(path, true, resolved);
  base::TModuleHandle module = base::LoadDll(resolved);  // the same module, one more use
  return module ? static_cast<int32_t*>(base::GetDllProc(module, name)) : nullptr;
}

// Six bytes: the depth as a 32-bit integer in host byte order, then one byte each for width and
// height.
Bytes FakeFile(int32_t bits, uint8_t w, uint8_t h) {
  Bytes b(6);
  std::memcpy(b.data(), &bits, 4);
  b[4] = w;
  b[5] = h;
  return b;
}

TEST(ImageLibrary, DepthsOtherThan24Or32AreClosedAndRefused) {
  test::ImageLoaderScope scope;
  ASSERT_TRUE(RegisterImageLibrary(u"testmodules/fakeimagelib.so", {u"*.fake"}));
  EXPECT_FALSE(Load(FakeFile(48, 2, 2), u"a.fake"));
  int32_t* closes = FakeCounter(u"testmodules/fakeimagelib.so", "FakeCloseCount");
  ASSERT_NE(closes, nullptr);
  EXPECT_EQ(*closes, 1);
  {
    // The inner block ends the store's life before the last check, since its release is what
    // closes the image.
    TRef<TBitmapStore> store = Load(FakeFile(32, 3, 2), u"b.FAKE");
    ASSERT_TRUE(store);
    auto* level0 = static_cast<TSysBitmap*>(store->GetMipLevel(0));
    EXPECT_EQ(level0->PixelFormat, PixelFormatA8R8G8B8);
    EXPECT_EQ(level0->Row(1)[0], 12) << "the library's rows";
    kxImageLibDone();  // the table lets go; the store still holds the library
    EXPECT_EQ(*closes, 1);
  }
  EXPECT_EQ(*closes, 2) << "the last store closed its image";
}

TEST(ImageLibrary, ALibraryMissingAnExportIsNeverLoadedAgain) {
  test::ImageLoaderScope scope;
  ASSERT_TRUE(RegisterImageLibrary(u"testmodules/fakeimagelib_noexport.so", {u".fake"}));
  EXPECT_FALSE(Load(FakeFile(24, 1, 1), u"a.fake"));
  // The repeat covers the state left by the first failure; the open count must still be 0 after
  // both.
  EXPECT_FALSE(Load(FakeFile(24, 1, 1), u"a.fake"));
  int32_t* opens = FakeCounter(u"testmodules/fakeimagelib_noexport.so", "FakeOpenCount");
  ASSERT_NE(opens, nullptr);
  EXPECT_EQ(*opens, 0);
  kxImageLibDone();
}

}  // namespace
}  // namespace zel::imaging
