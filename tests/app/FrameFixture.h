#pragma once
// Frames of the abstract frame system for its tests: a frame that records its
// clip changes and invalidations, a surface that records its draws, a handler
// that records every event of the controls it is registered with, and a
// keyboard data with key states set by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/kxDrawFrames.h"
#include "app/kxFrameControls.h"
#include "imaging/kxTextElement.h"

namespace zel::app::test {

class TTestFrame : public TDrawFrame {
 public:
  void ClipChanged() override { ++ClipChanges; }
  TDrawFrame* CreateChild() override {
    auto* f = new TTestFrame();
    f->Log = Log;
    return f;
  }
  base::TOwned<imaging::TTextElement> CreateTextElement(const std::u16string&, int32_t, int32_t,
                                                       const base::TFontParams&, uint8_t) override {
    return nullptr;
  }
  void GetFontMetrics(const base::TFontParams& font, TFontMetrics& m) override {
    LastFontSize = font.Size;
    m = TFontMetrics{10, 3, 13};
  }
  void Invalidate(const base::TRect& rect) override {
    if (Log != nullptr) Log->push_back(rect);
  }
  TFrameDevice* GetDevice() override { return Device != nullptr ? Device : TDrawFrame::GetDevice(); }

  int ClipChanges = 0;
  float LastFontSize = 0;
  std::vector<base::TRect>* Log = nullptr;  // shared by the tree
  TFrameDevice* Device = nullptr;
};

// Records the tags of every event of the lists it is registered in.
class TTagRecorder : public TEventHandler {
 public:
  // A recorder on the stack leaves the lists it is in as it goes.
  ~TTagRecorder() override { TEventHandler::Dispose(); }
  void HandleEvent(TFrameControl*, int32_t value, void*) override { Tags.push_back(value); }
  std::vector<int32_t> Tags;
  int32_t Count(int32_t tag) const { return int32_t(std::count(Tags.begin(), Tags.end(), tag)); }
};

class TTestKeys : public TKeyboardData {
 public:
  TTestKeys(uint8_t kind = 0, uint16_t key = 0, uint8_t shift = 0) {
    Kind = kind;
    Key = key;
    Shift = shift;
  }
  uint8_t GetKeyState(uint16_t key) override { return key < 256 ? Down[key] : 0; }
  uint8_t Down[256] = {};
};

inline TTestKeys KeyOf(uint8_t kind, uint16_t key, uint8_t shift = 0) { return TTestKeys(kind, key, shift); }

// A control on a new child frame of the parent's frame.
template <class T = TFrameControl, class... Args>
T* NewChild(TFrameControl* parent, Args&&... args) {
  return new T(parent->CreateChildFrame(), std::forward<Args>(args)...);
}

// A root control on a frame of its own; freeing the root frees everything.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* frame = new TTestFrame();
    frame->Log = &Invalidated;
    Root = new TRootControl(frame);
  }
  void TearDown() override {
    base::TObj::Free(Root);
    FlushDeferredFrees();
  }
  TRootControl* Root = nullptr;
  std::vector<base::TRect> Invalidated;
};

}  // namespace zel::app::test
