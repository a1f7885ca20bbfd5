#pragma once
// A test of the objects of one slide: a one-slide show of the lines given,
// its slide built by the producer, drawn into a recording drawer.
#include <gtest/gtest.h>

#include <string>

#include "player/model/SlideShowFixture.h"

namespace zel::test {

template <class TDrawer = RecordingDrawer>
struct SlideTestBase : ::testing::Test {
  SlideShow Show;
  base::TOwned<player::model::TZelSlide> Slide;
  TDrawer Drawer;

  // Slide 1 holds the lines; the show's "Main" the main lines.
  void Load(const std::string& lines, const std::string& mainLines = "") {
    Show.Open(ProjectText({5000}, mainLines, {lines}));
    Slide.reset(Show.Producer->CreateSlide(0, 0));
    ASSERT_TRUE(Slide);
  }
  void DrawAt(double t) {
    Slide->SetTimeAndPrepare(true, t);
    Drawer.Reset();
    Drawer.Draw(Slide.get());
  }
};

}  // namespace zel::test
