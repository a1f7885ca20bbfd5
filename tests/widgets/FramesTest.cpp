// The frame host: what moves, clip changes and resizes invalidate, the update
// pass with its trace, mouse routing with capture and hover, the cursor
// table and the device's refresh of every root.
#include <gtest/gtest.h>

#include "WidgetsFixture.h"
#include "base/qzExceptions.h"
#include "widgets/winMouseCursor.h"

namespace zel::widgets::test {
namespace {

// A root frame with a root control, positioned at the screen's origin.
class Frames : public WidgetsTest {
 protected:
  // The closing Update paints the root and clears what is pending, so a test sees just the changes
  // it makes itself.
  void SetUp() override {
    WidgetsTest::SetUp();
    RootFrame = new TRootFrame();
    // A root without this handler throws when its position is asked for.
    RootFrame->OnGetAbsolutePos = app::MethodOf<&Frames::AbsolutePos>(this);
    RootFrame->SetBounds(0, 0, 100, 100);
    Root = new app::TRootControl(RootFrame);
    Root->SetSize(100, 100);
    RootFrame->Update();
  }
  // Freeing the root control takes its root frame along, so RootFrame is not freed separately.
  void TearDown() override {
    base::TObj::Free(Root);
    WidgetsTest::TearDown();
  }
  void AbsolutePos(TRootFrame*, base::TPoint& p) { p = base::TPoint{}; }
  // The rectangle is in the parent's coordinates and is split into position and size.
  TFill* Fill(app::TFrameControl* parent, TRect r, base::TColorValue c = 0xFF336699) {
    auto* f = new TFill(parent->CreateChildFrame(), c);
    f->SetPosition(r.Left, r.Top);
    f->SetSize(r.Right - r.Left, r.Bottom - r.Top);
    return f;
  }
  // Unchecked cast: it holds for controls whose frames were created under a TRootFrame.
  TWinFrame* FrameOf(app::TFrameControl* c) { return static_cast<TWinFrame*>(c->Frame()); }
  // Count says how many items are in use, so the copy stops there and not at the end of Items.
  std::vector<TRect> Dirty() {
    const TRectList& d = RootFrame->Surface()->DirtyRects();
    return std::vector<TRect>(d.Items.begin(), d.Items.begin() + d.Count);
  }
  // Dirty blocks of the map, as a set of (column, row).
  int DirtyBlocks() {
    TWinSurface* s = RootFrame->Surface();
    int n = 0;
    for (int32_t r = 0; r < s->BlockRows(); ++r)
      for (int32_t c = 0; c < s->BlockColumns(); ++c) n += s->BlockDirty(c, r);
    return n;
  }
  // Kind is 0 for a move, 1 for a press and 2 for a release; it comes first here but last in
  // MouseEvent.
  void Mouse(uint8_t kind, int32_t x, int32_t y, int32_t button = 0) {
    RootFrame->MouseEvent(0, x, y, button, kind);
  }
  TRootFrame* RootFrame = nullptr;
  app::TRootControl* Root = nullptr;
};

TEST_F(Frames, AFrameThatMovedAfterPaintingInvalidatesBothPlaces) {
  // 16..24 is exactly one block of 8 pixels, block 2 in both directions.
  TFill* f = Fill(Root, Rect(16, 16, 24, 24));
  RootFrame->Update();
  EXPECT_EQ(FrameOf(f)->PaintedRects().Count, 1);
  f->SetPosition(21, 16);
  // Moving just notes that something changed; the blocks are marked by UpdatePositions.
  EXPECT_TRUE(RootFrame->Surface()->IsChanged());
  RootFrame->UpdatePositions(TPoint{});
  // The old place (16..24) and the new one (21..29): blocks 2 and 3 of row 2.
  EXPECT_TRUE(RootFrame->Surface()->BlockDirty(2, 2));
  EXPECT_TRUE(RootFrame->Surface()->BlockDirty(3, 2));
  EXPECT_EQ(DirtyBlocks(), 2);
  EXPECT_EQ(FrameOf(f)->PaintBounds(), Rect(21, 16, 29, 24));
  // A frame that never painted only moves its bounds.
  RootFrame->Surface()->CollectDirtyRects();
  // Hidden before the first Update that could paint it, so it has no painted rectangles.
  auto* hidden = Fill(Root, Rect(60, 60, 70, 70));
  hidden->SetVisible(false);
  RootFrame->Update();
  EXPECT_EQ(FrameOf(hidden)->PaintedRects().Count, 0);
  const TRect before = FrameOf(hidden)->PaintBounds();
  hidden->SetPosition(65, 60);
  RootFrame->UpdatePositions(TPoint{});
  TRect moved = before;
  base::OffsetRect(moved, 5, 0);
  EXPECT_EQ(FrameOf(hidden)->PaintBounds(), moved);
  // Only its pending rectangles are marked, at the new place (65..75); the
  // old place (60..70) is not.
  EXPECT_FALSE(RootFrame->Surface()->BlockDirty(7, 7));
  // 60..70 touches blocks 7 and 8, 65..75 touches 8 and 9. Block 8 belongs to both places, so 7
  // and 9 are the ones that tell them apart.
  EXPECT_TRUE(RootFrame->Surface()->BlockDirty(9, 7));
}

TEST_F(Frames, HidingReMarksWhatTheFrameAndItsChildrenPaintedAndNoPointHitsIt) {
  TFill* parent = Fill(Root, Rect(8, 8, 40, 40));
  // The child's place counts from the parent: 8 + 16 = 24, so it covers 24..32 of the root, which
  // is block 3.
  TFill* child = Fill(parent, Rect(16, 16, 24, 24));
  RootFrame->Update();
  // Empties the dirty map, so that the blocks found later come from the hiding.
  RootFrame->Surface()->CollectDirtyRects();
  Mouse(0, 25, 25);
  ASSERT_FALSE(child->Mouse.empty());
  parent->SetVisible(false);
  // A hidden frame is clipped to one pixel far outside. An empty rectangle would not do, since
  // that is the clip of a visible frame without limits, as the last check shows.
  EXPECT_EQ(FrameOf(parent)->EffectiveClip(), Rect(-30000, -30000, -29999, -29999));
  EXPECT_GT(DirtyBlocks(), 0);
  EXPECT_TRUE(RootFrame->Surface()->BlockDirty(3, 3)) << "the child's painted blocks";
  child->Mouse.clear();
  parent->Mouse.clear();
  Mouse(0, 25, 25);
  EXPECT_TRUE(child->Mouse.empty());
  EXPECT_TRUE(parent->Mouse.empty());
  parent->SetVisible(true);
  EXPECT_EQ(FrameOf(parent)->EffectiveClip(), TRect{});
}

TEST_F(Frames, APressCapturesUntilTheSameButtonIsReleased) {
  TFill* a = Fill(Root, Rect(10, 10, 30, 30));
  // A press on a captures it by its frame's id.
  Mouse(1, 15, 15, 1);
  EXPECT_EQ(RootFrame->MouseData()->CapturedId, FrameOf(a)->Id());
  Mouse(0, 60, 60);  // outside a
  ASSERT_EQ(a->Mouse.size(), 2u);
  // The point is still in a's coordinates, 60 - 10 = 50, although it lies outside a.
  EXPECT_EQ(a->Mouse[1], (TFill::TEvent{0, 0, 50, 50})) << "the move reaches it with hit code 0";
  // The capture remembers its button, so the release of button 4 does not end it.
  Mouse(2, 60, 60, 4);  // another button's release
  EXPECT_EQ(RootFrame->MouseData()->CapturedId, FrameOf(a)->Id());
  Mouse(2, 60, 60, 1);
  EXPECT_EQ(a->Mouse.back().Kind, 2) << "the release still goes to it";
  // The capture ends after the release has been delivered, so a control sees the end of its press
  // wherever the pointer is.
  EXPECT_EQ(RootFrame->MouseData()->CapturedId, 0);
  const size_t seen = a->Mouse.size();
  Mouse(0, 70, 70);
  EXPECT_EQ(a->Mouse.size(), seen) << "free again";
  // A press where no control hits captures the root.
  Mouse(1, 80, 80, 1);
  EXPECT_EQ(RootFrame->MouseData()->CapturedId, RootFrame->Id());
  Mouse(2, 80, 80, 1);
  EXPECT_EQ(RootFrame->MouseData()->Captured, 0);
}

TEST_F(Frames, HoverMovesAndTheLeftControlHearsOfItAfterTheDispatch) {
  TFill* a = Fill(Root, Rect(10, 10, 30, 30));
  TFill* b = Fill(Root, Rect(40, 10, 60, 30));
  Mouse(0, 15, 15);
  EXPECT_EQ(RootFrame->MouseData()->PreviousHoverId, FrameOf(a)->Id());
  Mouse(0, 45, 15);
  // a hears of the leave when the pointer reaches b, while b becomes the hovered one.
  EXPECT_EQ(a->Leaves, 1);
  EXPECT_EQ(b->Leaves, 0);
  EXPECT_EQ(RootFrame->MouseData()->PreviousHoverId, FrameOf(b)->Id());
  Mouse(0, 45, 16);
  EXPECT_EQ(b->Leaves, 0) << "still on b";
  // No fill lies at (90, 90), and b is told of the leave all the same.
  Mouse(0, 90, 90);
  EXPECT_EQ(b->Leaves, 1);
}

TEST_F(Frames, EnlargingTheRootInvalidatesOnlyTheNewStrips) {
  struct TCase {
    int32_t W, H;
    std::vector<TRect> Pending;
  };
  // Growing in width alone adds a strip with the new height, 80. Growing both ways adds a right
  // strip of the old height, 100, and a bottom strip of the full new width, so the two do not
  // overlap. Shrinking adds nothing.
  const TCase cases[] = {
      {150, 80, {Rect(100, 0, 150, 80)}},
      {150, 150, {Rect(100, 0, 150, 100), Rect(0, 100, 150, 150)}},
      {90, 90, {}},
  };
  for (const TCase& c : cases) {
    // Each case starts from a painted 100 x 100 root with nothing pending.
    RootFrame->SetBounds(0, 0, 100, 100);
    RootFrame->Update();
    RootFrame->SetBounds(0, 0, c.W, c.H);
    const TRectList& p = RootFrame->PendingRects();
    EXPECT_EQ(std::vector<TRect>(p.Items.begin(), p.Items.begin() + p.Count), c.Pending) << c.W << " x " << c.H;
  }
}

TEST_F(Frames, TheUpdatePaintsTheDirtyPartTracesItsStepsAndMakesTheRegion) {
  TFill* a = Fill(Root, Rect(16, 16, 32, 24));
  // Started before the Update whose steps it has to catch.
  TLogLines trace(true);
  EXPECT_TRUE(RootFrame->Update());
  ASSERT_NE(RootFrame->Region(), nullptr);
  EXPECT_EQ(trace.Count(u">>> rec update "), 1);
  EXPECT_EQ(trace.Count(u">>> rec paint "), 1);
  // 16..32 by 16..24 is two blocks side by side, joined into one rectangle.
  EXPECT_EQ(trace.Count(u">>> rec fix (1) "), 1) << "one run of one block row";
  EXPECT_EQ(trace.Count(u">>> make reg "), 1);
  EXPECT_EQ(Dirty(), (std::vector<TRect>{Rect(16, 16, 32, 24)}));
  EXPECT_EQ(RootFrame->Surface()->PixelAt(20, 20), 0x336699u);
  EXPECT_FALSE(RootFrame->Update()) << "nothing changed since";
  a->SetColor(0xFF000000);
  EXPECT_TRUE(RootFrame->Update());
  EXPECT_EQ(RootFrame->Surface()->PixelAt(20, 20), 0u);
  // Two paints for three Updates: the one that found no change did not paint.
  EXPECT_EQ(a->Paints, 2);
}

TEST_F(Frames, APaintThatRaisesStillRestoresTheSurfacesListsAndBounds) {
  TFill* a = Fill(Root, Rect(16, 16, 32, 32));
  RootFrame->Update();
  a->Raise = true;
  a->SetColor(0xFF0000FF);
  // The address is compared, since painting may put another list in the surface's place for a
  // while.
  TRectList* own = RootFrame->Surface()->PaintedRects();
  const TRect bounds = RootFrame->Surface()->DirtyBounds();
  // The exception reaches the caller, but what was set for the paint must be undone on the way
  // out.
  EXPECT_THROW(RootFrame->Update(), base::Exception);
  EXPECT_EQ(RootFrame->Surface()->PaintedRects(), own);
  EXPECT_EQ(RootFrame->Surface()->DirtyBounds(), bounds);
  EXPECT_EQ(RootFrame->Surface()->DeclaredArea(), TRect{});
  // Turned off again so that no later paint throws in the teardown.
  a->Raise = false;
}

TEST_F(Frames, TheRootAsksForItsPositionAndTheDeviceRefreshesEveryRoot) {
  // Has no position handler, so the question throws instead of giving a made-up point.
  auto* bare = new TRootFrame();
  EXPECT_THROW({ TPoint p; bare->GetAbsolutePos(p); }, base::EAbort);
  class TCounter : public app::TFrameControl {
   public:
    using TFrameControl::TFrameControl;
    void Refresh() override { ++Refreshes; }
    int Refreshes = 0;
  };
  // The control sits directly on the bare root, and freeing it below also removes that root from
  // the device's list.
  auto* counted = new TCounter(bare);
  auto* mine = new TCounter(Root->CreateChildFrame());
  ASSERT_EQ(GetWinDevice()->Roots.size(), 2u);
  // Both messages go to the application's window and not to a root; each gives one refresh per
  // root, two in all.
  for (UINT m : {WM_SYSCOLORCHANGE, WM_THEMECHANGED}) SendMessage(App->GetHandle(), m, 0, 0);
  EXPECT_EQ(counted->Refreshes, 2);
  EXPECT_EQ(mine->Refreshes, 2);
  EXPECT_FLOAT_EQ(RootFrame->GetDevice()->DpiX, 96);
  base::TObj::Free(counted);
  EXPECT_EQ(GetWinDevice()->Roots.size(), 1u);
}

TEST_F(Frames, TheCursorTableAnswersByIdAndLoadsAFileOnce) {
  EXPECT_EQ(GetCursorHandle(0), LoadCursor(IDC_ARROW));
  EXPECT_EQ(GetCursorHandle(1), LoadCursor(IDC_SIZEWE));
  EXPECT_EQ(GetCursorHandle(8), LoadCursor(IDC_SIZEALL));
  // -1 means no cursor of its own: it has no handle, and applying it further down changes nothing.
  EXPECT_EQ(GetCursorHandle(-1), HCURSOR{});
  auto image = MakeImage(8, 8, true, [](int32_t x, int32_t) { return x < 4 ? 0xFF000000u : 0u; });
  const int32_t before = CursorCount();
  const int32_t a = CursorFromImage(image.get(), Point(2, 3));
  const int32_t b = CursorFromImage(image.get(), Point(0, 0));
  // An id is 1000 plus the place in the table, so the first new one follows from the count taken
  // before.
  EXPECT_EQ(a, 1000 + before);
  EXPECT_EQ(b, a + 1);
  // 1000 + CursorCount() is the first id not yet given out.
  EXPECT_EQ(GetCursorHandle(1000 + CursorCount()), LoadCursor(IDC_ARROW)) << "past the table: the arrow";
  ASSERT_NE(CreatedCursorImage(GetCursorHandle(a)), nullptr);
  EXPECT_EQ(CreatedCursorImage(GetCursorHandle(a))->HotY, 3);
  ApplyCursor(a);
  EXPECT_EQ(NullShownCursor(), GetCursorHandle(a));
  ApplyCursor(-1);
  EXPECT_EQ(NullShownCursor(), GetCursorHandle(a)) << "-1 leaves the cursor";
  // The same image makes a new entry with each call here; a file is remembered by its name
  // instead.
  EXPECT_EQ(app::ImageCursorHook(image.get(), Point(1, 1)), b + 1) << "the frame base's hook";
  // A failure gives 0, which the table answers with the arrow, so the result can be used as it is.
  EXPECT_EQ(CursorFromImage(nullptr, Point(0, 0)), 0);
  EXPECT_EQ(CursorFromFile(u"/nonexistent/file.cur"), 0);
}

}  // namespace
}  // namespace zel::widgets::test
