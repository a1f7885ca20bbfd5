// Slide production on arbitrary projects: the project's options, slides and
// dialogs built by the producer at 800 x 600, their containers timed,
// prepared for a drawer, drawn and clicked; the project also played as its
// own effect project. The pictures and skin of the tests' fixture show are
// there for the names a project gives. Nothing may escape the containers'
// timing or the preparation; building fails only by giving nil.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "player/Units.h"
#include "player/model/SlideShowFixture.h"
#include "player/model/ZelSlideEffect.h"
#include "render/Dev3DEffects2.h"

#include "FuzzLoader.h"

using namespace zel;

namespace {

test::MemorySource* gFiles = nullptr;

void Play(player::model::TZelSlide* slide, double start) {
  test::PresentingDrawer drawer(base::Rect(0, 0, 800, 600));
  for (double t : {start - 100, start, start + 250, start + 5000}) {
    try {
      slide->SetTimeAndPrepare(true, t);
    } catch (...) {
      std::abort();  // a failing object must end only its own subtree
    }
    slide->PrepareDevice(&drawer);
    drawer.Draw(slide);
    player::model::TZelActionInfo action;
    for (int kind = 0; kind < 3; ++kind) slide->MouseAction(0, 400, 300, 1, kind, action, true);
    if (auto* effect = slide->Transition ? slide->Transition->Filter : nullptr)
      if (auto* real = dynamic_cast<render::TSlideEffFilter*>(effect)) real->SetProgress(0.5);
  }
  slide->CollectImages(&drawer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartUnits();
  player::InitUnits();
  std::atexit([] { player::DoneUnits(); });
  gFiles = base::MakeRef<test::MemorySource>().Detach();
  test::AddFixtureFiles(gFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static test::CaptionFactoryScope captions;
  const std::string text(reinterpret_cast<const char*>(data), size);
  gFiles->Add(u"project.zel", text);
  auto ini = base::MakeOwned<base::TIniFile>();
  auto stream = base::MakeOwned<base::TStringStream>(text);
  auto accessor = base::MakeOwned<player::TFileAccessor>(gFiles);
  base::TOwned<player::TZelSource> source;
  base::TOwned<player::model::TSlideProducer> producer;
  auto timing = base::MakeRef<player::TTiming>();
  try {
    ini->LoadFromStream(stream.get());
    source = base::MakeOwned<player::TZelSource>(accessor.get(), true, ini.release());
    producer = base::MakeOwned<player::model::TSlideProducer>(source.get(), false);
    producer->CurrentTiming = timing.get();
    producer->SetScreenSize(base::Size(800, 600), false, 100, 100);
  } catch (const base::Exception&) {
    return 0;  // a show refused with its message
  }
  for (int32_t index : {-1, 0, 1, 2, 7}) {
    base::TOwned<player::model::TDrawContainer> container(producer->CreateContainer(index));
    if (!container->Slide) continue;
    container->SetTime(container->Start + 10);
    Play(container->Slide, container->Start);
    // The project as the effect of its own slide.
    base::TOwned<render::TDrawFilter> effect(
        player::model::CreateCustomEffectFilter(container->Slide, u"project.zel", render::TEffectParams{}));
    effect->Init(base::Rect(0, 0, 800, 600), 1000, 0);
    if (auto* real = dynamic_cast<player::model::TRealSlideFilter*>(effect.get())) {
      real->SetProgress(0.25);
      test::PresentingDrawer drawer(base::Rect(0, 0, 800, 600));
      real->PrepareSlide(&drawer);
      real->DoneFrame(&drawer);
    }
  }
  for (const char16_t* name : {u"help", u"About"})
    if (base::TOwned<player::model::TZelDialog> dialog{producer->CreateDialog(name)}) Play(dialog.get(), 0);
  return 0;
}
