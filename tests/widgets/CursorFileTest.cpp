// Cursor files: the icon directory with its hot spot, DIB pictures with their
// masks, files that are not cursors, and a file loaded once for its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetsFixture.h"
#include "base/qzTypes.h"
#include "support/TempFolder.h"
#include "widgets/winMouseCursor.h"

namespace zel::widgets::test {
namespace {

// Builds cursor files byte by byte in memory, hands them to ReadCursorFile and compares the
// pixels, the hot spot or the refusal. CursorFile makes the DIB first and puts the directory in
// front of it. The refusal cases overwrite fields of one good file at fixed offsets, so a change
// to the layout written by CursorFile has to be followed there. The last test goes through a
// folder on disk and the cursor table, and compares counts with those taken at its start.
void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A one-entry cursor file of a w x h DIB: 32-bit pixels (bottom-up in the
// file) or a 1-bit picture of black and white, and its mask.
std::string CursorFile(int32_t w, int32_t h, uint16_t bits, const std::vector<uint32_t>& pixels,
                       const std::vector<bool>& mask, uint16_t hotX, uint16_t hotY) {
  // The DIB comes first because the directory entry needs its byte count.
  std::string dib;
  Put32(dib, 40);
  Put32(dib, uint32_t(w));
  // The header's height counts the colour rows and the mask rows together: a picture 2 high stores
  // 4.
  Put32(dib, uint32_t(h * 2));
  Put16(dib, 1);
  Put16(dib, bits);
  // Six zero fields fill the header up to its 40 bytes (16 + 24). The first of them, at offset 16,
  // is the compression.
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  // A 1-bit picture has its two colours between header and rows; a set bit picks the second,
  // white.
  if (bits == 1) {
    Put32(dib, 0x00000000);  // black
    Put32(dib, 0x00FFFFFF);  // white
  }
  // Rows are padded to 4 bytes. For w = 2 a 32-bit row takes 8 bytes, a 1-bit row and a mask row 4
  // each.
  const int32_t xorRow = ((w * bits + 31) / 32) * 4, andRow = ((w + 31) / 32) * 4;
  for (int32_t y = h - 1; y >= 0; --y) {
    std::string row(size_t(xorRow), '\0');
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = pixels[size_t(y * w + x)];
      // A 32-bit pixel goes low byte first: 0xFF102030 becomes 30 20 10 FF. In a 1-bit row the
      // leftmost pixel is the highest bit, and alpha is ignored when black is told from white.
      if (bits == 32)
        for (int b = 0; b < 4; ++b) row[size_t(x * 4 + b)] = char((v >> (8 * b)) & 0xFF);
      else if ((v & 0xFFFFFF) != 0)
        row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
    }
    dib += row;
  }
  // The mask has one bit per pixel at either depth, bottom row first as well; a set bit means
  // clear.
  for (int32_t y = h - 1; y >= 0; --y) {
    std::string row(size_t(andRow), '\0');
    for (int32_t x = 0; x < w; ++x)
      if (mask[size_t(y * w + x)]) row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
    dib += row;
  }
  std::string file;
  Put16(file, 0);
  Put16(file, 2);
  Put16(file, 1);
  // Width and height have one byte each here, so this helper is for small pictures.
  file += char(w), file += char(h), file += '\0', file += '\0';
  // In a cursor's entry these two words are the hot spot; an icon keeps planes and bit count
  // there.
  Put16(file, hotX);
  Put16(file, hotY);
  Put32(file, uint32_t(dib.size()));
  // The picture starts behind the 6-byte header and the one 16-byte entry: 6 + 16 = 22.
  Put32(file, 22);
  return file + dib;
}

bool Read(const std::string& bytes, TCursorPixels& out) {
  return ReadCursorFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

TEST(CursorFile, APictureWithAlphaKeepsItAndTheHotSpotIsRead) {
  const std::vector<uint32_t> px = {0xFF000000, 0x80FFFFFF, 0, 0xFF102030};
  TCursorPixels c;
  ASSERT_TRUE(Read(CursorFile(2, 2, 32, px, {false, false, true, false}, 1, 1), c));
  EXPECT_EQ(c.Width, 2);
  EXPECT_EQ(c.Height, 2);
  EXPECT_EQ(c.HotX, 1);
  EXPECT_EQ(c.HotY, 1);
  EXPECT_EQ(c.Pixels[0], 0xFF000000u);
  // Of the half-transparent pixel just the alpha is compared; its colour is left open.
  EXPECT_EQ(c.Pixels[1] >> 24, 0x80u);
  EXPECT_EQ(c.Pixels[3], 0xFF102030u);
  TCursorPixels far;
  // The hot spot (9, 9) lies outside the 2 x 2 picture and is pulled back to its last column, 1.
  ASSERT_TRUE(Read(CursorFile(2, 2, 32, px, {false, false, false, false}, 9, 9), far));
  EXPECT_EQ(far.HotX, 1) << "a hot spot outside the picture is kept on it";
}

TEST(CursorFile, APictureWithoutAlphaTakesItsMask) {
  // 32 bits with every alpha 0, and a 1-bit picture: the mask decides.
  const std::vector<uint32_t> px = {0x00FFFFFF, 0x00000000, 0x00FFFFFF, 0x00000000};
  // Together with px this covers white and black, each once masked and once not.
  const std::vector<bool> mask = {false, true, true, false};
  for (uint16_t bits : {uint16_t(32), uint16_t(1)}) {
    TCursorPixels c;
    ASSERT_TRUE(Read(CursorFile(2, 2, bits, px, mask, 0, 0), c)) << bits;
    EXPECT_EQ(c.Pixels[0], 0xFFFFFFFFu) << bits;
    EXPECT_EQ(c.Pixels[1], 0u) << "masked: clear";
    EXPECT_EQ(c.Pixels[2], 0u);
    EXPECT_EQ(c.Pixels[3], 0xFF000000u) << bits;
  }
}

TEST(CursorFile, DataThatIsNoCursorIsRefused) {
  const std::string good = CursorFile(2, 2, 32, {0xFF000000, 0, 0, 0}, {false, false, false, false}, 0, 0);
  // Overwrites bytes in a copy and keeps the length, so a case differs from the good file in one
  // field.
  auto edit = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct TCase {
    const char* What;
    std::string Data;
  };
  // The literals carry their lengths because they contain zero bytes. Offsets below 22 are in the
  // directory, 22 + n is in the DIB header. The good file has 22 + 40 + 16 + 8 = 86 bytes, so a
  // picture offset of 0xF0 = 240 is past its end.
  const TCase cases[] = {
      {"empty", ""},
      {"too short", good.substr(0, 5)},
      {"an icon directory", edit(2, std::string("\x01\x00", 2))},
      {"no entries", edit(4, std::string("\x00\x00", 2))},
      {"more entries than bytes", edit(4, std::string("\xFF\x00", 2))},
      {"the picture past the end", edit(18, std::string("\xF0\x00\x00\x00", 4))},
      {"a picture of no bytes", edit(14, std::string("\x00\x00\x00\x00", 4))},
      {"a picture inside the directory", edit(18, std::string("\x06\x00\x00\x00", 4))},
      {"a cut picture", good.substr(0, good.size() - 20)},
      {"width 0", edit(22 + 4, std::string("\x00\x00\x00\x00", 4))},
      {"an odd doubled height", edit(22 + 8, std::string("\x03\x00\x00\x00", 4))},
      {"too wide", edit(22 + 4, std::string("\x00\x04\x00\x00", 4))},
      {"compressed", edit(22 + 16, std::string("\x01\x00\x00\x00", 4))},
      {"16 bits", edit(22 + 14, std::string("\x10\x00", 2))},
      {"a header bigger than the picture", edit(22, std::string("\x00\x10\x00\x00", 4))},
  };
  for (const TCase& c : cases) {
    TCursorPixels out;
    EXPECT_FALSE(Read(c.Data, out)) << c.What;
  }
  // The unedited file must load, or the refusals above would prove nothing about the edits.
  TCursorPixels out;
  EXPECT_TRUE(Read(good, out));
}

using CursorFiles = WidgetsTest;

TEST_F(CursorFiles, TheSameFileTwiceGivesOneIdAndOneEntry) {
  zel::test::TempFolder folder;
  folder.Write("arrow.cur",
               CursorFile(2, 2, 32, {0xFF000000, 0, 0, 0xFFFFFFFF}, {false, true, true, false}, 0, 0));
  folder.Write("broken.cur", "not a cursor");
  // Taken before loading, as the table may already hold cursors.
  const int32_t entries = CursorCount();
  const int made = NullCreatedCursorCount();
  const int32_t id = CursorFromFile(folder.Wide("arrow.cur"));
  // Ids of loaded cursors start at 1000, which keeps them apart from the 0 of a failure.
  ASSERT_GE(id, 1000);
  EXPECT_EQ(CursorFromFile(folder.Wide("arrow.cur")), id);
  EXPECT_EQ(CursorCount(), entries + 1);
  EXPECT_EQ(NullCreatedCursorCount(), made + 1);
  EXPECT_EQ(app::LoadCursorFileHook(folder.Wide("arrow.cur")), id) << "the frame base's hook";
  // A file that cannot be read gives 0 and leaves the table as it was.
  EXPECT_EQ(CursorFromFile(folder.Wide("broken.cur")), 0);
  EXPECT_EQ(CursorCount(), entries + 1);
  ApplyCursor(id);
  EXPECT_EQ(NullShownCursor(), GetCursorHandle(id));
}

}  // namespace
}  // namespace zel::widgets::test
