// What frame forms ask of the window system: update areas as lists of
// rectangles, the pixels a window shows, windows without OpenGL, the UI
// state of focus cues, the key-state table, the scroll-bar metrics, layered
// and click-through windows and cursors made of images.
#include <vector>

#include "WinFixture.h"

namespace zel::test {
namespace {

// The fixture's popup is 200 x 150 and is shown before a test body runs. Showing it causes
// messages of its own, so SetUp drains the queue first and clears the recorder after; in the other
// order they would end up in the test's counts.
class Pixels : public WinFixture {
 protected:
  void SetUp() override {
    WinFixture::SetUp();
    Window = Make(R, WS_POPUP, {100, 100, 300, 250});
    ShowWindow(Window, SW_SHOW);
    Drain();
    R.Clear();
  }
  TRecorder R;
  HWND Window{};
};

TEST_F(Pixels, TheUpdateAreaIsAListOfRectanglesThatDoNotOverlap) {
  // Showing the window may have left an update area; a null rectangle validates the whole window,
  // so only the three rectangles below count.
  ValidateRect(Window, nullptr);
  const RECT a{10, 10, 50, 30}, b{40, 20, 80, 40}, inside{12, 12, 20, 20};
  InvalidateRect(Window, &a, false);
  InvalidateRect(Window, &b, false);
  InvalidateRect(Window, &inside, false);
  std::vector<RECT> rects;
  ASSERT_TRUE(GetUpdateRects(Window, rects));
  int64_t area = 0;
  for (size_t i = 0; i < rects.size(); ++i) {
    area += int64_t(rects[i].Width()) * rects[i].Height();
    // Starting at i + 1 compares a pair once and no rectangle with itself.
    for (size_t j = i + 1; j < rects.size(); ++j) {
      // The intersection of the two: for disjoint rectangles the larger left reaches the smaller
      // right, or the same from top to bottom, and the result is empty.
      RECT o{std::max(rects[i].left, rects[j].left), std::max(rects[i].top, rects[j].top),
             std::min(rects[i].right, rects[j].right), std::min(rects[i].bottom, rects[j].bottom)};
      EXPECT_TRUE(o.IsEmpty()) << "rectangles " << i << " and " << j << " overlap";
    }
  }
  // a and b cover 800 pixels each and share x 40 to 50, y 20 to 30, which is 100; inside lies
  // wholly in a. With no overlaps found, a sum of 1500 means that nothing is missing either.
  EXPECT_EQ(area, 40 * 20 + 40 * 20 - 10 * 10) << "the union, nothing twice";
  RECT bounds;
  GetUpdateRect(Window, bounds);
  EXPECT_EQ(bounds, (RECT{10, 10, 80, 40}));
  // A partial validation takes its part out.
  const RECT left{0, 0, 45, 100};
  // This cuts through both: x 45 to 50 of a and 45 to 80 of b remain. The top stays at 10 because
  // the strip of a still starts there.
  ValidateRect(Window, &left);
  GetUpdateRect(Window, bounds);
  EXPECT_EQ(bounds, (RECT{45, 10, 80, 40}));
  PAINTSTRUCT ps;
  ASSERT_TRUE(BeginPaint(Window, ps));
  EXPECT_EQ(ps.rcPaint, (RECT{45, 10, 80, 40}));
  EXPECT_FALSE(ps.Rects.empty());
  EndPaint(Window, ps);
  EXPECT_FALSE(GetUpdateRects(Window, rects)) << "the paint took the area";
  // Several at once, cut to the client area.
  const RECT two[] = {{-10, -10, 5, 5}, {190, 140, 400, 400}};
  // The client area is 200 x 150, so the first is cut to 5 x 5 at the origin and the second to the
  // last 10 x 10 corner.
  InvalidateRects(Window, two, 2, false);
  GetUpdateRects(Window, rects);
  EXPECT_EQ(rects, (std::vector<RECT>{{0, 0, 5, 5}, {190, 140, 200, 150}}));
  R.Clear();
  // No Drain follows, so the WM_PAINT counted below must have been delivered inside this call.
  UpdateWindow(Window);
  EXPECT_EQ(R.Count(WM_PAINT), 1u) << "painted at once";
}

TEST_F(Pixels, AWindowShowsWhatIsWrittenToIt) {
  // A 3 x 2 picture, 24 bits, rows top first, blue green red.
  const uint8_t rows[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}};
  // Three pixels of 3 bytes take 9 bytes; the stride of 12 includes the padding that brings a row
  // to a multiple of four.
  ASSERT_TRUE(WriteWindowPixels(Window, RECT{5, 7, 8, 9}, &rows[0][0], 12, 24));
  ASSERT_TRUE(PresentWindowPixels(Window, nullptr, 0));
  uint32_t rgb = 0;
  ASSERT_TRUE(NullReadWindowPixel(Window, 5, 7, rgb));
  // Bytes 1, 2, 3 are blue, green, red, and the value read back has red in its high byte.
  EXPECT_EQ(rgb, 0x030201u);
  ASSERT_TRUE(NullReadWindowPixel(Window, 7, 8, rgb));
  // Window point (7, 8) is column 2 of row 1, the bytes 16, 17, 18, or 0x10, 0x11, 0x12.
  EXPECT_EQ(rgb, 0x121110u);
  EXPECT_EQ(NullTakeWindowWrites(Window), (std::vector<RECT>{{5, 7, 8, 9}}));
  // Taking the list of writes empties it, so the next check sees just its own write.
  EXPECT_TRUE(NullTakeWindowWrites(Window).empty());
  // Cut to the client area (200 x 150).
  ASSERT_TRUE(WriteWindowPixels(Window, RECT{198, 149, 201, 151}, &rows[0][0], 12, 24));
  EXPECT_EQ(NullTakeWindowWrites(Window), (std::vector<RECT>{{198, 149, 200, 150}}));
  // Right edges are exclusive: x = 199 is the last column of the client area.
  EXPECT_FALSE(NullReadWindowPixel(Window, 200, 10, rgb));
  // A bottom-up picture by a negative stride.
  ASSERT_TRUE(WriteWindowPixels(Window, RECT{0, 0, 1, 2}, &rows[1][0], -12, 24));
  // The pointer names the top row, rows[1], and the stride of -12 steps back to rows[0] for the
  // next. The top pixel is therefore 10, 11, 12, or 0x0A, 0x0B, 0x0C.
  NullReadWindowPixel(Window, 0, 0, rgb);
  EXPECT_EQ(rgb, 0x0C0B0Au);
  // A child's pixels are its top-level window's.
  TRecorder child;
  HWND c = Make(child, WS_CHILD | WS_VISIBLE, {20, 30, 60, 60}, Window);
  // The rectangle is in the child's own coordinates; its origin lies at (20, 30) in the parent,
  // where the pixel is then read.
  ASSERT_TRUE(WriteWindowPixels(c, RECT{0, 0, 1, 1}, &rows[0][0], 12, 24));
  NullReadWindowPixel(Window, 20, 30, rgb);
  EXPECT_EQ(rgb, 0x030201u);
  EXPECT_FALSE(WriteWindowPixels(Window, RECT{0, 0, 1, 1}, &rows[0][0], 12, 16)) << "24 or 32 bits only";
}

TEST_F(Pixels, AWindowOfPixelsIsMadeWithoutOpenGL) {
  TNullNativeWindow info;
  ASSERT_TRUE(NullGetNativeWindow(Window, info));
  EXPECT_TRUE(info.OpenGL);
  // The window is already on screen with OpenGL, so its native window is replaced while the handle
  // stays valid. The info must be fetched again, and the new one must be visible like the old.
  ASSERT_TRUE(UseWindowPixels(Window));
  ASSERT_TRUE(NullGetNativeWindow(Window, info)) << "made again";
  EXPECT_FALSE(info.OpenGL);
  EXPECT_TRUE(info.Visible);
  TRecorder later;
  HWND h = Make(later, WS_POPUP, {0, 0, 10, 10});
  // Here the request comes before the first show, and the native window has no OpenGL once it
  // appears.
  UseWindowPixels(h);
  ShowWindow(h, SW_SHOW);
  ASSERT_TRUE(NullGetNativeWindow(h, info));
  EXPECT_FALSE(info.OpenGL);
}

TEST_F(Pixels, FocusCuesAreHiddenUnlessTheLastInputWasAKey) {
  auto query = [&] { return SendMessage(Window, WM_QUERYUISTATE, 0, 0); };
  // The action travels in the low word and the flags in the high word.
  auto change = [&](UINT action, UINT flags) {
    SendMessage(Window, WM_CHANGEUISTATE, MAKEWPARAM(action, flags), 0);
  };
  NullInjectMouseButton(Window, 1, true, 5, 5);
  NullInjectMouseButton(Window, 1, false, 5, 5);
  Drain();
  R.Clear();
  // UIS_INITIALIZE lets the last input decide: after the click above it sets the hide flags, after
  // the Tab key further down it clears them.
  change(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL);
  EXPECT_EQ(query(), LRESULT(UISF_HIDEFOCUS | UISF_HIDEACCEL)) << "after a click: hidden";
  EXPECT_EQ(R.Count(WM_UPDATEUISTATE), 1u);
  change(UIS_SET, UISF_HIDEFOCUS);
  EXPECT_EQ(R.Count(WM_UPDATEUISTATE), 1u) << "no change, no update";
  change(UIS_CLEAR, UISF_HIDEFOCUS);
  EXPECT_EQ(query(), LRESULT(UISF_HIDEACCEL));
  EXPECT_EQ(R.Count(WM_UPDATEUISTATE), 2u);
  NullInjectKey(Window, VK_TAB, true);
  NullInjectKey(Window, VK_TAB, false);
  Drain();
  change(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL);
  EXPECT_EQ(query(), 0) << "after a key: shown";
  // A child asks its top-level window and learns the state with it.
  TRecorder child;
  HWND c = Make(child, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, Window);
  // The request is made to the child but changes the state of the top-level window; both then give
  // the same answer, and the child is told once.
  SendMessage(c, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  EXPECT_EQ(query(), LRESULT(UISF_HIDEFOCUS));
  EXPECT_EQ(SendMessage(c, WM_QUERYUISTATE, 0, 0), LRESULT(UISF_HIDEFOCUS));
  EXPECT_EQ(child.Count(WM_UPDATEUISTATE), 1u);
}

TEST_F(Pixels, TheKeyStateTableAndTheScrollBarMetrics) {
  NullInjectKey(Window, VK_LSHIFT, true);
  Drain();
  uint8_t keys[256];
  ASSERT_TRUE(GetKeyboardState(keys));
  // The left key also sets the entry of the plain Shift key; the high bit, 0x80, means held down.
  EXPECT_TRUE(keys[VK_SHIFT] & 0x80);
  EXPECT_TRUE(keys[VK_LSHIFT] & 0x80);
  EXPECT_FALSE(keys[VK_CONTROL] & 0x80);
  for (int m : {SM_CXVSCROLL, SM_CYHSCROLL, SM_CYVSCROLL, SM_CXHSCROLL, SM_CYVTHUMB, SM_CXHTHUMB})
    EXPECT_EQ(GetSystemMetrics(m), 17) << m;
}

TEST_F(Pixels, LayeredWindowsTakeAnOpacityOrAPictureOfTheirShape) {
  uint32_t key;
  uint8_t alpha;
  uint32_t flags;
  EXPECT_FALSE(SetLayeredWindowAttributes(Window, 0, 127, LWA_ALPHA)) << "not layered";
  // This replaces the whole extended style. Without the layered bit the opacity call is refused,
  // as just checked.
  SetWindowLong(Window, GWL_EXSTYLE, int32_t(WS_EX_LAYERED));
  ASSERT_TRUE(SetLayeredWindowAttributes(Window, 0, 127, LWA_ALPHA));
  ASSERT_TRUE(GetLayeredWindowAttributes(Window, key, alpha, flags));
  EXPECT_EQ(alpha, 127);
  TNullNativeWindow info;
  NullGetNativeWindow(Window, info);
  EXPECT_EQ(info.Opacity, 127);
  // Alpha is in the top byte and no colour part exceeds it, as premultiplied pixels require. The
  // image must come back unchanged.
  const uint32_t picture[4] = {0xFF112233, 0x80000000, 0, 0x7F7F7F7F};
  ASSERT_TRUE(UpdateLayeredWindowPixels(Window, POINT{4, 5}, SIZE{2, 2}, picture, 2, 255));
  TNullLayeredImage image;
  ASSERT_TRUE(NullGetLayeredImage(Window, image));
  EXPECT_EQ(image.TopLeft, (POINT{4, 5}));
  EXPECT_EQ(image.Pixels, std::vector<uint32_t>(picture, picture + 4));
}

TEST_F(Pixels, TheClickOfAClickThroughWindowGoesToTheWindowBelow) {
  TRecorder above;
  // It has the same rectangle as the fixture's window and is made later, so it covers that window
  // completely.
  HWND top = Make(above, WS_POPUP, {100, 100, 300, 250});
  ShowWindow(top, SW_SHOW);
  Drain();
  above.Clear();
  R.Clear();
  ASSERT_TRUE(SetWindowClickThrough(top, true));
  NullInjectMouseButton(top, 1, true, 10, 10);
  NullInjectMouseButton(top, 1, false, 10, 10);
  Drain();
  EXPECT_EQ(above.Count(WM_LBUTTONDOWN), 0u);
  EXPECT_EQ(R.Count(WM_LBUTTONDOWN), 1u) << "the window below takes it";
  EXPECT_EQ(R.Count(WM_LBUTTONUP), 1u);
  TNullNativeWindow info;
  NullGetNativeWindow(top, info);
  EXPECT_TRUE(info.ClickThrough);
  // A window answering HTTRANSPARENT lets the point through as well.
  SetWindowClickThrough(top, false);
  // Click-through was switched off just before, so this hit-test answer alone sends the point on.
  // An empty result leaves other messages to their normal handling.
  above.Handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_NCHITTEST) return HTTRANSPARENT;
    return std::nullopt;
  };
  R.Clear();
  NullInjectMouseMove(top, 12, 12);
  NullInjectMouseButton(top, 1, true, 12, 12);
  Drain();
  EXPECT_EQ(above.Count(WM_MOUSEMOVE) + above.Count(WM_LBUTTONDOWN), 0u);
  EXPECT_EQ(R.Count(WM_MOUSEMOVE), 1u);
  EXPECT_EQ(R.Count(WM_LBUTTONDOWN), 1u);
  // The release matches the press, so the button is not left down at the end.
  NullInjectMouseButton(top, 1, false, 12, 12);
  Drain();
}

TEST_F(Pixels, CursorsMadeOfImagesLiveUntilDestroyed) {
  // The checks compare with this count, so cursors that already exist do not matter.
  const int before = NullCreatedCursorCount();
  const uint32_t pixels[4] = {0xFF000000, 0, 0, 0xFFFFFFFF};
  HCURSOR c = CreateColorCursor({2, 2, 1, 1, pixels});
  ASSERT_NE(c, HCURSOR{});
  EXPECT_EQ(NullCreatedCursorCount(), before + 1);
  ASSERT_NE(CreatedCursorImage(c), nullptr);
  EXPECT_EQ(CreatedCursorImage(c)->Pixels[3], 0xFFFFFFFFu) << "a copy of the image";
  SetCursor(c);
  EXPECT_EQ(NullShownCursor(), c);
  // An image of zero width gives the null cursor and, as the last check shows, adds nothing to the
  // count.
  EXPECT_EQ(CreateColorCursor({0, 2, 0, 0, pixels}), HCURSOR{});
  // A cursor can be destroyed while it is the one shown; the second attempt finds nothing to
  // destroy.
  EXPECT_TRUE(DestroyCursor(c));
  EXPECT_FALSE(DestroyCursor(c));
  EXPECT_FALSE(DestroyCursor(LoadCursor(IDC_ARROW))) << "a system cursor is not destroyed";
  EXPECT_EQ(NullCreatedCursorCount(), before);
}

}  // namespace
}  // namespace zel::test
