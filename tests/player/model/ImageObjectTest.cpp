// The image object: the visible window of border, crop and aspect, the
// border's layout, the sprite schedule against the plain walk, the keys and
// their defaults, the frame-strip reader, loading, and drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/SysGifLoader.h"
#include "imaging/kxImageTags.h"
#include "player/model/SlideTestBase.h"
#include "player/model/ZelImage.h"

namespace zel::test {
namespace {

using player::model::AnimationFrameAt;
using player::model::GetBorderCropRect;
using player::model::TBorderParams;
using player::model::TImageAnimationParams;
using player::model::TZelImage;

// Checks image objects from their pure calculations up to recorded draw calls. The first tests
// call the crop window and the frame schedule directly with hand-made settings. The fixture tests
// then load slide text that names small bitmaps, let the slide prepare or draw at a given time,
// and read back the object's fields or the calls the recording drawer kept. Loading text only sets
// the keys; pictures, sizes, offsets and mip levels are read after EnsureImage, a prepare or a
// draw.
base::TRect R(int l, int t, int r, int b) { return base::Rect(l, t, r, b); }

// ---- the visible window ----

TEST(ImageWindow, CropAndAspectTable) {
  struct Case {
    const char* Name;
    TBorderParams Params;
    float Scale;
    base::TRect Expected;
  };
  // The first four values are left, top, right and bottom in percent. A horizontal pair of -1
  // stands for the four-number form, where the sides count in the picture's height: 10 % of 200 is
  // 20. With the pair given, the sides count in the width instead: 10 % of 400 is 40.
  auto crop = [](float l, float t, float r, float b, float hl, float hr) {
    TBorderParams p;
    p.EnableCrop = 1;
    p.CropRect[0] = l, p.CropRect[1] = t, p.CropRect[2] = r, p.CropRect[3] = b;
    p.CropHorz[0] = hl, p.CropHorz[1] = hr;
    return p;
  };
  // Ratio is width to height, zoom is in percent, and the pans run from -100 to 100 across the
  // free space. For ratio 1 at zoom 50 in a 400 x 200 picture the window is 100 x 100; pan 100
  // pushes it to x 300..400 and pan 0 centres it at y 50..150.
  auto aspect = [](float ratio, float zoom, float px, float py) {
    TBorderParams p;
    p.EnableAspect = 1;
    p.AspectParams[0] = ratio, p.AspectParams[1] = zoom, p.AspectParams[2] = px, p.AspectParams[3] = py;
    return p;
  };
  // In the case with scale 2 the picture counts as 800 x 200, so the square is 200 scaled pixels
  // wide, which is 100 source pixels, centred at x 150..250.
  const Case cases[] = {
      {"four numbers: the sides in the height", crop(10, 0, 10, 0, -1, -1), 1, R(20, 0, 380, 200)},
      {"six numbers: the sides in the width", crop(10, 0, 10, 0, 10, 10), 1, R(40, 0, 360, 200)},
      {"top and bottom in the height", crop(0, 10, 0, 25, 0, 0), 1, R(0, 20, 400, 150)},
      {"nothing left: the whole picture", crop(0, 0, 0, 0, 60, 60), 1, R(0, 0, 400, 200)},
      {"square flush right", aspect(1, 100, 100, 0), 1, R(200, 0, 400, 200)},
      {"half zoom flush right, centred", aspect(1, 50, 100, 0), 1, R(300, 50, 400, 150)},
      {"square flush left", aspect(1, 100, -100, 0), 1, R(0, 0, 200, 200)},
      {"wider than the picture: full width", aspect(4, 100, 0, 100), 1, R(0, 100, 400, 200)},
      {"ratio 0 is the picture's own, zoom 0 counts 100", aspect(0, 0, 0, 0), 1, R(0, 0, 400, 200)},
      {"pans outside -100..100 count 0", aspect(1, 100, 150, -150), 1, R(100, 0, 300, 200)},
      {"horizontal scale: counted in scaled pixels", aspect(1, 100, 0, 0), 2, R(150, 0, 250, 200)},
      {"a scale of 0.001 or less counts 1", aspect(1, 100, 0, 0), 0.0005f, R(100, 0, 300, 200)},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(GetBorderCropRect(c.Params, 400, 200, c.Scale) == c.Expected) << c.Name;
  // Crop works inside the aspect window: 10 % of a 200-wide square.
  TBorderParams both = aspect(1, 100, 0, 0);
  // The aspect window comes first, x 100..300, and the crop then takes 20 from each side of it.
  // Cropping the whole picture first would leave x 40..360, and the square inside that would be
  // 100..300 again.
  both.EnableCrop = 1;
  both.CropHorz[0] = both.CropHorz[1] = 10;
  EXPECT_TRUE(GetBorderCropRect(both, 400, 200, 1) == R(120, 0, 280, 200));
}

// ---- the sprite schedule ----

// The walk as written, for the cases where it ends.
int32_t PlainWalk(const TImageAnimationParams& a, double t) {
  // Only frames that have a count, a cell and an interval take part, so the shortest of the three
  // limits a pass.
  const int32_t n = std::min<int32_t>({a.FrameCount, a.Columns * a.Rows, int32_t(a.Intervals.size())});
  if (t < 0) t = 0;
  int64_t sum = 0;
  for (int32_t pass = 1;; ++pass) {
    for (int32_t i = 0; i < n; ++i) {
      sum += a.Intervals[size_t(i)];
      // A time right on a boundary still belongs to the frame that ends there: with 100 and 200,
      // time 100 gives frame 0 and 100.5 gives frame 1. The sum may also fall, as intervals can be
      // negative.
      if (double(sum) >= t) return i;
    }
    // Zero and negative repeat counts both mean endless.
    if (a.RepeatCount > 0 && pass >= a.RepeatCount) return n - 1;
    if (pass > 100000) return -1;  // would not end
  }
}

TImageAnimationParams Grid(int count, std::vector<int32_t> intervals, int repeat) {
  // The grid has 8 cells, so lists of up to 8 intervals are not cut by it.
  return TImageAnimationParams{4, 2, count, std::move(intervals), repeat, 0};
}

TEST(SpriteSchedule, TheShowsSchedule) {
  // 4 x 2 cells, 6 frames, "100,200": 100, 200, 200, 200, 200, 200 ms.
  const auto endless = Grid(6, {100, 200, 200, 200, 200, 200}, 0);
  // One pass lasts 1100 ms. Time 1200.5 is 100.5 into the second pass and so gives frame 1, while
  // 1100 and 2200 are still the last frame of their pass.
  const std::pair<double, int32_t> times[] = {{0, 0},    {100, 0},  {100.5, 1}, {300, 1},  {300.5, 2},
                                              {1100, 5}, {1100.5, 0}, {1200, 0}, {1200.5, 1}, {2200, 5}};
  for (auto [t, frame] : times) EXPECT_EQ(AnimationFrameAt(endless, t), frame) << t;
  const auto twice = Grid(6, {100, 200, 200, 200, 200, 200}, 2);
  // 2000 is 900 into the second pass, where the running sums are 100, 300, 500, 700, 900, so frame
  // 4 ends exactly there. After the second pass the last frame stays.
  EXPECT_EQ(AnimationFrameAt(twice, 2000), 4);
  EXPECT_EQ(AnimationFrameAt(twice, 2000.5), 5);
  EXPECT_EQ(AnimationFrameAt(twice, 2200.5), 5);
  EXPECT_EQ(AnimationFrameAt(twice, 1e9), 5);
  // A still picture, or no intervals: frame 0.
  EXPECT_EQ(AnimationFrameAt(TImageAnimationParams{1, 1, 6, {100}, 0, 0}, 500), 0);
  EXPECT_EQ(AnimationFrameAt(TImageAnimationParams{4, 2, 6, {}, 0, 0}, 500), 0);
}

TEST(SpriteSchedule, SkippedPassesGiveTheWalksFrame) {
  // Each list adds up to more than zero, so even the endless walks end. The last one matters most:
  // it reaches 300 on its first frame but a pass lasts only 52 ms. For time 200, dividing by 52
  // would skip three passes, though the walk already stops at frame 0 of the first.
  const std::vector<std::vector<int32_t>> lists = {
      {100, 200, 200}, {1, 1, 1, 1, 1, 1, 1, 1}, {50, -20, 70}, {-30, 100, 5}, {0, 0, 10}, {300, -250, 1, 1}};
  for (const auto& list : lists)
    for (int repeat : {0, 1, 2, 5, -1})
      for (double t = 0; t < 4000; t += 7.25) {
        const auto a = Grid(int(list.size()), list, repeat);
        ASSERT_EQ(AnimationFrameAt(a, t), PlainWalk(a, t)) << "t " << t << " repeat " << repeat;
      }
  // Far along, with passes of one millisecond.
  const auto fast = Grid(8, {1, 1, 1, 1, 1, 1, 1, 1}, 0);
  // A billion passes of 8 ms leave 3 ms, which is where the third frame ends. The plain walk gives
  // up long before that, so the frame is stated here.
  EXPECT_EQ(AnimationFrameAt(fast, 8e9 + 3), 2);
}

TEST(SpriteSchedule, APassOfNoLengthEndsTheWalk) {
  // The walk would go round for ever: frame 0 without a repeat count, the
  // last frame with one.
  EXPECT_EQ(AnimationFrameAt(Grid(2, {100, -100}, 0), 500), 0);
  EXPECT_EQ(AnimationFrameAt(Grid(3, {0, 0, 0}, 0), 1), 0);
  EXPECT_EQ(AnimationFrameAt(Grid(2, {100, -100}, 3), 500), 1);
  // Within the first pass the walk still finds its frame.
  EXPECT_EQ(AnimationFrameAt(Grid(2, {100, -100}, 0), 50), 0);
  // A comparison with NaN is false, so no running sum ever reaches this time; the result has to be
  // the same frame 0 as for other endless walks that find nothing.
  EXPECT_EQ(AnimationFrameAt(Grid(2, {100, -100}, 0), NAN), 0);
}

// ---- objects on a slide ----

struct ImageObjectTest : SlideTestBase<> {
  // The three little pictures lie around the limit for main images: 1 x 1 and 2 x 2 are skipped
  // when flagged as main, 3 x 2 is not.
  void SetUp() override {
    Show.Files->Add(u"photo.bmp", Bmp24(400, 200, 0x336699));
    Show.Files->Add(u"tiny.bmp", Bmp24(1, 1, 0));
    Show.Files->Add(u"small.bmp", Bmp24(2, 2, 0));
    Show.Files->Add(u"wide.bmp", Bmp24(3, 2, 0));
  }
  // The index is the object's position in the loaded text; the result is null if that child is not
  // an image.
  TZelImage* Image(int i) { return dynamic_cast<TZelImage*>(Slide->GetChild(i)); }
};

// Object A has only a name and so shows the defaults, B has values outside the usual ranges or too
// many numbers, and C has the six-number crop, a short aspect list and a bad interval.
TEST_F(ImageObjectTest, KeysAndDefaults) {
  Load("object A:Image\r\n  ImageName=photo.bmp\r\nend\r\n"
       "object B:Image\r\n  Antialiased=0\r\n  Filtering=NEAREST\r\n  MipLodBias=-1.25\r\n"
       "  ReplaceWithEffectBuffer=2\r\n  EnableBorder=1\r\n  BorderWidth=5\r\n  BorderColor=10,20,30,400\r\n"
       "  CropRect=1,2,3,4\r\n  AspectParams=1.5,80,10,-10,7,7\r\n  AnimColumns=0\r\n  AnimRows=3\r\n"
       "  AnimCount=-2\r\n  AnimRepCount=4\r\n  AnimOffset=250\r\nend\r\n"
       "object C:Image\r\n  CropRect=1,2,3,4,5,6\r\n  AspectParams=1,2,3\r\n  AnimCount=3\r\n"
       "  AnimInterval=100,x,300\r\nend\r\n");
  TZelImage* a = Image(0);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->Antialiased);
  EXPECT_EQ(a->Filtering, 2);
  EXPECT_EQ(a->MipLodBias, 0);  // read from a block; -0.5 only when created
  EXPECT_EQ(a->ImageName, u"photo.bmp");
  EXPECT_FALSE(a->MainImage);
  EXPECT_EQ(a->Border.BorderWidth, 3.4f);
  EXPECT_EQ(a->Border.BorderColor, 0xFFFFFFFFu);
  EXPECT_EQ(a->Border.AspectParams[1], 0);  // a missing key: zoom 0, which the window takes as 100
  EXPECT_EQ(a->Animation.FrameCount, 1);
  EXPECT_NE(a->OnImageLoaded, nullptr);  // AnimCount 0 keeps the frame-strip reader

  TZelImage* b = Image(1);
  EXPECT_FALSE(b->Antialiased);
  EXPECT_EQ(b->Filtering, 0);
  EXPECT_EQ(b->MipLodBias, -1.25f);
  EXPECT_EQ(b->ReplaceWithEffectBuffer, 2);
  EXPECT_EQ(b->Border.EnableBorder, 1);
  EXPECT_EQ(b->Border.BorderWidth, 5);
  // The key gives red, green, blue, alpha, while the field holds alpha in the top byte: 10, 20, 30
  // become 0A, 14, 1E, and the alpha of 400 ends up as FF.
  EXPECT_EQ(b->Border.BorderColor, 0xFF0A141Eu);
  EXPECT_EQ(b->Border.CropRect[3], 4);
  EXPECT_EQ(b->Border.CropHorz[0], -1);  // four numbers
  // Of the six numbers in the key the first four are taken and the two sevens ignored.
  EXPECT_EQ(b->Border.AspectParams[0], 1.5f);
  EXPECT_EQ(b->Border.AspectParams[3], -10);
  // Columns, rows and counts below 1 count as 1; a negative count disarms
  // the reader as any other non-zero one.
  EXPECT_EQ(b->Animation.Columns, 1);
  EXPECT_EQ(b->Animation.Rows, 3);
  EXPECT_EQ(b->Animation.FrameCount, 1);
  EXPECT_EQ(b->Animation.RepeatCount, 4);
  EXPECT_EQ(b->Animation.Offset, 250);
  EXPECT_EQ(b->OnImageLoaded, nullptr);

  TZelImage* c = Image(2);
  // The fifth and sixth numbers are the sides counted in the width.
  EXPECT_EQ(c->Border.CropHorz[0], 5);
  EXPECT_EQ(c->Border.CropHorz[1], 6);
  EXPECT_EQ(c->Border.AspectParams[1], 0);  // three numbers: none taken
  // The x spoils the whole list, so the valid 100 and 300 are replaced as well.
  EXPECT_EQ(c->Animation.Intervals, (std::vector<int32_t>{100, 100, 100}));
  EXPECT_EQ(c->OnImageLoaded, nullptr);

  // An object only created has the image defaults.
  base::TOwned<TZelImage> made(player::model::TZelObject::CreateNew<TZelImage>(nullptr));
  EXPECT_EQ(made->MipLodBias, -0.5f);
  EXPECT_TRUE(made->Antialiased);
}

// The border width is a percentage of the picture's full height: 10 % of 200 is 20 on each side,
// which makes 400 x 200 into 440 x 240.
TEST_F(ImageObjectTest, BorderLayoutFollowsTheWholeHeight) {
  Load("object A:Image\r\n  ImageName=photo.bmp\r\n  EnableBorder=1\r\n  BorderWidth=10\r\nend\r\n"
       "object B:Image\r\n  ImageName=photo.bmp\r\n  EnableBorder=1\r\n  BorderWidth=10\r\n  EnableCrop=1\r\n"
       "  CropRect=0,25,0,25\r\nend\r\n");
  Slide->SetTimeAndPrepare(true, 0);
  TZelImage* a = Image(0);
  EXPECT_EQ(a->Size().cx, 440);
  EXPECT_EQ(a->Size().cy, 240);
  EXPECT_EQ(a->ImageOffset.x, 20);
  EXPECT_EQ(a->ImageOffset.y, 20);
  // Cropped to half the height, the border stays 20 thick.
  TZelImage* b = Image(1);
  EXPECT_TRUE(b->SourceRect == R(0, 50, 400, 150));
  EXPECT_EQ(b->Size().cx, 440);
  // The window is 100 high, plus 20 above and below. Taken from the cropped height the border
  // would be 10 and the total 120.
  EXPECT_EQ(b->Size().cy, 140);
}

TEST_F(ImageObjectTest, SameBorderTwiceIsNoChange) {
  Load("object A:Image\r\n  ImageName=photo.bmp\r\nend\r\n");
  TZelImage* a = Image(0);
  TBorderParams border;
  border.EnableBorder = 1;
  a->SetBorderParams(border);
  // Clearing the flag by hand means that only the second, equal call could set it again.
  a->Changed = false;
  a->SetBorderParams(border);
  EXPECT_FALSE(a->Changed);
  border.BorderWidth = 4;
  a->SetBorderParams(border);
  EXPECT_TRUE(a->Changed);
}

TEST_F(ImageObjectTest, DrawsBorderRingThenTheWindow) {
  Load("object A:Image\r\n  ImageName=photo.bmp\r\n  EnableBorder=1\r\n  BorderWidth=10\r\n  EnableCrop=1\r\n"
       "  CropRect=10,0,10,0\r\n  BorderColor=255,0,0,128\r\nend\r\n");
  DrawAt(100);
  const auto frames = Drawer.Only("DrawFrame");
  const auto images = Drawer.Only("DrawImage");
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(images.size(), 1u);
  const auto names = Drawer.Names();
  // The ring has to come first in the recorded calls, so that the picture is drawn over it.
  EXPECT_LT(std::find(names.begin(), names.end(), "DrawFrame"), std::find(names.begin(), names.end(), "DrawImage"));
  TZelImage* a = Image(0);
  // Picture 400 x 200 cut to x 20..380, a ring of 20: 400 x 240.
  EXPECT_EQ(frames[0].Width, 400);
  EXPECT_EQ(frames[0].Height, 240);
  EXPECT_EQ(frames[0].BorderX, 20);
  EXPECT_EQ(frames[0].Color, 0x80FF0000u);
  // The ring turns about its own centre, half of 400 x 240.
  EXPECT_EQ(frames[0].Pivot.x, 200);
  EXPECT_EQ(frames[0].Pivot.y, 120);
  const DrawCall& image = images[0];
  EXPECT_TRUE(image.ImageParams.SourceRect == R(20, 0, 380, 200));
  EXPECT_EQ(image.ImageParams.BorderColor, 0x80FF0000u);
  // Source pixel (20, 0) lands on the ring's inner corner (-180, -100).
  EXPECT_EQ(image.Pivot.x, 20 - (a->RectOrigin().x + 20));
  EXPECT_EQ(image.Pivot.y, 0 - (a->RectOrigin().y + 20));
  EXPECT_EQ(image.Pivot.x, 200);
  EXPECT_EQ(image.Pivot.y, 100);
}

TEST_F(ImageObjectTest, MainImagesOfTwoPixelsAreNotDrawn) {
  Load("object A:MainImage\r\n  ImageName=tiny.bmp\r\nend\r\n"
       "object B:Image\r\n  ImageName=small.bmp\r\nend\r\n"
       "object C:Image\r\n  ImageName=wide.bmp\r\nend\r\n");
  // Each call draws the slide anew, and the expected numbers are for that one draw, not running
  // totals.
  auto drawnImages = [&] {
    DrawAt(0);
    return Drawer.Count("DrawImage");
  };
  EXPECT_TRUE(Image(0)->MainImage);
  EXPECT_EQ(drawnImages(), 2);  // the 2 x 2 and the 3 x 2 plain images
  // A slide has one main image at a time, so flagging the second takes the flag from the first
  // without a separate call.
  Image(1)->SetMainImage(true);  // the first loses its flag
  EXPECT_FALSE(Image(0)->MainImage);
  EXPECT_EQ(drawnImages(), 2);  // the 1 x 1 now, and the 3 x 2
  Image(2)->SetMainImage(true);
  EXPECT_EQ(drawnImages(), 3);  // 3 x 2 is drawn as a main image too
  std::u16string name;
  base::TSize size;
  // Besides returning the flagged object, the search fills in its file name and picture size.
  EXPECT_EQ(player::model::FindMainMedia(Slide.get(), name, size), Image(2));
  EXPECT_EQ(name, u"wide.bmp");
  EXPECT_EQ(size.cx, 3);
}

TEST_F(ImageObjectTest, OldPictureStaysUntilTheNewOneLoads) {
  Load("object A:Image\r\n  ImageName=photo.bmp\r\nend\r\n");
  TZelImage* a = Image(0);
  a->EnsureImage();
  // The address is kept only for comparison; after the second EnsureImage it must not be followed,
  // as the object has let go of that picture.
  imaging::TImage* old = a->Image.get();
  ASSERT_TRUE(old);
  // A new name moves the loaded picture to PendingImage and leaves Image empty until the next
  // EnsureImage, which fills Image and drops the old one.
  a->SetImageName(u"wide.bmp");
  EXPECT_EQ(a->PendingImage.get(), old);
  EXPECT_FALSE(a->Image);
  a->EnsureImage();
  EXPECT_FALSE(a->PendingImage);
  EXPECT_EQ(a->ImageWidth, 3);
}

TEST_F(ImageObjectTest, SpriteDrawsItsCellWithTheGutter) {
  Show.Files->Add(u"sheet.bmp", Bmp24(400, 200, 0x808080));
  Load("object S:Image\r\n  ImageName=sheet.bmp\r\n  AnimColumns=4\r\n  AnimRows=2\r\n  AnimCount=6\r\n"
       "  AnimInterval=100,200\r\n  EnableBorder=1\r\nend\r\n");
  // The running sums are 100, 300, 500, so 450 falls in frame 2, which is column 2 of row 0 in a
  // grid of four columns.
  DrawAt(450);  // frame 2
  TZelImage* s = Image(0);
  EXPECT_EQ(s->Size().cx, 100);  // a cell: border and crop are ignored
  EXPECT_EQ(s->Size().cy, 100);
  EXPECT_EQ(s->LastFrame, 2);
  ASSERT_EQ(Drawer.Count("AdjustRect"), 1);
  EXPECT_EQ(Drawer.Count("DrawFrame"), 0);
  const DrawCall adjust = Drawer.Only("AdjustRect")[0];
  EXPECT_EQ(adjust.Column, 2);
  EXPECT_EQ(adjust.Row, 0);
  const DrawCall image = Drawer.Only("DrawImage")[0];
  // Cell (200, 0, 300, 100) moved by (2 x 2 + 1, 1).
  EXPECT_TRUE(image.ImageParams.SourceRect == R(205, 1, 305, 101));
  EXPECT_EQ(image.ImageParams.Columns, 4);
  EXPECT_EQ(image.ImageParams.Rows, 2);
  EXPECT_EQ(image.ImageParams.EdgeAntialiasing, 0);
  EXPECT_EQ(image.ImageParams.MipLevel, 0);
  // The pivot is measured in the sheet, so the cell's shifted corner is added to half the cell:
  // its centre, not the sheet's, lands on the object's position.
  EXPECT_EQ(image.Pivot.x, 50 + 205);
  EXPECT_EQ(image.Pivot.y, 50 + 1);
  // The frame counts as a change until it is drawn.
  Slide->SetTime(true, 650);
  // At 650 the schedule is at frame 3, since its sum is 700, while LastFrame still holds the 2
  // that was drawn.
  EXPECT_TRUE(s->IsChanged());
}

TEST_F(ImageObjectTest, FrameStripOfAPictureUnlessTheShowSetsItsOwn) {
  // The program body turns the strips on.
  struct Strips {
    Strips() { imaging::AnimatedGifStrips = true; }
    // The flag is global. Resetting it in the destructor also covers an ASSERT that leaves the
    // test early; otherwise later tests would load GIFs as strips.
    ~Strips() { imaging::AnimatedGifStrips = false; }
  } strips;
  GifFile gif;
  gif.Width = 4;
  gif.Height = 4;
  gif.GlobalPalette = {0x000000, 0xFFFFFF};
  gif.LoopCount = 2;
  // GIF delays are in hundredths of a second, so 10, 20, 30 become intervals of 100, 200, 300 ms.
  for (uint16_t delay : {10, 20, 30}) {
    GifFrame f;
    f.Width = 4, f.Height = 4, f.Delay = delay;
    f.Indexes.assign(16, 1);
    gif.Frames.push_back(f);
  }
  Show.Files->Add(u"anim.gif", WriteGif(gif));
  Load("object G:Image\r\n  ImageName=anim.gif\r\nend\r\n"
       "object H:Image\r\n  ImageName=anim.gif\r\n  AnimCount=2\r\n  AnimColumns=2\r\n  AnimInterval=500\r\nend\r\n");
  Slide->SetTimeAndPrepare(true, 0);
  TZelImage* g = Image(0);
  ASSERT_TRUE(g->Image);
  ASSERT_TRUE(player::MissingImageLines(g->Image.get()).empty());
  const imaging::TTilesTag* tag = imaging::FindTilesTag(g->Image->Store());
  ASSERT_TRUE(tag);
  // The grid is compared with the loader's tag and not with fixed numbers, because the loader
  // decides how the three frames are laid out.
  EXPECT_EQ(g->Animation.Columns, tag->TileColumns);
  EXPECT_EQ(g->Animation.Rows, tag->TileRows);
  EXPECT_EQ(g->Animation.FrameCount, 3);
  EXPECT_EQ(g->Animation.Intervals, (std::vector<int32_t>{100, 200, 300}));
  EXPECT_EQ(g->Animation.RepeatCount, tag->LoopCount);
  // The reader has done its work once the strip's values are taken, and is cleared.
  EXPECT_EQ(g->OnImageLoaded, nullptr);
  TZelImage* h = Image(1);
  // A count set in the show disarms the reader, so the three frames of the file don't replace the
  // two given here, and the single interval is repeated for both.
  EXPECT_EQ(h->Animation.FrameCount, 2);
  EXPECT_EQ(h->Animation.Columns, 2);
  EXPECT_EQ(h->Animation.Intervals, (std::vector<int32_t>{500, 500}));
}

TEST_F(ImageObjectTest, EffectBufferStandsInForThePicture) {
  Load("object E:Image\r\n  ImageName=photo.bmp\r\n  ReplaceWithEffectBuffer=1\r\nend\r\n");
  TZelImage* e = Image(0);
  e->EnsureImage();
  // The named file is not what gets loaded: the name is replaced by the slide's size as text, and
  // the image takes that size instead of the photo's 400 x 200.
  EXPECT_EQ(e->ImageName, u"1440, 1080");
  ASSERT_TRUE(e->Image);
  EXPECT_EQ(e->Image->Params().Name, player::model::SlideEffectBufferName);
  EXPECT_EQ(e->ImageWidth, 1440);
  EXPECT_EQ(e->ImageHeight, 1080);
}

TEST_F(ImageObjectTest, MipLevelForTheLargestSize) {
  Show.Files->Add(u"big.bmp", Bmp24(1600, 1200, 0x101010));
  // Fitted into the 1440 x 1080 slide (0.9), then 25 %: 360 x 270 on the
  // screen, wanted 480 x 360, so level 1 (800 x 600).
  Load("object B:Image\r\n  ImageName=big.bmp\r\n  object K:KeyPoint\r\n    ScaleX=25\r\n    ScaleY=25\r\n"
       "  end\r\nend\r\n"
       "object S:Image\r\n  ImageName=big.bmp\r\n  AnimColumns=2\r\n  AnimCount=2\r\n  object K:KeyPoint\r\n    ScaleX=25\r\n"
       "    ScaleY=25\r\n  end\r\nend\r\n");
  Slide->SetTimeAndPrepare(true, 0);
  TZelImage* b = Image(0);
  EXPECT_NEAR(b->NeededWidth(), 360, 0.01);
  EXPECT_NEAR(b->NeededHeight(), 270, 0.01);
  // The next level down would be 400 x 300, less than the wanted 480 x 360, so level 1 is the
  // smallest that is still large enough.
  EXPECT_EQ(b->MipLevel, 1);
  EXPECT_EQ(Image(1)->MipLevel, 0);  // a sprite sheet stays at level 0
  DrawAt(0);
  // The level chosen while preparing has to reach the draw call unchanged.
  EXPECT_EQ(Drawer.Only("DrawImage")[0].ImageParams.MipLevel, 1);
}

}  // namespace
}  // namespace zel::test
