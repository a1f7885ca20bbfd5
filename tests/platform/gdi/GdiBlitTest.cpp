// Copies between contexts: bitmaps over the caller's memory, BitBlt between
// memory contexts and into a window's paint context (cut to its update area),
// the paint context's clip and regions added to a window's update area.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/NullBackend.h"

namespace zel::test {
namespace {

using namespace zel::platform;

// A memory context over rows of our own, bottom row first (a bottom-up DIB).
struct TMemory {
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so a stride of 12 bytes.
  TMemory(int w, int h, int bits) : W(w), H(h), Stride(((w * bits + 31) / 32) * 4), Bits(bits) {
    Rows.assign(size_t(Stride) * size_t(h), 0);
    BITMAPINFOHEADER head;
    head.biWidth = w;
    head.biHeight = h;
    head.biBitCount = uint16_t(bits);
    Bitmap = CreateDIBSectionOn(head, Rows.data());
    DC = CreateCompatibleDC(nullptr);
    Old = SelectObject(DC, Bitmap);
  }
  // The old object goes back first, since a selected bitmap cannot be deleted. Rows is freed after
  // this body, so the bitmap is gone before the memory under it.
  ~TMemory() {
    SelectObject(DC, Old);
    DeleteDC(DC);
    DeleteObject(Bitmap);
  }
  // Takes y from the top, though the bottom row is stored first: with H = 3, y = 0 is stored row
  // 2.
  uint8_t* Pixel(int x, int y) { return Rows.data() + size_t(H - 1 - y) * size_t(Stride) + size_t(x) * (Bits / 8); }
  int W, H, Stride, Bits;
  std::vector<uint8_t> Rows;
  HBITMAP Bitmap;
  HDC DC;
  HGDIOBJ Old;
};

TEST(GdiBlit, BitmapsOverTheCallersRowsAndCopiesBetweenMemoryContexts) {
  TMemory from(4, 3, 24), to(4, 3, 32);
  ASSERT_NE(from.Bitmap, nullptr);
  uint8_t* p = from.Pixel(1, 0);
  // Bytes lie in memory as blue, green, red, hence RGB(30, 20, 10) below.
  p[0] = 10, p[1] = 20, p[2] = 30;
  EXPECT_EQ(GetPixel(from.DC, 1, 0), RGB(30, 20, 10)) << "the context reads the caller's rows";
  // A fill that the copy does not produce, so that untouched bytes can be told from written ones.
  std::memset(to.Rows.data(), 0xEE, to.Rows.size());
  // Asks for 4 × 4 at (2, 1) in a 4 × 3 target: the part that fits is copied and the call still
  // succeeds. Source pixel (1, 0) lands on (2, 1).
  ASSERT_TRUE(BitBlt(to.DC, 2, 1, 4, 4, from.DC, 1, 0, SRCCOPY));
  const uint8_t* q = to.Pixel(2, 1);
  EXPECT_EQ(q[0], 10);
  EXPECT_EQ(q[2], 30);
  EXPECT_EQ(q[3], 0) << "a copy from 24 bits leaves alpha 0";
  EXPECT_EQ(to.Pixel(1, 1)[0], 0xEE) << "left of the target untouched";
  EXPECT_EQ(to.Pixel(0, 0)[0], 0xEE);
  EXPECT_FALSE(BitBlt(to.DC, 0, 0, 1, 1, from.DC, 0, 0, 0x00EE0086)) << "only plain copies";
  EXPECT_EQ(CreateDIBSectionOn(BITMAPINFOHEADER{}, nullptr), nullptr);
}

class GdiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartWindowSystem(TWindowBackend::Null));
    WNDCLASS c;
    c.lpszClassName = u"TGdiWindow";
    RegisterClass(c);
    Window = CreateWindowEx(0, u"TGdiWindow", u"", WS_POPUP, 0, 0, 40, 30, HWND{}, nullptr);
    ShowWindow(Window, SW_SHOW);
  }
  void TearDown() override { StopWindowSystem(); }
  HWND Window{};
};

TEST_F(GdiWindow, APaintCopiesOnlyIntoItsUpdateArea) {
  TMemory picture(40, 30, 24);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) picture.Pixel(x, y)[0] = uint8_t(x + y);  // blue
  PAINTSTRUCT first;
  EndPaint(Window, &first);  // nothing begun: nothing to end
  // Drops what showing the window left to paint, so that the update area is exactly the two
  // rectangles added next.
  ValidateRect(Window, nullptr);
  const RECT a{2, 2, 10, 6}, b{20, 10, 30, 20};
  InvalidateRect(Window, &a, false);
  InvalidateRect(Window, &b, false);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Window, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ps.hdc, dc);
  // GetClipRgn fills an existing region, so one is made first; its own 1 × 1 rectangle is
  // replaced.
  HRGN clip = CreateRectRgn(0, 0, 1, 1);
  ASSERT_EQ(GetClipRgn(dc, clip), 1);
  // Called without a buffer, GetRegionData returns the bytes needed; the second call fills them.
  std::vector<uint8_t> buffer(GetRegionData(clip, 0, nullptr));
  GetRegionData(clip, DWORD(buffer.size()), reinterpret_cast<RGNDATA*>(buffer.data()));
  EXPECT_EQ(reinterpret_cast<RGNDATA*>(buffer.data())->rdh.nCount, 2u) << "the update area's rectangles";
  // Takes away the writes recorded so far, so that the check after EndPaint sees this paint alone.
  NullTakeWindowWrites(Window);
  ASSERT_TRUE(BitBlt(dc, 0, 0, 40, 30, picture.DC, 0, 0, SRCCOPY));
  EndPaint(Window, &ps);
  EXPECT_EQ(NullTakeWindowWrites(Window), (std::vector<RECT>{a, b})) << "only the update area was written";
  uint32_t rgb = 0;
  ASSERT_TRUE(NullReadWindowPixel(Window, 25, 15, rgb));
  // The picture's blue is x + y, at most 39 + 29 = 68, which fits a byte; here 40, with red and
  // green 0.
  EXPECT_EQ(rgb, uint32_t(25 + 15));
  ASSERT_TRUE(NullReadWindowPixel(Window, 15, 15, rgb));
  EXPECT_EQ(rgb, 0u) << "outside the update area";
  DeleteObject(clip);
  // A plain window context has no clip.
  HDC whole = GetDC(Window);
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  // 0 means no clip is set, where the paint context above gave 1.
  EXPECT_EQ(GetClipRgn(whole, region), 0);
  ReleaseDC(Window, whole);
  // A region invalidates its rectangles.
  HRGN two = CreateRectRgn(0, 0, 5, 5);
  InvalidateRgn(Window, two, false);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(Window, u));
  // The rectangles a and b no longer count: the paint above has validated them.
  EXPECT_EQ(u, (RECT{0, 0, 5, 5}));
  DeleteObject(two);
  DeleteObject(region);
}

}  // namespace
}  // namespace zel::test
