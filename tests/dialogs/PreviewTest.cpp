// The cell drawer with its bilinear fillers, the preview's scaling, the
// picture preview's hook, and the file dialogs' options and filters.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/DialogFixture.h"
#include "dialogs/SysBilinearDrawer.h"
#include "dialogs/qzDialogs.h"
#include "dialogs/winImageUtils.h"
#include "dialogs/winPictureDialogs.h"
#include "dialogs/winXPFileDialogs.h"
#include "imaging/kxImageLib.h"
#include "support/ImageWriter.h"
#include "support/TempFolder.h"

namespace zel::test {
namespace {

using namespace zel::dialogs;
using base::TPointF;

// Makes a picture whose pixels differ by place, so a shifted or mixed up copy is noticed. The
// second byte, green, depends on the row alone, which the scaling test uses. Values wrap at 256:
// row 60 gives 300 - 256 = 44. Alpha is written just for formats of four bytes.
base::TOwned<imaging::TSysBitmap> Pattern(int32_t w, int32_t h, imaging::TPixelFormat* format, uint8_t alpha = 255) {
  auto b = imaging::CreateSysBitmap(w, h, format);
  int bpp = b->BytesPerPixel();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = b->Row(y) + x * bpp;
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(x ^ y);
      if (bpp == 4) p[3] = alpha;
    }
  return b;
}

base::TOwned<imaging::TSysBitmap> Filled(int32_t w, int32_t h, uint32_t color) {
  auto b = imaging::CreateSysBitmap(w, h, imaging::PixelFormatR8G8B8);
  b->FillRect(base::Rect(0, 0, w, h), color);
  return b;
}

// Gives the colour as 0xRRGGBB and leaves out a fourth byte, so pixels of 24 and 32 bits compare
// directly.
uint32_t Pixel(imaging::TSysBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = b->Row(y) + x * b->BytesPerPixel();
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}

TEST(CellDrawer, TheIdentityCopiesTheSourceExactly) {
  // 37 x 21 is no multiple of the 8 x 8 cells, so the picture's right and lower borders run
  // through the middle of cells.
  auto src = Pattern(37, 21, imaging::PixelFormatR8G8B8);
  auto dst = Filled(40, 24, 0xFF000000);
  TBilinearDrawer d(8, 8);
  d.SetSource(src.get(), false);
  // After the target area come the picture's origin and the steps for one source pixel to the
  // right and one down. (1, 0) and (0, 1) mean no scaling and no rotation.
  d.Prepare(base::Rect(0, 0, 40, 24), TPointF{0, 0}, TPointF{1, 0}, TPointF{0, 1});
  ASSERT_TRUE(d.Ready);
  d.Draw(dst.get());
  for (int32_t y = 0; y < 21; ++y)
    for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(Pixel(dst.get(), x, y), Pixel(src.get(), x, y)) << x << "," << y;
  // Outside the picture nothing is written.
  EXPECT_EQ(Pixel(dst.get(), 38, 5), 0u);
  EXPECT_EQ(Pixel(dst.get(), 5, 22), 0u);
  // The cells are classified: edges around, inner and fast ones inside.
  int counts[4] = {};
  for (const TMarkerLine& l : d.Rows)
    for (const TDrawerCell& c : l.Cells) ++counts[c.Marker];
  EXPECT_GT(counts[kCellEdge], 0);
  EXPECT_GT(counts[kCellFast], 0);
  EXPECT_EQ(counts[kCellInner], 0);  // the fast area is the inner one at full opacity
}

TEST(CellDrawer, ADegenerateBasisDrawsNothing) {
  auto src = Pattern(16, 16, imaging::PixelFormatR8G8B8);
  auto dst = Filled(32, 32, 0xFF123456);
  TBilinearDrawer d(8, 8);
  d.SetSource(src.get(), false);
  // (1, 1) and (2, 2) are parallel: the determinant 1 * 2 - 1 * 2 is 0, so target pixels cannot be
  // mapped back to the source. Prepare leaves Ready false and makes no rows.
  d.Prepare(base::Rect(0, 0, 32, 32), TPointF{4, 4}, TPointF{1, 1}, TPointF{2, 2});
  EXPECT_FALSE(d.Ready);
  EXPECT_TRUE(d.Rows.empty());
  // Draw may be called although Prepare failed. It then leaves the target as it was.
  d.Draw(dst.get());
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(Pixel(dst.get(), x, y), 0x123456u);
}

TEST(CellDrawer, UnsupportedPixelFormat) {
  auto grey = imaging::CreateSysBitmap(4, 4, imaging::PixelFormatY8);
  TBilinearDrawer d(8, 8);
  // Caught by hand because the message is checked too. FAIL covers the case where the format is
  // accepted.
  try {
    d.SetSource(grey.get(), false);
    FAIL() << "accepted";
  } catch (const base::EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("Unsupported PixelFormat"), std::string::npos);
  }
}

TEST(CellDrawer, OpacityZeroDrawsNothingAndBlendsMeetInTheMiddle) {
  auto white = Filled(16, 16, 0xFFFFFFFF);
  // A negative opacity acts like 0 and must not wrap into a visible one.
  for (int32_t opacity : {0, -5}) {
    auto dst = Filled(16, 16, 0xFF000000);
    TBilinearDrawer d(8, 8);
    d.Opacity = opacity;
    d.SetSource(white.get(), false);
    d.Prepare(base::Rect(0, 0, 16, 16), TPointF{0, 0}, TPointF{1, 0}, TPointF{0, 1});
    d.Draw(dst.get());
    EXPECT_EQ(Pixel(dst.get(), 3, 3), 0u) << opacity;
  }
  // Half opacity over black: 255 x 128 / 256 (edge, truncated) and >> 8 (inner).
  auto dst = Filled(16, 16, 0xFF000000);
  TBilinearDrawer d(8, 8);
  d.Opacity = 128;
  d.SetSource(white.get(), false);
  d.Prepare(base::Rect(0, 0, 16, 16), TPointF{0, 0}, TPointF{1, 0}, TPointF{0, 1});
  d.Draw(dst.get());
  // 255 * 128 / 256 is 127.5, cut to 127 or 0x7F. Both ways of blending must cut alike, or a seam
  // would show between edge and inner cells.
  EXPECT_EQ(Pixel(dst.get(), 0, 0), 0x7F7F7Fu);
  EXPECT_EQ(Pixel(dst.get(), 5, 5), 0x7F7F7Fu);
  // The fast area is for full opacity alone, so at 128 it has to be empty.
  EXPECT_TRUE(IsRectEmpty(d.FastBounds));
}

TEST(CellDrawer, AlphaSourcesBlendByTheirAlpha) {
  auto dst = Filled(8, 8, 0xFF000000);
  auto src = imaging::CreateSysBitmap(8, 8, imaging::PixelFormatA8R8G8B8);
  // The alpha 0x80 is 128, so the result equals that of an opaque source drawn at opacity 128.
  src->FillRect(base::Rect(0, 0, 8, 8), 0x80FFFFFF);  // half transparent white
  TBilinearDrawer d(8, 8);
  d.SetSource(src.get(), false);
  d.Prepare(base::Rect(0, 0, 8, 8), TPointF{0, 0}, TPointF{1, 0}, TPointF{0, 1});
  d.Draw(dst.get());
  EXPECT_EQ(Pixel(dst.get(), 2, 2), 0x7F7F7Fu);  // (255 x 128) >> 8
}

TEST(CellDrawer, ScalingDownStaysInsideTheSourceAndMatchesTheCorners) {
  auto src = Pattern(250, 200, imaging::PixelFormatR8G8B8);
  auto dst = Filled(125, 100, 0xFF000000);
  TBilinearDrawer d(8, 8);
  d.SetSource(src.get(), false);
  // Half a target pixel per source pixel shrinks 250 x 200 to exactly the 125 x 100 of the target.
  d.Prepare(base::Rect(0, 0, 125, 100), TPointF{0, 0}, TPointF{0.5f, 0}, TPointF{0, 0.5f});
  d.Draw(dst.get());
  // Destination pixel x samples the source at 2x + 0.5: halfway between two
  // columns and two rows, so green (which follows the row) is their mean.
  int differ = 0;
  // The outermost pixels are left out, since the border is handled as an edge.
  for (int32_t y = 1; y < 99; ++y)
    for (int32_t x = 1; x < 124; ++x) {
      const uint8_t* p = dst->Row(y) + 3 * x;
      // 6 * x + 1 is the green byte of source column 2x. For y = 10 the rows 20 and 21 hold 100
      // and 105, so 102 is expected. Where green wraps, as in rows 102 and 103 with 254 and 3, the
      // mean still holds.
      int expect = (src->Row(2 * y)[6 * x + 1] + src->Row(2 * y + 1)[6 * x + 1]) / 2;
      // A difference of up to 3 is accepted as rounding; sampling a whole row off would usually
      // give more.
      differ += std::abs(p[1] - expect) > 3;
    }
  EXPECT_EQ(differ, 0);
}

// ---- the preview's scaling ----

class PreviewScaleTest : public DialogTest {};

TEST_F(PreviewScaleTest, ALargePictureTakesTheLevelThatStillExceedsTheBox) {
  // Each level halves the size. Level 2 is 250 x 200, still larger than the box both ways; level 3
  // would be 125 x 100 and no longer wider than 157.
  EXPECT_EQ(PreviewMipLevel(1000, 800, 157, 100), 2);
  int32_t fw, fh;
  // The smaller ratio decides: 157 / 250 is 0.628 and 100 / 200 is 0.5, so the result is 125 x
  // 100.
  FitSize(250, 200, 157, 100, true, fw, fh);
  EXPECT_EQ((std::pair{fw, fh}), (std::pair{125, 100}));
  auto bmp = Pattern(1000, 800, imaging::PixelFormatR8G8B8);
  auto image = imaging::ImageFromBitmapHook(bmp.release(), true, u"big");
  auto dib = ScaleBitmapToDib(image.get(), 157, 100, 0xF0F0F0, true, true);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->Width(), 125);
  EXPECT_EQ(dib->Height(), 100);
  EXPECT_EQ(dib->BitCount(), 24);
}

TEST_F(PreviewScaleTest, ASmallPictureKeepsItsSizeAndIsCentred) {
  auto bmp = Pattern(100, 50, imaging::PixelFormatR8G8B8);
  auto image = imaging::ImageFromBitmapHook(bmp.release(), true, u"small");
  auto dib = ScaleBitmapToDib(image.get(), 157, 100, 0xF0F0F0, true, true);
  ASSERT_TRUE(dib);
  // The picture fits into the box and is not enlarged to fill it.
  EXPECT_EQ((std::pair{dib->Width(), dib->Height()}), (std::pair{100, 50}));
  TImagePanel panel;
  // Through the panel: the picture for a 157 x 100 area is the same size.
  TempFolder folder;
  BmpFile f;
  f.Width = 100;
  f.Height = 50;
  f.Pixels = Bytes(static_cast<size_t>(BmpStride(100, 24)) * 50, 0x55);
  Bytes bytes = WriteBmp(f);
  folder.Write("small.bmp", std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(panel.LoadFromFile(folder.Wide("small.bmp")));
  TPreviewPicture pic;
  ASSERT_TRUE(panel.Paint(157, 100, pic));
  EXPECT_EQ((std::pair{pic.Width, pic.Height}), (std::pair{100, 50}));
  EXPECT_EQ(pic.Background, kButtonFaceColor);
  EXPECT_EQ(pic.FirstRow[0], 0x55);
  // An area without width gives no picture, even though one is loaded.
  EXPECT_FALSE(panel.Paint(0, 100, pic));
  // A failed load also drops the picture loaded before, so the Paint below has nothing to show.
  EXPECT_FALSE(panel.LoadFromFile(folder.Wide("missing.bmp")));
  EXPECT_FALSE(panel.Paint(157, 100, pic));
}

TEST_F(PreviewScaleTest, AlphaPicturesOverTheBackground) {
  auto bmp = Pattern(20, 10, imaging::PixelFormatA8R8G8B8, 0);  // fully transparent
  auto image = imaging::ImageFromBitmapHook(bmp.release(), true, u"clear");
  // The last argument chooses between a bitmap laid over the background colour and, when false,
  // one of 32 bits that keeps its alpha channel.
  auto opaque = ScaleBitmapToDib(image.get(), 40, 40, 0x112233, true, true);
  ASSERT_TRUE(opaque);
  auto view = opaque->CreateBitmap(false);
  // Alpha is 0 throughout, so just the background may show, whatever colours the pattern holds.
  EXPECT_EQ(Pixel(view.get(), 5, 5), 0x112233u);
  auto clear = ScaleBitmapToDib(image.get(), 40, 40, 0x112233, true, false);
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->BitCount(), 32);
  EXPECT_EQ(ScaleBitmapToDib(nullptr, 40, 40, 0, true, true), nullptr);
}

TEST_F(PreviewScaleTest, TheHookShowsTheSizeOfTheSelectedPicture) {
  TempFolder folder;
  BmpFile f;
  f.Width = 30;
  f.Height = 20;
  f.Pixels = Bytes(static_cast<size_t>(BmpStride(30, 24)) * 20, 0x22);
  Bytes b = WriteBmp(f);
  folder.Write("a.bmp", std::string(b.begin(), b.end()));
  folder.Write("b.txt", "not a picture");
  folder.MakeDir("sub");
  std::vector<std::u16string> labels;
  // The hook itself, step by step.
  TXPOpenPictureDialog hook;
  // The callback runs inside the chooser, after the hook has been told of the selection, so it
  // reads the label a user would see at that moment.
  Host->ExpectSave({false, folder.Sys("a.bmp"), [&] { labels.push_back(hook.SizeText); }});
  Host->ExpectSave({false, folder.Sys("b.txt"), [&] { labels.push_back(hook.SizeText); }});
  Host->ExpectSave({false, folder.Sys("sub"), [&] { labels.push_back(hook.SizeText); }});
  labels.clear();
  for (int i = 0; i < 3; ++i) {
    TSaveChooserParams p;
    p.Hook = &hook;
    TSaveChooserResult r;
    RunSaveChooser(p, r);
  }
  // The text file and the folder give an empty label. They come after the picture, so this also
  // proves that the old size is cleared.
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"(30x20)", u"", u""}));
  // RunFileDialog asks the chooser for its preview.
  Host->ExpectSave({true, folder.Sys("chosen")});
  std::vector<std::u16string> files;
  std::u16string name = u"x.bmp";
  ASSERT_TRUE(RunFileDialog(HWND{}, 0, u"Pictures|*.bmp", 1, u"", u"", true, files, name));
  EXPECT_TRUE(Host->SaveRuns.back().Preview);
  EXPECT_EQ(name, folder.Wide("chosen.bmp"));  // the extension of the file name
}

// ---- options and filters ----

TEST(FileDialogTables, OptionsMapToTheDialogsFlagsAndTheChooser) {
  EXPECT_EQ(kFileOptionTable[1].DialogFlag, 0x2u);
  EXPECT_EQ(kFileOptionTable[7].ShellFlag, 0x4u);
  EXPECT_EQ(kFileOptionTable[20].DialogFlag, 0x10000000u);
  EXPECT_EQ(DialogFlagsOf(0x40004, false), 0x4u | 0x800000u | 0x80000u | 0x8000u | 0x20u);
  // The second argument alone adds 0x40, whatever the options are.
  EXPECT_EQ(DialogFlagsOf(0, true) & 0x40u, 0x40u);
  EXPECT_EQ(ShellOptionsOf(ofOverwritePrompt | ofExtensionDifferent | ofHideReadOnly), 0x2u | 0x4u);
  int effects = 0;
  for (const TFileOptionEntry& e : kFileOptionTable) effects += e.Effect != TChooserEffect::None;
  // Two entries of the table affect the chooser, matching the two fields checked below: the
  // overwrite question and the hidden files.
  EXPECT_EQ(effects, 2);
  TSaveChooserParams p;
  ApplyChooserOptions(ofOverwritePrompt | ofForceShowHidden | ofNoChangeDir, p);
  EXPECT_TRUE(p.OverwritePrompt);
  EXPECT_TRUE(p.ShowHidden);
  TSaveChooserParams q;
  // These options set neither of the two, so both fields keep false.
  ApplyChooserOptions(0x40004, q);
  EXPECT_FALSE(q.OverwritePrompt);
  EXPECT_FALSE(q.ShowHidden);
}

TEST(FileDialogTables, Filters) {
  auto one = SplitFilter(u"Bitmaps|*.bmp");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Name, u"Bitmaps");
  EXPECT_EQ(one[0].Patterns, (std::vector<std::u16string>{u"*.bmp"}));
  // A lone name is its own pattern.
  auto lone = SplitFilter(u"*.bmp");
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0].Patterns, (std::vector<std::u16string>{u"*.bmp"}));
  // Names and patterns alternate, and a semicolon separates several patterns, with the space after
  // it removed. The fifth part has no partner, so it serves as its own pattern.
  auto two = SplitFilter(u"Pictures|*.jpg; *.png|All|*.*|Last");
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0].Patterns, (std::vector<std::u16string>{u"*.jpg", u"*.png"}));
  EXPECT_EQ(two[2].Name, u"Last");
  EXPECT_EQ(two[2].Patterns, (std::vector<std::u16string>{u"Last"}));
  EXPECT_TRUE(SplitFilter(u"").empty());
}

TEST(FileDialogTables, ResultBuffers) {
  // The length is given because the text contains zeros; without it the string would end at the
  // first one. Here it is 8 characters and one zero.
  EXPECT_EQ(SplitFileBuffer(std::u16string(u"C:\\a.bmp\0", 9), false), (std::vector<std::u16string>{u"C:\\a.bmp"}));
  // With several files the first part is the folder and the rest are names, which are joined to
  // it. An empty part ends the list.
  std::u16string multi(u"C:\\pics\0one.bmp\0two.bmp\0\0", 25);
  EXPECT_EQ(SplitFileBuffer(multi, true), (std::vector<std::u16string>{u"C:\\pics\\one.bmp", u"C:\\pics\\two.bmp"}));
  // When one file is chosen in multiple mode, the first part is already the full path and no names
  // follow.
  EXPECT_EQ(SplitFileBuffer(std::u16string(u"C:\\x.bmp\0\0", 10), true), (std::vector<std::u16string>{u"C:\\x.bmp"}));
  EXPECT_TRUE(SplitFileBuffer(u"", false).empty());
}

TEST_F(PreviewScaleTest, TheSaveDialogsFolderNameAndExtension) {
  TempFolder folder;
  folder.MakeDir("Shots");
  // The three answers are used in this order: two runs of the first dialog and one of the second.
  Host->ExpectSave({true, folder.Sys("Shots/picked")});
  Host->ExpectSave({true, folder.Sys("Shots/kept.png")});
  Host->ExpectSave({false, ""});
  std::string cwdBefore = std::filesystem::current_path().string();
  base::TOwned<TSaveDialog> d(new TSaveDialog(HWND{}));
  d->FileName = folder.Wide("shots\\photo.jpg");  // the gate matches the folder without case
  d->DefaultExt = u"jpg";
  d->Filter = u"*.jpg";
  ASSERT_TRUE(d->Execute());
  EXPECT_EQ(Host->SaveRuns[0].Folder, folder.Sys("Shots"));
  EXPECT_EQ(Host->SaveRuns[0].Name, u"photo.jpg");
  // The default extension is added because "picked" has none. The second run's "kept.png" keeps
  // its own, although the default is jpg.
  EXPECT_EQ(d->FileName, folder.Wide("Shots/picked.jpg"));
  EXPECT_EQ(d->Files, (std::vector<std::u16string>{d->FileName}));
  ASSERT_TRUE(d->Execute());
  EXPECT_EQ(d->FileName, folder.Wide("Shots/kept.png"));
  // A folder this machine does not have: the user's pictures, else home.
  base::TOwned<TSaveDialog> e(new TSaveDialog(HWND{}));
  e->FileName = u"C:\\Show\\Media\\x.jpg";
  // The run is cancelled, but the chooser still recorded the folder and name it was opened with.
  EXPECT_FALSE(e->Execute());
  EXPECT_EQ(Host->SaveRuns[2].Folder, UserPicturesFolder());
  EXPECT_EQ(Host->SaveRuns[2].Name, u"x.jpg");
  // Choosing files in another folder must not change the working directory of the process, since
  // relative paths elsewhere depend on it.
  EXPECT_EQ(std::filesystem::current_path().string(), cwdBefore);
}

}  // namespace
}  // namespace zel::test
