#pragma once
// The slide host: one per slide producer, the slides' link to the rest of the
// player. It answers the image cache for the names of generated pictures
// (keys that begin with a kind prefix), keeps the generators that make them,
// and passes on the producer's camera, presentation size and ini lookups.
//
// The cache asks it from whatever thread loads a picture (the slide loader
// prepares while the engine draws), so the generators' state is guarded by one
// re-entrant lock of the host. The lock is taken only once a prefix matched,
// and never while the cache is asked for a generated name: the cache asks the
// providers under a lock per name, and a thread waiting there while holding
// ours would stop the other forever.
#include <cstdint>
#include <mutex>
#include <string>

#include "app/kxMethods.h"
#include "base/SysObj.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"
#include "imaging/kxImage.h"
#include "player/model/ButtonGenerator2.h"
#include "player/model/MaskGenerator.h"
#include "player/model/ShadowGenerator2.h"

namespace zel::base {
class TCommonIniSection;
}

namespace zel::player {
class TCallbackHandle;
class TFileAccessor;
class TFileSource;
}  // namespace zel::player

namespace zel::player::model {

class TZelImage;
class TZelObject;

inline constexpr char16_t MaskPrefix[] = u"Mask: ";
inline constexpr char16_t SlideEffectBufferPrefix[] = u"SlideEffectBuffer";
// The name of the blank picture a slide-effect buffer key gives.
inline constexpr char16_t SlideEffectBufferName[] = u"zaglushka for slide-effect buffer";

class TZelSlideHost : public base::TObj {
 public:
  using TPresentationSizeEvent = app::TMethod<base::TSize()>;
  using TCameraEvent = app::TMethod<void(base::TVector3& camera)>;
  using TIniBlockEvent = app::TMethod<base::TCommonIniSection*(const std::u16string& name)>;

  // Each callback must be given (assertions). Registers GetResource with the
  // accessor's file source and makes the generators.
  TZelSlideHost(TFileAccessor* accessor, TPresentationSizeEvent presentationSize, TCameraEvent camera,
                TIniBlockEvent iniBlock, const std::u16string& buttonFolder, bool ownsAccessor);
  void Dispose() override;

  // The generated picture of a key, or nil for a name without a kind prefix.
  base::TOwned<imaging::TImage> GetResource(TFileSource* source, const std::u16string& name);
  base::TSize GetPresentationSize() { return FPresentationSize(); }
  base::TVector3 GetCamera();
  base::TCommonIniSection* FindIniBlock(const std::u16string& name) { return FIniBlock(name); }
  // A picture of the button-skin folder.
  base::TOwned<imaging::TImage> ResolveSkinImage(const std::u16string& name);
  // The producer of that skin; call it under GeneratorLock.
  TButtonProducer* GetButtonProducer(const std::u16string& skin);
  // Asks the load callback whether to go on; the generators' progress event.
  void PollLoadCallBack(base::TObj* sender, bool& stop);
  // Guards the generators' state (re-entrant).
  std::recursive_mutex& GeneratorLock() { return FGeneratorLock; }

  TFileAccessor* FileAccessor() const { return FFileAccessor; }
  const std::u16string& ButtonFolder() const { return FButtonFolder; }
  TMaskGenerator* MaskGenerator() const { return FMaskGenerator.get(); }
  TShadowGenerator* ShadowGenerator() const { return FShadowGenerator.get(); }

  int32_t SlideCount = 0;
  // Pictures are loaded for this many times their largest on-screen size.
  double ResolutionFactor = 1.3333;
  base::TSize DesignSize;
  // The render target viewports draw their content over; nothing in the
  // player installs one.
  base::TOwned<imaging::TImage> ViewportTarget;

 private:
  static base::TOwned<imaging::TImage> GetResourceProc(void* data, TFileSource* source, const std::u16string& name);
  base::TOwned<imaging::TImage> MakeButton(const std::u16string& key);
  base::TOwned<imaging::TImage> MakeShadow(const std::u16string& key);
  base::TOwned<imaging::TImage> MakeMask(const std::u16string& key);
  base::TOwned<imaging::TImage> MakeEffectBuffer(const std::u16string& key);

  base::TOwned<TButtonProducerHost> FButtonHost;
  base::TOwned<TMaskGenerator> FMaskGenerator;
  TPresentationSizeEvent FPresentationSize;
  base::TOwned<TCallbackHandle> FRegistration;
  TFileAccessor* FFileAccessor = nullptr;
  bool FOwnsAccessor = false;
  std::u16string FButtonFolder;
  base::TOwned<TShadowGenerator> FShadowGenerator;
  TCameraEvent FCamera;
  TIniBlockEvent FIniBlock;
  std::recursive_mutex FGeneratorLock;
};

// The shadow settings every object keeps: size, colour, opacity, spread and
// the 3D flag; the kinds add their caster.
TShadowParams ObjectShadowParams(TZelObject* object);

// An image object's one-shot callback after its picture loaded: a frame-strip
// tag on the picture's store becomes the object's sprite animation, else the
// still picture's; then it disarms itself.
void ApplyFrameStripTag(TZelImage* image);

}  // namespace zel::player::model
