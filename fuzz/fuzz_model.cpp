// The show model on arbitrary slide sections: objects, key points and speed
// curves loaded (and reloaded) into a slide, timed, prepared, hit and drawn;
// every value also read as a speed curve, an action, a mask key and a frame
// interval list. Preparation must never raise; a query may fail only by an
// assertion of its own.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "base/kxIniStorage.h"
#include "imaging/kxImage.h"
#include "player/model/ImageAnimation.h"
#include "player/model/MaskGenerator.h"
#include "player/model/ObjectFixture.h"
#include "player/model/SpeedStorage.h"
#include "player/model/ZelActions.h"
#include "support/RecordingDrawer.h"

#include "FuzzLoader.h"

using namespace zel;

namespace {

void ReadValues(base::TCommonIniSection* block, int depth) {
  for (base::TCommonIniItem* item = block->First(); item; item = item->Next()) {
    if (auto* ident = dynamic_cast<base::TIniIdent*>(item)) {
      const std::u16string value = ident->GetValue();
      auto curve = base::MakeOwned<player::model::TSpeedStorage>(0);
      curve->LoadFromString(value);
      curve->LoadFromString(curve->SaveToString());
      player::model::TZelActionInfo action;
      player::model::ParseActionText(value, action);
      const player::model::TPresetMaskParams mask = player::model::ParsePresetMaskKey(value);
      if (int64_t(mask.Width) * mask.Height <= 4096 && mask.MaskKind <= 1) {
        player::model::TMaskGenerator generator;
        generator.Generate(mask);
      }
      player::model::TImageAnimationParams animation;
      animation.FrameCount = int32_t(std::min<size_t>(value.size(), 64));
      player::model::ParseAnimIntervals(value, animation);
    } else if (auto* sub = dynamic_cast<base::TIniObject*>(item); sub && depth < 8) {
      ReadValues(sub, depth + 1);
    }
  }
}

void Query(test::TestSlide& slide) {
  base::TPointF local;
  for (float x : {0.0f, 200.0f, 400.0f, 799.0f}) {
    try {
      slide.HitTest(x, x * 0.75f, nullptr, nullptr, local);
    } catch (const base::EAbort&) {
    }
  }
  test::RecordingDrawer drawer;
  drawer.Draw(&slide);
  for (int32_t i = 0; i < slide.ChildCount(); ++i) {
    base::TPointF corners[4];
    try {
      slide.GetChild(i)->ProjectCorners(corners, 2);
    } catch (const base::EAbort&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartUnits();
  player::model::CreateZelObjectByType = test::TestFactory;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  auto file = base::MakeOwned<base::TIniFile>();
  auto stream = base::MakeOwned<base::TStringStream>("\xEF\xBB\xBF[S]\r\n" +
                                                     std::string(reinterpret_cast<const char*>(data), size));
  try {
    file->LoadFromStream(stream.get());
  } catch (const base::Exception&) {
    return 0;
  }
  base::TIniSection* section = file->FindSection(u"S");
  if (!section) return 0;
  ReadValues(section, 0);

  base::TOwned<test::TestSlide> slide(player::model::TZelObject::Create<test::TestSlide>(nullptr, u"{slide}"));
  slide->SetScreen(800, 600);
  slide->End = 4000;
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass reloads the same blocks into the objects of the first.
    slide->LoadChildren(section);
    for (double t : {-1000.0, 0.0, 250.0, 1000.0, 3999.5, 1e7}) {
      try {
        slide->SetTimeAndPrepare(true, t);
      } catch (...) {
        std::abort();  // a failing object must end only its own subtree
      }
      Query(*slide);
    }
  }
  return 0;
}
