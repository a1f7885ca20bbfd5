#pragma once
// Slide production and the slide cache: the producer knows the screen and
// the presentation area inside it, owns the slide host and builds slides and
// dialogs with their timing and transition; a draw container wraps one built
// slide with its times in the possibly repeated show; the cache keeps, on the
// slide loader thread, the one to three containers the current time needs,
// makes at most one per update and tells its owner whenever the set changes.
#include <cstdint>
#include <string>

#include "app/kxMethods.h"
#include "base/SysObj.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"
#include "player/source/kxZelSource2.h"
#include "player/source/kxZelTimings2.h"

namespace zel::base {
class TCommonIniSection;
}
namespace zel::render {
class TZelFilter;
}

namespace zel::player::model {

class TZelDialog;
class TZelSlide;
class TZelSlideHost;

// Custom dialogs a show may name ("opt_customdialogscount").
inline constexpr int32_t MaxCustomDialogs = 100000;

class TDrawContainer : public base::TObj {
 public:
  void Dispose() override;
  // The slide at t less the repetition's shift; the transition at t less the start.
  void SetTime(double t);

  ITiming* Timing = nullptr;
  TZelSlide* Slide = nullptr;  // owned; nil when it could not be built
  double Start = 0, End = 0, IncomingDuration = 0, NextDuration = 0, EndPlusNext = 0;
  double Shift = 0;                         // repetition number × show length
  render::TZelFilter* Transition = nullptr;  // the slide's
  int32_t Index = 0;
};

class TSlideProducer : public base::TObj {
 public:
  // The source must be given (assertion).
  TSlideProducer(TZelSource* source, bool ownsSource);
  void Dispose() override;

  void SetScreenSize(base::TSize screen, bool cover, float scaleX, float scaleY);
  void SetScreen(base::TSize screen);
  void ComputePresentationSize();
  // Centred on the screen and clipped to it; empty when they do not meet.
  base::TRect GetPresentationRect();
  // Nil when the section is missing or loading fails.
  TZelSlide* CreateSlide(int32_t index, int32_t repetition);
  TZelDialog* CreateDialog(const std::u16string& name);
  TDrawContainer* CreateContainer(int32_t index);
  int32_t GetTiming(int32_t index, TSlideInfo& info) const { return FSource->GetTiming(index, info); }
  // The slides showing at t (first .. last), from the cursor kept between calls.
  void FindSlidesAt(double t, int32_t& first, int32_t& last);

  // The host's callbacks.
  void GetCamera(base::TVector3& camera);
  base::TSize GetPresentationSize();
  base::TCommonIniSection* FindIniBlock(const std::u16string& name);

  TZelSource* Source() const { return FSource; }
  TZelSlideHost* Host() const { return FHost.get(); }
  base::TSize ScreenSize() const { return FScreen; }
  base::TSize PresentationSize() const { return FPresentation; }
  base::TSize DesignSize() const { return FDesign; }
  double Aspect() const { return FAspect; }
  int32_t Cursor() const { return FCursor; }

  ITiming* CurrentTiming = nullptr;
  // The producer of an effect project: its slides make no custom effect.
  bool EffectProducer = false;

 private:
  void PlaceSlide(TZelSlide* slide);

  TZelSource* FSource;
  bool FOwnsSource;
  base::TSize FScreen;
  base::TPointF FCentre;
  float FScaleX = 100, FScaleY = 100;
  double FAspect = 4.0 / 3.0;
  bool FCover = false;
  base::TSize FPresentation;
  base::TSize FDesign;
  bool FFixedSize = false;
  int32_t FCursor = 0;
  base::TOwned<TZelSlideHost> FHost;
};

class TSlideCache : public base::TObj {
 public:
  static constexpr int32_t MaxContainers = 3;
  using TContainerEvent = app::TMethod<void(TSlideCache* cache, TDrawContainer* container)>;
  using TListChangedEvent =
      app::TMethod<void(TSlideCache* cache, TDrawContainer* const* containers, int32_t count)>;

  // A nil producer and a depth outside 1 .. 3 fail assertions.
  TSlideCache(TSlideProducer* producer, bool ownsProducer, int32_t depth);
  void Dispose() override;

  // True when a container was made.
  bool Update(double t);
  void Clear();

  TSlideProducer* Producer() const { return FProducer; }
  int32_t Count() const { return FCount; }
  TDrawContainer* Container(int32_t i) const { return i >= 0 && i < FCount ? FContainers[i] : nullptr; }
  int32_t Depth() const { return FDepth; }

  TContainerEvent OnContainerCreated;
  TListChangedEvent OnListChanged;

 private:
  void Delete(int32_t position);
  void Insert(TDrawContainer* container);
  void ListChanged();

  TSlideProducer* FProducer;
  bool FOwnsProducer;
  int32_t FCount = 0;
  TDrawContainer* FContainers[MaxContainers] = {};
  int32_t FDepth;
};

}  // namespace zel::player::model
