/*
 * Checks how pixel format names are parsed into layouts, which converter is chosen for a pair of
 * formats, and what bytes the converters write. A name leads to one shared format object, a pair
 * of formats to one cached converter, and the helper Convert runs that converter over a small
 * buffer. Formats and converters outlive each test, so tests that replace a converter or need a
 * first creation use names of their own. The last test compares the fast row loops with their
 * plain forms.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "imaging/SysPixelFormat.h"
#include "imaging/kxBitmap.h"

namespace zel::imaging {
namespace {

std::vector<uint8_t> Convert(const char* target, const char* source, std::vector<uint8_t> in, int count) {
  TPixelFormat* t = PixelFormatByName(target);
  TPixelFormat* s = PixelFormatByName(source);
  // Filled with CD so that a byte the converter fails to write stands out in the comparison. The
  // input must hold at least count pixels of the source format.
  std::vector<uint8_t> out(static_cast<size_t>(t->BytesPerPixel * count), 0xCD);
  auto* op = dynamic_cast<TConvertOperator*>(ConverterByFormats(t, s));
  op->Convert(out.data(), in.data(), count);
  return out;
}

struct FormatCase {
  const char* Name;
  int Bytes, Bits, Kind;
  bool Alpha, NonByte;
};

TEST(PixelFormat, StandardFormatsParseToTheirLayouts) {
  // An X entry counts towards the bits but gives no alpha, as X8B8G8R8 shows with 32 bits. NonByte
  // is set where a channel is not 8 bits wide. The empty name has 0 bits and still takes one byte
  // per pixel.
  const FormatCase cases[] = {
      {"Y8", 1, 8, ckNoColor, true, false},        {"A8", 1, 8, ckNoColor, true, false},
      {"R8G8B8", 3, 24, ckColor, false, false},    {"A8R8G8B8", 4, 32, ckColorAlpha, true, false},
      {"B8G8R8", 3, 24, ckColor, false, false},    {"A8B8G8R8", 4, 32, ckColorAlpha, true, false},
      {"B5G6R5", 2, 16, ckColor, false, true},     {"B5G5R5X1", 2, 16, ckColor, false, true},
      {"X8B8G8R8", 4, 32, ckColor, false, false},  {"R5G6B5", 2, 16, ckColor, false, true},
      {"X1R5G5B5", 2, 16, ckColor, false, true},   {"", 1, 0, ckNoColor, false, false},
      {"X8", 1, 8, ckNoColor, false, false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPixelFormat* f = PixelFormatByName(c.Name);
    EXPECT_EQ(f->Name, c.Name);
    EXPECT_EQ(f->BytesPerPixel, c.Bytes);
    EXPECT_EQ(f->BitsPerPixel, c.Bits);
    EXPECT_EQ(f->ColorKind, c.Kind);
    EXPECT_EQ(f->HasAlpha, c.Alpha);
    EXPECT_EQ(f->NonByte, c.NonByte);
    EXPECT_EQ(f, PixelFormatByName(c.Name)) << "one object per name";
  }
  EXPECT_EQ(PixelFormatR8G8B8, PixelFormatByName("R8G8B8"));
}

TEST(PixelFormat, NameGrammarListsChannelsFromTheLowBitsUp) {
  TConvertFormat f;
  // The name is read from its end, so B, written last, becomes channel 0 in the low bits and X1
  // becomes channel 3.
  ParsePixelFormatName("X1R5G5B5", f);
  ASSERT_EQ(f.Count(), 4);
  EXPECT_EQ(f.Channels[0].Code, ccB);
  EXPECT_EQ(f.Channels[0].Bits, 5);
  EXPECT_EQ(f.Channels[2].Code, ccR);
  EXPECT_EQ(f.Channels[3].Code, ccX);
  EXPECT_EQ(f.Channels[3].Bits, 1);
  // A digit run without a letter is an X entry; a trailing letter never closes.
  ParsePixelFormatName("8r8y8B", f);
  // The same object held four channels from the first parse; a count of 3 shows that parsing
  // starts afresh and does not append. Small letters are accepted, and y gives the alpha code.
  ASSERT_EQ(f.Count(), 3);
  EXPECT_EQ(f.Channels[0].Code, ccA);
  EXPECT_EQ(f.Channels[1].Code, ccR);
  EXPECT_EQ(f.Channels[2].Code, ccX);
}

TEST(PixelFormat, DecoratedNameIsADistinctFormatConvertedByBytes) {
  TPixelFormat* plain = PixelFormatByName("R8G8B8");
  TPixelFormat* dashed = PixelFormatByName("R8-G8-B8");
  // Formats are told apart by their full name, so the dashes make a second object although the
  // layout is equal. The pair is then converted channel by channel and does not count as a plain
  // copy.
  ASSERT_NE(plain, dashed);
  EXPECT_EQ(dashed->BytesPerPixel, 3);
  TPixelConverter* c = ConverterByFormats(dashed, plain);
  EXPECT_NE(dynamic_cast<TByteConvertor*>(c), nullptr);
  EXPECT_EQ(c, ConverterByFormats(dashed, plain)) << "cached per pair";
  EXPECT_NE(dynamic_cast<TDirectConvertor*>(ConverterByFormats(plain, plain)), nullptr);
  EXPECT_EQ(Convert("R8-G8-B8", "R8G8B8", {1, 2, 3}, 1), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PixelFormat, ConverterChoiceFollowsTheFormats) {
  // A channel that is not a whole byte forces the bit converter for a 32-bit target. With a 24-bit
  // target, two of the 16-bit sources have converters of their own, checked at the end.
  EXPECT_NE(dynamic_cast<TBitConvertor*>(ConverterByFormats(PixelFormatA8R8G8B8, PixelFormatB5G6R5)), nullptr);
  EXPECT_NE(dynamic_cast<TRGBToRGBA*>(ConverterByFormats(PixelFormatA8R8G8B8, PixelFormatR8G8B8)), nullptr);
  EXPECT_NE(dynamic_cast<TRGBAToRGB*>(ConverterByFormats(PixelFormatB8G8R8, PixelFormatA8B8G8R8)), nullptr);
  EXPECT_NE(dynamic_cast<TAYtoRGBConvertor*>(ConverterByFormats(PixelFormatR8G8B8, PixelFormatY8)), nullptr);
  EXPECT_NE(dynamic_cast<TR5G6B5ToBGR8*>(ConverterByFormats(PixelFormatR8G8B8, PixelFormatR5G6B5)), nullptr);
  EXPECT_NE(dynamic_cast<TX1R5G5B5ToBGR8*>(ConverterByFormats(PixelFormatR8G8B8, PixelFormatX1R5G5B5)), nullptr);
}

struct ConvertCase {
  const char *Target, *Source;
  std::vector<uint8_t> In, Out;
};

TEST(PixelFormat, ConversionsBetweenFormats) {
  // The 16-bit pixels are stored low byte first: 01 F8 is F801, with blue 1, green 0 and red 31.
  // In the other direction, FF 80 08 becomes blue 31, green 32 and red 1, which packs to 0C1F and
  // is written as 1F 0C.
  const ConvertCase cases[] = {
      // Y is the alpha code: no luminance is computed.
      {"Y8", "R8G8B8", {10, 20, 30, 40, 50, 60}, {255, 255}},
      {"Y8", "A8R8G8B8", {10, 20, 30, 77}, {77}},
      {"A8R8G8B8", "R8G8B8", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"X8B8G8R8", "A8R8G8B8", {1, 2, 3, 4}, {3, 2, 1, 0}},
      {"R8G8B8", "A8R8G8B8", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
      {"B8G8R8", "R8G8B8", {1, 2, 3}, {3, 2, 1}},
      {"R8G8B8", "Y8", {9, 200}, {9, 9, 9, 200, 200, 200}},
      // 5-bit values 1 and 31 through the generic rule: 15 and 255.
      {"A8R8G8B8", "R5G6B5", {0x01, 0xF8}, {15, 0, 255, 255}},
      {"A8R8G8B8", "X1R5G5B5", {0xFF, 0x7F}, {255, 255, 255, 255}},
      // ... and through the registered expansions: 8 and 248.
      {"R8G8B8", "R5G6B5", {0x01, 0xF8}, {8, 0, 248}},
      {"R8G8B8", "X1R5G5B5", {0x1F, 0x00}, {248, 0, 0}},
      {"R8G8B8", "R5G6B5", {0x00, 0x00}, {0, 0, 0}},
      // 8 to 5 bits drops the low bits.
      {"R5G6B5", "R8G8B8", {0xFF, 0x80, 0x08}, {0x1F, 0x0C}},
      // Grey into the 16-bit layouts replicates the grey (not black).
      {"R5G6B5", "Y8", {255, 128}, {0xFF, 0xFF, 0x10, 0x84}},
      {"B5G5R5X1", "A8", {255}, {0xFE, 0xFF}},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(std::string(c.Source) + "->" + c.Target);
    // The count follows from the input length, so each input has to be a whole number of source
    // pixels.
    int count = static_cast<int>(c.In.size()) / PixelFormatByName(c.Source)->BytesPerPixel;
    EXPECT_EQ(Convert(c.Target, c.Source, c.In, count), c.Out);
  }
}

TEST(PixelFormat, ZeroCountConvertsNothing) {
  EXPECT_EQ(Convert("A8R8G8B8", "R8G8B8", {1, 2, 3}, 0), std::vector<uint8_t>{});
  std::vector<uint8_t> out(4, 0xCD);
  uint8_t in[3] = {1, 2, 3};
  // The row form is tested apart from Convert because it writes into a buffer that exists already;
  // with nothing to convert, all four filler bytes must survive.
  ConverterByFormats(PixelFormatA8R8G8B8, PixelFormatR8G8B8)
      ->ConvertRow32(reinterpret_cast<uint32_t*>(out.data()), 0, in, 2, 0, 0, 0);
  EXPECT_EQ(out, std::vector<uint8_t>(4, 0xCD));
}

TEST(PixelFormat, RegisterConverterReplacesTheEarlierOne) {
  // Names used nowhere else in these tests, so replacing the converter does not change the result
  // of any standard pair.
  TPixelFormat* t = PixelFormatByName("RegTarget8R8G8B8");
  TPixelFormat* s = PixelFormatByName("RegSource8R8G8B8");
  TPixelConverter* first = ConverterByFormats(t, s);
  auto* mine = new TDirectConvertor(3);
  RegisterConverter(t, s, mine);  // frees the first
  EXPECT_EQ(ConverterByFormats(t, s), mine);
  // The first converter has been freed by now, so its pointer is only compared with null and never
  // followed.
  EXPECT_NE(static_cast<void*>(first), nullptr);
}

TEST(ThreadsPixelFormat, FirstCreationFromManyThreadsYieldsOneObject) {
  constexpr int kThreads = 8, kNames = 64;
  // One inner vector per thread, all created before the threads start. Each thread appends only to
  // its own, so the lists need no lock.
  std::vector<std::vector<TPixelFormat*>> formats(kThreads);
  std::vector<std::vector<TPixelConverter*>> converters(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &formats, &converters] {
      for (int i = 0; i < kNames; ++i) {
        // These names are new to the format table, which makes the eight threads compete to create
        // each format and its converter.
        TPixelFormat* f = PixelFormatByName("A8R8G8B8-thread" + std::to_string(i));
        formats[t].push_back(f);
        converters[t].push_back(ConverterByFormats(f, PixelFormatR8G8B8));
      }
    });
  }
  for (auto& th : threads) th.join();
  // Comparing the vectors compares pointers in order, so a second object made for any name would
  // show.
  for (int t = 1; t < kThreads; ++t) {
    EXPECT_EQ(formats[t], formats[0]);
    EXPECT_EQ(converters[t], converters[0]);
  }
}

// The vector row loops against the plain ones, with guard bytes around the
// destination so that a write past the row shows.
TEST(PixelFormat, FastRowLoopsAgreeWithPlainForms) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  // Many counts lie just below, on and just above multiples of 16, so whole blocks and the
  // leftover pixels after them are both exercised. The count of 0 must write nothing.
  for (int count : {0, 1, 5, 6, 9, 10, 15, 16, 17, 18, 31, 32, 33, 34, 35, 36, 47, 66, 67, 100, 1021}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> rgb(static_cast<size_t>(3 * count)), rgba(static_cast<size_t>(4 * count));
    for (auto& b : rgb) b = static_cast<uint8_t>(rng());
    for (auto& b : rgba) b = static_cast<uint8_t>(rng());
    const size_t guard = 64;
    // Each buffer has 64 guard bytes on both sides, so a row of 5 pixels takes 20 + 128 bytes.
    // Comparing whole buffers covers the guards too.
    std::vector<uint8_t> a(4 * count + 2 * guard, 0x5A), b(4 * count + 2 * guard, 0x5A);
    RGBToRGBARowPlain(a.data() + guard, rgb.data(), count);
    RGBToRGBARow(b.data() + guard, rgb.data(), count);
    EXPECT_EQ(a, b);
    std::vector<uint8_t> c(3 * count + 2 * guard, 0x5A), d(3 * count + 2 * guard, 0x5A);
    RGBAToRGBRowPlain(c.data() + guard, rgba.data(), count);
    RGBAToRGBRow(d.data() + guard, rgba.data(), count);
    EXPECT_EQ(c, d);
    // Checked directly as well, since two loops that overran in the same way would still compare
    // equal.
    EXPECT_EQ(d[guard - 1], 0x5A);
    EXPECT_EQ(d[guard + 3 * count], 0x5A);
  }
}

}  // namespace
}  // namespace zel::imaging
