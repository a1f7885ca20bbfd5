// Draw frames: linking, positions, clip changes, mouse events to handlers,
// the tree refresh, font scaling by the device and the tiling of a surface.
#include <gtest/gtest.h>

#include <vector>

#include "FrameFixture.h"
#include "base/qzExceptions.h"
#include "imaging/kxImage.h"

namespace zel::app::test {
namespace {

// A surface that only records where its images go.
class TTileRecorder : public TDrawSurface {
 public:
  void FillRect(const base::TRect&, base::TColorValue) override {}
  void TextOut(imaging::TTextElement*, base::TPoint, const base::TRect&) override {}
  // Keeps every position in the order drawn, but only the clip of the last draw.
  void DrawImage(imaging::TImage*, const base::TRect& clip, int32_t x, int32_t y) override {
    Cells.push_back(base::Point(x, y));
    LastClip = clip;
  }
  void DrawImageEx(imaging::TImage*, base::TPointF, base::TPointF, base::TPointF, bool) override {}
  std::vector<base::TPoint> Cells;
  base::TRect LastClip;
};

// A handler with a 10 by 10 hit area at the local origin. Trace must be set before a refresh
// reaches it, since Refresh writes through the pointer unchecked; the mouse test leaves it null
// because it never refreshes.
class THandlerLog : public TFrameHandler {
 public:
  void Refresh() override { Trace->push_back(Name); }
  void DoMouseEvent(TFrameMouseData& d) override { Events.push_back(d.HitCode); }
  // The edges are half open: 9 is a hit and 10 is a miss. The 7 is an arbitrary nonzero code that
  // the tests can recognise when it comes back from MouseEvent.
  int32_t ContainsPoint(int32_t x, int32_t y) override { return x >= 0 && x < 10 && y >= 0 && y < 10 ? 7 : 0; }
  char Name = '?';
  std::vector<char>* Trace = nullptr;
  std::vector<int32_t> Events;
};

class Frames : public ::testing::Test {
 protected:
  // Freeing a frame only queues its memory, so the flush has to come after the free. Without it
  // the frames would still be counted as deferred when the next test checks that count.
  void TearDown() override {
    base::TObj::Free(Top);
    FlushDeferredFrees();
  }
  TTestFrame* Top = new TTestFrame();
};

TEST_F(Frames, InsertAfterAndBeforeLinkTheChildChain) {
  TDrawFrame* b = Top->InsertAfter(nullptr);  // [b]
  TDrawFrame* d = Top->InsertAfter(nullptr);  // [b d]
  // With no reference frame, InsertBefore puts the child at the front of the chain, while
  // InsertAfter puts it at the end.
  TDrawFrame* a = Top->InsertBefore(nullptr); // [a b d]
  TDrawFrame* c = Top->InsertAfter(b);        // [a b c d]
  std::vector<TDrawFrame*> order;
  for (TDrawFrame* f = Top->FirstChild(); f; f = f->NextSibling()) order.push_back(f);
  EXPECT_EQ(order, (std::vector<TDrawFrame*>{a, b, c, d}));
  EXPECT_EQ(Top->LastChild(), d);
  EXPECT_EQ(c->PrevSibling(), b);
  EXPECT_EQ(c->Parent(), Top);
  // Unlinking happens at once and only the memory is held back, so the neighbours can be checked
  // before the flush.
  base::TObj::Free(b);
  EXPECT_EQ(a->NextSibling(), c) << "a freed frame leaves the chain";
  EXPECT_EQ(DeferredFreeCount(), 1) << "its memory waits for the flush";
  FlushDeferredFrees();
  EXPECT_EQ(DeferredFreeCount(), 0);
  EXPECT_THROW(InsertFrame(nullptr, nullptr, nullptr), base::EAbort);
  EXPECT_THROW(UnlinkFrame(Top), base::EAbort) << "the top frame has no parent";
}

TEST_F(Frames, AbsolutePositionsAddUpAndThePointsConvert) {
  TDrawFrame* a = Top->InsertAfter(nullptr);
  TDrawFrame* b = a->InsertAfter(nullptr);
  // The frames move after they are linked, so the sums must come from the present positions of all
  // ancestors: 100 + 10 - 3 = 107 and 50 + 20 + 4 = 74.
  Top->MoveTo(100, 50);
  a->MoveTo(10, 20);
  b->MoveTo(-3, 4);
  base::TPoint p;
  b->GetAbsolutePos(p);
  EXPECT_EQ(p, base::Point(107, 74));
  b->ClientToAbsolute(base::Point(1, 1), p);
  EXPECT_EQ(p, base::Point(108, 75));
  b->AbsoluteToClient(base::Point(108, 75), p);
  EXPECT_EQ(p, base::Point(1, 1));
}

TEST_F(Frames, OnlyRealChangesOfTheClipReachTheFrame) {
  // This rectangle has no width but differs from the initial one in its coordinates. A plain
  // comparison of the four numbers would report a change here.
  Top->SetClipRect(base::Rect(5, 5, 5, 9));  // empty, as the initial one
  EXPECT_EQ(Top->ClipChanges, 0) << "two empty rectangles are equal";
  Top->SetClipRect(base::Rect(0, 0, 10, 10));
  Top->SetClipRect(base::Rect(0, 0, 10, 10));
  Top->SetClipped(true);
  Top->SetClipped(true);
  Top->SetVisible(false);
  // One change each for the rectangle, the clipped flag and the visibility. The repeated calls add
  // nothing.
  EXPECT_EQ(Top->ClipChanges, 3);
}

TEST_F(Frames, MouseEventsReachTheHandlerWhenHitOrForced) {
  auto handler = base::MakeOwned<THandlerLog>();
  handler->SetFrame(Top);
  TFrameMouseData d;
  d.LocalX = 3;
  d.LocalY = 3;
  EXPECT_EQ(Top->MouseEvent(d, false), 7);
  // At x 30 the point is outside the handler's area. Unforced, the handler hears nothing; forced,
  // it gets the event with code 0, and the return value is 0 both times.
  d.LocalX = 30;
  EXPECT_EQ(Top->MouseEvent(d, false), 0);
  EXPECT_EQ(Top->MouseEvent(d, true), 0);
  EXPECT_EQ(handler->Events, (std::vector<int32_t>{7, 0})) << "a miss only when forced, with hit code 0";
  handler.reset();
  EXPECT_EQ(Top->Handler(), nullptr) << "a handler that goes leaves its frame";
  // Forcing does not help when no handler is left: the call must return 0 and not reach for the
  // freed one.
  EXPECT_EQ(Top->MouseEvent(d, true), 0);
}

TEST_F(Frames, TheTreeRefreshesDepthFirst) {
  std::vector<char> trace;
  // The handlers are freed when the test body ends, before TearDown frees the frames, so each one
  // takes itself off a frame that still exists.
  std::vector<base::TOwned<THandlerLog>> handlers;
  auto attach = [&](TDrawFrame* f, char name) {
    // The reference h is good only until the next attach, because the vector may move its
    // elements. The frames point to the handlers themselves, which stay where they are.
    auto& h = handlers.emplace_back(base::MakeOwned<THandlerLog>());
    h->Name = name;
    h->Trace = &trace;
    h->SetFrame(f);
  };
  TDrawFrame* a = Top->InsertAfter(nullptr);
  TDrawFrame* b = Top->InsertAfter(nullptr);
  TDrawFrame* a1 = a->InsertAfter(nullptr);
  // Attached in a different order from the one expected for siblings and depth alone to decide: a
  // parent comes before its children, and a's subtree is finished before b.
  attach(Top, 'T');
  attach(a, 'a');
  attach(a1, '1');
  attach(b, 'b');
  Top->RefreshTree();
  EXPECT_EQ(std::string(trace.begin(), trace.end()), "Ta1b");
}

TEST_F(Frames, FontsScaleByTheResolutionOverTheDevicesAndTheFrameScaleFollowsIt) {
  TFrameDevice device;
  device.DpiX = 144;
  device.DpiY = 144;
  TFontMetrics m;
  base::TFontParams font;
  font.Size = 9;
  // The last argument is the resolution the font size is meant for. With a device of 144 the size
  // becomes 9 * 96 / 144 = 6, while the frame scale goes the other way, 144 / 96 = 1.5.
  Top->GetFontMetricsAt(font, m, 96);
  EXPECT_FLOAT_EQ(Top->LastFontSize, 9) << "no device: unscaled";
  Top->Device = &device;
  Top->GetFontMetricsAt(font, m, 96);
  EXPECT_FLOAT_EQ(Top->LastFontSize, 6);
  EXPECT_FLOAT_EQ(GetFrameScale(&device), 1.5f);
  EXPECT_FLOAT_EQ(GetFrameScale(nullptr), 1.0f);
  // A device that reports no resolution counts as unscaled, so the scale never becomes 0.
  device.DpiX = 0;
  EXPECT_FLOAT_EQ(GetFrameScale(&device), 1.0f);
}

// An image of a size that has no pixels: tiling only reads its size.
class TSizeOnlyStore : public imaging::TBitmapStore {
 public:
  using imaging::TBitmapStore::TBitmapStore;
  // Must exist for the store to be created, but leaves the data unfilled. Images made on this
  // store are fit only for code that asks for their size.
  void GetMipLevel(int32_t, imaging::TPixelFormat*, const imaging::TBitmapClass*, imaging::TMipLevelData&) override {}
};

base::TOwned<imaging::TImage> ImageOfSize(int32_t w, int32_t h) {
  imaging::TImageParams p;
  p.Width = w;
  p.Height = h;
  auto store = base::MakeRef<TSizeOnlyStore>(p);
  return base::MakeOwned<imaging::TImage>(store.get());
}

TEST_F(Frames, TilesStartAtTheCellsThatHoldTheCorner) {
  struct TCase {
    base::TRect Rect;
    base::TPoint Origin;
    int32_t W, H;
    std::vector<base::TPoint> Cells;
  };
  // The first cell is the one that holds the rectangle's left top corner, counted from the origin
  // in whole tiles and rounded down. With origin 5 and width 10 it starts at -5, which covers 0.
  // With corner -7 and width 4 it starts at -8; rounding towards zero would give -4 and leave a
  // gap. Cells run row by row until the far edge is reached. A zero tile size or an empty
  // rectangle must draw nothing, without a division by zero.
  const TCase cases[] = {
      // an origin right of and below the corner still covers it
      {base::Rect(0, 0, 20, 12), base::Point(5, 5), 10, 10,
       {{-5, -5}, {5, -5}, {15, -5}, {-5, 5}, {5, 5}, {15, 5}}},
      {base::Rect(3, 3, 13, 8), base::Point(0, 0), 10, 10, {{0, 0}, {10, 0}}},
      {base::Rect(-7, 0, 1, 4), base::Point(0, 0), 4, 4, {{-8, 0}, {-4, 0}, {0, 0}}},
      {base::Rect(0, 0, 20, 20), base::Point(0, 0), 0, 10, {}},
      {base::Rect(0, 0, 20, 20), base::Point(0, 0), 10, 0, {}},
      {base::Rect(4, 4, 4, 20), base::Point(0, 0), 10, 10, {}},
  };
  for (const TCase& c : cases) {
    TTileRecorder surface;
    auto image = ImageOfSize(c.W, c.H);
    surface.TileRect(c.Rect, image.get(), c.Origin);
    EXPECT_EQ(surface.Cells.size(), c.Cells.size()) << c.W << " x " << c.H;
    // The sizes were compared without stopping the test, so the loop is bounded by the shorter
    // list.
    for (size_t i = 0; i < std::min(surface.Cells.size(), c.Cells.size()); ++i)
      EXPECT_EQ(surface.Cells[i], c.Cells[i]) << "cell " << i;
    // The cases that draw nothing never set LastClip, so there is nothing to compare.
    if (!surface.Cells.empty()) {
      EXPECT_EQ(surface.LastClip, c.Rect) << "each draw is cut to the rectangle";
    }
  }
}

}  // namespace
}  // namespace zel::app::test
