// The slide-file transition: the hook's choice of the effect file, the
// effect project fitted or covering, progress through the effect slide, the
// targets lent to its pictures, and an effect project naming itself.
#include <gtest/gtest.h>

#include <typeinfo>

#include "base/qzLog.h"
#include "player/model/SlideShowFixture.h"
#include "player/model/ZelSlideEffect.h"
#include "render/Dev3DApp2.h"
#include "render/Dev3DEffects2.h"
#include "support/FakeClock.h"
#include "support/RecordingDrawer.h"

namespace zel::test {
namespace {

using player::model::TRealSlideFilter;

// An effecter with two targets of no screen, as the drawer's render targets.
class TestTarget : public render::effecter_detail::TRenderTargetTexture {
 public:
  TestTarget() : TRenderTargetTexture(nullptr, 8, 8) {}
  void Release() override {}  // no device texture to drop
};

class TestEffecter : public render::TCustomD3DEffecter {
 public:
  TestEffecter() : TCustomD3DEffecter(nullptr) {
    CreateTargets();
    Inited = true;
  }
  void CreateTargets() override {
    for (auto& target : Targets) target = base::MakeOwned<TestTarget>();
  }
  render::TCustomTexture* Old() { return GetTarget(0); }
  render::TCustomTexture* New() { return GetTarget(1); }
};

const char* kEffectProject =
    "[Main]\r\nopt_slidescount=1\r\nopt_synchpos1=2000\r\nopt_scr_width=800\r\nopt_scr_height=600\r\n"
    "[Slide1]\r\n"
    "object A:Image\r\n  ReplaceWithEffectBuffer=1\r\nend\r\n"
    "object B:Image\r\n  ReplaceWithEffectBuffer=2\r\nend\r\n"
    "object C:Mask\r\n  ReplaceWithEffectBuffer=1\r\nend\r\n"
    "object D:Image\r\n  ImageName=plain.bmp\r\nend\r\n";

// A show whose slide 1 comes in through the custom effect of the list.
std::string ShowWithEffect(const std::string& list) {
  return ProjectText({2000, 4000}, "opt_fx_custom1=" + list + "\r\n",
                     {"", "UsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=18\r\nEffect_Type=1\r\nEffectTime=1000\r\n"});
}

struct SlideEffectTest : ::testing::Test {
  SlideShow Show;
  base::TOwned<player::model::TZelSlide> Slide;
  void SetUp() override {
    Show.Files->Add(u"fx.zel", std::string(kEffectProject));
    Show.Files->Add(u"plain.bmp", Bmp24(8, 8, 0));
  }
  player::model::TZelSlide* Make(const std::string& list) {
    Show.Open(ShowWithEffect(list));
    Slide.reset(Show.Producer->CreateSlide(1, 0));
    return Slide.get();
  }
  base::TOwned<render::TDrawFilter> Hook(const std::u16string& text) {
    return base::TOwned<render::TDrawFilter>(render::CustomEffectHook(Slide.get(), text, render::TEffectParams{}));
  }
};

TEST_F(SlideEffectTest, TheHookChoosesTheFile) {
  ASSERT_EQ(render::CustomEffectHook, player::model::CreateCustomEffectFilter);
  Make("fx.zel");
  EXPECT_EQ(typeid(*Hook(u"")), typeid(render::TAlphaFilter));
  EXPECT_EQ(typeid(*Hook(u"missing.zel")), typeid(render::TAlphaFilter));
  EXPECT_EQ(typeid(*Hook(u"fx.zel")), typeid(TRealSlideFilter));
  // One item is opened as the whole text.
  Show.Files->Add(u"fx (1).zel", std::string(kEffectProject));
  EXPECT_EQ(typeid(*Hook(u"fx (1).zel")), typeid(TRealSlideFilter));
  // Of several, one at random each time, the generator reseeded from the
  // clock (a millisecond apart here).
  for (const char16_t* name : {u"a.zel", u"b.zel", u"c.zel"}) Show.Files->Add(name, std::string(kEffectProject));
  FakeClock clock(1000);
  for (int i = 0; i < 40; ++i) {
    clock.Now += 1;
    EXPECT_EQ(typeid(*Hook(u"a.zel,b.zel,c.zel")), typeid(TRealSlideFilter));
  }
  for (const char16_t* name : {u"a.zel", u"b.zel", u"c.zel"}) EXPECT_GT(Show.Files->Opens(name), 0) << char(name[0]);
  EXPECT_EQ(Show.Files->Opens(u"a.zel,b.zel,c.zel"), 0);
  // A project without its first slide: the filter, playing nothing.
  Show.Files->Add(u"empty.zel", std::string("[Main]\r\nopt_slidescount=1\r\nopt_synchpos1=2000\r\n"
                                            "opt_scr_width=800\r\nopt_scr_height=600\r\n"));
  auto empty = Hook(u"empty.zel");
  ASSERT_EQ(typeid(*empty), typeid(TRealSlideFilter));
  empty->Init(base::Rect(0, 0, 1440, 1080), 1000, 0);
  EXPECT_EQ(static_cast<TRealSlideFilter*>(empty.get())->Slide(), nullptr);
  static_cast<TRealSlideFilter*>(empty.get())->SetProgress(0.5);
  // A project that cannot play gives the fade.
  Show.Files->Add(u"broken.zel", std::string("[Main]\r\nopt_slidescount=0\r\n"));
  EXPECT_EQ(typeid(*Hook(u"broken.zel")), typeid(render::TAlphaFilter));
}

TEST_F(SlideEffectTest, ProgressMovesTheEffectSlide) {
  Make("fx.zel");
  auto filter = Hook(u"fx.zel");
  auto* real = dynamic_cast<TRealSlideFilter*>(filter.get());
  ASSERT_TRUE(real);
  real->Init(base::Rect(0, 0, 1440, 1080), 1000, 0);
  ASSERT_TRUE(real->Slide());
  EXPECT_EQ(real->Slide()->Start, 0);
  EXPECT_EQ(real->Slide()->End, 2000);
  EXPECT_EQ(real->Slide()->Repetition, 1);
  LogLines log;
  real->SetProgress(0.5);
  EXPECT_EQ(real->Slide()->TimeSinceStart(), 1000);
  ASSERT_FALSE(log.Lines.empty());
  EXPECT_EQ(log.Lines.back(), u"set slide eff. time: 1000");
  // The effect project's slide is fitted into the slide that shows it.
  EXPECT_EQ(real->Producer()->PresentationSize().cx, 1440);
  EXPECT_EQ(real->Producer()->PresentationSize().cy, 1080);
}

TEST_F(SlideEffectTest, CoverModeCoversTheTarget) {
  Show.Files->Add(u"cover.zel", std::string(kEffectProject) + "CoverMode=1\r\n");
  Show.Open(ProjectText({2000}, "", {}, 1000, 500));
  Slide.reset(Show.Producer->CreateSlide(0, 0));
  ASSERT_TRUE(Slide);
  auto fit = Hook(u"fx.zel");
  auto cover = Hook(u"cover.zel");
  auto* f = dynamic_cast<TRealSlideFilter*>(fit.get());
  auto* c = dynamic_cast<TRealSlideFilter*>(cover.get());
  ASSERT_TRUE(f && c);
  EXPECT_FALSE(f->CoverMode());
  EXPECT_TRUE(c->CoverMode());
  // A 4:3 project on a 1920 x 960 slide: fitted 1280 x 960, covering 1920 x 1440.
  EXPECT_EQ(Slide->Size().cx, 1920);
  EXPECT_EQ(f->Producer()->PresentationSize().cx, 1280);
  EXPECT_EQ(f->Producer()->PresentationSize().cy, 960);
  EXPECT_EQ(c->Producer()->PresentationSize().cx, 1920);
  EXPECT_EQ(c->Producer()->PresentationSize().cy, 1440);
}

TEST_F(SlideEffectTest, TargetsGoToPlainImagesOnly) {
  Make("fx.zel");
  auto filter = Hook(u"fx.zel");
  auto* real = dynamic_cast<TRealSlideFilter*>(filter.get());
  real->Init(base::Rect(0, 0, 1440, 1080), 1000, 0);
  real->SetProgress(0);
  player::model::TZelSlide* effect = real->Slide();
  auto image = [&](int i) { return dynamic_cast<player::model::TZelImage*>(effect->GetChild(i)); };
  ASSERT_TRUE(image(0)->Image);
  EXPECT_EQ(image(0)->Image->Params().Name, player::model::SlideEffectBufferName);
  auto owned = base::MakeOwned<TestEffecter>();
  TestEffecter& effecter = *owned;
  real->AttachTargets(&effecter);
  EXPECT_GE(image(0)->Image->Tags().IndexOf(effecter.Old()), 0);
  EXPECT_GE(image(1)->Image->Tags().IndexOf(effecter.New()), 0);
  EXPECT_LT(image(2)->Image->Tags().IndexOf(effecter.Old()), 0);  // a mask is no plain image
  EXPECT_EQ(image(3)->Image->Tags().Count(), 0);
  real->DetachTargets();
  EXPECT_LT(image(0)->Image->Tags().IndexOf(effecter.Old()), 0);
  EXPECT_LT(image(1)->Image->Tags().IndexOf(effecter.New()), 0);
}

TEST_F(SlideEffectTest, TheSlidePreparesItsEffectAndAProjectNamingItselfStops) {
  // The effect project's own slide comes in through the same project.
  Show.Files->Add(u"self.zel",
                  std::string("[Main]\r\nopt_slidescount=1\r\nopt_synchpos1=2000\r\nopt_scr_width=800\r\n"
                              "opt_scr_height=600\r\nopt_fx_custom1=self.zel\r\n"
                              "[Slide1]\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=18\r\nEffect_Type=1\r\n"
                              "EffectTime=1000\r\nobject D:Image\r\n  ImageName=plain.bmp\r\nend\r\n"));
  player::model::TZelSlide* slide = Make("self.zel");
  ASSERT_TRUE(slide);
  ASSERT_TRUE(slide->Transition);
  EXPECT_EQ(slide->Transition->EffectClass, 18);
  RecordingDrawer drawer;
  slide->PrepareDevice(&drawer);
  auto* real = dynamic_cast<TRealSlideFilter*>(slide->Transition->Filter);
  ASSERT_TRUE(real);
  ASSERT_TRUE(real->Slide());
  EXPECT_TRUE(real->Slide()->EffectSlide);
  ASSERT_TRUE(real->Slide()->Transition);
  EXPECT_EQ(real->Slide()->Transition->EffectClass, 18);
  // Its own transition made no filter, so nothing opened the project again.
  EXPECT_EQ(real->Slide()->Transition->Filter, nullptr);
  EXPECT_EQ(Show.Files->Opens(u"self.zel"), 1);
  // The effect slide was prepared for the drawer at the filter's progress.
  EXPECT_EQ(real->Slide()->PreparedDrawer(), &drawer);
  EXPECT_GT(drawer.Count("PrepareImage"), 0);
}

}  // namespace
}  // namespace zel::test
