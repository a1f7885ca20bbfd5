/*
 * Checks how button faces are made from skins: parsing of keys and slice values, reading of a skin
 * file, assembly of nine slices into a face of a given width, colour shifts, error pictures, and
 * the sharing of loaded pictures. TShow writes the skins to a temporary folder and joins a file
 * source, an accessor and a producer host, so a test can ask a producer directly or go through the
 * image cache by key. SkinPixel gives the expected value of every skin pixel, which lets faces be
 * compared exactly. The loaded skin pictures are shared state kept per source serial number, and
 * they last until the last host over that source goes.
 */
#include "player/model/ButtonGenerator2.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/kxIniFile.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapHSL.h"
#include "player/source/kxZelFileAccessor2.h"
#include "support/ImageWriter.h"
#include "support/TempFolder.h"

namespace zel::player::model {
namespace {

using base::MakeOwned;
using base::MakeRef;
using base::TOwned;
using base::TRef;
using imaging::TImage;
using imaging::TSysBitmap;

// The skin picture: its left, middle and right thirds tell apart, the middle
// is the same in every column (so the repeated column reproduces it), every
// row differs.
uint32_t SkinPixel(int x, int y, uint8_t tone) {
  // Columns 0 to 9 are the left third, 10 to 19 the middle, 20 to 29 the right, matching the slice
  // borders in SliceLines.
  const uint32_t third = x < 10 ? 1 : x < 20 ? 2 : 3;
  const uint32_t column = third == 2 ? 0x80 : uint32_t(x);
  // Packed as ARGB. Row 63 gives alpha 0xC0 + 63 = 0xFF, the most the byte can hold, so a picture
  // may have no more than 64 rows. For x=15, y=20, tone 0 the result is 0xD4801420. The tone
  // changes the low bits of blue only, which tells the skins of two shows apart.
  return uint32_t(0xC0 + y) << 24 | column << 16 | uint32_t(y) << 8 | (third * 16 + tone);
}

std::string Bmp32(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
  test::BmpFile f;
  f.Width = w;
  f.Height = -h;  // top row first
  f.Bits = 32;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixel(x, y);
      // Writes the lowest byte first, which is the blue, green, red, alpha order of a 32-bit BMP.
      for (int k = 0; k < 4; ++k) f.Pixels.push_back(uint8_t(p >> (8 * k)));
    }
  const test::Bytes bytes = test::WriteBmp(f);
  return std::string(bytes.begin(), bytes.end());
}

// The values are file, left, top, right, bottom. Together the nine slices tile a 30 × 64 picture:
// columns of 10 each, rows of 20, 24 and 20. The parameter rightEnd moves the right edge of the
// "Right" slice alone, so one state can be made to differ from the others.
std::string SliceLines(const std::string& file, int rightEnd = 30) {
  return "LeftTop=" + file + ",0,0,10,20\nTop=" + file + ",10,0,20,20\nRightTop=" + file +
         ",20,0,30,20\nRight=" + file + ",20,20," + std::to_string(rightEnd) + ",44\nRightBottom=" + file +
         ",20,44,30,64\nBottom=" + file + ",10,44,20,64\nLeftBottom=" + file + ",0,44,10,64\nLeft=" + file +
         ",0,20,10,44\nCenter=" + file + ",10,20,20,44\n";
}

// A skins folder: "aqua" (one 30 × 64 picture tiling its slices) and "broken"
// (a centre on a picture of another size).
void WriteSkins(const test::TempFolder& temp, uint8_t tone) {
  temp.Write("skins/aqua/face.bmp", Bmp32(30, 64, [tone](int x, int y) { return SkinPixel(x, y, tone); }));
  // The hover state ends its "Right" slice at 29 instead of 30, which shows whether each state
  // keeps its own slices.
  temp.Write("skins/aqua/btn.ini", "[NormalState]\n" + SliceLines("face.bmp") + "[HoverState]\n" +
                                       SliceLines("face.bmp", 29) + "[ClickState]\n" + SliceLines("face.bmp") +
                                       "[TextParams]\nColor=255, 128, 0\nBtnOffset=12.5\nBtnMinWidth=150\n"
                                       "Filtering=bilinear\n");
  temp.Write("skins/broken/face.bmp", Bmp32(30, 64, [](int, int) { return 0xFF000000u; }));
  temp.Write("skins/broken/small.bmp", Bmp32(10, 10, [](int, int) { return 0xFF000000u; }));
  std::string broken = SliceLines("face.bmp");
  // 15 is the length of "Center=face.bmp", so exactly the file name of the centre changes. Its
  // rectangle 10,20,20,44 then lies outside the 10 × 10 picture.
  broken.replace(broken.find("Center=face.bmp"), 15, "Center=small.bmp");
  temp.Write("skins/broken/btn.ini", "[NormalState]\n" + broken);
}

// One show: its source, accessor and the slide host's part for buttons.
struct TShow {
  // The skins are on disk before anything is loaded. The callbacks keep a pointer to this object,
  // so a TShow has to stay where it was built.
  explicit TShow(uint8_t tone) {
    WriteSkins(Temp, tone);
    Folder = Temp.Wide("skins") + u"/";
    Host = MakeOwned<TButtonProducerHost>(Source->SerialNumber());
    Host->LoadPicture = app::MethodOf<&TShow::LoadPicture>(this);
    Handle.reset(Source->AddImageProvider(Provide, this));
  }
  TOwned<TImage> LoadPicture(const std::u16string& name) { return Accessor->LoadImage(Folder + name); }
  // The host's answer to "Button: " names.
  static TOwned<TImage> Provide(void* data, TFileSource*, const std::u16string& name) {
    auto* self = static_cast<TShow*>(data);
    // Other names, such as the paths of the skin pictures themselves, are left to the source.
    if (name.rfind(ButtonPrefix, 0) != 0) return nullptr;
    const TButtonKey key = ParseButtonKey(name);
    TButtonProducer* producer = self->Host->GetProducer(key.Skin);
    // GetProducer also returns producers whose skin has not been read; those give no picture.
    if (!producer->Loaded) return nullptr;
    return producer->MakeImage(key.State, key.Width, key.Hue, key.Saturation, key.Lightness);
  }
  // Reads the skin file into the host's producer. The stream is released on return, while the
  // producer stays with the host and the caller must not free it.
  TButtonProducer* Skin(const std::u16string& name) {
    TButtonProducer* p = Host->GetProducer(name);
    TOwned<base::TStream> stream(Accessor->OpenStream(Folder + name + u"\\" + ButtonSkinFile));
    p->LoadSkin(stream.get(), name);
    return p;
  }

  test::TempFolder Temp;
  std::u16string Folder;
  // The order of these members matters: the accessor and the host are built from the source, and
  // the handle, declared last, is destroyed first, before the host that Provide uses.
  TRef<TFileSource> Source = MakeRef<TRealFileSource>();
  TOwned<TFileAccessor> Accessor = MakeOwned<TFileAccessor>(Source.get());
  TOwned<TButtonProducerHost> Host;
  TOwned<TCallbackHandle> Handle;
};

// Gives the full-size bitmap of an image, or null if the level is of another class. The callers do
// not free it and use it only while the image lives.
TSysBitmap* Level0(TImage* image) {
  return dynamic_cast<TSysBitmap*>(
      image->Store()->GetMipLevel(0, imaging::PixelFormatA8R8G8B8, TSysBitmap::StaticClass()));
}

uint32_t At(TImage* image, int x, int y) { return Level0(image)->Row32(y)[x]; }

// ---- keys and skin files ----

TEST(ButtonKey, SixFieldsAndWhatIsMissing) {
  // The fields after the prefix are skin, state, width, hue, saturation and lightness.
  EXPECT_EQ(base::WideToUTF8(MakeButtonKey(u"aqua", 1, 120, -30, 10, 5)), "Button: aqua:1:120:-30:10:5");
  TButtonKey k = ParseButtonKey(u"Button: aqua:1:120:-30:10:5");
  EXPECT_EQ(k.Skin, u"aqua");
  EXPECT_EQ(k.State, 1);
  EXPECT_EQ(k.Width, 120);
  EXPECT_EQ(k.Hue, -30);
  EXPECT_EQ(k.Saturation, 10);
  EXPECT_EQ(k.Lightness, 5);
  // Five fields: no lightness.
  k = ParseButtonKey(u"Button: aqua:2:90:10:20");
  EXPECT_EQ(k.State, 2);
  EXPECT_EQ(k.Saturation, 20);
  EXPECT_EQ(k.Lightness, 0);
  // Fields after the sixth are ignored; numbers that do not read count 0.
  k = ParseButtonKey(u"Button: glass:x:77:1:2:3:4:5");
  EXPECT_EQ(k.Skin, u"glass");
  // The "x" in the state field does not read as a number.
  EXPECT_EQ(k.State, 0);
  EXPECT_EQ(k.Width, 77);
  EXPECT_EQ(k.Lightness, 3);
  EXPECT_EQ(ParseButtonKey(u"Button: ").Skin, u"");
}

TEST(ButtonKey, SliceValues) {
  TBtnIniString s = ParseBtnIniString(u"face.bmp,10,20,30,40");
  EXPECT_EQ(s.FileName, u"face.bmp");
  EXPECT_EQ(base::Rect(s.Left, s.Top, s.Right, s.Bottom), base::Rect(10, 20, 30, 40));
  // Blanks before a number are accepted, and "y" counts as 0 without shifting the fields after it.
  s = ParseBtnIniString(u"x.png, 1, y, 3");
  EXPECT_EQ(s.FileName, u"x.png");
  EXPECT_EQ(base::Rect(s.Left, s.Top, s.Right, s.Bottom), base::Rect(1, 0, 3, 0));
  // Bottom is the fifth field, here 4; the rest is ignored.
  s = ParseBtnIniString(u"a,1,2,3,4,5,6");
  EXPECT_EQ(s.Bottom, 4);
  s = ParseBtnIniString(u"");
  EXPECT_EQ(s.FileName, u"");
  EXPECT_EQ(s.Right, 0);
}

TEST(ButtonSkin, ReadsSlicesAndTextParams) {
  TShow show(0);
  TButtonProducer* p = show.Skin(u"aqua");
  EXPECT_TRUE(p->Loaded);
  EXPECT_EQ(p->SkinName, u"aqua");
  EXPECT_EQ(p->Slices[bsCenter].FileName, u"face.bmp");
  EXPECT_EQ(p->Slices[bsCenter].Left, 10);
  // Slices is one flat array with bsSliceCount entries per state, so this index is the right slice
  // of state 1.
  EXPECT_EQ(p->Slices[bsSliceCount + bsRight].Right, 29);  // hover's own
  // From the normal Right and Bottom slices only.
  EXPECT_EQ(p->SkinSize, base::Size(30, 64));
  // The file says 255, 128, 0; the triple holds the components in the opposite order.
  EXPECT_EQ(p->TextColor, (base::TColorTriple{0, 128, 255}));
  EXPECT_EQ(p->BtnOffset, 12.5f);
  EXPECT_EQ(p->BtnMinWidth, 150.0f);
  EXPECT_EQ(p->Filtering, bfBilinear);  // written in lower case

  // Without "TextParams": the defaults; missing slices are empty.
  auto ini = MakeOwned<base::TIniFile>();
  auto other = MakeOwned<TButtonProducer>();
  other->ReadSkin(ini.get());
  EXPECT_EQ(other->Filtering, bfDefault);
  EXPECT_EQ(other->TextColor, base::TColorTriple{});
  EXPECT_EQ(other->SkinSize, base::Size(0, 0));
  EXPECT_EQ(other->Slices[bsTop].FileName, u"");
  // A missing ini object is an error, unlike an empty one, which gives the defaults.
  EXPECT_THROW(other->ReadSkin(nullptr), base::EAbort);
}

// ---- faces ----

TEST(ButtonFace, SkinWidthReproducesThePicture) {
  // At the skin's own width of 30 the middle is 10 columns wide, as in the picture, and its
  // columns are all alike, so the assembled face must equal the source pixel for pixel.
  TShow show(0);
  TButtonProducer* p = show.Skin(u"aqua");
  TOwned<TImage> face = p->MakeImage(0, 30, 0, 0, 0);
  ASSERT_EQ(face->Params().Width, 30);
  ASSERT_EQ(face->Params().Height, 64);
  EXPECT_EQ(face->Params().Name, MakeButtonKey(u"aqua", 0, 30, 0, 0, 0));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(At(face.get(), x, y), SkinPixel(x, y, 0)) << x << "," << y;
}

TEST(ButtonFace, WiderFacesRepeatTheMiddleColumn) {
  TShow show(0);
  TButtonProducer* p = show.Skin(u"aqua");
  TOwned<TImage> face = p->MakeImage(2, 100, 0, 0, 0);
  ASSERT_EQ(face->Params().Width, 100);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 100; ++x) {
      // Maps a face column back to the skin. The left 10 columns are copied, 10 to 89 repeat
      // column 10, and the last 10 come from the right third: x = 95 reads column 25.
      const int source = x < 10 ? x : x < 90 ? 10 : x - 70;
      ASSERT_EQ(At(face.get(), x, y), SkinPixel(source, y, 0)) << x << "," << y;
    }
  // Narrower than its corners: every copy stays inside face and picture; the
  // right corners, drawn last, cover the left ones.
  TOwned<TImage> narrow = p->MakeImage(0, 5, 0, 0, 0);
  ASSERT_EQ(narrow->Params().Width, 5);
  // The right slices are 10 wide and end at the face's edge, so at width 5 they start at -5. Their
  // first five columns are cut off and face column 0 shows skin column 25.
  EXPECT_EQ(At(narrow.get(), 0, 10), SkinPixel(25, 10, 0));
  EXPECT_EQ(At(narrow.get(), 4, 30), SkinPixel(29, 30, 0));
  // Widths from keys are clamped.
  EXPECT_EQ(p->MakeImage(0, -7, 0, 0, 0)->Params().Width, 1);
  EXPECT_EQ(p->MakeImage(0, 1 << 30, 0, 0, 0)->Params().Width, MaxButtonFaceWidth);
}

TEST(ButtonFace, ColourShiftOverTheWholeFace) {
  TShow show(0);
  TButtonProducer* p = show.Skin(u"aqua");
  TOwned<TImage> plain = p->MakeImage(0, 40, 0, 0, 0);
  TOwned<TImage> shifted = p->MakeImage(0, 40, 90, -20, 10);
  // Works on a copy of the unshifted face, then applies the same shift in one call over the full
  // rectangle. Exact equality means that no slice may be shifted twice or left out.
  auto expected = imaging::CreateSysBitmap(40, 64, imaging::PixelFormatA8R8G8B8);
  expected->Assign(Level0(plain.get()));
  imaging::AdjustHSL(expected.get(), base::Rect(0, 0, 40, 64), nullptr, 90, -20, 10);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(At(shifted.get(), x, y), expected->Row32(y)[x]) << x << "," << y;
}

TEST(ButtonFace, IncorrectPicturesGiveTheirMessage) {
  TShow show(0);
  TButtonProducer* p = show.Skin(u"aqua");
  // Also loads "aqua\face.bmp", the first of the three names counted below.
  TOwned<TImage> good = p->MakeImage(0, 40, 0, 0, 0);
  EXPECT_TRUE(MissingImageLines(good.get()).empty());
  // State 3 has only empty slices: the skin folder itself is no picture.
  TOwned<TImage> none = p->MakeImage(3, 40, 0, 0, 0);
  EXPECT_EQ(MissingImageLines(none.get()), std::vector<std::u16string>{u"Incorrect Image: "});
  // Yellow text on blue.
  EXPECT_EQ(At(none.get(), 0, 0), 0xFF0000FFu);
  // Counts pure yellow pixels instead of comparing shapes, so the check shows that text was drawn
  // without depending on the font's outlines.
  int yellow = 0;
  for (int y = 0; y < none->Params().Height; ++y)
    for (int x = 0; x < none->Params().Width; ++x) yellow += At(none.get(), x, y) == 0xFFFFFF00u;
  EXPECT_GT(yellow, 50);
  TButtonProducer* broken = show.Skin(u"broken");
  TOwned<TImage> wrong = broken->MakeImage(0, 40, 0, 0, 0);
  // The message carries the file name as the skin gives it, without the skin folder that is part
  // of the kept name.
  EXPECT_EQ(MissingImageLines(wrong.get()), std::vector<std::u16string>{u"Incorrect Image: small.bmp"});
  // Every name asked is kept, a picture or not: "aqua\face.bmp", "aqua\"
  // and "broken\small.bmp" (the centre comes first).
  EXPECT_EQ(ButtonBitmapCount(show.Source->SerialNumber()), 3);
  // Once the pictures are gone for good, every face is the error picture.
  ButtonGeneratorDone();
  TOwned<TImage> late = p->MakeImage(0, 40, 0, 0, 0);
  EXPECT_EQ(MissingImageLines(late.get()), std::vector<std::u16string>{u"FileOpenError"});
  // The generator's state is shared by the whole process, so it must be set up again for the tests
  // that follow. The checks above are EXPECTs, which do not return early and skip this line.
  ButtonGeneratorInit();
}

// A progress handler that asks for a stop at each call and counts how often it was asked.
struct StopEveryColumn {
  int Columns = 0;
  void Ask(base::TObj*, bool& stop) {
    ++Columns;
    stop = true;
  }
};

TEST(ButtonFace, AStopEndsTheSlicesColumns) {
  TShow show(0);
  StopEveryColumn stopper;
  // Set before the producer is created, because a producer takes its progress handler from the
  // host.
  show.Host->OnProgress = app::MethodOf<&StopEveryColumn::Ask>(&stopper);
  TButtonProducer* p = show.Skin(u"aqua");
  TOwned<TImage> face = p->MakeImage(0, 60, 0, 0, 0);
  // A stop ends the columns of the current slice but not the face: each of the nine slices still
  // draws one column before it asks.
  EXPECT_EQ(stopper.Columns, 9);  // one column of each slice
  // The centre slice starts at column 10, so column 10 is drawn and column 11 stays 0. The top
  // left corner likewise has just column 0.
  EXPECT_EQ(At(face.get(), 10, 30), SkinPixel(10, 30, 0));
  EXPECT_EQ(At(face.get(), 11, 30), 0u);
  EXPECT_EQ(At(face.get(), 0, 5), SkinPixel(0, 5, 0));
  EXPECT_EQ(At(face.get(), 1, 5), 0u);
}

// The host makes a producer at the first request for a name and returns the same one afterwards.
// It reads no skin itself, so Loaded stays false until LoadSkin is called.
TEST(ButtonHost, ProducersBySkinName) {
  auto host = MakeOwned<TButtonProducerHost>(0);
  StopEveryColumn stopper;
  host->OnProgress = app::MethodOf<&StopEveryColumn::Ask>(&stopper);
  TButtonProducer* a = host->GetProducer(u"aqua");
  EXPECT_EQ(host->GetProducer(u"aqua"), a);
  TButtonProducer* b = host->GetProducer(u"Aqua");  // exact names
  EXPECT_NE(b, a);
  EXPECT_EQ(host->Count(), 2);
  EXPECT_FALSE(a->Loaded);
  EXPECT_EQ(a->OnProgress, host->OnProgress);
}

TEST(ButtonFace, FacesThroughTheImageCache) {
  TShow show(0);
  // Not loaded yet: no picture (the cache then gives its placeholder).
  TOwned<TImage> early = show.Accessor->LoadImage(MakeButtonKey(u"aqua", 0, 50, 0, 0, 0));
  // Provide returned null, and the image handed out names what is missing.
  EXPECT_FALSE(MissingImageLines(early.get()).empty());
  early.reset();
  show.Skin(u"aqua");
  TOwned<TImage> a = show.Accessor->LoadImage(MakeButtonKey(u"aqua", 1, 50, 0, 0, 0));
  TOwned<TImage> b = show.Accessor->LoadImage(MakeButtonKey(u"aqua", 1, 50, 0, 0, 0));
  // Both requests use the same key, so the two image objects must share one pixel store and the
  // face is made once.
  EXPECT_EQ(a->Store(), b->Store());
  EXPECT_EQ(a->Params().Width, 50);
}

TEST(ButtonFace, TwoShowsWithOneSkinNameKeepTheirOwnPictures) {
  // Kept outside the block because it is needed after the source itself is gone.
  int32_t firstSerial = 0;
  {
    TShow first(1), second(2);
    firstSerial = first.Source->SerialNumber();
    TOwned<TImage> one = first.Skin(u"aqua")->MakeImage(0, 30, 0, 0, 0);
    TOwned<TImage> two = second.Skin(u"aqua")->MakeImage(0, 30, 0, 0, 0);
    // The tones 1 and 2 make the blue byte here 0x11 or 0x12. A picture table keyed by the skin
    // name alone would hand one show the other's picture.
    EXPECT_EQ(At(one.get(), 5, 5), SkinPixel(5, 5, 1));
    EXPECT_EQ(At(two.get(), 5, 5), SkinPixel(5, 5, 2));
    EXPECT_GT(ButtonBitmapCount(firstSerial), 0);
    // A second host over the first source keeps its pictures when one goes.
    auto extra = MakeOwned<TButtonProducerHost>(firstSerial);
    // The extra host already exists at this point, so the serial number is never without a host.
    // Releasing the old one first would drop the pictures.
    first.Host.reset();
    first.Host = std::move(extra);
    EXPECT_GT(ButtonBitmapCount(firstSerial), 0);
  }
  // The last host over a source takes its pictures with it.
  EXPECT_EQ(ButtonBitmapCount(firstSerial), 0);
}

TEST(ButtonFace, ThreadsRenderFacesFromSeveralShows) {
  TShow first(1), second(2);
  // Both skins are loaded before any thread starts, so the providers find finished producers and
  // the threads only make faces.
  TButtonProducer* skins[2] = {first.Skin(u"aqua"), second.Skin(u"aqua")};
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element and no lock is needed. They
  // are read after the joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      TShow& show = t % 2 == 0 ? first : second;
      for (int i = 0; i < 10; ++i) {
        // Through the cache as a slide loader would, a new width each time.
        TOwned<TImage> face = show.Accessor->LoadImage(MakeButtonKey(u"aqua", 0, 30 + 4 * i + t, 0, 0, 0));
        // Column 5 lies in the left third, which is copied unchanged at all the widths used, 30 to
        // 69. Its tone must be 1 for the even threads and 2 for the odd ones.
        if (face == nullptr || Level0(face.get())->Row32(5)[5] != SkinPixel(5, 5, uint8_t(1 + t % 2))) ++wrong[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
  (void)skins;
}

}  // namespace
}  // namespace zel::player::model
