/*
 * Checks the loader of packed pictures, which works in two stages. LoadGfxImage reads the
 * signature and text fields and either refuses, putting the stream back, or returns a store that
 * still holds its payload packed. The first GetMipLevel call expands that payload, so damage
 * inside it shows up there as a green picture and not as a failed load. Test files are built in
 * memory from Bmp24 pictures whose colours encode their coordinates, so a single pixel proves both
 * position and channel order.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/kxStreamUtils.h"
#include "imaging/SysGfxLoader.h"
#include "support/BitmapTestUtils.h"
#include "support/ImageWriter.h"
#include "support/StreamUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using base::TRef;
using test::Bytes;
using test::GfxFile;

// A 24-bit BMP whose pixel (x, y) is $00RRGGBB = (x << 16 | y << 8 | 0x40).
Bytes Bmp24(int32_t w, int32_t h) {
  test::BmpFile f;
  f.Width = w;
  f.Height = -h;  // top row first
  // Rows are padded to the BMP stride, so the row offset is y times stride and not y times 3w; the
  // padding bytes stay 0.
  const int32_t stride = test::BmpStride(w, 24);
  f.Pixels = Bytes(size_t(stride) * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = f.Pixels.data() + size_t(y) * stride + 3 * x;
      // Bytes lie in the order blue, green, red. The casts keep the low 8 bits, so x or y above
      // 255 wraps: x = 256 gives red 0.
      p[0] = 0x40;
      p[1] = uint8_t(y);
      p[2] = uint8_t(x);
    }
  return test::WriteBmp(f);
}

// Outcome of one load: the store, null after a refusal, and where the stream stood afterwards.
// Image() casts without a check, so it needs a non-null store that came from LoadGfxImage.
struct Loaded {
  TRef<TBitmapStore> Store;
  int64_t Position = 0;
  TGfxImage* Image() const { return static_cast<TGfxBitmapStore*>(Store.get())->Image(); }
};

// Loads from offset 3 of a stream the test keeps.
Loaded Load(const Bytes& file, const std::u16string& name = u"picture.kxgfx") {
  // The stream is freed when this function returns, while the tests expand the store later, so the
  // store must hold packed bytes that do not depend on it.
  TOwned<base::TMemoryStream> s(test::StreamOf(file, 3));
  Loaded l;
  l.Store = LoadGfxImage(s.get(), name, false, nullptr, nullptr);
  l.Position = s->GetPosition();
  return l;
}

uint32_t Px(TBitmap* b, int32_t x, int32_t y) { return test::Pixel32(*static_cast<TSysBitmap*>(b), x, y); }

// True when every pixel has the colour that stands for a damaged picture. A bitmap without pixels
// passes too, so callers check the size as well.
bool AllGreen(TBitmap* b) {
  for (int32_t y = 0; y < b->Height; ++y)
    for (int32_t x = 0; x < b->Width; ++x)
      if (Px(b, x, y) != kGfxDamagedColor) return false;
  return true;
}

TEST(GfxLoader, LoadsFieldsInAnyOrderAndExpandsOnFirstUse) {
  const Bytes bmp = Bmp24(5, 3);
  GfxFile f = test::PackedPicture(bmp, 5, 3);
  f.Fields = {{"Height", "3"}, {"Author", "me"}, {"OriginalSize", "77"}, {"Width", "5"}, {"File", "pic.bmp"},
              {"Width", "999"}};  // a repeated key: the first counts
  Loaded l = Load(test::WriteGfx(f), u"a.kxgfx");
  ASSERT_TRUE(l.Store);
  const TImageParams& p = l.Store->Params();
  EXPECT_EQ(p.Name, u"a.kxgfx");
  EXPECT_EQ(p.Width, 5);
  EXPECT_EQ(p.Height, 3);
  EXPECT_EQ(p.PixelFormat, PixelFormatA8R8G8B8);
  TGfxImage* image = l.Image();
  EXPECT_EQ(image->FileName, u"pic.bmp");
  EXPECT_EQ(image->OriginalSize, 77);
  std::u16string extra;
  EXPECT_TRUE(image->GetText(u"Author", extra));
  EXPECT_EQ(extra, u"me");
  EXPECT_NE(image->Payload, nullptr) << "kept packed until level 0 is asked";

  TBitmap* level0 = l.Store->GetMipLevel(0);
  EXPECT_EQ(image->Payload, nullptr);
  // A 24-bit BMP inside gives a 24-bit level 0 under the store's 32-bit name.
  EXPECT_EQ(level0->PixelFormat, PixelFormatR8G8B8);
  // A 24-bit pixel has no alpha and reads as opaque. Pixel (4, 2) is red 4, green 2, blue 0x40,
  // hence 0xFF040240.
  EXPECT_EQ(Px(level0, 0, 0), 0xFF000040u);
  EXPECT_EQ(Px(level0, 4, 2), 0xFF040240u);
  EXPECT_EQ(Px(l.Store->GetMipLevel(0, PixelFormatA8R8G8B8), 3, 1), 0xFF030140u);
  // Making the 32-bit copy did not displace the 24-bit bitmap: the same object comes back, so the
  // earlier pointer still holds.
  EXPECT_EQ(l.Store->GetMipLevel(0), level0);
}

TEST(GfxLoader, ThirtyTwoBitPayloadKeepsItsAlpha) {
  test::BmpFile f;
  f.Width = 2;
  f.Height = 1;
  f.Bits = 32;
  f.Pixels = {1, 2, 3, 0x80, 4, 5, 6, 0};
  Loaded l = Load(test::WriteGfx(test::PackedPicture(test::WriteBmp(f), 2, 1)));
  ASSERT_TRUE(l.Store);
  TBitmap* b = l.Store->GetMipLevel(0);
  EXPECT_EQ(b->PixelFormat, PixelFormatA8R8G8B8);
  // The bytes 1, 2, 3, 0x80 are blue, green, red, alpha, which read as 0x80030201. The second
  // pixel keeps its colour although its alpha is 0.
  EXPECT_EQ(Px(b, 0, 0), 0x80030201u);
  EXPECT_EQ(Px(b, 1, 0), 0x00060504u);
}

TEST(GfxLoader, DeeperLevelsAreHalvedFromOneExpansion) {
  Loaded l = Load(test::WriteGfx(test::PackedPicture(Bmp24(1001, 601), 1001, 601)));
  ASSERT_TRUE(l.Store);
  TBitmap* level1 = l.Store->GetMipLevel(1);
  // Halving rounds up: 1001 gives 501 and 601 gives 301, then 501 gives 251. The payload is gone
  // after level 1, so level 2 has to come from bitmaps already made.
  EXPECT_EQ(level1->Width, 501);
  EXPECT_EQ(level1->Height, 301);
  EXPECT_EQ(l.Image()->Payload, nullptr);
  EXPECT_EQ(l.Store->CachedCount(0), 2) << "level 0 and its 32-bit copy for the halving";
  EXPECT_EQ(l.Store->GetMipLevel(2)->Width, 251);
}

// Each header the loader refuses, the stream left at offset 3.
TEST(GfxLoader, RefusesBadHeaders) {
  const Bytes bmp = Bmp24(2, 2);
  auto with = [&](std::vector<test::GfxField> fields, int count = -1) {
    GfxFile f = test::PackedPicture(bmp, 2, 2);
    f.Fields = std::move(fields);
    f.FieldCount = count;
    return test::WriteGfx(f);
  };
  const test::GfxField file{"File", "a.bmp"}, width{"Width", "2"}, height{"Height", "2"}, size{"OriginalSize", "9"};
  Bytes noSignature = with({file, width, height, size});
  // Turns the second signature byte from X into Y; the rest of the file stays valid, so the
  // signature alone causes the refusal.
  noSignature[1] = 'Y';
  // 0xC3 opens a two-byte UTF-8 sequence, but "(" is no continuation byte.
  Bytes badUtf8 = with({file, width, height, size, {"Note", "\xC3("}});
  Bytes keyPastEnd = test::WriteGfx({{file, width, height, size}, -1, {}});
  // Byte 4 is the low byte of the field count, right after the four signature bytes. The appended
  // key length 0x40, 0x00 announces 64 bytes where one follows.
  keyPastEnd[4] = 5;  // a fifth field whose key length runs past the end
  keyPastEnd.insert(keyPastEnd.end(), {0x40, 0x00, 'K'});
  const struct {
    const char* What;
    Bytes File;
  } cases[] = {
      {"no signature", noSignature},
      {"cut inside the signature", Bytes{'K', 'X', 'G'}},
      {"cut inside the field count", Bytes{'K', 'X', 'G', 'F', 4}},
      {"no OriginalSize", with({file, width, height})},
      {"no File", with({width, height, size})},
      {"a letter after the digits", with({file, {"Width", "12a"}, height, size})},
      {"a key in lower case", with({file, {"width", "2"}, height, size})},
      {"a width of 0", with({file, {"Width", "0"}, height, size})},
      {"a negative height", with({file, width, {"Height", "-2"}, size})},
      {"over the pixel cap", with({file, {"Width", "2147483647"}, {"Height", "2147483647"}, size})},
      {"65535 fields announced, five there", with({file, width, height, size, {"X", "y"}}, 65535)},
      {"a key length past the end", keyPastEnd},
      {"bytes that are not UTF-8", badUtf8},
  };
  // In the pixel cap case the product of the sides is about 4.6e18. Cut to 32 bits it would be 1
  // and pass, so the check needs wider arithmetic.
  for (const auto& c : cases) {
    Loaded l = Load(c.File);
    EXPECT_FALSE(l.Store) << c.What;
    // A refusal must give the position back, because the next loader in the registry tries the
    // same stream.
    EXPECT_EQ(l.Position, 3) << c.What;
  }
}

TEST(GfxLoader, DamagedPayloadsGiveGreenAtTheDeclaredSize) {
  const Bytes bmp = Bmp24(4, 3);
  GfxFile truncated = test::PackedPicture(bmp, 4, 3);
  truncated.Payload.resize(truncated.Payload.size() / 2);
  GfxFile notDeflate = test::PackedPicture(bmp, 4, 3);
  notDeflate.Payload = Bytes(40, 0xFF);
  // Another size than declared: every level must agree with the parameters.
  GfxFile otherSize = test::PackedPicture(Bmp24(5, 3), 4, 3);
  GfxFile notBmp = test::PackedPicture(Bytes(100, 7), 4, 3);
  // Far more than any BMP of the size can need: stopped, not expanded.
  Bytes bomb = bmp;
  bomb.resize(bmp.size() + 3 * 1024 * 1024, 0);
  GfxFile inflated = test::PackedPicture(bomb, 4, 3);
  const struct {
    const char* What;
    GfxFile File;
  } cases[] = {{"truncated", truncated},
               {"not deflate data", notDeflate},
               {"a BMP of another size", otherSize},
               {"no BMP", notBmp},
               {"inflating far past its BMP", inflated}};
  for (const auto& c : cases) {
    Loaded l = Load(test::WriteGfx(c.File));
    // The fields are valid in these files, so the load succeeds; the damage is met at the
    // GetMipLevel call below.
    ASSERT_TRUE(l.Store) << c.What << ": refused at load";
    TBitmap* b = l.Store->GetMipLevel(0);
    EXPECT_EQ(b->Width, 4) << c.What;
    EXPECT_EQ(b->Height, 3) << c.What;
    EXPECT_EQ(b->PixelFormat, PixelFormatA8R8G8B8) << c.What;
    EXPECT_TRUE(AllGreen(b)) << c.What;
    // Deeper levels follow the declared size as well: half of 4 is 2, also where the payload holds
    // a picture 5 wide.
    EXPECT_EQ(l.Store->GetMipLevel(1)->Width, 2) << c.What;
  }
}

TEST(GfxLoader, TrailingBytesWithinTheMarginStillDecode) {
  Bytes bmp = Bmp24(4, 3);
  bmp.resize(bmp.size() + 1000, 0);
  Loaded l = Load(test::WriteGfx(test::PackedPicture(bmp, 4, 3)));
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(Px(l.Store->GetMipLevel(0), 3, 2), 0xFF030240u);
  // The cap allows 4 bytes for a pixel, so 4 × 3 gives 48, plus room for headers and a margin. The
  // 1000 extra zeros above fit within it.
  EXPECT_EQ(GfxExpansionCap(4, 3), kGfxBmpHeaderRoom + 48 + kGfxExpansionMargin);
}

namespace {
int gWindowCalls = 0;
void CountWindowCall(void*, base::TPartialStream*) { ++gWindowCalls; }
}  // namespace

TEST(GfxLoader, PayloadCarriesTheWindowProgressCall) {
  const Bytes file = test::WriteGfx(test::PackedPicture(Bmp24(40, 30), 40, 30));
  auto* source = test::StreamOf(file, 0);
  // The test frees neither stream itself: the load is told to own the window, unlike in Load,
  // where the caller keeps the stream.
  auto* window = new base::TPartialStream(source, true, source->GetSize(), 0);
  window->SetProgressCallback(64, CountWindowCall, nullptr);
  TRef<TBitmapStore> store = LoadGfxImage(window, u"a.kxgfx", true, nullptr, nullptr);
  ASSERT_TRUE(store);
  auto* payload = dynamic_cast<base::TPartialStream*>(static_cast<TGfxBitmapStore*>(store.get())->Image()->Payload);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->ProgressCallback(), &CountWindowCall);
  // Reading the fields may already have made calls, so the count restarts here and covers the
  // expansion alone.
  gWindowCalls = 0;
  TBitmap* b = store->GetMipLevel(0);
  EXPECT_GT(gWindowCalls, 0) << "the expansion reports through the call";
  EXPECT_EQ(Px(b, 39, 29), 0xFF271D40u);
}

}  // namespace
}  // namespace zel::imaging
