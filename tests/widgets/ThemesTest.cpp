// The look's services: no visual styles here, the element-code mappers, the
// control styles read from the system, the dither image and the focus helpers.
#include <gtest/gtest.h>

#include "WidgetsFixture.h"
#include "platform/gdi/Gdi.h"
#include "widgets/kxFrameThemes.h"
#include "widgets/winFrameControls.h"
#include "widgets/winThemes2.h"

namespace zel::widgets::test {
namespace {

using Themes = WidgetsTest;

// Checks the theme services, the control styles and the focus helpers on the null backend, where
// no visual style is available. The detail mappers are plain functions from an element code to a
// class, part and state, so a table covers them. The other tests look at objects tied to an
// application, to the system's settings or to a control tree, and therefore run on the fixture
// that starts and ends an application around each test.
TEST_F(Themes, TheDetailMappersGiveClassPartAndState) {
  using TMapper = void (*)(uint8_t, TThemeDetails&);
  struct TCase {
    TMapper Map;
    uint8_t Code;
    TThemeDetails Expected;
  };
  // Expected values read class index, part, state. Neighbouring codes probe the borders between
  // parts: button 29 is part 4, state 2, and 30 opens part 5 at state 1. Scroll bar part 1 has a
  // gap in its codes: 17 gives state 16 and 60 goes on with 17. Codes that map to part 0 give the
  // code plus one as state, so tool bar 38 gives 39.
  const TCase cases[] = {
      {&TThemeServices::TabDetails, 2, {15, 1, 1}},     {&TThemeServices::TabDetails, 42, {15, 9, 1}},
      {&TThemeServices::TabDetails, 0, {15, 0, 1}},     {&TThemeServices::TabDetails, 43, {15, 10, 1}},
      {&TThemeServices::TabDetails, 26, {15, 5, 5}},    {&TThemeServices::ScrollBarDetails, 60, {11, 1, 17}},
      {&TThemeServices::ScrollBarDetails, 63, {11, 1, 20}}, {&TThemeServices::ScrollBarDetails, 59, {11, 10, 2}},
      {&TThemeServices::ScrollBarDetails, 17, {11, 1, 16}}, {&TThemeServices::ButtonDetails, 29, {0, 4, 2}},
      {&TThemeServices::ButtonDetails, 30, {0, 5, 1}},  {&TThemeServices::ButtonDetails, 1, {0, 0, 2}},
      {&TThemeServices::ComboBoxDetails, 5, {2, 1, 4}}, {&TThemeServices::EditDetails, 9, {3, 2, 1}},
      {&TThemeServices::ListViewDetails, 10, {6, 5, 1}}, {&TThemeServices::SpinDetails, 14, {12, 4, 1}},
      {&TThemeServices::ToolBarDetails, 37, {18, 6, 6}}, {&TThemeServices::ToolBarDetails, 38, {18, 0, 39}},
  };
  for (const TCase& c : cases) {
    TThemeDetails d;
    c.Map(c.Code, d);
    // The casts to int make the codes print as numbers; a uint8_t would go to the stream as a
    // character.
    EXPECT_EQ(d, c.Expected) << "code " << int(c.Code) << " gives (" << int(d.ClassIndex) << ", " << d.Part << ", "
                             << d.State << ")";
  }
  // The class index of the details selects the name here: the 15 of the tab cases is "tab".
  EXPECT_EQ(std::u16string(ThemeClassNames[15]), u"tab");
  EXPECT_EQ(std::u16string(ThemeClassNames[23]), u"window");
}

TEST_F(Themes, WithoutVisualStylesEveryThemeTakesTheClassicPath) {
  TThemeServices* s = GetThemeServices();
  EXPECT_EQ(ComCtl32Version(), -1);
  EXPECT_TRUE(s->NewCommonControls()) << "a failed version query counts as new";
  EXPECT_FALSE(s->VisualStylesAvailable());
  EXPECT_FALSE(s->UseVisualStyles());
  for (int i = 0; i < kThemeClassCount; ++i) EXPECT_EQ(s->GetThemeHandle(i), 0u);
  TThemeDetails d;
  TThemeServices::ButtonDetails(2, d);
  base::TRect content;
  // With no theme handle both calls answer false, which tells the caller to draw the classic way.
  // ContentRect still fills its result, with the outer rectangle unchanged.
  EXPECT_FALSE(s->DrawBackground(nullptr, d, Rect(0, 0, 10, 10), nullptr));
  EXPECT_FALSE(s->ContentRect(nullptr, d, Rect(0, 0, 10, 10), content));
  EXPECT_EQ(content, Rect(0, 0, 10, 10));
  int changes = 0;
  struct TListener {
    int* Count;
    void On(TThemeServices*) { ++*Count; }
  } listener{&changes};
  s->OnThemeChange = app::MethodOf<&TListener::On>(&listener);
  // SendMessage returns after the message is handled, so the count can be checked at once without
  // pumping.
  SendMessage(App->GetHandle(), WM_THEMECHANGED, 0, 0);
  EXPECT_EQ(changes, 1) << "the event reaches who listens";
  // The handler points at a local listener, so it has to be dropped before that listener goes out
  // of scope.
  s->OnThemeChange = {};
  ThemesDone();  // the services hook this test's application: made anew by the next one
}

TEST_F(Themes, TheControlStylesComeFromTheSystemsClassicColoursAndFont) {
  TWinControlStyles* s = WinControlStyles;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(app::ControlStyles, s);
  EXPECT_EQ(s->BaseFont.Name, u"Tahoma");
  EXPECT_TRUE(s->BaseFont.Transparent);
  EXPECT_EQ(s->BaseFont.Background, base::TColorTriple{});
  // System colours carry no alpha, so 255 is passed in to make them opaque.
  EXPECT_EQ(s->ButtonFace, base::ColorRefToARGB(GetSysColor(COLOR_BTNFACE), 255));
  EXPECT_EQ(s->ButtonShadow, 0xFF808080u);
  EXPECT_EQ(s->InfoBackground, base::ColorRefToARGB(GetSysColor(COLOR_INFOBK), 255));
  EXPECT_EQ(s->FrameColor, base::MakeARGB(127, 157, 185, 255)) << "kept";
  base::TColorTriple highlight;
  base::ColorRefToTriple(GetSysColor(COLOR_HIGHLIGHTTEXT), highlight);
  EXPECT_EQ(s->HighlightFont.Color, highlight);
  EXPECT_EQ(s->HArrowSize, base::Size(17, 17));
  EXPECT_EQ(s->VThumbLength, 17);
  ASSERT_NE(s->DitherImage, nullptr);
  imaging::TBitmap* dither = imaging::ImageBitmap(s->DitherImage);
  ASSERT_EQ(dither->Width, 32);
  uint32_t p[3];
  // Three single pixels are read: (0, 0), its right neighbour and the one below. Clear beside
  // opaque in both directions shows the dither pattern, and the opaque pixels carry the window
  // frame's colour.
  dither->GetPixels32(&p[0], 0, 0, 0, 0, 1);
  dither->GetPixels32(&p[1], 0, 0, 1, 0, 1);
  dither->GetPixels32(&p[2], 0, 0, 0, 1, 1);
  EXPECT_EQ(p[0] >> 24, 0u) << "(0, 0) is clear";
  EXPECT_EQ(p[1] >> 24, 255u);
  EXPECT_EQ(p[2] >> 24, 255u);
  EXPECT_EQ(p[1] & 0xFFFFFF, s->WindowFrame & 0xFFFFFF);
  imaging::TImage* before = s->DitherImage;
  // A second read must again leave a dither image in place; whether it is the same object is not
  // checked.
  s->ReadSystemSettings();
  EXPECT_NE(s->DitherImage, nullptr);
  (void)before;
}

TEST_F(Themes, APlainRootGetsAPlainFocusHelperOnceAndItAlwaysShowsTheCues) {
  auto* root = new app::TRootControl(new TRootFrame());
  TFocusHelper* h = GetFocusHelper(root);
  ASSERT_NE(h, nullptr);
  // Comparing typeid demands exactly this class; a descendant would fail, though a cast would
  // accept it.
  EXPECT_EQ(typeid(*h), typeid(TFocusHelper));
  EXPECT_EQ(GetFocusHelper(root), h) << "asking twice gives the same helper";
  auto* child = new app::TFrameControl(root->CreateChildFrame());
  // The search climbs from the child to its root control, so a whole tree shares one helper.
  EXPECT_EQ(GetFocusHelper(child), h);
  EXPECT_TRUE(h->ShowFocusCues());
  auto* loose = new app::TFrameControl(new TRootFrame());
  EXPECT_EQ(GetFocusHelper(loose), nullptr) << "no root control above it";
  base::TObj::Free(loose);
  base::TObj::Free(root);
}

TEST_F(Themes, ThemesFindEachOtherByClassInTheStyles) {
  class TThemeA : public TFrameControlTheme {
   public:
    using TFrameControlTheme::TFrameControlTheme;
  };
  class TThemeB : public TThemeA {
   public:
    using TThemeA::TThemeA;
  };
  auto styles = base::MakeOwned<app::TControlStyles>();
  // Constructing the theme with the styles enters it in their list; no separate registration
  // follows.
  auto* b = new TThemeB(styles.get());
  EXPECT_EQ(FindTheme<TThemeA>(styles.get()), b) << "a descendant counts";
  EXPECT_EQ(FindTheme<TThemeB>(styles.get()), b);
  EXPECT_EQ(b->Styles(), styles.get());
  // The searches above created nothing: the list still holds the one theme.
  EXPECT_EQ(styles->GetThemes()->Count(), 1);
}

}  // namespace
}  // namespace zel::widgets::test
