// The slide host: the prefixes of generated pictures and what each gives,
// masks from pictures of every format, the registration with the file
// source, and generators reached from two threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxImage.h"
#include "player/model/ButtonGenerator2.h"
#include "player/model/MaskGenerator.h"
#include "player/model/ShadowGenerator2.h"
#include "player/model/SlideShowFixture.h"

namespace zel::test {
namespace {

using player::model::TZelSlideHost;

struct SlideHostTest : ::testing::Test {
  SlideShow Show;
  void SetUp() override { Show.Open(ProjectText({1000})); }
  TZelSlideHost* Host() { return Show.Host(); }
  base::TOwned<imaging::TImage> Resource(const std::u16string& name) {
    return Host()->GetResource(Show.Files.get(), name);
  }
  uint32_t Pixel(imaging::TImage* image, int32_t x, int32_t y) {
    auto* bitmap = dynamic_cast<imaging::TSysBitmap*>(
        image->Store()->GetMipLevel(0, imaging::GetPixelFormat("A8R8G8B8"), imaging::TSysBitmap::StaticClass()));
    return bitmap->Row32(y)[x];
  }
};

TEST_F(SlideHostTest, EffectBuffersAndNamesWithoutPrefix) {
  auto buffer = Resource(u"SlideEffectBuffer1, 1440, 1080");
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Params().Name, player::model::SlideEffectBufferName);
  EXPECT_EQ(buffer->Params().Width, 1440);
  EXPECT_EQ(buffer->Params().Height, 1080);
  EXPECT_EQ(buffer->Params().PixelFormat, imaging::GetPixelFormat("R8G8B8"));
  EXPECT_FALSE(Resource(u"SlideEffectBufferA"));
  EXPECT_FALSE(Resource(u"SlideEffectBuffer"));
  EXPECT_FALSE(Resource(u"photo.bmp"));
  EXPECT_FALSE(Resource(u"mask: lower case"));
  // Through the cache, as objects ask.
  auto cached = Show.Accessor->LoadImage(u"SlideEffectBuffer2, 1440, 1080");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->Params().Width, 1440);
}

TEST_F(SlideHostTest, PresetMasks) {
  player::model::TPresetMaskParams params;
  params.Width = 40;
  params.Height = 20;
  params.MaskKind = player::model::pmkEllipse;
  auto mask = Resource(player::model::MakePresetMaskKey(params));
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->Params().Width, 40);
  EXPECT_EQ(mask->Params().Height, 20);
}

TEST_F(SlideHostTest, MasksFromPicturesOfEveryFormat) {
  // Grey: one colour, the brightness as alpha.
  Show.Files->Add(u"grey.bmp", BmpOf(4, 2, 24, [](int32_t x, int32_t) { return x * 0x404040u; }));
  auto grey = Resource(u"Mask: grey.bmp");
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->Params().Name, u"Mask: grey.bmp");
  EXPECT_EQ(Pixel(grey.get(), 2, 1) >> 24, 0x80u);
  EXPECT_EQ(Pixel(grey.get(), 2, 1) & 0xFFFFFF, Pixel(grey.get(), 3, 0) & 0xFFFFFF);
  // A 16-bit picture (not 32 bits): taken as 24 bits, no assertion.
  BmpFile sixteen;
  sixteen.Width = 2;
  sixteen.Height = 1;
  sixteen.Bits = 16;
  sixteen.Pixels = {0xFF, 0x7F, 0x00, 0x00};  // white, black in X1R5G5B5
  Show.Files->Add(u"sixteen.bmp", WriteBmp(sixteen));
  auto fromSixteen = Resource(u"Mask: sixteen.bmp");
  ASSERT_TRUE(fromSixteen);
  EXPECT_GT(Pixel(fromSixteen.get(), 0, 0) >> 24, 0xF0u);
  EXPECT_LE(Pixel(fromSixteen.get(), 1, 0) >> 24, 1u);
  // A 32-bit picture with real alpha and colours: used as loaded.
  Show.Files->Add(u"shape.bmp", BmpOf(2, 1, 32, [](int32_t x, int32_t) { return x ? 0x80FF0000u : 0x4000FF00u; }));
  auto shape = Resource(u"Mask: shape.bmp");
  ASSERT_TRUE(shape);
  EXPECT_EQ(Pixel(shape.get(), 0, 0), 0x4000FF00u);
  // A missing picture: the cache's placeholder, made a mask.
  auto missing = Resource(u"Mask: none.bmp");
  EXPECT_TRUE(missing);
}

TEST_F(SlideHostTest, RegisteredWhileItLives) {
  auto before = Show.Accessor->LoadImage(u"SlideEffectBuffer3, 1, 1");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->Params().Name, player::model::SlideEffectBufferName);
  Show.Close();
  // The host is gone: the name is a file that is not there.
  auto after = Show.Accessor->LoadImage(u"SlideEffectBuffer4, 1, 1");
  ASSERT_TRUE(after);
  EXPECT_FALSE(player::MissingImageLines(after.get()).empty());
}

TEST(SlideHostCallbacks, AllThreeAreNeeded) {
  auto accessor = player::CreateDefaultFileAccessor();
  EXPECT_THROW(TZelSlideHost(accessor.get(), {}, {}, {}, u"", false), base::EAbort);
}

// A mask of a preset mask: the picture behind the key is generated itself,
// while another thread makes shadows and button faces through the same host.
TEST_F(SlideHostTest, ThreadsGeneratorsFromTwoThreads) {
  Show.Files->Add(u"Buttons\\fixture\\btn.ini", std::string(""));
  player::model::TPresetMaskParams preset;
  preset.Width = 64;
  preset.Height = 64;
  const std::u16string maskKey = u"Mask: " + player::model::MakePresetMaskKey(preset);
  player::model::TShadowParams shadow;
  shadow.SourceName = player::model::NoShadowSource;
  shadow.CasterRect = base::Rect(0, 0, 64, 32);
  shadow.ShadowSize = 4;
  shadow.ShadowOpacity = 50;
  std::thread other([&] {
    for (int i = 0; i < 8; ++i) {
      shadow.ShadowSize = float(4 + i);
      EXPECT_TRUE(Show.Accessor->LoadImage(player::model::MakeShadowKey(shadow)));
    }
  });
  for (int i = 0; i < 8; ++i) {
    preset.Feather = float(i * 10);
    auto mask = Show.Accessor->LoadImage(u"Mask: " + player::model::MakePresetMaskKey(preset));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->Params().Width, 64);
  }
  other.join();
  auto again = Show.Accessor->LoadImage(maskKey);
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace zel::test
