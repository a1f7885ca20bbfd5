// The drawer base without a screen: the draw call-back codes and their
// order, nesting, what runs after an exception, the rectangle queries, the
// offset, the border fill, frame capture, and two threads drawing at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "render/RenderFixture.h"
#include "render/kxDrawManager2.h"

namespace zel::render::testing {
namespace {

// A drawer of the base's own behaviour; the rest only records.
class TBaseDrawer : public TDeviceDrawer {
 public:
  // Leaves the drawer ready with a handler bound, the two things a frame here needs: an empty
  // OnDraw makes Draw throw, and Ready false keeps the item from being drawn.
  TBaseDrawer() {
    OnDraw = app::MethodOf<&TBaseDrawer::Callback>(this);
    Ready = true;
  }
  // Keeps the codes in the order they arrive. In the sequences expected below, 0 opens and 3
  // closes a frame, both with a null item, while 1 and 2 stand before and after one item's Draw.
  void Callback(TDeviceDrawer*, TDrawItem* item, int32_t code) { Events.push_back({code, item}); }

  // Counts before it may throw, so that a failed present is counted too; the exception test relies
  // on this when it expects two presents.
  bool Present() override {
    ++Presents;
    if (ThrowInPresent) throw std::runtime_error("present");
    return PresentResult;
  }
  void GetScreenRect(base::TRect& rect) override { rect = FBounds; }
  void Init(app::TDrawDevice*) override {}
  void Close() override {}
  void PrepareImage(imaging::TImage*, const TImageDrawParams&) override {}
  void FreeImage(imaging::TImage*) override {}
  void ReservedSlot() override {}
  void SetPresentationSize(int32_t, int32_t) override {}
  void ResetStates() override {}
  void Clear(base::TColorValue, bool) override {}
  // FillBorder's bands arrive here, so Fills shows both their order and which ones were left out.
  void FillRect(base::TColorValue color, const base::TRect& rect) override { Fills.push_back({color, rect}); }
  void DrawTransition(TDrawItem*, TDrawItem*, TFilterParams*) override {}
  void DrawImage(imaging::TImage*, base::TVector3, base::TPointF, base::TVector3, base::TVector3,
                 const TImageDrawParams&) override {}
  void DrawBox(base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis, base::TVector3 yAxis,
               const TBoxDrawParams& params) override {
    Boxes.push_back({position, pivot, xAxis, yAxis, params});
  }
  void DrawFrame(const base::TMatrix3&, base::TPointF, float, float, int32_t, int32_t, base::TColorValue, float,
                 bool) override {}
  imaging::TYUVImage* CreateVideoImage(int32_t, int32_t) override { return nullptr; }
  void DrawVideoImage(imaging::TYUVImage*, base::TVector3, base::TPointF, base::TVector3, base::TVector3,
                      const TVideoDrawParams&) override {}
  void DrawRectangle(base::TPointF, base::TPointF, base::TColorValue) override {}
  void DrawImageSet(TDrawItem*, std::span<const TMaskDrawEntry>, imaging::TImage*) override {}
  bool CopyBackBuffer(imaging::TSysBitmap* bitmap) override {
    if (!CopyResult) return false;
    // A grey frame with one marked pixel.
    bitmap->FillRect(base::Rect(0, 0, bitmap->Width, bitmap->Height), 0xFF808080);
    // The marked pixel is the second of the top row, with three different channel values, so that
    // a wrong column or swapped channels would show in the capture test.
    bitmap->FillRect(base::Rect(1, 0, 2, 1), 0xFF102030);
    return true;
  }

  void SetBounds(const base::TRect& r) { FBounds = r; }
  // Opens the protected nesting counter to the tests. It has to be back at 0 after each outer
  // Draw, even one left by an exception.
  int32_t Depth() const { return FDrawDepth; }

  struct TEvent {
    int32_t Code;
    TDrawItem* Item;
    // Lets EXPECT_EQ compare whole vectors of events, order and length included.
    bool operator==(const TEvent&) const = default;
  };
  struct TFill {
    base::TColorValue Color;
    base::TRect Rect;
  };
  struct TBox {
    base::TVector3 Position;
    base::TPointF Pivot;
    base::TVector3 XAxis, YAxis;
    TBoxDrawParams Params;
  };
  std::vector<TEvent> Events;
  std::vector<TFill> Fills;
  std::vector<TBox> Boxes;
  int Presents = 0;
  bool PresentResult = true;
  bool ThrowInPresent = false;
  bool CopyResult = true;
};

// An item that counts its calls and can draw a child or fail. The child is drawn before the throw,
// so with both set the child's events would still be recorded.
class TTestItem : public TDrawItem {
 public:
  void Draw(TDeviceDrawer* drawer) override {
    ++Draws;
    if (Child) drawer->Draw(Child);
    if (Throw) throw std::runtime_error("draw");
  }
  void AfterDraw(TDeviceDrawer*) override { ++AfterDraws; }
  TTestItem* Child = nullptr;
  bool Throw = false;
  int Draws = 0, AfterDraws = 0;
};

class DrawerBase : public ::testing::Test {
 protected:
  // The null backend needs no video. A failed ASSERT in SetUp makes gtest skip the test body.
  void SetUp() override { ASSERT_TRUE(UseBackend(TWindowBackend::Null)); }
  TBaseDrawer FDrawer;
};

using TEv = TBaseDrawer::TEvent;

// The child is drawn from inside the item's Draw, so its codes 1 and 2 lie between the item's own,
// and the nested call adds neither a 0, a 3 nor a second present.
TEST_F(DrawerBase, CallbackCodesInOrderWithOnePresentAndNesting) {
  TTestItem item, child;
  item.Child = &child;
  EXPECT_TRUE(FDrawer.Draw(&item));
  const std::vector<TEv> expected = {{0, nullptr}, {1, &item}, {1, &child}, {2, &child}, {2, &item}, {3, nullptr}};
  EXPECT_EQ(FDrawer.Events, expected);
  EXPECT_EQ(FDrawer.Presents, 1);
  EXPECT_EQ(item.AfterDraws, 1);
  // AfterDraw goes to the item handed to the outer Draw; a child drawn within the frame does not
  // get it.
  EXPECT_EQ(child.AfterDraws, 0);
  EXPECT_EQ(FDrawer.Depth(), 0);
  // The result is the present's.
  FDrawer.PresentResult = false;
  EXPECT_FALSE(FDrawer.Draw(&child));
}

TEST_F(DrawerBase, NotReadyStillBeginsEndsAndPresents) {
  TTestItem item;
  FDrawer.Ready = false;
  FDrawer.Draw(&item);
  const std::vector<TEv> expected = {{0, nullptr}, {3, nullptr}};
  EXPECT_EQ(FDrawer.Events, expected);
  EXPECT_EQ(item.Draws, 0);
  EXPECT_EQ(FDrawer.Presents, 1);
  // AfterDraw arrives although Draw was not called, so an item cannot take it as proof that it was
  // drawn.
  EXPECT_EQ(item.AfterDraws, 1);
}

// The item clears Ready in the middle of its own frame, after the outer Draw has already let it
// through. The nested call has to look at Ready again and return false.
TEST_F(DrawerBase, NestedDrawWhileNotReadyFails) {
  struct TFlip : TDrawItem {
    void Draw(TDeviceDrawer* drawer) override {
      drawer->Ready = false;
      Result = drawer->Draw(Child);
    }
    TDrawItem* Child = nullptr;
    // Starts as true, so that a false afterwards can only have come from the nested Draw.
    bool Result = true;
  } item;
  TTestItem child;
  item.Child = &child;
  FDrawer.Draw(&item);
  EXPECT_FALSE(item.Result);
  EXPECT_EQ(child.Draws, 0);
}

TEST_F(DrawerBase, AfterAnExceptionTheFrameEndsAndTheItemHearsOfIt) {
  TTestItem item;
  FDrawer.ThrowInPresent = true;
  EXPECT_THROW(FDrawer.Draw(&item), std::runtime_error);
  EXPECT_EQ(item.AfterDraws, 1);
  EXPECT_EQ(FDrawer.Depth(), 0);
  // The item's own failure still ends and presents the frame: a scene left
  // open would refuse every later frame.
  FDrawer.ThrowInPresent = false;
  FDrawer.Events.clear();
  item.Throw = true;
  EXPECT_THROW(FDrawer.Draw(&item), std::runtime_error);
  // Code 2 is missing because the item's Draw did not return normally; the closing 3 is still
  // sent.
  const std::vector<TEv> expected = {{0, nullptr}, {1, &item}, {3, nullptr}};
  EXPECT_EQ(FDrawer.Events, expected);
  // One present that threw in the first half and one that succeeded here.
  EXPECT_EQ(FDrawer.Presents, 2);
  EXPECT_EQ(item.AfterDraws, 2);
  EXPECT_EQ(FDrawer.Depth(), 0);
  // The lock was left: the next frame draws.
  item.Throw = false;
  EXPECT_TRUE(FDrawer.Draw(&item));
}

// All three entry points check for the handler themselves, so BeginDraw and EndDraw called
// directly fail in the same way as Draw.
TEST_F(DrawerBase, MissingCallbackFailsTheAssertion) {
  TTestItem item;
  FDrawer.OnDraw = {};
  EXPECT_THROW(FDrawer.Draw(&item), base::EAbort);
  EXPECT_THROW(FDrawer.BeginDraw(), base::EAbort);
  EXPECT_THROW(FDrawer.EndDraw(), base::EAbort);
}

TEST_F(DrawerBase, RectangleQueriesAndOffset) {
  FDrawer.SetBounds(base::Rect(0, 0, 800, 600));
  base::TRect r;
  EXPECT_TRUE(FDrawer.GetDrawRect(r));
  EXPECT_EQ(r, base::Rect(0, 0, 800, 600));
  // The result of GetDrawRect tells whether the rectangle is the whole screen: true for 0 to 800
  // without a clip, false once the clip cuts it to 100 to 700.
  FDrawer.SetClipRect(base::Rect(100, 0, 700, 600));
  EXPECT_FALSE(FDrawer.GetDrawRect(r));
  EXPECT_EQ(r, base::Rect(100, 0, 700, 600));

  FDrawer.GetViewportRect(r);
  EXPECT_EQ(r, base::Rect(0, 0, 800, 600));
  base::TSize s;
  // The rectangle is 0 wide (10 to 10) and the size is 0 wide, so neither is taken and both
  // queries fall back to the 800 x 600 bounds. The qualified name calls the base's own version
  // without virtual dispatch.
  FDrawer.TDeviceDrawer::SetViewport(base::Rect(10, 10, 10, 50), base::Size(0, 600));
  FDrawer.GetViewportRect(r);
  EXPECT_EQ(r, base::Rect(0, 0, 800, 600));
  FDrawer.GetViewportSize(s);
  EXPECT_EQ(s, base::Size(800, 600));
  // Rectangle and size are kept apart: a 20 x 20 rectangle goes with a size of 320 x 200, and each
  // comes back as it was set.
  FDrawer.TDeviceDrawer::SetViewport(base::Rect(10, 20, 30, 40), base::Size(320, 200));
  FDrawer.GetViewportRect(r);
  EXPECT_EQ(r, base::Rect(10, 20, 30, 40));
  FDrawer.GetViewportSize(s);
  EXPECT_EQ(s, base::Size(320, 200));

  // SetOffset returns whether the offset changed. Negative zero compares equal to zero, so this
  // call reports no change.
  EXPECT_FALSE(FDrawer.SetOffset(0, -0.0f));
  EXPECT_TRUE(FDrawer.SetOffset(0, 0.5f));
  EXPECT_EQ(FDrawer.Offset().y, 0.5f);
}

TEST_F(DrawerBase, BorderBandsAroundTheDrawRectangle) {
  FDrawer.SetBounds(base::Rect(0, 0, 800, 600));
  FDrawer.SetClipRect(base::Rect(0, 0, 800, 600));
  FDrawer.FillBorder(base::TColorTriple{0x30, 0x20, 0x10});
  ASSERT_EQ(FDrawer.Fills.size(), 4u);
  // The bands run one pixel past the bounds, from -1 to 801 and -1 to 601, in the order top, left,
  // right, bottom. Top and bottom take the corners, so the bands don't overlap.
  const base::TRect expected[4] = {base::Rect(-1, -1, 801, 0), base::Rect(-1, 0, 0, 600), base::Rect(800, 0, 801, 600),
                                   base::Rect(-1, 600, 801, 601)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(FDrawer.Fills[size_t(i)].Rect, expected[i]) << i;
    // The triple's first value becomes the lowest byte: 0x30, 0x20, 0x10 gives 0x102030, with full
    // alpha added.
    EXPECT_EQ(FDrawer.Fills[size_t(i)].Color, 0xFF102030u);
  }
  // A letterbox: only the side bands are not empty once the clip spans the height.
  FDrawer.Fills.clear();
  // With the clip from -1 to 601 the top band would run from -1 to -1 and the bottom one from 601
  // to 601. Both are empty and are not filled.
  FDrawer.SetClipRect(base::Rect(100, -1, 700, 601));
  FDrawer.FillBorder(base::TColorTriple{});
  ASSERT_EQ(FDrawer.Fills.size(), 2u);
  EXPECT_EQ(FDrawer.Fills[0].Rect, base::Rect(-1, -1, 100, 601));
  EXPECT_EQ(FDrawer.Fills[1].Rect, base::Rect(700, -1, 801, 601));
}

// The three points are the origin and the ends of the two edges: 110 - 10 = 100 along x and 70 -
// 20 = 50 along y become the axes. Fill kind 8 shows Color1 alone.
TEST_F(DrawerBase, ColorQuadIsASolidBoxAlongItsEdges) {
  DrawColorQuad(&FDrawer, {10, 20}, {110, 20}, {10, 70}, 0x80FF0000);
  ASSERT_EQ(FDrawer.Boxes.size(), 1u);
  const auto& b = FDrawer.Boxes[0];
  EXPECT_EQ(b.Params.FillKind, 8);
  EXPECT_EQ(b.Params.Color1, 0x80FF0000u);
  EXPECT_EQ(b.XAxis.x, 100);
  EXPECT_EQ(b.YAxis.y, 50);
  EXPECT_EQ(b.Position.x, 10);
  EXPECT_EQ(b.Pivot.x, 0);
}

TEST_F(DrawerBase, CaptureFrameWrapsTheCopyInAnImage) {
  FDrawer.SetBounds(base::Rect(0, 0, 4, 3));
  base::TOwned<imaging::TImage> image = FDrawer.CaptureFrame();
  ASSERT_NE(image, nullptr);
  auto* bitmap = dynamic_cast<imaging::TSysBitmap*>(imaging::ImageBitmap(image.get()));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width, 4);
  EXPECT_EQ(bitmap->Height, 3);
  EXPECT_EQ(bitmap->PixelFormat, imaging::PixelFormatR8G8B8);
  // Three bytes per pixel, so + 3 is the marked pixel at x = 1. The bytes run blue, green, red:
  // 0x30 first and 0x10 last.
  const uint8_t* p = bitmap->Row(0) + 3;
  EXPECT_EQ(p[0], 0x30);
  EXPECT_EQ(p[2], 0x10);
  FDrawer.CopyResult = false;
  EXPECT_EQ(FDrawer.CaptureFrame(), nullptr);
  FDrawer.CopyResult = true;
  // A screen of zero width gives no image, even though the copy itself would succeed.
  FDrawer.SetBounds(base::Rect(0, 0, 0, 3));
  EXPECT_EQ(FDrawer.CaptureFrame(), nullptr);
}

// A second thread (saving, printing) that draws during a frame waits for the
// frame and then draws a frame of its own: it never takes the nested path.
TEST(ThreadsDrawLock, ASecondThreadDrawsWholeFramesOnly) {
  ASSERT_TRUE(UseBackend(TWindowBackend::Null));
  TBaseDrawer drawer;
  std::atomic<bool> inFrame{false}, release{false}, overlapped{false};
  std::atomic<int> frames{0}, items{0};
  struct TSlowItem : TDrawItem {
    void Draw(TDeviceDrawer*) override {
      // exchange returns the old value, so true means that the other thread's item was still
      // inside its Draw.
      if (InFrame->exchange(true)) Overlapped->store(true);
      // Also the signal to the main thread that the first item is inside its frame; it has to come
      // before the wait for Release.
      ++*Items;
      while (First && !Release->load()) std::this_thread::yield();
      InFrame->store(false);
    }
    // Pointers, because a local class cannot use the automatic variables of the function around
    // it.
    std::atomic<bool>*InFrame, *Release, *Overlapped;
    std::atomic<int>* Items;
    bool First = false;
  };
  TSlowItem first, second;
  first.InFrame = second.InFrame = &inFrame;
  first.Release = second.Release = &release;
  first.Overlapped = second.Overlapped = &overlapped;
  first.Items = second.Items = &items;
  first.First = true;
  // Counts presents from both threads without the recording vectors.
  drawer.OnDraw = {[](void* data, TDeviceDrawer*, TDrawItem*, int32_t code) {
                     // Only the closing code counts, so each whole frame adds one and a nested
                     // draw would add nothing.
                     if (code == dcEndDraw) ++*static_cast<std::atomic<int>*>(data);
                   },
                   &frames};
  std::thread engine([&] { drawer.Draw(&first); });
  while (items.load() == 0) std::this_thread::yield();
  std::atomic<bool> secondDone{false};
  std::thread saver([&] {
    drawer.Draw(&second);
    secondDone = true;
  });
  // The saver waits on the lock while the first frame runs.
  for (int i = 0; i < 1000 && !secondDone.load(); ++i) std::this_thread::yield();
  // Has to be checked before the release, since the saver may finish at any time after it. A fatal
  // assertion here would return past the joins, and destroying a joinable std::thread ends the
  // process.
  EXPECT_FALSE(secondDone.load());
  // Must precede the joins: the first item spins until it sees this, and engine.join() would not
  // return.
  release = true;
  engine.join();
  saver.join();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(items.load(), 2);
  // Had the second draw taken the nested path, the count would be 1 and overlapped would be set.
  EXPECT_EQ(frames.load(), 2);
  EXPECT_EQ(drawer.Depth(), 0);
}

}  // namespace
}  // namespace zel::render::testing
