// Slide production and the slide cache: the presentation's aspect and size,
// slides and containers, the slides showing at a time, the cache's window
// with its one container per update, and the cache on a worker thread ahead
// of the show's time.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/qzLog.h"
#include "platform/kernel/Clock.h"
#include "player/model/SlideShowFixture.h"
#include "render/kxDrawManager2.h"
#include "support/FakeClock.h"

namespace zel::test {
namespace {

using player::model::TDrawContainer;
using player::model::TSlideCache;

// Checks how a show's time and screen size turn into slides, from the producer's sums up to the
// cache a second thread fills. SlideShow opens a project text, the producer makes slides and wraps
// them in containers shifted to their pass, and TSlideCache keeps a window of containers around
// the time given to Update. The cache tests call Update repeatedly and follow that window through
// two callbacks. The last test shares its counters with the worker under one mutex.
TEST(SlideProducer, PresentationSizeTable) {
  struct Case {
    const char* Name;
    std::string Main;
    base::TSize Design, Screen;
    bool Cover;
    base::TSize Expected;
    base::TRect Rect;
  };
  // Fitting keeps the design's aspect and centres the result: 1080 * 800 / 600 = 1440 wide, with
  // (1920 - 1440) / 2 = 240 left at each side. Covering fills the width, 1920 * 600 / 800 = 1440
  // high, and cuts the rectangle to the screen but not the size. A ratio of 1.25 gives 1080 * 1.25
  // = 1350.
  const Case cases[] = {
      {"4:3 in 16:9", "", {800, 600}, {1920, 1080}, false, {1440, 1080}, {240, 0, 1680, 1080}},
      {"4:3 covering 16:9", "", {800, 600}, {1920, 1080}, true, {1920, 1440}, {0, 0, 1920, 1080}},
      {"fixed size never enlarged", "opt_scr_fullfixedsize=1\r\n", {800, 600}, {1920, 1080}, false, {800, 600},
       {560, 240, 1360, 840}},
      {"fixed size fitted", "opt_scr_fullfixedsize=1\r\n", {800, 600}, {640, 480}, false, {640, 480},
       {0, 0, 640, 480}},
      {"an odd width grows", "", {1439, 1080}, {1920, 1080}, false, {1440, 1080}, {240, 0, 1680, 1080}},
      {"old projects: the screen's aspect", "MinorVersion=12\r\n", {800, 600}, {1920, 1080}, false, {1920, 1080},
       {0, 0, 1920, 1080}},
      {"old projects: the show's ratio", "MinorVersion=12\r\nopt_scr_ratio=1.25\r\n", {800, 600}, {1920, 1080},
       false, {1350, 1080}, {285, 0, 1635, 1080}},
  };
  for (const Case& c : cases) {
    SlideShow show;
    show.Open(ProjectText({1000}, c.Main, {}, c.Design.cx, c.Design.cy), c.Screen, c.Cover);
    EXPECT_EQ(show.Producer->PresentationSize().cx, c.Expected.cx) << c.Name;
    EXPECT_EQ(show.Producer->PresentationSize().cy, c.Expected.cy) << c.Name;
    EXPECT_TRUE(show.Producer->GetPresentationRect() == c.Rect) << c.Name;
  }
}

TEST(SlideProducer, ZeroDesignHeightFailsForNewProjects) {
  SlideShow show;
  EXPECT_THROW(show.Open(ProjectText({1000}, "", {}, 800, 0)), base::EAbort);
}

TEST(SlideProducer, SlidesAndTheirPlace) {
  SlideShow show;
  show.Open(ProjectText({1000, 3000}, "opt_fx_enable=1\r\nopt_fx_time=400\r\nopt_fx_eff2=1\r\n"));
  base::TOwned<player::model::TZelSlide> slide(show.Producer->CreateSlide(3, 2));  // 3 mod 2 = 1
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->SlideIndex, 1);
  EXPECT_EQ(slide->Repetition, 2);
  EXPECT_EQ(slide->Size().cx, 1440);
  EXPECT_EQ(slide->Size().cy, 1080);
  EXPECT_EQ(slide->ScaleX(), 100);
  EXPECT_EQ(slide->ScreenCentre.x, 960);
  EXPECT_EQ(slide->ScreenCentre.y, 540);
  EXPECT_EQ(slide->Start, 1000);
  EXPECT_EQ(slide->End, 3000);
  ASSERT_TRUE(slide->Transition);
  // The host's camera and presentation size come from the producer.
  const base::TVector3 camera = show.Host()->GetCamera();
  EXPECT_EQ(camera.x, 960);
  EXPECT_EQ(camera.y, 540);
  EXPECT_EQ(camera.z, -1080);
  EXPECT_EQ(show.Host()->GetPresentationSize().cx, 1440);
  EXPECT_EQ(show.Host()->SlideCount, 2);
  EXPECT_EQ(show.Host()->DesignSize.cx, 800);
  // A slide without its section: nil.
  show.Source->Storage()->FindSection(u"Slide2")->SetName(u"Gone");
  // The section is looked up when the slide is made, so a rename after opening already counts as
  // missing.
  EXPECT_FALSE(base::TOwned<player::model::TZelSlide>(show.Producer->CreateSlide(1, 0)));
}

TEST(SlideProducer, ContainersOfRepetitions) {
  SlideShow show;
  show.Open(ProjectText({1000, 3000}));
  LogLines log;
  base::TOwned<TDrawContainer> c(show.Producer->CreateContainer(5));  // the third pass's slide 1
  EXPECT_EQ(c->Index, 5);
  // Index 5 with two slides is pass 5 div 2 = 2, slide 5 mod 2 = 1. A pass lasts 3000, so the
  // shift is 2 * 3000 and the slide's own times, 1000 and 3000, become 7000 and 9000.
  EXPECT_EQ(c->Shift, 6000);
  EXPECT_EQ(c->Start, 7000);
  EXPECT_EQ(c->End, 9000);
  ASSERT_TRUE(c->Slide);
  EXPECT_EQ(c->Slide->Repetition, 2);
  EXPECT_EQ(c->Slide->SlideIndex, 1);
  EXPECT_EQ(c->Transition, c->Slide->Transition.get());
  EXPECT_EQ(c->Timing, show.Timing.get());
  ASSERT_FALSE(log.Lines.empty());
  EXPECT_EQ(log.Lines.back(), u".......................................5");
  // Containers take show time: 7500 less the shift of 6000 is 1500 within the pass, and less the
  // slide's start of 1000 leaves 500.
  c->SetTime(7500);
  EXPECT_EQ(c->Slide->TimeSinceStart(), 500);
  EXPECT_EQ(c->Transition->Time, 500);
  base::TOwned<TDrawContainer> before(show.Producer->CreateContainer(-1));
  ASSERT_TRUE(before->Slide);
  EXPECT_EQ(before->Slide->Start, -1073741823.0);
  show.Producer->CurrentTiming = nullptr;
  EXPECT_THROW(base::TOwned<TDrawContainer>(show.Producer->CreateContainer(0)), base::EAbort);
}

TEST(SlideProducer, AScreenOfNoHeight) {
  // The camera lies in the screen's plane: nothing is planned or hit, and
  // nothing raises into the loader.
  SlideShow show;
  show.Open(ProjectText({1000}, "", {"object A:Box\r\n  Size=10,10\r\nend\r\n"}), base::Size(1920, 0));
  base::TOwned<TDrawContainer> c(show.Producer->CreateContainer(0));
  ASSERT_TRUE(c->Slide);
  EXPECT_NO_THROW(c->SetTime(500));
  player::model::TZelActionInfo action;
  EXPECT_EQ(c->Slide->MouseAction(0, 10, 0, 1, 1, action, true), nullptr);
}

TEST(SlideProducer, SlidesShowingAtATime) {
  SlideShow show;
  // Transitions of 500 ms into every slide.
  show.Open(ProjectText({2000, 4000, 6000}, "opt_fx_enable=1\r\nopt_fx_time=500\r\nopt_fx_eff2=1\r\n"));
  struct Step {
    double T;
    int First, Last;
  };
  // A slide shows with its predecessor for its first 500 ms, the last one included: 2500 gives 0
  // to 1, 2501 only 1. Indexes run on through repetitions of the 6000 ms show, so 6400 is 400 ms
  // into slide 3 and 13000 is 1000 ms into slide 6. The late steps jump back, so no answer may
  // depend on the call before.
  const Step steps[] = {{0, -1, 0},     {499, -1, 0},   {501, 0, 0},    {1999, 0, 0},  {2000, 0, 1},
                        {2500, 0, 1},   {2501, 1, 1},   {6400, 2, 3},   {13000, 6, 6}, {3000, 1, 1},
                        {-5000, -1, -1}};
  for (const Step& s : steps) {
    // No step expects 99, so an output left unset shows up as a failure.
    int32_t first = 99, last = 99;
    show.Producer->FindSlidesAt(s.T, first, last);
    EXPECT_EQ(first, s.First) << s.T;
    EXPECT_EQ(last, s.Last) << s.T;
  }
}

struct CacheTest : ::testing::Test {
  SlideShow Show;
  base::TOwned<TSlideCache> Cache;
  std::vector<std::vector<int32_t>> Lists;
  std::vector<int32_t> Created;

  void OnListChanged(TSlideCache*, TDrawContainer* const* containers, int32_t count) {
    std::vector<int32_t> list;
    for (int32_t i = 0; i < count; ++i) list.push_back(containers[i]->Index);
    Lists.push_back(list);
  }
  void OnCreated(TSlideCache*, TDrawContainer* container) { Created.push_back(container->Index); }
  // Slide i starts at i * 1000 and overlaps its predecessor for 500 ms, so 2800 has slide 2 alone
  // showing.
  void Open(int depth) {
    Show.Open(ProjectText({1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000},
                          "opt_fx_enable=1\r\nopt_fx_time=500\r\nopt_fx_eff2=1\r\n"));
    Cache = base::MakeOwned<TSlideCache>(Show.Producer.get(), false, depth);
    Cache->OnListChanged = app::MethodOf<&CacheTest::OnListChanged>(this);
    Cache->OnContainerCreated = app::MethodOf<&CacheTest::OnCreated>(this);
  }
  std::vector<int32_t> Indexes() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < Cache->Count(); ++i) out.push_back(Cache->Container(i)->Index);
    return out;
  }
};

// At time 0 slide 0 is still coming in over -1, so these two take two slots; depth 3 leaves one
// for slide 1, depth 2 none. Update returns true while it still changes the window and false once
// that is complete.
TEST_F(CacheTest, SlotsAtTheStart) {
  Open(3);
  EXPECT_TRUE(Cache->Update(0));
  EXPECT_TRUE(Cache->Update(0));
  EXPECT_TRUE(Cache->Update(0));
  EXPECT_FALSE(Cache->Update(0));
  EXPECT_EQ(Indexes(), (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_EQ(Created, (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_EQ(Lists.back(), (std::vector<int32_t>{-1, 0, 1}));
  Open(2);
  Cache->Update(0);
  Cache->Update(0);
  EXPECT_FALSE(Cache->Update(0));
  EXPECT_EQ(Indexes(), (std::vector<int32_t>{-1, 0}));
}

TEST_F(CacheTest, AJumpFillsTheWindowOverUpdates) {
  Open(3);
  for (int i = 0; i < 3; ++i) Cache->Update(2800);  // slide 2 and the two after it
  ASSERT_EQ(Indexes(), (std::vector<int32_t>{2, 3, 4}));
  Lists.clear();
  Created.clear();
  // To slide 9: two go, the last stays while it is alone, 9 is made.
  EXPECT_TRUE(Cache->Update(9800));
  EXPECT_EQ(Indexes(), (std::vector<int32_t>{4, 9}));
  // One update reports three changes: 2 removed, 3 removed, 9 added. Slide 4 is kept although the
  // new window is 9 to 11, so the list is not empty at any point of the jump.
  EXPECT_EQ(Lists, (std::vector<std::vector<int32_t>>{{3, 4}, {4}, {4, 9}}));
  EXPECT_TRUE(Cache->Update(9800));  // the stale one goes with two others there
  EXPECT_EQ(Indexes(), (std::vector<int32_t>{9, 10}));
  EXPECT_TRUE(Cache->Update(9800));
  EXPECT_EQ(Indexes(), (std::vector<int32_t>{9, 10, 11}));
  EXPECT_FALSE(Cache->Update(9800));
  EXPECT_EQ(Created, (std::vector<int32_t>{9, 10, 11}));
}

TEST_F(CacheTest, ASlideThatCannotBeBuiltIsAnEmptyContainer) {
  Open(1);
  Show.Source->Storage()->FindSection(u"Slide1")->SetName(u"Gone");
  Cache->Update(500);
  ASSERT_EQ(Cache->Count(), 1);
  EXPECT_EQ(Cache->Container(0)->Index, 0);
  // The container still takes its slot and keeps its index, so whoever receives containers has to
  // test Slide before using it, as the Created callback below does.
  EXPECT_EQ(Cache->Container(0)->Slide, nullptr);
}

TEST(SlideCacheDepth, OutsideOneToThreeFails) {
  SlideShow show;
  show.Open(ProjectText({1000}));
  EXPECT_THROW(base::MakeOwned<TSlideCache>(show.Producer.get(), false, 4), base::EAbort);
  EXPECT_THROW(base::MakeOwned<TSlideCache>(nullptr, false, 2), base::EAbort);
}

// The loader's worker runs Update every 10 ms of a fake clock; the test's
// thread moves the show's time one step after each update. The next slide's
// container must be made, and its creation reported, before the time reaches
// the slide's start.
TEST(ThreadsSlideCache, ThreadsTheNextSlideIsReadyAhead) {
  SlideShow show;
  show.Open(ProjectText({1000, 2000, 3000, 4000, 5000, 6000}, "opt_fx_enable=1\r\nopt_fx_time=300\r\nopt_fx_eff2=1\r\n",
                        {"object A:Box\r\n  Size=100,100\r\nend\r\n"}));
  FakeClock clock;
  auto owned = base::MakeOwned<TSlideCache>(show.Producer.get(), false, 3);
  TSlideCache& cache = *owned;

  // Lock guards the counter and both collections. Ready only grows, while Sent is replaced by each
  // new list, so a slide can be ready without being in the current window.
  struct Shared {
    std::mutex Lock;
    std::condition_variable Moved;
    int Updates = 0;
    std::set<int32_t> Ready;  // created and reported
    std::vector<int32_t> Sent;
  } shared;
  struct Callbacks {
    Shared* S;
    void Created(TSlideCache*, TDrawContainer* c) {
      // What the engine's preload does: the slide is prepared here.
      if (c->Slide) c->Slide->SetTimeAndPrepare(true, c->Start);
      std::lock_guard<std::mutex> lock(S->Lock);
      S->Ready.insert(c->Index);
    }
    void Changed(TSlideCache*, TDrawContainer* const* containers, int32_t count) {
      std::lock_guard<std::mutex> lock(S->Lock);
      S->Sent.clear();
      for (int32_t i = 0; i < count; ++i) S->Sent.push_back(containers[i]->Index);
    }
  } callbacks{&shared};
  cache.OnContainerCreated = app::MethodOf<&Callbacks::Created>(&callbacks);
  cache.OnListChanged = app::MethodOf<&Callbacks::Changed>(&callbacks);

  std::atomic<bool> stop{false};
  // The lambda refers to locals of the test, so the thread has to be joined before they go.
  // Problems are therefore gathered as strings: a fatal assertion would return early and destroy a
  // joinable std::thread, which terminates the program.
  std::thread worker([&] {
    while (!stop.load()) {
      // Called without Lock, since the callbacks take that same non-recursive mutex inside Update
      // and would deadlock.
      cache.Update(show.Timing->GetTime());
      {
        std::lock_guard<std::mutex> lock(shared.Lock);
        ++shared.Updates;
      }
      shared.Moved.notify_all();
      platform::Clock().Sleep(10);
    }
  });

  {
    // The show starts once its first slides are there, as the engine waits.
    std::unique_lock<std::mutex> lock(shared.Lock);
    shared.Moved.wait(lock, [&] { return shared.Updates >= 3; });
  }
  const double step = 100;
  std::vector<std::string> failures;
  for (double t = 0; t <= 6000; t += step) {
    std::unique_lock<std::mutex> lock(shared.Lock);
    // The wait gives the lock up, so the worker can finish at least one more update before the
    // time moves on.
    const int seen = shared.Updates;
    shared.Moved.wait(lock, [&] { return shared.Updates > seen; });
    const double next = t + step;
    // Asking 1 ms later picks the slide that begins exactly at next: for 1000 the lookup is at
    // 1001 and gives slide 1, whose start of 1000 makes both checks below apply.
    const int32_t nextSlide = show.Source->SlideIndexAt(next + 1);
    player::TSlideInfo info;
    show.Producer->GetTiming(nextSlide, info);
    if (next >= info.Start && !shared.Ready.count(nextSlide))
      failures.push_back("slide " + std::to_string(nextSlide) + " not ready at " + std::to_string(next));
    const bool sent = std::find(shared.Sent.begin(), shared.Sent.end(), nextSlide) != shared.Sent.end();
    if (next >= info.Start && !sent) failures.push_back("slide " + std::to_string(nextSlide) + " not sent");
    show.Timing->SetTime(next);
  }
  stop = true;
  worker.join();
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
}  // namespace zel::test
