#include <gtest/gtest.h>

#include <random>
#include <string>

#include "imaging/SysGfxLoader.h"
#include "imaging/SysGifLoader.h"
#include "imaging/kxImageTags.h"
#include "support/BitmapTestUtils.h"
#include "support/ImageWriter.h"
#include "support/StreamUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using base::TRef;
using test::Bytes;
using test::GifFile;
using test::GifFrame;

// Index 0 a dark blue-grey, so that a transparent pixel shows its colour
// with alpha 0; then red, green, blue, white.
const std::vector<uint32_t> kPalette = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
constexpr uint32_t kClear = 0x00102030, kGrey = 0xFF102030, kRed = 0xFFFF0000, kGreen = 0xFF00FF00,
                   kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

class StripsScope {
 public:
  explicit StripsScope(bool on) : FSaved(AnimatedGifStrips) { AnimatedGifStrips = on; }
  ~StripsScope() { AnimatedGifStrips = FSaved; }

 private:
  bool FSaved;
};

struct Loaded {
  TRef<TBitmapStore> Store;
  int64_t Position = 0;
  TSysBitmap* Bitmap() const { return static_cast<TSysBitmap*>(Store->GetMipLevel(0)); }
  TTilesTag* Tag() const { return FindTilesTag(Store.get()); }
  uint32_t Px(int32_t x, int32_t y) const { return test::Pixel32(*Bitmap(), x, y); }
};

// Loads from offset 3 of a stream the test keeps (the reader must start where
// the stream is).
Loaded Load(const Bytes& file, bool strips = true) {
  StripsScope scope(strips);
  TOwned<base::TMemoryStream> s(test::StreamOf(file, 3));
  Loaded l;
  l.Store = LoadGifImage(s.get(), u"anim.gif", false, nullptr, nullptr);
  l.Position = s->GetPosition();
  return l;
}

GifFrame Frame(uint16_t w, uint16_t h, Bytes indexes, uint8_t disposal = 0, int transparent = 0) {
  GifFrame f;
  f.Width = w;
  f.Height = h;
  f.Indexes = std::move(indexes);
  f.Disposal = disposal;
  f.Transparent = transparent;
  return f;
}

GifFile Screen(uint16_t w, uint16_t h) {
  GifFile g;
  g.Width = w;
  g.Height = h;
  g.GlobalPalette = kPalette;
  return g;
}

// Cell k's pixels, top row first.
std::vector<uint32_t> Cell(const Loaded& l, int32_t k, int32_t w, int32_t h) {
  std::vector<uint32_t> px;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) px.push_back(l.Px(k * w + x, y));
  return px;
}

// LZW codes packed by hand, each with its width.
Bytes PackCodes(std::initializer_list<std::pair<int, int>> codes) {
  Bytes out;
  uint64_t bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    bits |= uint64_t(code) << count;
    count += width;
    while (count >= 8) {
      out.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) out.push_back(uint8_t(bits));
  return out;
}

// ---- LZW ----

TEST(GifLzw, FastAndPlainDecodersAgree) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const int size = 1 + int(rng() % 11);
    Bytes data;
    if (round % 3 == 0) {
      // Noise: end codes, clears and codes past the next free one everywhere.
      data.resize(rng() % 3000);
      for (uint8_t& b : data) b = uint8_t(rng());
    } else {
      // Real codes of runs and noise, cut at some point in one case of two.
      Bytes indexes(1 + rng() % 20000);
      const uint32_t colours = size >= 8 ? 256 : 1u << size;
      for (size_t i = 0; i < indexes.size(); ++i)
        indexes[i] = uint8_t(round % 2 ? (i / (1 + rng() % 40)) % colours : rng() % colours);
      data = test::GifLzwEncode(indexes, size);
      if (round % 2) data.resize(rng() % (data.size() + 1));
    }
    const int64_t count = 1 + rng() % 25000;
    const int64_t dataSize = int64_t(data.size());
    data.resize(data.size() + 8, 0);
    std::vector<uint8_t> fast(size_t(kGifLzwHead + count + kGifLzwSlack), 0xAA), plain(size_t(count), 0xAA);
    const int64_t a = DecodeGifLzw(data.data(), dataSize, size, fast.data() + kGifLzwHead, count);
    const int64_t b = DecodeGifLzwPlain(data.data(), dataSize, size, plain.data(), count);
    ASSERT_EQ(a, b) << "round " << round;
    ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + b, fast.begin() + kGifLzwHead)) << "round " << round;
  }
}

TEST(GifLzw, EncodedIndexesComeBackWhole) {
  // Long enough to fill the table several times over.
  Bytes indexes(200000);
  std::mt19937 rng(3);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t((i / 7 + rng() % 3) & 0xFF);
  for (int size : {1, 2, 8, 11}) {
    Bytes in = indexes;
    if (size < 8)
      for (uint8_t& v : in) v &= uint8_t((1 << size) - 1);
    Bytes data = test::GifLzwEncode(in, size);
    const int64_t n = int64_t(data.size());
    data.resize(data.size() + 8, 0);
    std::vector<uint8_t> buffer(kGifLzwHead + in.size() + kGifLzwSlack);
    uint8_t* out = buffer.data() + kGifLzwHead;
    ASSERT_EQ(DecodeGifLzw(data.data(), n, size, out, int64_t(in.size())), int64_t(in.size())) << size;
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out)) << size;
  }
}

TEST(GifLzw, TolerancesAndLimits) {
  // Code size 2: clear 4, end 5, first free 6; 3 bits until the table
  // reaches 8 entries, after the code 6.
  const Bytes data = PackCodes({{4, 3}, {1, 3}, {5, 3}, {7, 3}, {2, 3}, {6, 3}, {5, 4}, {3, 4}, {3, 4}});
  Bytes padded = data;
  padded.resize(data.size() + 8, 0);
  std::vector<uint8_t> buffer(kGifLzwHead + 64 + kGifLzwSlack, 0xEE);
  uint8_t* out = buffer.data() + kGifLzwHead;
  // The end code and code 7 (past the next free) are skipped; 2 makes entry 6
  // = "1 2", which the next code repeats; a second end is skipped too.
  const int64_t n = DecodeGifLzw(padded.data(), int64_t(data.size()), 2, out, 64);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{1, 2, 1, 2, 3, 3}));
  // Indexes past the count are dropped.
  EXPECT_EQ(DecodeGifLzw(padded.data(), int64_t(data.size()), 2, out, 3), 3);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 1}));
  // 12 would put the clear code past the table; 0 has no literals.
  for (int bad : {0, 12, 13})
    EXPECT_THROW(DecodeGifLzw(padded.data(), int64_t(data.size()), bad, out, 64), EGifError) << bad;
}

// ---- still pictures ----

TEST(GifLoader, StillPictureHasItsDescriptorsSize) {
  GifFile g = Screen(200, 100);
  Bytes idx(100 * 50);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i % 5);
  GifFrame f = Frame(100, 50, idx, 0, 3);
  f.Left = 20;
  f.Top = 10;
  g.Frames = {f};
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(l.Bitmap()->Width, 100);
  EXPECT_EQ(l.Bitmap()->Height, 50);
  EXPECT_EQ(l.Bitmap()->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_EQ(l.Tag(), nullptr);
  EXPECT_EQ(l.Px(0, 0), kGrey);
  EXPECT_EQ(l.Px(1, 0), kRed);
  EXPECT_EQ(l.Px(3, 0), 0x000000FFu) << "the transparent entry keeps its colour, alpha 0";
  EXPECT_EQ(l.Px(99, 49), 0xFF000000u | kPalette[4999 % 5]);
}

TEST(GifLoader, InterlacedRowsComeInFourPasses) {
  GifFile g = Screen(1, 10);
  GifFrame f = Frame(1, 10, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}, 0, -1);
  f.Interlaced = true;
  g.Frames = {f};
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(l.Px(0, y), 0xFF000000u | kPalette[y % 5]) << y;
}

TEST(GifLoader, WithoutControlBlocksANonZeroBackgroundIsTransparent) {
  GifFile g = Screen(3, 1);
  g.Background = 2;
  GifFrame f = Frame(3, 1, {1, 2, 0});
  f.Control = false;
  g.Frames = {f};
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(l.Px(0, 0), kRed);
  EXPECT_EQ(l.Px(1, 0), 0x0000FF00u);
  EXPECT_EQ(l.Px(2, 0), kGrey);
  g.Background = 0;  // index 0 as background: nothing transparent
  Loaded opaque = Load(test::WriteGif(g));
  EXPECT_EQ(opaque.Px(1, 0), kGreen);
  EXPECT_EQ(opaque.Px(2, 0), kGrey);
}

TEST(GifLoader, WithoutAnyColourTableIndexesAreTransparentBlack) {
  GifFile g;
  g.Width = 2;
  g.Frames = {Frame(2, 1, {0, 1}, 0, -1)};
  g.Frames[0].MinCodeSize = 2;
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(l.Px(0, 0), 0u);
  EXPECT_EQ(l.Px(1, 0), 0u);
}

TEST(GifLoader, StripsOffGiveTheFirstFrame) {
  GifFile g = Screen(2, 1);
  g.LoopCount = 0;
  g.Frames = {Frame(2, 1, {1, 1}), Frame(2, 1, {2, 2})};
  Loaded l = Load(test::WriteGif(g), false);
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(l.Bitmap()->Width, 2);
  EXPECT_EQ(l.Px(1, 0), kRed);
  EXPECT_EQ(l.Tag(), nullptr);
}

// ---- frame strips ----

TEST(GifLoader, StripTagCountsDelaysAndLoops) {
  GifFile g = Screen(2, 2);
  g.Frames = {Frame(2, 2, {1, 1, 1, 1}), Frame(2, 2, {2, 2, 2, 2}), Frame(2, 2, {3, 3, 3, 3})};
  g.Frames[1].Delay = 10;
  g.Frames[2].Delay = 20;
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(l.Bitmap()->Width, 6);
  EXPECT_EQ(l.Bitmap()->Height, 2);
  EXPECT_EQ(l.Bitmap()->PixelFormat, PixelFormatA8R8G8B8);
  TTilesTag* tag = l.Tag();
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->TileCount, 3);
  EXPECT_EQ(tag->TileColumns, 3);
  EXPECT_EQ(tag->TileRows, 1);
  EXPECT_EQ(tag->TileWidth, 2);
  EXPECT_EQ(tag->TileHeight, 2);
  EXPECT_EQ(tag->FrameDelays, "50,100,200");
  EXPECT_EQ(tag->TotalTime, 350);
  EXPECT_EQ(tag->MeanFrameTime, 116);
  EXPECT_EQ(tag->LoopCount, 1) << "no loop block";
  EXPECT_EQ(l.Px(0, 0), kRed);
  EXPECT_EQ(l.Px(3, 1), kGreen);
  EXPECT_EQ(l.Px(5, 0), kBlue);

  const struct {
    int File, Tag;
  } loops[] = {{65535, 0}, {0, 0}, {3, 3}};
  for (auto [file, expected] : loops) {
    g.LoopCount = file;
    Loaded looped = Load(test::WriteGif(g));
    ASSERT_TRUE(looped.Store);
    EXPECT_EQ(looped.Tag()->LoopCount, expected) << file;
  }
}

TEST(GifLoader, OneImageWithALoopBlockIsAOneFrameStrip) {
  GifFile g = Screen(3, 2);
  g.LoopCount = 2;
  g.Frames = {Frame(2, 1, {1, 2}, 0, -1)};
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  ASSERT_NE(l.Tag(), nullptr);
  EXPECT_EQ(l.Tag()->TileCount, 1);
  EXPECT_EQ(l.Tag()->LoopCount, 2);
  EXPECT_EQ(l.Bitmap()->Width, 3) << "the screen's size";
  EXPECT_EQ(Cell(l, 0, 3, 2), (std::vector<uint32_t>{kRed, kGreen, 0, 0, 0, 0}));
}

// Frame 0 red all over (kept), then a frame of the disposal under test
// covering the left 3 × 2 in blue, then a frame that is transparent but for
// its corner (3, 1) in green.
TEST(GifLoader, CellsAreComposedByThePreviousFramesDisposal) {
  const struct {
    const char* What;
    uint8_t FirstDisposal, Disposal;
    std::vector<uint32_t> Third;
  } cases[] = {
      {"0: over the cell before", 1, 0, {kBlue, kBlue, kBlue, kRed, kBlue, kBlue, kBlue, kGreen}},
      {"1: over the cell before", 1, 1, {kBlue, kBlue, kBlue, kRed, kBlue, kBlue, kBlue, kGreen}},
      {"2: its rectangle cleared", 1, 2, {kClear, kClear, kClear, kRed, kClear, kClear, kClear, kGreen}},
      {"3: over the last kept cell", 1, 3, {kRed, kRed, kRed, kRed, kRed, kRed, kRed, kGreen}},
      {"3 with no kept cell: nothing", 0, 3, {kClear, kClear, kClear, kClear, kClear, kClear, kClear, kGreen}},
      {"4: nothing", 1, 4, {kClear, kClear, kClear, kClear, kClear, kClear, kClear, kGreen}},
  };
  for (const auto& c : cases) {
    GifFile g = Screen(4, 2);
    g.Frames = {Frame(4, 2, Bytes(8, 1), c.FirstDisposal), Frame(3, 2, Bytes(6, 3), c.Disposal),
                Frame(4, 2, {0, 0, 0, 0, 0, 0, 0, 2})};
    Loaded l = Load(test::WriteGif(g));
    ASSERT_TRUE(l.Store) << c.What;
    EXPECT_EQ(Cell(l, 1, 4, 2), (std::vector<uint32_t>{kBlue, kBlue, kBlue, kRed, kBlue, kBlue, kBlue, kRed}))
        << c.What;
    EXPECT_EQ(Cell(l, 2, 4, 2), c.Third) << c.What;
  }
}

TEST(GifLoader, DisposalTwoKeepsUncoveredRectangleTransparent) {
  // A smaller frame after a cleared one: the part of the cleared rectangle it
  // leaves uncovered stays transparent; outside, the cell before shows.
  GifFile g = Screen(4, 2);
  GifFrame small = Frame(1, 1, {2});
  g.Frames = {Frame(4, 2, Bytes(8, 1), 1), Frame(3, 2, Bytes(6, 3), 2), small};
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(Cell(l, 2, 4, 2), (std::vector<uint32_t>{kGreen, 0, 0, kRed, 0, 0, 0, kRed}));
}

TEST(GifLoader, FramesKeepTheLastControlBlockAndTheLastPalette) {
  GifFile g = Screen(2, 1);
  g.Background = 0;
  GifFrame first = Frame(2, 1, {1, 0}, 1, 0);
  first.Delay = 20;
  first.LocalPalette = {0x000000, 0x123456};
  GifFrame second = Frame(2, 1, {1, 0});
  second.Control = false;  // no block: delay and disposal of the first, no transparency
  GifFrame third = Frame(2, 1, {0, 4}, 0, -1);
  third.Delay = 0;
  third.LocalPalette = kPalette;
  g.Frames = {first, second, third};
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(l.Tag()->FrameDelays, "200,200,50");
  // The first frame's local table serves the second; its transparent entry
  // is opaque again there.
  EXPECT_EQ(Cell(l, 0, 2, 1), (std::vector<uint32_t>{0xFF123456, 0x00000000}));
  EXPECT_EQ(Cell(l, 1, 2, 1), (std::vector<uint32_t>{0xFF123456, 0xFF000000}));
  EXPECT_EQ(Cell(l, 2, 2, 1), (std::vector<uint32_t>{kGrey, kWhite}));
}

TEST(GifLoader, FramesAreClippedToTheirOwnCell) {
  GifFile g = Screen(3, 2);
  GifFrame past = Frame(3, 3, Bytes(9, 3), 1);  // runs past the right and bottom edges
  past.Left = 2;
  GifFrame outside = Frame(2, 2, Bytes(4, 2), 1);
  outside.Left = 65000;
  outside.Top = 65000;
  g.Frames = {Frame(3, 2, Bytes(6, 1), 1), past, outside, Frame(1, 1, {4})};
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  ASSERT_EQ(l.Tag()->TileCount, 4);
  const std::vector<uint32_t> second = {kRed, kRed, kBlue, kRed, kRed, kBlue};
  EXPECT_EQ(Cell(l, 1, 3, 2), second);
  EXPECT_EQ(Cell(l, 2, 3, 2), second) << "nothing of the frame past its cell, nothing of the frame outside";
  EXPECT_EQ(Cell(l, 3, 3, 2), (std::vector<uint32_t>{kWhite, kRed, kBlue, kRed, kRed, kBlue}));
}

TEST(GifLoader, ScreensThatCannotHoldACellGiveTheFirstFrame) {
  GifFile huge = Screen(65535, 65535);
  for (int i = 0; i < 1000; ++i) huge.Frames.push_back(Frame(1, 1, {uint8_t(1 + i % 3)}));
  GifFile flat = Screen(0, 5);
  flat.Frames = {Frame(2, 1, {1, 2}), Frame(2, 1, {2, 1})};
  for (const GifFile& g : {huge, flat}) {
    Loaded l = Load(test::WriteGif(g));
    ASSERT_TRUE(l.Store);
    EXPECT_EQ(l.Tag(), nullptr);
    EXPECT_EQ(l.Bitmap()->Width, g.Frames[0].Width);
    EXPECT_EQ(l.Px(0, 0), kRed);
  }
}

// ---- damaged files ----

TEST(GifLoader, RefusalsLeaveTheStreamWhereItWas) {
  GifFile noImage = Screen(2, 2);
  GifFile codeSize12 = Screen(2, 1);
  codeSize12.Frames = {Frame(2, 1, {1, 1})};
  codeSize12.Frames[0].MinCodeSize = 12;
  codeSize12.Frames[0].Codes = {0xFF, 0xFF, 0xFF};
  GifFile unterminated = Screen(2, 1);
  GifFrame f = Frame(2, 1, {1, 1});
  f.Before = {0x21, 0xFE, 200, 'a', 'b'};  // a comment running off the end
  unterminated.Frames = {f};
  Bytes cutUnterminated = test::WriteGif(unterminated);
  cutUnterminated.resize(13 + 8 * 3 + 5);
  GifFile unknownLabel = Screen(2, 1);
  unknownLabel.Frames = {Frame(2, 1, {1, 1})};
  // An unknown label's bytes are scanned as blocks: its ";" ends the file.
  unknownLabel.Frames[0].Before = {0x21, 0x99, 0x01, ';', 0x00};
  Bytes oldVersion = test::WriteGif(codeSize12);
  oldVersion[4] = '8';
  oldVersion[5] = 'b';
  const struct {
    const char* What;
    Bytes File;
  } cases[] = {
      {"no image", test::WriteGif(noImage)},
      {"LZW code size 12", test::WriteGif(codeSize12)},
      {"an unterminated extension", cutUnterminated},
      {"an unknown extension holding a trailer", test::WriteGif(unknownLabel)},
      {"an unknown version", oldVersion},
      {"cut inside the header", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0}},
      {"cut inside the global table", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x87, 0, 0, 1, 2}},
      {"not a GIF", Bytes(20, 'x')},
  };
  for (const auto& c : cases) {
    Loaded l = Load(c.File);
    EXPECT_FALSE(l.Store) << c.What;
    EXPECT_EQ(l.Position, 3) << c.What;
  }
  // The same unknown bytes as a comment are passed over.
  unknownLabel.Frames[0].Before = {0x21, 0xFE, 0x01, ';', 0x00};
  EXPECT_TRUE(Load(test::WriteGif(unknownLabel)).Store);
}

TEST(GifLoader, ACutStreamKeepsWhatWasDecoded) {
  GifFile g = Screen(4, 4);
  // No pair repeats among the first eight, so each is one 9-bit code.
  Bytes idx = {1, 2, 3, 4, 2, 4, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  GifFrame f = Frame(4, 4, idx, 0, -1);
  f.MinCodeSize = 8;
  g.Frames = {f};
  Bytes file = test::WriteGif(g);
  // Header, table of 8, control block, descriptor, code size and the first
  // sub-block's size; then 7 bytes: the clear and five codes, and a part of
  // the sixth.
  const size_t data = 13 + 8 * 3 + 8 + 10 + 1 + 1;
  file.resize(data + 7);
  Loaded l = Load(file);
  ASSERT_TRUE(l.Store);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(l.Px(i % 4, i / 4), i < 5 ? 0xFF000000u | kPalette[idx[size_t(i)]] : kGrey) << i;
}

TEST(GifLoader, ALaterDamagedFrameEndsTheAnimation) {
  GifFile g = Screen(2, 1);
  g.Frames = {Frame(2, 1, {1, 1}), Frame(2, 1, {2, 2}), Frame(2, 1, {3, 3}), Frame(2, 1, {4, 4})};
  g.Frames[2].MinCodeSize = 12;
  g.Frames[2].Codes = {0xFF, 0xFF};
  Loaded l = Load(test::WriteGif(g));
  ASSERT_TRUE(l.Store);
  EXPECT_EQ(l.Tag()->TileCount, 2);
  EXPECT_EQ(l.Bitmap()->Width, 4);
  // A frame larger than the pixel cap ends it the same way.
  g.Frames[2] = Frame(65535, 65535, {});
  g.Frames[2].Codes = {0};
  EXPECT_EQ(Load(test::WriteGif(g)).Tag()->TileCount, 2);
  // So does the end of the data inside a frame's descriptor.
  g.Frames.resize(2);
  Bytes cut = test::WriteGif(g);
  cut.pop_back();
  cut.insert(cut.end(), {',', 0, 0});
  EXPECT_EQ(Load(cut).Tag()->TileCount, 2);
}

TEST(GifLoader, AcceptedStreamIsFreedWhenOwnedAndTheRegistryOrderHolds) {
  GifFile g = Screen(2, 1);
  g.Frames = {Frame(2, 1, {1, 2})};
  const Bytes gif = test::WriteGif(g);
  ASSERT_GE(ImageLoaders().size(), 4u);
  EXPECT_EQ(ImageLoaders()[0].Loader, &LoadGfxImage);
  EXPECT_EQ(ImageLoaders()[3].Loader, &LoadGifImage);
  // Through the registry: the packed loader refuses, the GIF loader takes it.
  TRef<TBitmapStore> store = LoadBitmapStore(test::StreamOf(gif, 3), u"x.GIF", true, nullptr, nullptr);
  ASSERT_TRUE(store);
  EXPECT_EQ(test::Pixel32(*static_cast<TSysBitmap*>(store->GetMipLevel(0)), 1, 0), kGreen);
  // A packed picture under a GIF or PNG name loads as a packed one.
  test::BmpFile bmp;
  bmp.Pixels = Bytes(4, 0x10);
  const Bytes packed = test::WriteGfx(test::PackedPicture(test::WriteBmp(bmp), 1, 1));
  for (const char16_t* name : {u"x.gif", u"x.png"}) {
    TRef<TBitmapStore> s = LoadBitmapStore(test::StreamOf(packed), name, true, nullptr, nullptr);
    EXPECT_NE(dynamic_cast<TGfxBitmapStore*>(s.get()), nullptr);
  }
}

}  // namespace
}  // namespace zel::imaging
