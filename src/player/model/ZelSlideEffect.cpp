/*
 * Turns a custom transition into a small slide show of its own. The hook picks one project file
 * from the transition's text, and OpenSlideEffect builds a filter from it or falls back to a fade.
 * The filter's constructor reads the project and sets up a producer, Init makes the slide, and
 * SetProgress then moves that slide along its own time line. AttachTargets and DetachTargets lend
 * the effecter's textures to the slide's pictures and take them back.
 */
#include "player/model/ZelSlideEffect.h"

#include <exception>
#include <typeinfo>

#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzStringUtils.h"
#include "imaging/kxImage.h"
#include "player/model/ZelImage.h"
#include "player/model/ZelSlide.h"
#include "player/model/ZelSlideHost.h"
#include "player/model/kxZelSlideUtils3.h"
#include "player/source/ZelRandom.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSource2.h"
#include "render/Dev3DApp2.h"
#include "render/Dev3DEffects2.h"

namespace zel::player::model {

namespace {

// Empty pieces are kept and spaces are not trimmed: "a,,b" gives three items, the middle one
// empty, and "a," gives two. Only an empty text gives an empty list.
std::vector<std::u16string> SplitCommaList(const std::u16string& text) {
  std::vector<std::u16string> items;
  if (text.empty()) return items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(u',', start);
    items.push_back(text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Every object of exactly the image class, depth first.
template <class F>
void ForEachPlainImage(TZelObject* object, F&& f) {
  if (typeid(*object) == typeid(TZelImage)) f(static_cast<TZelImage*>(object));
  for (int32_t i = 0; i < object->ChildCount(); ++i) ForEachPlainImage(object->GetChild(i), f);
}

}  // namespace

// ---- TRealSlideFilter ----

TRealSlideFilter::TRealSlideFilter(TZelSlideHost* host, base::TSize size, base::TStream* stream) : FSize(size) {
  base::Assert(stream != nullptr, "TRealSlideFilter: no effect stream");
  auto ini = base::MakeOwned<base::TIniFile>();
  ini->LoadFromStream(stream);
  // Without that section the filter has no slide and plays as nothing.
  base::TIniSection* first = ini->FindSection(u"slide1");
  FCoverMode = first != nullptr && base::IniReadBool(first, u"CoverMode", false);
  // The project's source gets an accessor of its own, so freeing the source leaves the host's
  // accessor alone.
  base::TOwned<TFileAccessor> accessor = host->FileAccessor()->Clone();
  // The source owns the document from here on, also when it refuses it.
  auto* source = new TZelSource(accessor.get(), true, ini.release());
  source->OwnsAccessor = true;
  // Given up only once the source exists and is marked as owner; if its constructor throws, the
  // accessor is still freed here.
  accessor.release();
  auto producer = base::MakeOwned<TSlideProducer>(source, true);
  producer->EffectProducer = true;
  producer->SetScreenSize(size, FCoverMode, 100, 100);
  // The member takes the producer last. If a step above throws, the local owner frees it, since
  // Dispose can't run for a filter that was never finished.
  FProducer = producer.release();
}

void TRealSlideFilter::Dispose() {
  // The order matters: detaching needs the slide's pictures alive, and the slide goes before the
  // producer that made it.
  DetachTargets();
  base::TObj::Free(EffectSlide);
  EffectSlide = nullptr;
  base::TObj::Free(FProducer);
  FProducer = nullptr;
  render::TSlideEffFilter::Dispose();
}

TZelSlide* TRealSlideFilter::Slide() const { return dynamic_cast<TZelSlide*>(EffectSlide); }

void TRealSlideFilter::Init(const base::TRect& rect, double duration, float smoothWidth) {
  render::TSlideEffFilter::Init(rect, duration, smoothWidth);
  // Init may run again; the slide of the earlier run is freed and a new one takes its place.
  base::TObj::Free(EffectSlide);
  EffectSlide = FProducer->CreateSlide(0, 1);
}

void TRealSlideFilter::SetProgress(double progress) {
  // A project without that slide plays as nothing.
  if (EffectSlide == nullptr) return;
  TZelSlide* slide = Slide();
  base::Assert(slide != nullptr, "TRealSlideFilter: the effect slide is not a slide");
  // The transition's own duration plays no part: a slide from 0 to 4000 stands at 1000 when the
  // progress is 0.25, however long the transition takes.
  const double t = slide->Start + (slide->End - slide->Start) * progress;
  slide->SetTimeAndPrepare(true, t);
  base::GetLog().WriteFloat(u"set slide eff. time: ", t, u"");
}

void TRealSlideFilter::PrepareSlide(render::TDeviceDrawer* drawer) {
  if (TZelSlide* slide = Slide()) slide->PrepareDevice(drawer);
}

void TRealSlideFilter::DoneFrame(render::TDeviceDrawer* drawer) {
  if (TZelSlide* slide = Slide()) slide->AfterDraw(drawer);
}

void TRealSlideFilter::AttachTargets(render::TCustomD3DEffecter* effecter) {
  TZelSlide* slide = Slide();
  if (slide == nullptr || effecter == nullptr) return;
  ForEachPlainImage(slide, [&](TZelImage* image) {
    const uint8_t buffer = image->ReplaceWithEffectBuffer;
    // Values 1 and 2 stand for the effecter's targets 0 and 1; any other value marks an ordinary
    // picture. A picture that isn't loaded has nowhere to hang the texture and is passed over.
    if ((buffer != 1 && buffer != 2) || !image->Image) return;
    if (render::TCustomTexture* target = effecter->GetTarget(buffer - 1)) image->Image->Tags().Add(target);
  });
}

void TRealSlideFilter::DetachTargets() {
  TZelSlide* slide = Slide();
  if (slide == nullptr) return;
  // The drawer draws an attached texture in place of the picture; the
  // targets belong to the effecter, so they are taken off, never freed.
  ForEachPlainImage(slide, [](TZelImage* image) {
    if (!image->Image) return;
    base::TList& tags = image->Image->Tags();
    int32_t at = 0;
    // Takes one texture off each picture, so every AttachTargets needs its own DetachTargets
    // before the next one.
    if (tags.FindClass<render::TCustomTexture>(at)) tags.Extract(at);
  });
}

// ---- the hook ----

render::TDrawFilter* OpenSlideEffect(TZelSlideHost* host, const std::u16string& fileName, base::TSize size) {
  // The filter keeps no pointer to the stream, which is closed on return.
  base::TOwned<base::TStream> stream(host->FileAccessor()->OpenStream(fileName));
  if (stream) {
    try {
      return new TRealSlideFilter(host, size, stream.get());
    } catch (const std::exception& e) {
      // A project that cannot be played gives the fade, as a missing one.
      base::GetLog().WriteLine(u"Slide effect \"" + fileName + u"\" failed: " + base::MessageToWide(e.what()));
    }
  }
  return new render::TAlphaFilter();
}

render::TDrawFilter* CreateCustomEffectFilter(render::TDrawItem* item, const std::u16string& text,
                                              const render::TEffectParams& /*params*/) {
  auto* slide = dynamic_cast<TZelSlide*>(item);
  base::Assert(slide != nullptr, "CreateCustomEffectFilter: not a slide");
  const std::vector<std::u16string> items = SplitCommaList(text);
  if (items.empty()) return new render::TAlphaFilter();
  if (items.size() == 1) return OpenSlideEffect(slide->GetHost(), text, slide->Size());
  std::u16string pick;
  {
    // The lock covers both the seeding and the draw, as they belong together, and is released
    // before the file is opened.
    TRandomLock lock;
    Randomize();
    // The result is used directly as an index, so it has to lie between 0 and the item count less
    // one.
    pick = items[size_t(Random(static_cast<int32_t>(items.size())))];
  }
  return OpenSlideEffect(slide->GetHost(), pick, slide->Size());
}

void ZelSlideEffectInit() { render::CustomEffectHook = CreateCustomEffectFilter; }

// Unlike the object factory's chain, this hook remembers no earlier holder: it is simply cleared.
void ZelSlideEffectDone() { render::CustomEffectHook = nullptr; }

}  // namespace zel::player::model
