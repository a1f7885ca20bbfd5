// The standard controls: the panel's text, the image's drawing and hit test,
// the caption's fitting with its ellipsis, the button handler's Enter and
// Escape, the check box's states, the scroll bar's values and the hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "WidgetsFixture.h"
#include "base/qzExceptions.h"
#include "imaging/kxTextElement.h"
#include "widgets/kxFrameCaption.h"
#include "widgets/kxFramePanels.h"
#include "widgets/kxStdFrameControls.h"

namespace zel::widgets::test {
namespace {

// Gives each test a 300x200 root control at the origin. Tests put their controls on child frames
// of Root and compare layout with measured text widths, or read back painted pixels after
// RootFrame->Update.
class Controls : public WidgetsTest {
 protected:
  void SetUp() override {
    WidgetsTest::SetUp();
    RootFrame = new TRootFrame();
    RootFrame->OnGetAbsolutePos = app::MethodOf<&Controls::AbsolutePos>(this);
    RootFrame->SetBounds(0, 0, 300, 200);
    Root = new app::TRootControl(RootFrame);
    Root->SetSize(300, 200);
  }
  void TearDown() override {
    // Root goes before the base fixture is torn down, the reverse of the order in SetUp.
    base::TObj::Free(Root);
    WidgetsTest::TearDown();
  }
  // Puts the root at (0, 0), so positions in it need no offset.
  void AbsolutePos(TRootFrame*, base::TPoint& p) { p = base::TPoint{}; }
  // The width of a text in the controls' font.
  int32_t TextWidth(const std::u16string& text) {
    // Measured with the font the controls inherit from Root, so expected positions are computed
    // from the font in use instead of being fixed pixel counts.
    base::TFontParams f;
    Root->GetFont(f);
    auto e = RootFrame->CreateTextElement(text, 1, int32_t(text.size()), f, 0);
    return e->GetWidth();
  }
  // The expectations compare plain RRGGBB, with the top byte zero even where an opaque colour was
  // set.
  uint32_t Pixel(int32_t x, int32_t y) { return RootFrame->Surface()->PixelAt(x, y); }
  TRootFrame* RootFrame = nullptr;
  app::TRootControl* Root = nullptr;
};

TEST_F(Controls, APanelPlacesItsTextByAlignmentAndPaintsItsBackground) {
  const std::u16string text = u"Panel text";
  const int32_t w = TextWidth(text);
  auto* panel = AllocFramePanel(Root->CreateChildFrame(), nullptr);
  EXPECT_EQ(panel->BackgroundColor(), WinControlStyles->ButtonFace);
  // Leaves 60 pixels spare: centred text starts at 30, left at 0 and right at 60.
  panel->SetSize(w + 60, 30);
  panel->SetCaption(text);
  struct TCase {
    uint8_t Alignment;
    int32_t X;
  };
  // 7 is no alignment of its own and must fall back to centring, as 0 does.
  for (TCase c : {TCase{0, 30}, TCase{1, 0}, TCase{2, 60}, TCase{7, 30}}) {
    panel->SetTextAlignment(c.Alignment);
    EXPECT_EQ(panel->TextPosition().X, c.X) << "alignment " << int(c.Alignment);
  }
  // The spare width is now -40, so plain arithmetic would give -20 centred and -40 right-aligned.
  // The start of the text has to stay visible instead.
  panel->SetSize(w - 40, 30);  // narrower than the text
  for (uint8_t a : {0, 1, 2}) {
    panel->SetTextAlignment(a);
    EXPECT_EQ(panel->TextPosition().X, 0) << "alignment " << int(a);
  }
  int32_t ascent = 0, descent = 0, h = 0;
  panel->TextElement()->GetMetrics(ascent, descent, h);
  EXPECT_EQ(panel->TextPosition().Y, (30 - h) / 2);
  EXPECT_EQ(panel->Baseline(), (30 - h) / 2 + ascent);
  // The size the content asks for, which stays w although the panel was set 40 narrower.
  EXPECT_EQ(panel->GetWidth(), w);
  EXPECT_EQ(panel->GetHeight(), h);
  panel->SetBackgroundColor(0xFF204060);
  RootFrame->Update();
  // The panel is w - 40 wide and 30 high, so this is its last pixel, clear of the text.
  EXPECT_EQ(Pixel(w - 41, 29), 0x204060u) << "the panel's corner";
  panel->SetMouseMode(0);
  EXPECT_EQ(panel->ContainsPoint(1, 1), 0) << "mode 0 is never hit";
  panel->SetMouseMode(1);
  EXPECT_EQ(panel->ContainsPoint(1, 1), 1);
  TTagCounter clicks;
  panel->Events()->Subscribe(13, &clicks);
  // The same left press is sent in modes 1 and 2. Mode 1 is hit by the mouse but raises no click.
  app::TFrameMouseData press;
  press.Kind = 1;
  press.Button = 1;
  panel->DoMouseEvent(press);
  EXPECT_EQ(clicks.Count(13), 0);
  panel->SetMouseMode(2);
  panel->DoMouseEvent(press);
  EXPECT_EQ(clicks.Count(13), 1) << "mode 2: a left press clicks";
  // The count stays at 1, so a press during a capture must not add a second click.
  press.Captured = 1;
  panel->DoMouseEvent(press);
  EXPECT_EQ(clicks.Count(13), 1) << "not while something is captured";
}

TEST_F(Controls, ADisabledPanelsTextTakesTheDimmedColour) {
  auto* panel = AllocFramePanel(Root->CreateChildFrame(), nullptr);
  panel->SetSize(100, 20);
  panel->SetCaption(u"x");
  panel->SetEnabled(false);
  base::TColorTriple shadow;
  // The dimmed colour is the system's button shadow, read at run time because it depends on the
  // system's settings.
  base::ColorRefToTriple(GetSysColor(COLOR_BTNSHADOW), shadow);
  EXPECT_EQ(panel->TextElement()->Font.Color, shadow);
  panel->SetEnabled(true);
  base::TFontParams normal;
  Root->GetFont(normal);
  // Enabling must bring back the inherited colour, not leave the shadow in place.
  EXPECT_EQ(panel->TextElement()->Font.Color, normal.Color);
  base::TFontParams own = normal;
  own.Color = base::TColorTriple{1, 2, 3};
  // With a font set on the panel itself, disabling no longer changes the colour.
  panel->SetOwnFont(own);
  panel->SetEnabled(false);
  EXPECT_EQ(panel->TextElement()->Font.Color, own.Color) << "an own font is kept";
}

TEST_F(Controls, AnImageHitsWhereItsPixelsAreOpaqueEnough) {
  auto* image = AllocFrameImage(Root->CreateChildFrame());
  image->SetSize(20, 20);
  // One row of four pixels with alphas 200, 100, 0 and 255, so each x tests a different side of
  // the threshold.
  auto picture = MakeImage(4, 1, true, [](int32_t x, int32_t) {
    const uint32_t alpha[4] = {200, 100, 0, 255};
    return (alpha[x] << 24) | 0x0000FF;
  });
  image->SetImage(picture.get(), false);
  // 256 is one more than an 8-bit alpha can reach, which is why even the opaque pixel is not hit
  // until a threshold is set.
  EXPECT_EQ(image->HitThreshold(), 256);
  EXPECT_EQ(image->ContainsPoint(0, 0), 0) << "the default threshold is never hit";
  image->SetHitThreshold(128);
  EXPECT_EQ(image->ContainsPoint(0, 0), 1) << "alpha 200";
  EXPECT_EQ(image->ContainsPoint(1, 0), 0) << "alpha 100";
  EXPECT_EQ(image->ContainsPoint(3, 0), 1);
  // Inside the 20x20 control but beyond the 4-pixel picture, which is not stretched.
  EXPECT_EQ(image->ContainsPoint(5, 0), 0) << "outside the image";
  // A threshold of 0 stops asking for pixels: each point within the bounds hits, with 20 as the
  // first column outside.
  image->SetHitThreshold(0);
  EXPECT_EQ(image->ContainsPoint(19, 19), 1) << "the whole rectangle";
  EXPECT_EQ(image->ContainsPoint(20, 19), 0);
  image->SetHitThreshold(128);
  // (10, 10) lies outside the picture, so the background alone decides: alpha 0x90 is 144 and
  // reaches 128, while 0x10 is 16 and does not.
  image->SetBackgroundColor(0x90000000);
  EXPECT_EQ(image->ContainsPoint(10, 10), 1) << "the background's alpha reaches the threshold";
  image->SetBackgroundColor(0x10000000);
  EXPECT_EQ(image->ContainsPoint(10, 10), 0);
  // Through a transform: twice the size, the point mapped back and rounded.
  image->SetDrawMode(1);
  // The arguments are the origin and the images of the x and y axes, so a point is halved on its
  // way back to the picture. The faint background stays below the threshold and cannot cause a
  // hit.
  image->SetTransform({0, 0}, {2, 0}, {0, 2});
  EXPECT_EQ(image->ContainsPoint(1, 0), 1) << "0.5 rounds to 0: alpha 200";
  EXPECT_EQ(image->ContainsPoint(3, 0), 0) << "1.5 rounds to 2: alpha 0";
  // (6, 1) maps to (3, 0.5), which rounds to the pixel at (3, 0).
  EXPECT_EQ(image->ContainsPoint(6, 1), 1) << "3: alpha 255";
  image->SetDrawMode(-1);
  EXPECT_EQ(image->ContainsPoint(6, 1), 0) << "drawing nothing, hitting nothing";
  // No alpha in the picture: opaque everywhere on it.
  auto solid = MakeImage(2, 2, false, [](int32_t, int32_t) { return 0xFF00FF00u; });
  image->SetImage(solid.get(), false);
  image->SetDrawMode(0);
  EXPECT_EQ(image->ContainsPoint(1, 1), 1);
  // The pictures are locals and go at the end of the body, while the control lives until TearDown,
  // so it must let go of them first.
  image->SetImage(nullptr, false);
}

// A picture of a size beyond the pixel cap: no disabled copy is made (it is
// logged and the disabled image paints nothing), and its pixels are never read.
class TSizeOnlyStore : public imaging::TBitmapStore {
 public:
  using imaging::TBitmapStore::TBitmapStore;
  // Counts the request and supplies no pixels.
  void GetMipLevel(int32_t, imaging::TPixelFormat*, const imaging::TBitmapClass*, imaging::TMipLevelData&) override {
    ++Reads;
  }
  int Reads = 0;
};

TEST_F(Controls, NoDisabledCopyOfAPictureBeyondThePixelCap) {
  auto* image = AllocFrameImage(Root->CreateChildFrame());
  image->SetSize(40, 40);
  imaging::TImageParams params;
  // 70000 * 70000 is 4,900,000,000 pixels, more than a 32-bit count holds, so a check multiplying
  // in 32 bits would wrap around.
  params.Width = 70000;
  params.Height = 70000;
  auto store = base::MakeRef<TSizeOnlyStore>(params);
  auto picture = base::MakeOwned<imaging::TImage>(store.get());
  image->SetImage(picture.get(), false);
  // Must exist before DisabledImage is called, to catch the line it logs.
  TLogLines log;
  EXPECT_EQ(image->DisabledImage(), nullptr);
  EXPECT_EQ(log.Count(u"beyond the pixel limit"), 1);
  EXPECT_EQ(store->Reads, 0) << "its pixels never read";
  image->SetImage(nullptr, false);
}

TEST_F(Controls, AnImagePaintsPlainOrTransformedAndDimmedWhenDisabled) {
  auto* image = AllocFrameImage(Root->CreateChildFrame());
  image->SetSize(40, 40);
  image->SetPosition(10, 10);
  // Opaque red, so that a lowered alpha later shows as a mix with the background.
  auto picture = MakeImage(4, 4, true, [](int32_t, int32_t) { return 0xFFFF0000u; });
  image->SetImage(picture.get(), false);
  RootFrame->Update();
  EXPECT_NEAR(int(Pixel(10, 10) >> 16), 255, 3);
  EXPECT_EQ(Pixel(10, 10) & 0xFFFF, 0u);
  // The control starts at x 10 and the picture is 4 wide, so 14 is the first column past it.
  EXPECT_EQ(Pixel(14, 10), 0u) << "right of the picture";
  imaging::TImage* dim = image->DisabledImage();
  ASSERT_NE(dim, nullptr);
  uint32_t p = 0;
  imaging::ImageBitmap(dim)->GetPixels32(&p, 0, 0, 0, 0, 1);
  // 255 halved in integers.
  EXPECT_EQ(p >> 24, 127u) << "every alpha halved";
  // The same pointer proves that the copy is cached and not built again on each call.
  EXPECT_EQ(image->DisabledImage(), dim) << "made once";
  image->SetDrawMode(1);
  // The origin is relative to the control: 10 + 20 = 30 in the root. The 4x4 picture at twice its
  // size covers 30 to 37, so (37, 37) is its last pixel.
  image->SetTransform({20, 20}, {2, 0}, {0, 2});
  RootFrame->Update();
  EXPECT_NEAR(int(Pixel(30 + 7, 30 + 7) >> 16), 255, 3) << "drawn at twice the size";
  image->SetBackgroundColor(0xFF0000FF);
  image->SetEnabled(false);
  image->Invalidate();
  RootFrame->Update();
  // The transformed picture starts at 30, so this point shows only the background.
  EXPECT_EQ(Pixel(11, 11), 0x0000FFu) << "the background";
  const uint32_t dimmed = Pixel(31, 31);
  // Red with alpha 127 over opaque blue leaves about 127 of red and 128 of blue, hence the small
  // tolerance.
  EXPECT_NEAR(int((dimmed >> 16) & 0xFF), 128, 2) << "half red over blue";
  EXPECT_NEAR(int(dimmed & 0xFF), 128, 2);
  image->SetImage(nullptr, false);
}

TEST_F(Controls, ACaptionShortensWithAnEllipsisAndShowsTheWholeTextWhenItFits) {
  EXPECT_EQ(CaptionEllipsis, std::u16string(1, char16_t(0x2026)));
  const std::u16string text = u"The caption of a frame";
  const int32_t full = TextWidth(text);
  auto* caption = AllocFrameCaption(Root->CreateChildFrame(), nullptr);
  caption->SetCaption(text);
  // Two thirds of the full width forces the shortened form. The fit states used here are 0 for
  // nothing to show, 1 for the full text and 2 for shortened.
  caption->SetSize(full * 2 / 3, 20);
  ASSERT_EQ(caption->FitState(), 2);
  ASSERT_NE(caption->Ellipsis(), nullptr);
  ASSERT_NE(caption->ShortText(), nullptr);
  const int32_t e = caption->Width();
  const int32_t shown = caption->ShortText()->GetWidth() + caption->Ellipsis()->GetWidth();
  EXPECT_LE(shown, e) << "the characters that fit beside the ellipsis";
  // The check above shows that the prefix fits, and this one that a prefix one character longer
  // would not. Together they prove it is the longest possible.
  const int32_t g = caption->ShortText()->Length;
  EXPECT_GT(TextWidth(text.substr(0, size_t(g + 1))) + caption->Ellipsis()->GetWidth(), e)
      << "one character more would not fit";
  caption->SetSize(full + 10, 20);
  EXPECT_EQ(caption->FitState(), 1);
  // The shortened text must be dropped once the full text fits again.
  EXPECT_EQ(caption->ShortText(), nullptr);
  caption->SetShorten(false);
  // Far too narrow for the text, which is still used whole because shortening is off.
  caption->SetSize(5, 20);
  EXPECT_EQ(caption->FitState(), 1) << "without shortening the full text at any width";
  caption->SetSize(0, 20);
  EXPECT_EQ(caption->FitState(), 0);
  caption->SetShorten(true);
  // One pixel still counts as shortened, but with no room for the ellipsis there is no prefix
  // either. Code that draws state 2 must therefore expect a null ShortText.
  caption->SetSize(1, 20);
  EXPECT_EQ(caption->FitState(), 2);
  EXPECT_EQ(caption->ShortText(), nullptr) << "the ellipsis does not fit: no shortened text";
}

TEST_F(Controls, ACaptionAlignsAndPutsTheEllipsisFirstInRightToLeft) {
  const std::u16string text = u"Words";
  const int32_t full = TextWidth(text);
  auto* caption = AllocFrameCaption(Root->CreateChildFrame(), nullptr);
  caption->SetCaption(text);
  // 40 spare pixels: 0 is one edge, 20 the centre and 40 the other edge.
  caption->SetSize(full + 40, 20);
  struct TCase {
    uint8_t Alignment;
    bool RightToLeft;
    int32_t X;
  };
  // Alignment 0 follows the reading direction, moving from 0 to 40 in right to left. 2 gives the
  // left edge here even in right to left, and 3 the right edge in left to right.
  for (TCase c : {TCase{0, false, 0}, TCase{0, true, 40}, TCase{1, false, 20}, TCase{2, true, 0},
                  TCase{3, false, 40}}) {
    caption->SetRightToLeft(c.RightToLeft);
    caption->SetAlignment(c.Alignment);
    EXPECT_EQ(caption->TextPosition().X, c.X) << int(c.Alignment) << " " << c.RightToLeft;
  }
  // Values past 3 abort instead of falling back to a default.
  EXPECT_THROW(CaptionTextX(4, false, 0, 10, 5), base::EAbort);
  caption->SetAlignment(0);
  caption->SetRightToLeft(true);
  // Ten pixels too narrow, so the ellipsis appears.
  caption->SetSize(full - 10, 20);
  ASSERT_EQ(caption->FitState(), 2);
  // A transparent caption is hit nowhere, so this has to be off for the position of the ellipsis
  // to be tested.
  caption->SetMouseTransparent(false);
  // The ellipsis is drawn first: its cell starts at the text position.
  const base::TPoint at = caption->TextPosition();
  EXPECT_EQ(caption->ContainsPoint(at.X + 1, at.Y + 2), 1);
  caption->SetMouseTransparent(true);
  EXPECT_EQ(caption->ContainsPoint(at.X + 1, at.Y + 2), 0) << "mouse-transparent by default";
}

TEST_F(Controls, ACaptionLaysItsChildrenOnItsBaseline) {
  const std::u16string text = u"Text";
  const int32_t full = TextWidth(text);
  auto* caption = AllocFrameCaption(Root->CreateChildFrame(), nullptr);
  caption->SetCaption(text);
  caption->SetSize(full + 100, 40);
  auto* box = new app::TFrameControl(caption->CreateChildFrame());
  box->SetSize(12, 12);
  // The caption asks for the text's width plus the child's.
  EXPECT_EQ(caption->GetWidth(), full + 12);
  // Side 0, left to right: the children before the text.
  EXPECT_EQ(box->GetPosition().X, 0);
  EXPECT_EQ(caption->TextPosition().X, 12);
  caption->SetChildrenSide(2);
  // On side 2 the child ends at the right edge; the text is not checked here.
  EXPECT_EQ(box->GetPosition().X, full + 100 - 12);
  caption->SetChildrenSide(1);
  EXPECT_EQ(box->GetPosition().X, 0);
  EXPECT_EQ(caption->TextPosition().X, 12);
  int32_t ascent = 0, descent = 0, line = 0;
  caption->FullText()->GetMetrics(ascent, descent, line);
  // The taller of the child and the text line. The child is centred in that height, which is
  // itself centred in the 40: with a line of 16 this is 12 + 2 = 14.
  const int32_t content = std::max(12, ascent + descent);
  EXPECT_EQ(box->GetPosition().Y, (40 - content) / 2 + (content - 12) / 2) << "no baseline: centred";
  // The caption's baseline depends on the text's own line height, not on the child.
  EXPECT_EQ(caption->Baseline(), (40 - line) / 2 + ascent);
}

TEST_F(Controls, EnterAndEscapeGoToTheFocusedDefaultAndCancelButtons) {
  auto* ok = new TFrameButton(Root->CreateChildFrame(), nullptr);
  auto* other = new TFrameButton(Root->CreateChildFrame(), nullptr);
  auto* cancel = new TFrameButton(Root->CreateChildFrame(), nullptr);
  ASSERT_NE(ok->Handler(), nullptr);
  // The buttons share one handler, which is how a key sent to the root can reach a button without
  // the focus.
  EXPECT_EQ(ok->Handler(), other->Handler()) << "one handler per root";
  EXPECT_TRUE(ok->GetTabStop());
  EXPECT_EQ(ok->WidthSizing(), 3);
  TTagCounter okClicks, otherClicks, cancelClicks;
  ok->Events()->Subscribe(13, &okClicks);
  other->Events()->Subscribe(13, &otherClicks);
  cancel->Events()->Subscribe(13, &cancelClicks);
  // Sends a character (kind 2) through the root and reports whether something handled it. 13 is
  // Enter and 27 is Escape.
  auto press = [&](uint16_t key) {
    TWinKeyboardData k;
    k.Kind = 2;
    k.Key = key;
    Root->DispatchKey(k);
    return k.Handled;
  };
  EXPECT_FALSE(press(27)) << "Escape without a cancel button does nothing";
  ok->SetDefault(true);
  EXPECT_TRUE(ok->IsDefault());
  EXPECT_TRUE(ok->ShowsAsDefault());
  EXPECT_TRUE(press(13));
  EXPECT_EQ(okClicks.Count(13), 1) << "the default button without a focused one";
  Root->SetFocused(true);
  // A focused button takes Enter, and the default look, away from the default button.
  other->SetFocus();
  EXPECT_TRUE(other->ShowsAsDefault());
  EXPECT_FALSE(ok->ShowsAsDefault());
  press(13);
  EXPECT_EQ(otherClicks.Count(13), 1) << "the focused button";
  cancel->SetCancel(true);
  press(27);
  EXPECT_EQ(cancelClicks.Count(13), 1);
  TWinKeyboardData down;
  // Kind 1 is a key going down. One keystroke yields both a key-down and a character, so acting on
  // both would click twice.
  down.Kind = 1;
  down.Key = 13;
  Root->DispatchKey(down);
  EXPECT_EQ(otherClicks.Count(13), 1) << "only characters";
  // The handler keeps a pointer to the cancel button. Unless it is cleared when the button is
  // freed, the next Escape would reach freed memory.
  base::TObj::Free(cancel);
  EXPECT_EQ(ok->Handler()->Cancel(), nullptr) << "a button that goes is forgotten";
  EXPECT_FALSE(press(27));
  // The caption is made on first need, centred, and its changes announce.
  TTagCounter changes;
  // Subscribed before the caption exists. Making and centring it may announce changes too, so the
  // test asks for at least one.
  ok->Events()->Subscribe(1, &changes);
  TFrameCaption* c = ok->Caption();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ok->Caption(), c);
  EXPECT_EQ(c->Alignment(), 1);
  c->SetCaption(u"OK");
  EXPECT_GE(changes.Count(1), 1);
}

TEST_F(Controls, TheCheckBoxStepsThroughItsStates) {
  struct TCase {
    bool Three, Cycle;
    uint8_t Next[3];
  };
  // Next is indexed by the current state: 0 is clear, 1 mixed, 2 checked. With three states,
  // cycling goes 0, 1, 2, 0 and the other order 0, 2, 1, 0. With two, the flag matters only from
  // mixed, which goes to 2 when it is set and to 0 when not.
  const TCase cases[] = {{true, true, {1, 2, 0}}, {true, false, {2, 0, 1}}, {false, true, {2, 2, 0}},
                         {false, false, {2, 0, 0}}};
  for (const TCase& c : cases)
    for (uint8_t s = 0; s < 3; ++s)
      EXPECT_EQ(TFrameCheckBox::NextState(s, c.Three, c.Cycle), c.Next[s])
          << "three-state " << c.Three << " cycle " << c.Cycle << " from " << int(s);
  class TBox : public TFrameCheckBox {
   public:
    using TFrameCheckBox::TFrameCheckBox;
    // The test needs no caption, so none is made.
    TFrameCaption* Caption() override { return nullptr; }
  };
  auto* box = new TBox(Root->CreateChildFrame(), nullptr);
  EXPECT_TRUE(box->GetTabStop());
  TTagCounter tags;
  // One counter takes both the change (1) and the click (13).
  box->Events()->AddHandlers(std::vector<int32_t>{1, 13}, &tags);
  TWinKeyboardData space;
  space.Kind = 2;
  space.Key = 32;
  // A space character takes the clear box straight to checked, with one change and one click.
  box->HandleKey(space);
  EXPECT_EQ(box->State(), 2);
  EXPECT_EQ(tags.Count(1), 1);
  EXPECT_EQ(tags.Count(13), 1);
  // SetState accepts mixed even on a two-state box. Toggling from there clears it, as in the
  // table's last row.
  box->SetState(1);  // mixed, two-state
  box->Toggle();
  EXPECT_EQ(box->State(), 0);
  box->SetToggling(false);
  box->Toggle();
  EXPECT_EQ(box->State(), 0) << "no toggling: only the click";
  // The space and both Toggle calls clicked, including the one that left the state alone; SetState
  // did not.
  EXPECT_EQ(tags.Count(13), 3);
  box->SetToggling(true);
  box->SetEnabled(false);
  box->HandleKey(space);
  EXPECT_EQ(box->State(), 0) << "a disabled box ignores space";
}

TEST_F(Controls, TheScrollBarKeepsItsValuesInRange) {
  // The last argument sets the direction: 1 is horizontal, and 2, at the end of the test,
  // vertical.
  auto* bar = new TFrameScrollBar(Root->CreateChildFrame(), nullptr, 1);
  EXPECT_FALSE(bar->IsVertical());
  EXPECT_FLOAT_EQ(bar->SmallStep(), 0.01f);
  EXPECT_FLOAT_EQ(bar->LargeStep(), 0.1f);
  TTagCounter changes;
  bar->Events()->Subscribe(1, &changes);
  // Position and page are limited to 0 to 1, and setting both raises a single event.
  bar->SetPositionAndPage(1.5f, -0.2f);
  EXPECT_FLOAT_EQ(bar->Position(), 1);
  EXPECT_FLOAT_EQ(bar->PageSize(), 0);
  EXPECT_EQ(changes.Count(1), 1);
  // NaN compares false with both limits, so an ordinary range check would let it through; it has
  // to become 0.
  bar->SetPositionAndPage(std::numeric_limits<float>::quiet_NaN(), 0.5f);
  EXPECT_FLOAT_EQ(bar->Position(), 0);
  // The bar already holds these values, so the count stays at 2.
  bar->SetPositionAndPage(0, 0.5f);
  EXPECT_EQ(changes.Count(1), 2) << "no change, no event";
  bar->SetSmallStep(0.05f);
  EXPECT_EQ(changes.Count(1), 3);
  EXPECT_TRUE((new TFrameScrollBar(Root->CreateChildFrame(), nullptr, 2))->IsVertical());
}

TEST_F(Controls, RadioAndSpeedButtonsAndThePage) {
  class TRadio : public TFrameRadioButton {
   public:
    using TFrameRadioButton::TFrameRadioButton;
    // Keeps the test to the checked state, without a caption.
    TFrameCaption* Caption() override { return nullptr; }
  };
  class TSpeed : public TFrameSpeedButton {
   public:
    using TFrameSpeedButton::TFrameSpeedButton;
    TFrameCaption* Caption() override { return nullptr; }
    // Sets the two protected fields directly, so the test can try each combination.
    void SetFlags(bool toggle, bool dropDown) { FToggle = toggle, FDropDown = dropDown; }
  };
  auto* radio = new TRadio(Root->CreateChildFrame(), nullptr);
  radio->SetTabStop(true);
  Root->SetFocused(true);
  // Nothing here checks the button directly: selecting it moves the focus, and that checks it.
  radio->Select();
  EXPECT_TRUE(radio->Checked()) << "gaining the focus checks it";
  auto* speed = new TSpeed(Root->CreateChildFrame(), nullptr);
  speed->ClickToggle();
  EXPECT_FALSE(speed->Down()) << "not a toggle";
  speed->SetFlags(true, false);
  speed->ClickToggle();
  EXPECT_TRUE(speed->Down());
  // The button is already down, so a toggle would show as Down turning false.
  speed->SetFlags(true, true);
  speed->ClickToggle();
  EXPECT_TRUE(speed->Down()) << "a drop-down never toggles";
  auto* page = new TFramePage(Root->CreateChildFrame());
  page->SetSize(50, 50);
  // The point lies inside the 50x50 page, yet the page itself is not hit.
  EXPECT_EQ(page->ContainsPoint(1, 1), 0);
}

// Each hook, until a theme fills it, raises an abort that names it. The test holds only while
// nothing in the same program has filled these hooks.
TEST_F(Controls, TheThemedControlsHooksAssertUntilFilled) {
  struct TCase {
    std::function<void()> Call;
    const char* Message;
  };
  app::TDrawFrame* f = Root->CreateChildFrame();
  const TCase cases[] = {
      {[&] { AllocFrameButton(f, nullptr); }, "AllocFrameButton not Assigned"},
      {[&] { AllocFrameScrollBar(f, nullptr, 0); }, "AllocFrameScrollBar not Assigned"},
      {[&] { _AllocFrameCheckBox(f, nullptr); }, "_AllocFrameCheckBox not Assigned"},
      {[&] { _AllocFrameRadioButton(f, nullptr); }, "_AllocFrameRadioButton not Assigned"},
      {[&] { _AllocFrameSpeedButton(f, nullptr); }, "_AllocFrameSpeedButton not Assigned"},
      {[&] { _AllocFrameProgressBar(f, nullptr); }, "_AllocFrameProgressBar not Assigned"},
  };
  for (const TCase& c : cases) {
    try {
      c.Call();
      // Reached only when the call returned without raising.
      ADD_FAILURE() << c.Message;
    } catch (const base::EAbort& e) {
      // Searches for the text instead of comparing, as the message may carry more around it.
      EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
    }
  }
  // This hook is plainly null instead of raising, so a caller has to test it before the call.
  EXPECT_EQ(AllocFrameTabControl, nullptr);
  // All six calls used the same frame, so a control attached before the abort would show up here.
  EXPECT_EQ(f->Handler(), nullptr) << "no control was made";
}

}  // namespace
}  // namespace zel::widgets::test
