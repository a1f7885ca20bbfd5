/*
 * Checks how a parsed project becomes the options, transitions and time line of a show. Show
 * writes the ini text from a list of slide end times, and SourceOf parses it and builds a source
 * that owns the result. Building a source already fills its timing table and thereby consumes
 * choices of the random transitions, so tests that expect a certain variant or a whole cycle first
 * set VariantParity or EffectCounter. Indexes and times beyond the last slide run on into further
 * rounds of a repeating show, and the timing tests follow them there.
 */
#include "player/source/kxZelSource2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/FileUtils.h"
#include "base/kxIniStorage.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "player/source/ShowSourceFixture.h"
#include "player/source/ZelRandom.h"
#include "player/source/kxZelTimings2.h"
#include "support/FakeClock.h"

namespace zel::player {
namespace {

using test::ParseProject;
using test::SourceOf;

// Show({1000, 2500}) gives a count of 2, the two end times, and empty sections Slide1 and Slide2.
// Added lines must end with a newline, because the next section heading is appended directly
// behind them. Slides without an entry in slideLines keep an empty section.
std::string Show(const std::vector<int>& ends, const std::string& mainLines = "",
                 const std::vector<std::string>& slideLines = {}) {
  return test::SlidesText(ends, mainLines, slideLines);
}

TEST(ShowSource, ReadsTheShowWideOptions) {
  auto source = SourceOf(Show({1000, 2500},
                              "opt_repeat=close\nopt_pausewheninactive=0\nopt_scr_hidercolor=$00332211\n"
                              "opt_scr_unsharpamount=0.75\nopt_scr_unsharpthreshold=300\n"));
  EXPECT_EQ(source->SlideCount, 2);
  EXPECT_EQ(source->RepeatMode, rmClose);
  EXPECT_FALSE(source->PauseWhenInactive);
  // The three bytes come out in the order in which they are written after the leading 00.
  EXPECT_EQ(source->HiderColor, (base::TColorTriple{0x33, 0x22, 0x11}));
  EXPECT_FLOAT_EQ(source->UnsharpAmount, 0.75f);
  // Only the low byte is kept: 300 becomes 44.
  EXPECT_EQ(source->UnsharpThreshold, 300 & 0xFF);
  EXPECT_EQ(source->ShowLength, 2500);
  EXPECT_FALSE(source->IsScreenSaver);
  // The project text has no opt_ssaver, so this "0" was written into the storage by the source.
  EXPECT_EQ(source->Storage()->ReadString(u"Main", u"opt_ssaver", u""), u"0");

  // The repeat word is exact; anything else repeats.
  for (const char* word : {"Stop", "", "loop"}) {
    auto other = SourceOf(Show({1000}, std::string("opt_repeat=") + word + "\n"));
    EXPECT_EQ(other->RepeatMode, rmRepeat) << word;
  }
  EXPECT_EQ(SourceOf(Show({1000}, "opt_repeat=stop\n"))->RepeatMode, rmStop);
  EXPECT_TRUE(SourceOf(Show({1000}))->PauseWhenInactive);
}

TEST(ShowSource, ScreenSaverExecutableOverridesTheProject) {
  const std::u16string saved = base::ExePath;
  // The extension is in upper case, so its test has to ignore case.
  base::ExePath = u"/opt/shows/Holiday.SCR";
  auto source = SourceOf(Show({1000}, "opt_repeat=stop\nopt_hidecursor=0\nopt_scr_full=0\nopt_fcp=1\n"));
  // The path is needed only while the source is built. It is put back before the checks because
  // other tests read the same global.
  base::ExePath = saved;
  EXPECT_TRUE(source->IsScreenSaver);
  EXPECT_EQ(source->RepeatMode, rmRepeat);
  base::TIniStorage* storage = source->Storage();
  // The overrides are written into the storage too, so code that reads the options from there sees
  // the same values as the fields. Each of the four options given in the text has been turned to
  // its opposite.
  EXPECT_EQ(storage->ReadString(u"Main", u"opt_ssaver", u""), u"1");
  EXPECT_EQ(storage->ReadString(u"Main", u"opt_fcp", u""), u"0");
  EXPECT_EQ(storage->ReadString(u"Main", u"opt_hidecursor", u""), u"1");
  EXPECT_EQ(storage->ReadString(u"Main", u"opt_scr_full", u""), u"1");
  EXPECT_EQ(storage->ReadString(u"Main", u"opt_repeat", u""), u"repeat");
}

TEST(ShowSource, RefusesShowsWithoutATimeLine) {
  struct Case {
    std::string text;
    std::string message;  // a part of it
  };
  // The count is judged first and comes solely from opt_slidescount: a [Slide1] section does not
  // make up for a missing or zero count. End times that are all 0 pass the count but give a show
  // of no length.
  const std::vector<Case> cases = {
      {"[Main]\nopt_slidescount=-4\nopt_synchpos1=1000\n", "Incorrect Slides Count: -4"},
      {"[Main]\nopt_slidescount=100001\nopt_synchpos1=1000\n", "Incorrect Slides Count: 100001"},
      {"[Main]\nopt_slidescount=2147483647\n", "Incorrect Slides Count"},
      {"[Main]\nopt_slidescount=0\n[Slide1]\n", "No Slides in Presentation"},
      {"[Main]\nopt_synchpos1=1000\n[Slide1]\n", "No Slides in Presentation"},
      {"[Slide1]\nx=1\n", "No Slides in Presentation"},
      {Show({0, 0, 0}), "Zero Show Length"},
      {Show({0}), "Zero Show Length"},
  };
  for (const Case& c : cases) {
    // The text of the message matters here, so the exception is caught by hand instead of with
    // EXPECT_THROW. An exception of an unrelated type is not caught and fails the test.
    try {
      SourceOf(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EZelSourceError& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}

TEST(ShowSource, DecreasingEndFailsIncorrectTime) {
  try {
    // The third slide would run from 3000 back to 2000.
    SourceOf(Show({1000, 3000, 2000}));
    ADD_FAILURE() << "accepted";
  } catch (const base::EAbort& e) {
    EXPECT_NE(e.Message().find("'Incorrect time'"), std::string::npos) << e.Message();
  }
  // Equal ends are allowed: a slide of no length.
  EXPECT_EQ(SourceOf(Show({1000, 1000, 2000}))->ShowLength, 2000);
}

TEST(ShowSource, FailedConstructionFreesAnOwnedStorage) {
  // Under the leak checker an owned storage left behind would show.
  auto file = ParseProject(Show({0}));
  // release gives up the test's ownership before the source exists. Once the zero length is
  // refused, only the failing construction itself can free the storage.
  EXPECT_THROW(MakeOwned<TZelSource>(test::AnyAccessor(), true, file.release()), EZelSourceError);
}

TEST(ShowSource, CountDifferentFromTheSlideSectionsIsNoFault) {
  // Three slides, only the first with a section; and one section too many.
  auto fewer = SourceOf("[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n"
                        "[Slide1]\nslideid=first\n");
  // The count follows the option. Slides without a section read as slides without settings: no id,
  // no end action and no application.
  EXPECT_EQ(fewer->SlideCount, 3);
  EXPECT_EQ(fewer->Timings[0].SlideId, u"first");
  EXPECT_EQ(fewer->Timings[1].SlideId, u"");
  double loop;
  EXPECT_FALSE(fewer->GetEndAction(2, loop));
  std::u16string app;
  EXPECT_FALSE(fewer->GetRunApp(2, app));

  auto more = SourceOf(Show({1000}) + "[Slide2]\nslideid=extra\n");
  EXPECT_EQ(more->SlideCount, 1);
  // The surplus section gets no row in the table.
  EXPECT_EQ(more->Timings.size(), 1u);
}

TEST(ShowSource, SlideIdIsTheKeyElseThePictureName) {
  auto source = SourceOf(Show({1000, 2000, 3000}, "",
                              {"slideid=Intro\npicture=C:\\pics\\ignored.jpg\n",
                               "picture=C:\\Users\\me\\Pictures\\Beach.day.JPG\n", "picture=\n"}));
  EXPECT_EQ(source->Timings[0].SlideId, u"Intro");
  // Without a slideid, the folder and the last extension are cut from the picture, so only ".JPG"
  // goes and "Beach.day" stays. An empty picture gives an empty id.
  EXPECT_EQ(source->Timings[1].SlideId, u"Beach.day");
  EXPECT_EQ(source->Timings[2].SlideId, u"");
}

// ---- transitions ----

TEST(ShowSource, GroupOneAloneMeansNoTransition) {
  auto source = SourceOf(Show({1000, 2000}, "opt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff1=12\n"));
  // Transitions count as enabled even though the single group in the list stands for "none".
  EXPECT_TRUE(source->EffectsEnabled);
  for (int i = 0; i < 6; ++i) {
    // The odd start values show that the call writes each of its results, also when there is no
    // transition.
    int32_t effectClass = -1;
    double duration = -1;
    TEffectParams params;
    uint32_t variant = 99;
    source->GetSlideEffect(i, effectClass, duration, params, variant);
    EXPECT_EQ(effectClass, 0);
    EXPECT_EQ(duration, 0);
    EXPECT_EQ(variant, 0u);
    EXPECT_EQ(source->GetEffectDuration(i), 0);
  }
  for (const TSlideInfo& info : source->Timings) {
    EXPECT_EQ(info.IncomingDuration, 0);
    EXPECT_EQ(info.NextDuration, 0);
    EXPECT_EQ(info.EndPlusNext, info.End);
  }
}

TEST(ShowSource, VariantsOfOneGroupAlternateWithTheParity) {
  auto source = SourceOf(Show({1000, 2000}, "opt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff3=4a\n"));
  // opt_fx_eff3 is the third group and has index 2. Its two characters 4 and a stand for the codes
  // 4 and 9, and code n sets bit n - 1, which gives bits 3 and 8.
  ASSERT_EQ(source->ActiveCount, 1);
  EXPECT_EQ(source->ActiveGroups[0], 2);
  const TEffGroup* group = source->Group(2);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->EntryCount, 2);
  EXPECT_EQ(group->VariantSet, (1u << 3) | (1u << 8));  // codes 4 and 9

  // With the parity off entry 1 ('a', code 9) comes first.
  auto fresh = SourceOf(Show({1000}, "opt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff3=4a\n"));
  // Building the table has already moved the parity, so the first expected variant is read from
  // its present state: 4 when it is set, 9 when it is not.
  const uint32_t afterBuild = fresh->VariantParity ? 4 : 9;  // the table took its own choices
  std::vector<uint32_t> variants;
  for (int i = 0; i < 6; ++i) {
    int32_t effectClass;
    uint32_t variant;
    fresh->NextRandomEffect(effectClass, variant);
    EXPECT_EQ(effectClass, 2);
    variants.push_back(variant);
  }
  EXPECT_EQ(variants[0], afterBuild);
  // With two variants, taking turns means that no variant follows itself.
  for (size_t i = 1; i < variants.size(); ++i) EXPECT_NE(variants[i], variants[i - 1]);

  TZelSource* raw = fresh.get();
  // Setting the parity by hand fixes the sequence, whatever the construction has used up.
  raw->VariantParity = false;
  int32_t effectClass;
  uint32_t variant;
  raw->NextRandomEffect(effectClass, variant);
  EXPECT_EQ(variant, 9u);
  raw->NextRandomEffect(effectClass, variant);
  EXPECT_EQ(variant, 4u);
}

TEST(ShowSource, ZeroEffectTimeSwitchesTransitionsOff) {
  // Three of the four sets switch transitions off, by a zero time, a negative time or the enable
  // flag. The last is the counter-check that the same extra lines leave them on otherwise.
  for (const char* lines : {"opt_fx_enable=1\nopt_fx_time=0\n", "opt_fx_enable=1\nopt_fx_time=-300\n",
                            "opt_fx_enable=0\nopt_fx_time=800\n", "opt_fx_enable=1\nopt_fx_time=800\n"}) {
    auto source = SourceOf(Show({1000, 2000}, std::string(lines) +
                                                  "opt_fx_smoothline=25\nopt_fx_eff4=12\nopt_fx_swapdepth=9\n"
                                                  "opt_fx_center_x=10\nopt_fx_rollcurving=0.3\n"));
    const bool on = std::string(lines) == "opt_fx_enable=1\nopt_fx_time=800\n";
    EXPECT_EQ(source->EffectsEnabled, on) << lines;
    if (on) continue;
    TEffectParams expected;
    // The smooth line width is the one parameter still read when transitions are off: 25
    // thousandths. Centre, swap depth and curving keep the values of a fresh TEffectParams
    // although the text sets them.
    expected.SmoothLineWidth = 0.025f;
    EXPECT_EQ(source->DefaultEffectParams, expected) << lines;
    EXPECT_EQ(source->DefaultEffectTime, 0);
    EXPECT_EQ(source->ActiveCount, 0);
    int32_t effectClass;
    double duration;
    TEffectParams params;
    uint32_t variant;
    source->GetSlideEffect(1, effectClass, duration, params, variant);
    EXPECT_EQ(effectClass, 0);
    EXPECT_EQ(source->GetEffectDuration(1), 0);
  }
}

TEST(ShowSource, DefaultParametersFromTheOptions) {
  const std::string all =
      "opt_fx_enable=1\nopt_fx_time=700\nopt_fx_eff2=1\n"
      "opt_fx_smoothline=20\nopt_fx_broomoffset=35\nopt_fx_rolldiameter=150\nopt_fx_rollvariants=0\n"
      "opt_fx_rollusebackcolor=1\nopt_fx_rollbackcolor=$00FF8040\nopt_fx_roll3d=1\nopt_fx_rollcurving=0.25\n"
      "opt_fx_flipcenter=1\nopt_fx_flipcurving=0.75\nopt_fx_flipsmooth=0\nopt_fx_swapdepth=2.5\n"
      "opt_fx_swapwidth=3\nopt_fx_swapmaxangle=45\nopt_fx_center_x=20\nopt_fx_center_y=80\n"
      "opt_fx_mosaic_dx=8\nopt_fx_mosaic_dy=6\nopt_fx_mosaic_sc=40\n";
  const TEffectParams p = SourceOf(Show({1000}, all))->DefaultEffectParams;
  // Smooth line and roll diameter are given in thousandths, so 20 becomes 0.02 and 150 becomes
  // 0.15, while the broom offset is in hundredths, 35 becoming 0.35. Curvings, swap values, centre
  // and mosaic are taken as written.
  EXPECT_FLOAT_EQ(p.SmoothLineWidth, 0.02f);
  EXPECT_FLOAT_EQ(p.BroomOffset, 0.35f);
  EXPECT_FLOAT_EQ(p.RollDiameter, 0.15f);
  EXPECT_EQ(p.RollVariants, 0);
  EXPECT_EQ(p.RollUseBackColor, 1);
  EXPECT_EQ(p.RollBackColor, (base::TColorTriple{0xFF, 0x80, 0x40}));
  EXPECT_EQ(p.Roll3D, 1);
  EXPECT_FLOAT_EQ(p.RollCurving, 0.25f);
  EXPECT_EQ(p.FlipCenter, 1);
  EXPECT_FLOAT_EQ(p.FlipCurving, 0.75f);
  EXPECT_EQ(p.FlipSmooth, 0);
  EXPECT_FLOAT_EQ(p.SwapDepth, 2.5f);
  EXPECT_FLOAT_EQ(p.SwapWidth, 3);
  EXPECT_FLOAT_EQ(p.SwapMaxAngle, 45);
  EXPECT_EQ(p.CenterX, 20);
  EXPECT_EQ(p.CenterY, 80);
  EXPECT_EQ(p.MosaicDX, 8);
  EXPECT_EQ(p.MosaicDY, 6);
  EXPECT_EQ(p.MosaicScale, 40);

  // Missing keys give the defaults; "equals" compares texts exactly.
  const TEffectParams d =
      SourceOf(Show({1000}, "opt_fx_enable=1\nopt_fx_time=700\nopt_fx_eff2=1\nopt_fx_rollbackcolor=255\n"
                            "opt_fx_roll3d=01\nopt_fx_flipsmooth= 1\n"))
          ->DefaultEffectParams;
  EXPECT_EQ(d.RollVariants, 1);
  EXPECT_EQ(d.RollUseBackColor, 0);
  // Without the dollar sign the value 255 yields the zero triple, not a blue of 255.
  EXPECT_EQ(d.RollBackColor, base::TColorTriple{});
  // "01" is not the text "1", so the switch stays off although the number would be equal.
  EXPECT_EQ(d.Roll3D, 0);
  EXPECT_FLOAT_EQ(d.RollCurving, 0.125f);
  EXPECT_FLOAT_EQ(d.FlipCurving, 0.5f);
  EXPECT_EQ(d.FlipSmooth, 1);  // the value's leading blank is not part of it
  EXPECT_FLOAT_EQ(d.SwapDepth, 4);
  EXPECT_FLOAT_EQ(d.SwapWidth, 1);
  EXPECT_FLOAT_EQ(d.SwapMaxAngle, 60);
  EXPECT_EQ(d.CenterX, 50);
  EXPECT_EQ(d.CenterY, 50);
  EXPECT_EQ(d.MosaicDX, 1);
  EXPECT_EQ(d.MosaicDY, 1);
  EXPECT_EQ(d.MosaicScale, 0);
}

TEST(ShowSource, CustomEffectSelectionFromTheNineteenthGroup) {
  auto source = SourceOf(Show({1000}, "opt_fx_enable=1\nopt_fx_time=700\nopt_fx_custom_count=3\n"
                                      "opt_fx_eff19=2, x,\t0,5,-1,,1 ,01\n"
                                      "opt_fx_custom0=a.VqShow\nopt_fx_custom1=b.VqShow\nopt_fx_custom2=c.VqShow\n"));
  // 2, 0 and "01" (1) are selected in ascending order; "1 " has a trailing
  // blank and is no integer.
  EXPECT_EQ(source->DefaultEffectParams.CustomEffects, u"a.VqShow,b.VqShow,c.VqShow");
  ASSERT_EQ(source->ActiveCount, 1);
  EXPECT_EQ(source->ActiveGroups[0], kCustomEffectClass);

  auto huge = SourceOf(Show({1000}, "opt_fx_enable=1\nopt_fx_time=700\nopt_fx_custom_count=2147483647\n"
                                    "opt_fx_eff19=1,0\nopt_fx_custom1=only.VqShow\n"));
  // A huge count must not lead to a huge list: only the selected numbers 0 and 1 appear. Number 0
  // has no name and leaves an empty place before the comma.
  EXPECT_EQ(huge->DefaultEffectParams.CustomEffects, u",only.VqShow");
}

TEST(ShowSource, EffectCodesOfCharacters) {
  const std::u16string chars = u"12345678ABCDEFGHabcdefgh09Iiz-";
  // Digits 1 to 8 give 1 to 8, and the letters A to H in either case give 9 to 16. The last six
  // characters belong to neither range and fall back to 1. The list must stay as long as chars,
  // since it is read by the same index.
  const std::vector<int> codes = {1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                  16, 9, 10, 11, 12, 13, 14, 15, 16, 1,  1,  1,  1,  1,  1};
  for (size_t i = 0; i < chars.size(); ++i) EXPECT_EQ(EffectCodeFromChar(chars[i]), codes[i]) << i;
}

TEST(ShowSource, PersonalTransitionsOfSlides) {
  // opt_fx_eff5 is the only group, so each random choice below must come out as class 4, and a
  // personal class can be told from it.
  const std::string main =
      "opt_fx_enable=1\nopt_fx_time=600\nopt_fx_eff5=1\nopt_fx_broomoffset=40\nopt_fx_rollcurving=0.3\n"
      "opt_fx_custom7=spin.VqShow\n";
  const std::vector<std::string> slides = {
      // 0: personal class 12, variant from the type, every parameter overridden
      "UsePersonal=1\nPers_Effect=1\nEffect_Class=12\nEffect_Type=c3\nEffectTime=900\n"
      "EffectUseSmoothline=1\nEffectSmoothline=30\nEffectRollVariants=1\nEffectRollDiameter=200\n"
      "EffectRoll3D=1\nEffectRollCurving=0.5\nEffectFlipCenter=1\nEffectFlipCurving=0.9\nEffectFlipSmooth=0\n"
      "EffectSwapDepth=7\nEffectSwapWidth=2\nEffectSwapMaxAngle=30\nEffectRollUseBackColor=1\n"
      "EffectRollBackColor=$000000FF\nEffectMosaicDX=3\nEffectMosaicDY=4\nEffectMosaicSC=5\n"
      "EffectCenterX=10\nEffectCenterY=90\nEffectBroomOffset=75\n",
      // 1: personal class with nothing else: defaults kept, broom offset included
      "UsePersonal=1\nPers_Effect=1\nEffect_Class=7\n",
      // 2: personal "none"
      "UsePersonal=1\nPers_Effect=1\nEffect_Class=0\nEffectTime=900\n",
      // 3: personal custom effect
      "UsePersonal=1\nPers_Effect=1\nEffect_Class=18\nEffect_Type=7\nEffectTime=1200\n",
      // 4: personal random with its own time; the parameters stay the show's
      "UsePersonal=1\nPers_Effect=1\nEffect_Class=-1\nEffectTime=450\nEffectRollCurving=0.9\n",
      // 5: Pers_Effect off: the show's choice
      "UsePersonal=1\nPers_Effect=0\nEffect_Class=12\nEffectTime=900\n",
  };
  auto source = SourceOf(Show({1000, 2000, 3000, 4000, 5000, 6000}, main, slides));
  int32_t effectClass;
  double duration;
  TEffectParams p;
  uint32_t variant;

  source->GetSlideEffect(0, effectClass, duration, p, variant);
  EXPECT_EQ(effectClass, 12);
  // Only the first character of "c3" decides: c is code 11.
  EXPECT_EQ(variant, 11u);
  EXPECT_EQ(duration, 900);
  // The units are those of the show-wide options: 30 gives 0.03, a diameter of 200 gives 0.2, and
  // a broom offset of 75 gives 0.75.
  EXPECT_FLOAT_EQ(p.SmoothLineWidth, 0.03f);
  EXPECT_EQ(p.RollVariants, 1);
  EXPECT_FLOAT_EQ(p.RollDiameter, 0.2f);
  EXPECT_EQ(p.Roll3D, 1);
  EXPECT_FLOAT_EQ(p.RollCurving, 0.5f);
  EXPECT_EQ(p.FlipCenter, 1);
  EXPECT_FLOAT_EQ(p.FlipCurving, 0.9f);
  EXPECT_EQ(p.FlipSmooth, 0);
  EXPECT_FLOAT_EQ(p.SwapDepth, 7);
  EXPECT_FLOAT_EQ(p.SwapWidth, 2);
  EXPECT_FLOAT_EQ(p.SwapMaxAngle, 30);
  EXPECT_EQ(p.RollUseBackColor, 1);
  EXPECT_EQ(p.RollBackColor, (base::TColorTriple{0, 0, 0xFF}));
  EXPECT_EQ(p.MosaicDX, 3);
  EXPECT_EQ(p.MosaicDY, 4);
  EXPECT_EQ(p.MosaicScale, 5);
  EXPECT_EQ(p.CenterX, 10);
  EXPECT_EQ(p.CenterY, 90);
  EXPECT_FLOAT_EQ(p.BroomOffset, 0.75f);
  EXPECT_GE(p.Seed, 0);
  // Seeds stay below 4096 * 4096 = 16,777,216.
  EXPECT_LT(p.Seed, 4096 * 4096);

  source->GetSlideEffect(1, effectClass, duration, p, variant);
  EXPECT_EQ(effectClass, 7);
  // Without an Effect_Type the variant is 1.
  EXPECT_EQ(variant, 1u);
  EXPECT_EQ(duration, 0);  // "EffectTime" missing
  EXPECT_EQ(p.RollVariants, 0);  // missing counts as not "1"
  // Keys left out of a personal transition follow two rules. Diameter and smooth line fall to
  // zero, while curving and broom offset keep the show's 0.3 and 0.4.
  EXPECT_FLOAT_EQ(p.RollDiameter, 0);
  EXPECT_FLOAT_EQ(p.RollCurving, 0.3f);
  EXPECT_FLOAT_EQ(p.BroomOffset, 0.4f);
  EXPECT_FLOAT_EQ(p.SmoothLineWidth, 0);

  source->GetSlideEffect(2, effectClass, duration, p, variant);
  EXPECT_EQ(effectClass, 0);
  // The slide asks for 900, but class 0 has no transition and the time is dropped.
  EXPECT_EQ(duration, 0);
  EXPECT_EQ(source->GetEffectDuration(2), 0);

  source->GetSlideEffect(3, effectClass, duration, p, variant);
  EXPECT_EQ(effectClass, kCustomEffectClass);
  // For the custom class the type is not a variant: 7 picks the name in opt_fx_custom7, and the
  // variant stays 0.
  EXPECT_EQ(variant, 0u);
  EXPECT_EQ(duration, 1200);
  EXPECT_EQ(p.CustomEffects, u"spin.VqShow");

  source->GetSlideEffect(4, effectClass, duration, p, variant);
  // Class -1 asks for a random choice. Only the time is the slide's own; its curving of 0.9 is
  // ignored.
  EXPECT_EQ(effectClass, 4);
  EXPECT_EQ(duration, 450);
  EXPECT_FLOAT_EQ(p.RollCurving, 0.3f);

  source->GetSlideEffect(5, effectClass, duration, p, variant);
  // With Pers_Effect at 0, the class 12 and time 900 of this slide have no effect.
  EXPECT_EQ(effectClass, 4);
  EXPECT_EQ(duration, 600);

  // Indexes past the count are the same slides again.
  source->GetSlideEffect(6 + 3, effectClass, duration, p, variant);
  // 9 modulo 6 is 3, the slide with the custom effect.
  EXPECT_EQ(effectClass, kCustomEffectClass);
}

TEST(ShowSource, RandomRollSideWhenRollVariantsIsThree) {
  test::FakeClock clock(5);
  auto source = SourceOf(Show({1000}, "opt_fx_enable=1\nopt_fx_time=600\nopt_fx_eff15=1\nopt_fx_rollvariants=3\n"));
  // The option value 3 is never passed on as a side. The defaults hold 0, and each call for a
  // slide draws 0 or 1 anew.
  EXPECT_EQ(source->DefaultEffectParams.RollVariants, 0);
  int seen[2] = {0, 0};
  for (int i = 0; i < 200; ++i) {
    int32_t effectClass;
    double duration;
    TEffectParams p;
    uint32_t variant;
    source->GetSlideEffect(0, effectClass, duration, p, variant);
    // A larger value would index past the two counters, so the test stops here.
    ASSERT_LE(p.RollVariants, 1);
    ++seen[p.RollVariants];
  }
  // An even draw gives about 100 of 200 with a deviation near 7, so 40 leaves ample room for
  // chance and still exposes a side that hardly comes up.
  EXPECT_GT(seen[0], 40);
  EXPECT_GT(seen[1], 40);
}

TEST(ShowSource, EveryActiveGroupComesOncePerCycle) {
  auto source = SourceOf(Show({1000}, "opt_fx_enable=1\nopt_fx_time=600\nopt_fx_eff2=1\nopt_fx_eff4=2\n"
                                      "opt_fx_eff9=3\nopt_fx_eff12=4\nopt_fx_eff17=5\n"));
  ASSERT_EQ(source->ActiveCount, 5);
  // Building the table has already drawn from the cycle. Starting again at 0 makes the groups of
  // five below coincide with whole cycles.
  source->EffectCounter = 0;
  for (int cycle = 0; cycle < 4; ++cycle) {
    std::vector<int32_t> classes;
    for (int i = 0; i < 5; ++i) {
      int32_t effectClass;
      uint32_t variant;
      source->NextRandomEffect(effectClass, variant);
      classes.push_back(effectClass);
    }
    // The order within a cycle is left to chance, so only the set is compared. Options 2, 4, 9, 12
    // and 17 appear as classes 1, 3, 8, 11 and 16.
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (std::vector<int32_t>{1, 3, 8, 11, 16}));
  }
}

// ---- the timing table ----

TEST(ShowSource, TimingTableOfARepeatingAndAStoppingShow) {
  const std::string fx = "opt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff2=1\n";
  auto repeat = SourceOf(Show({3000, 7000, 10000}, fx));
  ASSERT_EQ(repeat->Timings.size(), 3u);
  const TSlideInfo& last = repeat->Timings[2];
  EXPECT_EQ(repeat->Timings[0].Start, 0);
  EXPECT_EQ(repeat->Timings[1].Start, 3000);
  EXPECT_EQ(last.Start, 7000);
  EXPECT_EQ(last.End, 10000);
  // The round goes on, so the last slide overlaps with the first one: 10000 + 500 = 10500.
  EXPECT_EQ(last.NextDuration, 500);  // into slide 0 of the next round
  EXPECT_EQ(last.EndPlusNext, 10500);
  EXPECT_EQ(repeat->Timings[0].IncomingDuration, 500);

  auto stop = SourceOf(Show({3000, 7000, 10000}, fx + "opt_repeat=stop\n"));
  EXPECT_EQ(stop->Timings[2].NextDuration, 0);
  EXPECT_EQ(stop->Timings[2].EndPlusNext, stop->Timings[2].End);
  EXPECT_EQ(stop->Timings[1].NextDuration, 500);
  // Index 3 would be the first slide of a second round, which a stopping show does not have.
  EXPECT_EQ(stop->GetEffectDuration(3), 0);
}

TEST(ShowSource, TransitionNeverOutlastsItsSlide) {
  auto source = SourceOf(Show({3000, 3000, 9000}, "opt_fx_enable=1\nopt_fx_time=5000\nopt_fx_eff2=1\n"));
  // The first slide lasts 3000 and caps the transition of 5000 at that. The second lasts no time
  // and gets 0, and the third lasts 6000 and keeps the full 5000.
  EXPECT_EQ(source->Timings[0].IncomingDuration, 3000);
  EXPECT_EQ(source->Timings[1].IncomingDuration, 0);
  EXPECT_EQ(source->Timings[2].IncomingDuration, 5000);
  // NextDuration need not equal the incoming time of the row below: here it is 5000, while row 1
  // has 0.
  EXPECT_EQ(source->Timings[0].NextDuration, 5000);
}

TEST(ShowSource, TimingsOfRepetitionsAndThePreRoll) {
  auto source = SourceOf(Show({4000, 10000}, "opt_fx_enable=1\nopt_fx_time=800\nopt_fx_eff2=1\n"));
  TSlideInfo info;
  // Index 3 is the second slide of the second round. The result is the round, 1, and the times are
  // moved by one show length: 4000 + 10000 = 14000, and 20000 for the end.
  EXPECT_EQ(source->GetTiming(3, info), 1);
  EXPECT_EQ(info.Start, 14000);
  EXPECT_EQ(info.End, 20000);
  EXPECT_EQ(info.IncomingDuration, 800);
  EXPECT_EQ(info.EndPlusNext, 20800);
  EXPECT_EQ(info.SlideId, u"");

  EXPECT_EQ(source->GetTiming(1, info), 0);
  EXPECT_EQ(info.Start, 4000);
  EXPECT_EQ(info.End, 10000);

  // Index -1 is the stretch before the show. It ends at 0, and its next duration of 800 leads into
  // the first slide.
  EXPECT_EQ(source->GetTiming(-1, info), -1);
  EXPECT_EQ(info.Start, kPreRollStart);
  EXPECT_EQ(info.End, 0);
  EXPECT_EQ(info.IncomingDuration, 0);
  EXPECT_EQ(info.NextDuration, 800);
  EXPECT_EQ(info.EndPlusNext, 800);

  // Indexes below -1 share one stretch that ends where the pre-roll starts, without a transition.
  EXPECT_EQ(source->GetTiming(-7, info), -1);
  EXPECT_EQ(info.Start, kBeforePreRollStart);
  EXPECT_EQ(info.End, kPreRollStart);
  EXPECT_EQ(info.EndPlusNext, kPreRollStart);

  // With two slides the round is 1,073,741,823; the largest index must not overflow on the way.
  EXPECT_EQ(source->GetTiming(INT32_MAX, info), INT32_MAX / 2);
}

// The search as written: from -1 up, the first slide that holds the time.
int32_t SlideIndexByWalk(const TZelSource& source, double t) {
  // Both ends count as inside, so a time on a border goes to the earlier slide. The loop has no
  // other exit: a time before the start of the pre-roll, or one that is not a number, would keep
  // it running past the valid indexes.
  for (int32_t i = -1;; ++i) {
    TSlideInfo info;
    source.GetTiming(i, info);
    if (info.Start <= t && t <= info.End) return i;
  }
}

TEST(ShowSource, SlideIndexAtMatchesTheWalkFromThePreRoll) {
  auto source = SourceOf(Show({0, 2500, 2500, 2500, 6000, 10000}));
  // Time 0 is still the end of the pre-roll, so it gives -1 and not slide 0.
  EXPECT_EQ(source->SlideIndexAt(0), -1);
  EXPECT_EQ(source->SlideIndexAt(0.5), 1);  // slide 0 lasts no time
  // The times lie on and just beside slide borders, in the first round and in later ones. 12500 is
  // the border at 2500 one round on, where several slides of no length meet, and 1e6 ends the
  // hundredth round.
  const std::vector<double> times = {0.25, 2500, 2500.5, 5999, 6000, 6000.25, 10000, 10000.5, 12500,
                                     12500.5, 20000, 20000.001, 33333, 99999.5, 1e6, 1e6 + 2500};
  for (double t : times) EXPECT_EQ(source->SlideIndexAt(t), SlideIndexByWalk(*source, t)) << t;

  auto two = SourceOf(Show({4000, 10000}));
  EXPECT_EQ(two->SlideIndexAt(0.5), 0);
  EXPECT_EQ(two->SlideIndexAt(4000), 0);
  EXPECT_EQ(two->SlideIndexAt(4000.5), 1);
  EXPECT_EQ(two->SlideIndexAt(10000), 1);
  // Just past the show length the index goes on counting: 2 is the first slide of the second
  // round.
  EXPECT_EQ(two->SlideIndexAt(10001), 2);
  // The step of 777.25 lands at shifting places within the slides across six rounds.
  for (double t = 1; t < 60000; t += 777.25) EXPECT_EQ(two->SlideIndexAt(t), SlideIndexByWalk(*two, t)) << t;
}

TEST(ShowSource, SlideIndexAtEndsForEveryTime) {
  auto source = SourceOf(Show({1}));
  EXPECT_EQ(source->SlideIndexAt(-5), -1);
  EXPECT_EQ(source->SlideIndexAt(-1e300), -1);
  EXPECT_EQ(source->SlideIndexAt(std::numeric_limits<double>::quiet_NaN()), -1);
  // With one slide of length 1, time 1e9 ends slide number 999,999,999 counted from 0. Walking
  // there would take a billion steps, so the expected value is worked out by hand.
  EXPECT_EQ(source->SlideIndexAt(1e9), 999999999);
  // An index too large for int32_t stops at INT32_MAX, and infinity is treated alike. A value that
  // is not a number gives -1, like the times before the show.
  EXPECT_EQ(source->SlideIndexAt(1e300), INT32_MAX);
  EXPECT_EQ(source->SlideIndexAt(std::numeric_limits<double>::infinity()), INT32_MAX);
}

// ---- end actions and timed applications ----

TEST(ShowSource, EndActionsOfSlides) {
  const std::vector<std::string> slides = {
      "UsePersonal=1\nPers_EndAction=\n",      // 0: empty: the show-wide rule
      "UsePersonal=1\n",                       // 1: missing: none
      "UsePersonal=1\nPers_EndAction=loop\n",  // 2: loop
      "UsePersonal=1\nPers_EndAction=pause\n", // 3: pause
      "UsePersonal=1\nPers_EndAction=Pause\n", // 4: another word: none
      "UsePersonal=0\nPers_EndAction=loop\n",  // 5: not personal: the show-wide rule
  };
  const std::string fx = "opt_fx_enable=1\nopt_fx_time=400\nopt_fx_eff2=1\n";
  struct Expect {
    bool result;
    double loop;
  };
  // The show-wide rule is opt_manualshow. Running both settings shows which slides follow it: only
  // the first and the last change their result.
  for (bool manual : {true, false}) {
    auto source = SourceOf(Show({1000, 2000, 5000, 6000, 7000, 8000}, fx + (manual ? "opt_manualshow=1\n" : ""),
                                slides));
    // The looping slide runs from 2000 to 5000, and its loop leaves out its own incoming
    // transition: 3000 - 400 = 2600. The length is 0 for the others, also where the result is
    // false.
    const std::vector<Expect> expected = {
        {manual, 0}, {false, 0}, {true, 3000 - 400}, {true, 0}, {false, 0}, {manual, 0},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
      double loop = -1;
      EXPECT_EQ(source->GetEndAction(int32_t(i), loop), expected[i].result) << i << " manual " << manual;
      EXPECT_EQ(loop, expected[i].loop) << i;
    }
  }
}

TEST(ShowSource, TimedApplicationsOfSlides) {
  auto source = SourceOf(Show({1000, 2000, 3000, 4000}, "",
                              {"UsePersonal=1\nPers_RunApp=1\nRunAppFN=notes.txt\n",
                               "UsePersonal=1\nPers_RunApp=1\nRunAppFN=\n", "UsePersonal=0\nPers_RunApp=1\nRunAppFN=x\n",
                               "UsePersonal=1\nPers_RunApp=0\nRunAppFN=x\n"}));
  std::u16string name;
  EXPECT_TRUE(source->GetRunApp(0, name));
  EXPECT_EQ(name, u"notes.txt");
  // Each of these slides fails one of the three conditions: an empty name, UsePersonal off, or
  // Pers_RunApp off.
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(source->GetRunApp(i, name)) << i;
  // A negative index lies before the show and is not wrapped to a slide.
  EXPECT_FALSE(source->GetRunApp(-1, name));
}

// ---- the shared random order and generator ----

TEST(ShowSource, ShuffledSlidesAreReadInTheSharedOrder) {
  test::FakeClock clock(9);
  std::string text = "[Main]\nProjectFilePath=/shows/shuffled.zel\nopt_random=1\nopt_slidescount=12\n";
  for (int i = 1; i <= 12; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\n";
  for (int i = 1; i <= 12; ++i) text += "[Slide" + std::to_string(i) + "]\nslideid=s" + std::to_string(i) + "\n";
  auto first = SourceOf(text);
  // Two sources over the same text have to agree on the order, row by row.
  auto second = SourceOf(text);
  std::vector<std::u16string> ids;
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(first->Timings[i].SlideId, second->Timings[i].SlideId);
    ids.push_back(first->Timings[i].SlideId);
  }
  std::vector<std::u16string> inOrder;
  for (int i = 1; i <= 12; ++i) inOrder.push_back(u"s" + base::IntToStrW(i));
  // Twelve slides have 479,001,600 orders, so an unchanged one points to a shuffle that did not
  // happen.
  EXPECT_NE(ids, inOrder);
  std::sort(ids.begin(), ids.end());
  std::sort(inOrder.begin(), inOrder.end());
  // Sorted as text, s10 comes before s2, but both lists are sorted alike. Equality then means that
  // each slide occurs exactly once.
  EXPECT_EQ(ids, inOrder);
}

TEST(ShowSource, ThreadsChooseTransitionsOfSeveralSourcesAtOnce) {
  const std::string fx = "opt_fx_enable=1\nopt_fx_time=400\nopt_fx_eff2=1\nopt_fx_eff3=2\nopt_fx_eff4=3\n";
  std::vector<base::TOwned<TZelSource>> sources;
  // The sources are built before the threads start, and each thread uses only its own. What
  // remains contested is what the sources share behind them.
  for (int i = 0; i < 4; ++i) sources.push_back(SourceOf(Show({1000, 2000, 3000}, fx)));
  // One counter per thread, so the threads write to separate elements and need no lock.
  std::vector<int> bad(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        int32_t effectClass;
        double duration;
        TEffectParams p;
        uint32_t variant;
        sources[size_t(t)]->GetSlideEffect(i, effectClass, duration, p, variant);
        // Groups 2 to 4 give classes 1 to 3. The slides last 1000 each, so the time of 400 is not
        // shortened for any index.
        if (effectClass < 1 || effectClass > 3 || duration != 400 || p.Seed < 0 || p.Seed >= 4096 * 4096)
          ++bad[size_t(t)];
      }
    });
  // The counters may be read only after the threads have ended.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

TEST(ShowSource, TimingCarriesTheTimeBetweenThreads) {
  auto timing = base::MakeRef<TTiming>();
  timing->SetTime(1234.5);
  timing->SetWorkingTime(99);
  // The interface reads the time set on the object itself. The working time is a separate value,
  // and setting it leaves the time untouched.
  ITiming* intf = timing->Intf();
  EXPECT_EQ(intf->GetTime(), 1234.5);
  EXPECT_EQ(timing->WorkingTime(), 99);
}

}  // namespace
}  // namespace zel::player
