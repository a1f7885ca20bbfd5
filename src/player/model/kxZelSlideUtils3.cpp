/*
 * Builds slides, dialogs and their containers from a show's settings and keeps a small sorted
 * window of containers around the current time. Each cache update asks the producer which slide
 * the time falls in, drops containers outside the window and has at most one missing container
 * built. The producer derives the presentation area from screen, aspect and scales, and gives it
 * to slides as they are built. The slide host calls back into the producer, so it must not outlive
 * it. CurrentTiming must be assigned before containers are created.
 */
#include "player/model/kxZelSlideUtils3.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzTypes.h"
#include "player/model/ZelMath.h"
#include "player/model/ZelSlide.h"
#include "player/model/ZelSlideHost.h"
#include "player/music/VideoClipUnit.h"
#include "player/source/kxZelSlideRandom.h"
#include "render/kxDrawManager2.h"

namespace zel::player::model {

namespace {

// Times are show input: kept where the pass counts stay exact.
constexpr double kMaxSearchTime = 1e12;

base::TIniSection* MainOf(TZelSource* source) { return source->MainSection(); }

}  // namespace

// ---- TDrawContainer ----

void TDrawContainer::Dispose() {
  // Transition points into the slide, which owns it, so it is cleared here and not freed.
  base::TObj::Free(Slide);
  Slide = nullptr;
  Transition = nullptr;
  TObj::Dispose();
}

// With a Shift of 20000, t = 23000 reaches the slide as 3000, so a repeated slide runs on the
// times of the first pass.
void TDrawContainer::SetTime(double t) {
  if (Slide) Slide->SetTimeAndPrepare(true, t - Shift);
  if (Transition) Transition->Time = t - Start;
}

// ---- TSlideProducer ----

TSlideProducer::TSlideProducer(TZelSource* source, bool ownsSource) : FSource(source), FOwnsSource(ownsSource) {
  base::Assert(source != nullptr, "TSlideProducer: no show source");
  base::TIniSection* main = MainOf(source);
  FDesign = base::Size(base::IniReadInteger(main, u"opt_scr_width", 0), base::IniReadInteger(main, u"opt_scr_height", 0));
  FFixedSize = base::IniReadBool(main, u"opt_scr_fullfixedsize", false);
  const std::u16string folder = main ? main->ReadString(u"PathToButtons", u"") : std::u16string();
  FHost = base::MakeOwned<TZelSlideHost>(source->FileAccessor(), app::MethodOf<&TSlideProducer::GetPresentationSize>(this),
                                         app::MethodOf<&TSlideProducer::GetCamera>(this),
                                         app::MethodOf<&TSlideProducer::FindIniBlock>(this), folder, false);
  FHost->SlideCount = source->SlideCount;
  FHost->DesignSize = FDesign;
}

void TSlideProducer::Dispose() {
  // The host goes first: it was given the source's file accessor and holds methods bound to this
  // object.
  FHost.reset();
  if (FOwnsSource) base::TObj::Free(FSource);
  FSource = nullptr;
  TObj::Dispose();
}

void TSlideProducer::SetScreenSize(base::TSize screen, bool cover, float scaleX, float scaleY) {
  base::TIniSection* main = MainOf(FSource);
  // From MinorVersion 13, also assumed when the entry is missing, the design size fixes the
  // aspect, and the assertion guards the division. Below 13 the screen's own ratio is used unless
  // opt_scr_ratio is present.
  if (base::IniReadInteger(main, u"MinorVersion", 13) >= 13) {
    base::Assert(FDesign.cy > 0, "ZeroSize of Presentation!");
    FAspect = double(FDesign.cx) / FDesign.cy;
  } else {
    FAspect = screen.cy > 0 ? double(screen.cx) / screen.cy : 1.333333333;
    if (main && main->FindIdent(u"opt_scr_ratio")) FAspect = base::IniReadFloat(main, u"opt_scr_ratio", FAspect);
  }
  FCover = cover;
  FScaleX = scaleX;
  FScaleY = scaleY;
  // Comes last because the presentation size is computed from the aspect, cover flag and scales
  // set above.
  SetScreen(screen);
}

void TSlideProducer::SetScreen(base::TSize screen) {
  FScreen = screen;
  FCentre = base::PointF(static_cast<float>(screen.cx / 2.0), static_cast<float>(screen.cy / 2.0));
  ComputePresentationSize();
}

void TSlideProducer::ComputePresentationSize() {
  const int32_t W = FScreen.cx, H = FScreen.cy;
  if (FFixedSize && FDesign.cx > 0 && FDesign.cy > 0) {
    // The design size fitted into the screen, never enlarged.
    const double dw = FDesign.cx, dh = FDesign.cy;
    // A screen relatively wider than the design is limited by its height. A design of 800 x 600 on
    // 640 x 400 compares 1.6 with 1.33, takes h = 400 and gets a width of 533. A zero H goes to
    // the other branch without being divided by.
    if (H > 0 && double(W) / H >= dw / dh) {
      const int32_t h = std::min(FDesign.cy, H);
      FPresentation = base::Size(RoundInt(h * dw / dh), h);
    } else {
      const int32_t w = std::min(FDesign.cx, W);
      FPresentation = base::Size(w, RoundInt(w * dh / dw));
    }
    return;
  }
  // The scales are percentages. Dividing by them gives the screen in unscaled units, where the
  // aspect is applied; the result is multiplied back below.
  const base::TSize s = base::Size(RoundInt(W / double(FScaleX) * 100), RoundInt(H / double(FScaleY) * 100));
  base::TSize p = base::Size(RoundInt(s.cy * FAspect), s.cy);
  double k = FitScale(s, p);
  // Covering uses the fit taken the other way round and inverted. At aspect 4/3 and scales of 100,
  // a 1920 x 1080 screen starts with p = 1440 x 1080; a fit of 0.75 gives k = 1.333 and p = 1920 x
  // 1440.
  if (FCover) {
    const double inverse = FitScale(p, s);
    k = inverse != 0 ? 1 / inverse : 0;
  }
  if (k != 1) p = base::Size(RoundInt(k * p.cx), RoundInt(k * p.cy));
  int32_t w = RoundInt(p.cx * double(FScaleX) / 100), h = RoundInt(p.cy * double(FScaleY) / 100);
  // An odd size grows by one to become even, 853 to 854, but not past the screen edge.
  if (w % 2 != 0 && w < W) ++w;
  if (h % 2 != 0 && h < H) ++h;
  FPresentation = base::Size(w, h);
}

// A 1920 x 1440 presentation on a 1920 x 1080 screen gets top = -180 and is cut to 0 .. 1080. The
// host is therefore told the visible size, while PlaceSlide works with the uncut FPresentation.
base::TRect TSlideProducer::GetPresentationRect() {
  const int32_t left = (FScreen.cx - FPresentation.cx) / 2, top = (FScreen.cy - FPresentation.cy) / 2;
  const base::TRect r = base::Rect(left, top, left + FPresentation.cx, top + FPresentation.cy);
  base::TRect cut;
  if (!base::IntersectRect(cut, r, base::Rect(0, 0, FScreen.cx, FScreen.cy))) return base::TRect{};
  return cut;
}

// The camera sits over the screen centre, one screen height away on negative Z: 1920 x 1080 gives
// (960, 540, -1080).
void TSlideProducer::GetCamera(base::TVector3& camera) {
  camera = base::Vec3(static_cast<float>(FScreen.cx / 2.0), static_cast<float>(FScreen.cy / 2.0),
                      -static_cast<float>(FScreen.cy));
}

base::TSize TSlideProducer::GetPresentationSize() {
  const base::TRect r = GetPresentationRect();
  return base::Size(r.Right - r.Left, r.Bottom - r.Top);
}

base::TCommonIniSection* TSlideProducer::FindIniBlock(const std::u16string& name) {
  if (name == music::VideoBossName) return music::FindVideoBossObject(MainOf(FSource));
  return FSource->Storage()->FindSection(name);
}

void TSlideProducer::PlaceSlide(TZelSlide* slide) {
  const base::TSize slideSize =
      base::Size(RoundInt(FPresentation.cx / double(FScaleX) * 100), RoundInt(FPresentation.cy / double(FScaleY) * 100));
  slide->SetSize(slideSize.cx, slideSize.cy);
  // The scale is worked out again from the rounded slide size, so that size times scale meets the
  // presentation size. A width of 1000 at scale 150 gives a slide width of 667 and a scale of
  // about 149.93.
  slide->KeyPoints()->SetScale(
      slideSize.cx != 0 ? static_cast<float>(FPresentation.cx * 100.0 / slideSize.cx) : 100.0f,
      slideSize.cy != 0 ? static_cast<float>(FPresentation.cy * 100.0 / slideSize.cy) : 100.0f);
  slide->ScreenCentre = FCentre;
  slide->SetPosition(0, 0);
  slide->EffectSlide = EffectProducer;
}

// A negative index gives the pre-roll slide; others wrap round the slide count. An exception
// during loading frees the half-built slide and yields null instead of reaching the caller.
TZelSlide* TSlideProducer::CreateSlide(int32_t index, int32_t repetition) {
  base::TIniStorage* storage = FSource->Storage();
  base::TIniSection* main = MainOf(FSource);
  if (index < 0) {
    // The time before the first slide: its background, nothing else.
    TZelSlide* slide = TZelSlide::CreateSlide(FHost.get(), 0);
    try {
      PlaceSlide(slide);
      slide->Start = kPreRollStart;
      slide->End = 0;
      slide->IncomingDuration = 0;
      // The incoming transition of slide 0 is the outgoing one here. An empty show has no
      // Timings[0] to read.
      slide->NextDuration = FSource->SlideCount > 0 ? FSource->Timings[0].IncomingDuration : 0;
      slide->SlideIndex = index;
      if (base::TIniSection* first = FindSlideSection(storage, 0)) slide->LoadBackground(main, first);
    } catch (const std::exception&) {
      base::TObj::Free(slide);
      return nullptr;
    }
    return slide;
  }
  base::Assert(FSource->SlideCount > 0, "No Slides in Presentation");
  index %= FSource->SlideCount;
  base::TIniSection* section = FindSlideSection(storage, index);
  if (section == nullptr) return nullptr;
  TZelSlide* slide = TZelSlide::CreateSlide(FHost.get(), repetition);
  try {
    slide->SlideIndex = index;
    PlaceSlide(slide);
    const TSlideInfo& timing = FSource->Timings[size_t(index)];
    slide->LoadSlide(main, section, false, timing.NextDuration, timing.IncomingDuration, index);
    auto transition = base::MakeOwned<render::TZelFilter>();
    double duration = 0;
    FSource->GetSlideEffect(index, transition->EffectClass, duration, transition->Params, transition->Variant);
    transition->Duration = duration;
    slide->Transition = std::move(transition);
  } catch (const std::exception&) {
    base::TObj::Free(slide);
    return nullptr;
  }
  return slide;
}

TZelDialog* TSlideProducer::CreateDialog(const std::u16string& name) {
  base::TIniSection* main = MainOf(FSource);
  const int32_t count = std::clamp(base::IniReadInteger(main, u"opt_customdialogscount", 0), 0, MaxCustomDialogs);
  // A listed custom dialog is found by number: if custom_dialog3 holds the name, the section is
  // dialog_3_. The last match wins, and an unlisted name is used as it stands.
  std::u16string suffix = name;
  for (int32_t i = 1; i <= count; ++i)
    if (main->ReadString(u"custom_dialog" + base::IntToStrW(i), u"NotFound") == name)
      suffix = base::IntToStrW(i) + u"_";
  base::TIniSection* section = FSource->Storage()->FindSection(u"dialog_" + suffix);
  if (section == nullptr) return nullptr;
  auto* dialog = new TZelDialog(FHost.get(), 0);
  try {
    dialog->SetDefaults();
    dialog->DialogPause = base::IniReadBool(section, u"DialogPause", false);
    PlaceSlide(dialog);
    dialog->Start = dialog->End = dialog->IncomingDuration = dialog->NextDuration = 0;
    dialog->Name = name;
    dialog->OpacityFactor = 0;
    dialog->LoadSlide(main, section, false, 0, 0, -1);
    // Preparing inside the try block makes a failure here return null as well.
    dialog->SetTimeAndPrepare(true, 0);
  } catch (const std::exception&) {
    base::TObj::Free(dialog);
    return nullptr;
  }
  return dialog;
}

TDrawContainer* TSlideProducer::CreateContainer(int32_t index) {
  base::Assert(CurrentTiming != nullptr, "TSlideProducer.CurrentTiming not Assigned");
  auto* container = new TDrawContainer();
  container->Index = index;
  container->Timing = CurrentTiming;
  TSlideInfo info;
  GetTiming(index, info);
  container->Start = info.Start;
  container->End = info.End;
  container->IncomingDuration = info.IncomingDuration;
  container->NextDuration = info.NextDuration;
  container->EndPlusNext = info.EndPlusNext;
  base::GetLog().WriteInt(u".......................................", index, u"");
  const int32_t count = FSource->SlideCount;
  if (index >= count && count > 0) {
    // Index 7 in a show of 5 slides is slide 2 in repetition 1, shifted by one show length. The
    // times above come from the unwrapped index.
    const int32_t repetitions = index / count;
    container->Shift = double(repetitions) * FSource->ShowLength;
    container->Slide = CreateSlide(index % count, repetitions);
  } else {
    container->Slide = CreateSlide(index, 0);
  }
  // The container is returned even without a slide, so the cache counts its index as present and
  // does not retry a broken slide on each update.
  container->Transition = container->Slide ? container->Slide->Transition.get() : nullptr;
  return container;
}

// Moves FCursor step by step in normal playback. If slide 0 has an EndPlusNext of 5000, a cursor
// on 0 stays there at t = 5000 and moves on at 5001; a cursor on 1 also stays at 5000 and goes
// back at 4999. Index -1 is the pre-roll.
void TSlideProducer::FindSlidesAt(double t, int32_t& first, int32_t& last) {
  // NaN would pass through the clamp and make the comparisons below false.
  if (std::isnan(t)) t = kPreRollStart;
  t = std::clamp(t, kBeforePreRollStart, kMaxSearchTime);
  const double tr = std::nearbyint(t);
  TSlideInfo info;
  auto endPlusNext = [&](int32_t i) {
    GetTiming(i, info);
    return std::nearbyint(info.EndPlusNext);
  };
  // Far from the cursor (a seek): start from the slide the time lies in.
  if (tr < endPlusNext(FCursor - 2) || tr > endPlusNext(FCursor + 2))
    FCursor = std::max(FSource->SlideIndexAt(t), -1);
  while (FCursor > -1 && tr < endPlusNext(FCursor - 1)) --FCursor;
  while (tr > endPlusNext(FCursor)) ++FCursor;
  first = last = FCursor;
  // Once the next slide has started while the cursor's slide is still showing, both are reported.
  GetTiming(FCursor + 1, info);
  if (tr >= std::nearbyint(info.Start) && tr <= std::nearbyint(info.EndPlusNext)) last = FCursor + 1;
}

// ---- TSlideCache ----

TSlideCache::TSlideCache(TSlideProducer* producer, bool ownsProducer, int32_t depth)
    : FProducer(producer), FOwnsProducer(ownsProducer), FDepth(depth) {
  base::Assert(producer != nullptr, "TSlideCache: no slide producer");
  if (depth < 1 || depth > MaxContainers) {
    FDepth = std::clamp(depth, 1, MaxContainers);
    base::AssertFail("TSlideCache: depth outside 1 .. 3");
  }
}

void TSlideCache::Dispose() {
  Clear();
  if (FOwnsProducer) base::TObj::Free(FProducer);
  FProducer = nullptr;
  TObj::Dispose();
}

// Does not raise OnListChanged, so a listener must let go of its container pointers by itself.
void TSlideCache::Clear() {
  for (int32_t i = 0; i < FCount; ++i) {
    base::TObj::Free(FContainers[i]);
    FContainers[i] = nullptr;
  }
  FCount = 0;
}

// Takes the container out of the array without freeing it; that is left to the caller.
void TSlideCache::Delete(int32_t position) {
  for (int32_t i = position; i + 1 < FCount; ++i) FContainers[i] = FContainers[i + 1];
  FContainers[--FCount] = nullptr;
}

// Keeps the array sorted by Index: 5 goes between 4 and 6.
void TSlideCache::Insert(TDrawContainer* container) {
  base::Assert(FCount < MaxContainers, "TSlideCache: a fourth container");
  int32_t at = FCount;
  while (at > 0 && FContainers[at - 1]->Index > container->Index) --at;
  for (int32_t i = FCount; i > at; --i) FContainers[i] = FContainers[i - 1];
  FContainers[at] = container;
  ++FCount;
}

void TSlideCache::ListChanged() {
  if (OnListChanged) OnListChanged(this, FContainers, FCount);
}

bool TSlideCache::Update(double t) {
  int32_t first = 0, last = 0;
  FProducer->FindSlidesAt(t, first, last);
  // Computed in 64 bits so that a large first index cannot overflow.
  const int64_t windowEnd = int64_t(first) + FDepth - 1;
  auto inWindow = [&](int32_t index) { return index >= first && index <= windowEnd; };
  // The last container stays even when stale, so something remains to show until its replacement
  // exists. With depth 2, {3, 4} and a jump to slide 10, this update drops 3 and makes 10; the
  // next drops 4 and makes 11.
  for (int32_t i = 0; i < FCount && FCount >= 2;) {
    if (inWindow(FContainers[i]->Index)) {
      ++i;
      continue;
    }
    TDrawContainer* stale = FContainers[i];
    // The listener hears of the shorter list before the container is freed, so it can drop its
    // pointer in time.
    Delete(i);
    ListChanged();
    base::TObj::Free(stale);
  }
  for (int64_t index = first; index <= windowEnd; ++index) {
    bool present = false;
    for (int32_t i = 0; i < FCount && !present; ++i) present = FContainers[i]->Index == index;
    if (present) continue;
    TDrawContainer* container = FProducer->CreateContainer(static_cast<int32_t>(index));
    // Called before the insertion, so the owner can set up the container before it appears in the
    // list.
    if (OnContainerCreated) OnContainerCreated(this, container);
    Insert(container);
    ListChanged();
    // One build per call; the caller repeats until false to fill the window.
    return true;
  }
  return false;
}

}  // namespace zel::player::model
