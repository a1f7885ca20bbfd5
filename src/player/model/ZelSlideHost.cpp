/*
 * Answers requests for pictures whose names describe work to do rather than a file to read.
 * GetResource picks a maker by the name's prefix; the maker parses the rest of the name, and a
 * generator or the bitmap helpers build the picture. One picture may be made from another, which
 * is loaded through the file accessor and may come back into GetResource, so source pictures load
 * before the generators' lock is taken. The constructor registers with the file source as its last
 * step, and Dispose withdraws as its first.
 */
#include "player/model/ZelSlideHost.h"

#include <algorithm>

#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxImage.h"
#include "imaging/kxImageTags.h"
#include "imaging/qzLoadCallBack.h"
#include "player/model/ZelImage.h"
#include "player/source/kxZelFileAccessor2.h"

namespace zel::player::model {

using base::TOwned;
using imaging::TImage;

namespace {

bool StartsWith(const std::u16string& text, const char16_t* prefix, size_t& length) {
  length = std::char_traits<char16_t>::length(prefix);
  // compare() clamps the length to the text, so a text shorter than the prefix just counts as
  // different. Letter case matters.
  return text.compare(0, length, prefix) == 0;
}

}  // namespace

TZelSlideHost::TZelSlideHost(TFileAccessor* accessor, TPresentationSizeEvent presentationSize, TCameraEvent camera,
                             TIniBlockEvent iniBlock, const std::u16string& buttonFolder, bool ownsAccessor)
    : FPresentationSize(presentationSize),
      FFileAccessor(accessor),
      FOwnsAccessor(ownsAccessor),
      FButtonFolder(buttonFolder),
      FCamera(camera),
      FIniBlock(iniBlock) {
  base::Assert(bool(presentationSize), "TZelSlideHost: the presentation-size callback is not assigned");
  base::Assert(bool(camera), "TZelSlideHost: the camera callback is not assigned");
  base::Assert(bool(iniBlock), "TZelSlideHost: the ini-block callback is not assigned");
  base::Assert(accessor != nullptr, "TZelSlideHost: no file accessor");
  // One bound method serves the button, mask and shadow generators, so a cancelled load stops
  // whichever is at work.
  const auto poll = app::MethodOf<&TZelSlideHost::PollLoadCallBack>(this);
  FButtonHost = base::MakeOwned<TButtonProducerHost>(accessor->Source()->SerialNumber());
  FButtonHost->LoadPicture = app::MethodOf<&TZelSlideHost::ResolveSkinImage>(this);
  FButtonHost->OnProgress = poll;
  FMaskGenerator = base::MakeOwned<TMaskGenerator>();
  FMaskGenerator->OnProgress = poll;
  FShadowGenerator = base::MakeOwned<TShadowGenerator>();
  FShadowGenerator->OnPoll = poll;
  // Must stay last: once registered, another thread may enter GetResourceProc, which uses the
  // generators made above.
  FRegistration.reset(accessor->Source()->AddImageProvider(GetResourceProc, this));
}

void TZelSlideHost::Dispose() {
  // Off the source first: no request reaches a host that is going.
  FRegistration.reset();
  FShadowGenerator.reset();
  FButtonHost.reset();
  FMaskGenerator.reset();
  ViewportTarget.reset();
  // The accessor outlives the registration made with its source, and is freed only if the
  // constructor was given ownership.
  if (FOwnsAccessor) base::TObj::Free(FFileAccessor);
  FFileAccessor = nullptr;
  TObj::Dispose();
}

base::TVector3 TZelSlideHost::GetCamera() {
  base::TVector3 camera;
  FCamera(camera);
  return camera;
}

void TZelSlideHost::PollLoadCallBack(base::TObj* sender, bool& stop) {
  // stop is only ever raised here, so a stop requested earlier by someone else stands.
  if (!imaging::CallLoadCallBack(sender)) stop = true;
}

// The source knows plain functions only; data is the host pointer given at registration.
TOwned<TImage> TZelSlideHost::GetResourceProc(void* data, TFileSource* source, const std::u16string& name) {
  return static_cast<TZelSlideHost*>(data)->GetResource(source, name);
}

TOwned<TImage> TZelSlideHost::GetResource(TFileSource* /*source*/, const std::u16string& name) {
  size_t n = 0;
  if (StartsWith(name, ButtonPrefix, n)) return MakeButton(name);
  if (StartsWith(name, ShadowPrefix, n)) return MakeShadow(name);
  if (StartsWith(name, MaskPrefix, n)) return MakeMask(name);
  if (StartsWith(name, PresetMaskPrefix, n)) {
    const TPresetMaskParams params = ParsePresetMaskKey(name);
    std::lock_guard<std::recursive_mutex> lock(FGeneratorLock);
    return FMaskGenerator->Generate(params);
  }
  if (StartsWith(name, SlideEffectBufferPrefix, n)) return MakeEffectBuffer(name);
  return nullptr;
}

// Called back by the button host, also while MakeButton holds the generators' lock. The prefixes
// are tested on the joined path, because that is the name the accessor gets.
TOwned<TImage> TZelSlideHost::ResolveSkinImage(const std::u16string& name) {
  const std::u16string path = FButtonFolder + name;
  // Skin files are show data: a slice naming a generated picture would ask
  // the cache for it while the generators' lock is held.
  size_t n = 0;
  for (const char16_t* prefix : {ButtonPrefix, ShadowPrefix, MaskPrefix, PresetMaskPrefix, SlideEffectBufferPrefix})
    if (StartsWith(path, prefix, n)) return nullptr;
  return FFileAccessor->LoadImage(path);
}

// The lock taken here ends with the lookup. A caller that goes on using the producer must hold
// GeneratorLock around the whole use, which works because the lock is re-entrant.
TButtonProducer* TZelSlideHost::GetButtonProducer(const std::u16string& skin) {
  std::lock_guard<std::recursive_mutex> lock(FGeneratorLock);
  return FButtonHost->GetProducer(skin);
}

TOwned<TImage> TZelSlideHost::MakeButton(const std::u16string& key) {
  const TButtonKey k = ParseButtonKey(key);
  std::lock_guard<std::recursive_mutex> lock(FGeneratorLock);
  TButtonProducer* producer = FButtonHost->GetProducer(k.Skin);
  // A skin that did not load gives no picture instead of an unfinished button.
  if (!producer->Loaded) return nullptr;
  return producer->MakeImage(k.State, k.Width, k.Hue, k.Saturation, k.Lightness);
}

TOwned<TImage> TZelSlideHost::MakeShadow(const std::u16string& key) {
  const TShadowParams params = ParseShadowKey(key);
  // The caster picture loads first, outside the lock: it may be generated
  // itself, and the cache asks for it under that name's own lock. The
  // generator is handed it and asks the cache nothing.
  TOwned<TImage> source;
  // The source stays null both for NoShadowSource and for a caster that fails to load. Being
  // declared before the lock, it is released after the lock.
  if (params.SourceName != NoShadowSource) source = FFileAccessor->LoadImage(params.SourceName);
  std::lock_guard<std::recursive_mutex> lock(FGeneratorLock);
  return FShadowGenerator->Generate(params, FFileAccessor, source.get());
}

// Turns a picture into one whose alpha is the mask. The key "Mask: heart.png" loads "heart.png";
// how its mask is got depends on the pixel format and on whether the alpha is in use.
TOwned<TImage> TZelSlideHost::MakeMask(const std::u16string& key) {
  // The picture loads outside the generators' lock: it may be generated itself.
  TOwned<TImage> picture = FFileAccessor->LoadImage(key.substr(std::char_traits<char16_t>::length(MaskPrefix)));
  if (!picture) return nullptr;
  imaging::TBitmapStore* store = picture->Store();
  imaging::TPixelFormat* argb = imaging::GetPixelFormat("A8R8G8B8");
  imaging::TBitmap* level0 = store->GetMipLevel(0, nullptr, nullptr);
  if (level0 == nullptr) return nullptr;
  TOwned<imaging::TSysBitmap> mask;
  // Formats are compared by pointer, which relies on GetPixelFormat giving one object per format.
  if (level0->PixelFormat == argb) {
    auto* source = dynamic_cast<imaging::TSysBitmap*>(store->GetMipLevel(0, argb, imaging::TSysBitmap::StaticClass()));
    if (source == nullptr) return nullptr;
    bool gray = false;
    if (imaging::IsAlphaUnused(source, gray)) {
      mask = imaging::CreateSysBitmap(source->Width, source->Height, argb);
      // The mask is worked out on a copy, since source is the loaded picture's own level and must
      // keep its pixels.
      mask->Assign(source);
      imaging::MaskFromBrightness32(mask.get(), gray);
    } else if (imaging::IsSingleColor(source)) {
      mask = imaging::CreateSysBitmap(source->Width, source->Height, argb);
      mask->Assign(source);
      imaging::FillMaskColor(mask.get());
    } else {
      // The alpha is in use and the picture has more than one colour, so it can serve as the mask
      // unchanged.
      return picture;
    }
  } else {
    // Any other format (16-bit BMPs, the JPEG store's "B8G8R8") as 24 bits.
    auto* source = dynamic_cast<imaging::TSysBitmap*>(
        store->GetMipLevel(0, imaging::GetPixelFormat("R8G8B8"), imaging::TSysBitmap::StaticClass()));
    if (source == nullptr) return nullptr;
    mask = imaging::CreateSysBitmap(source->Width, source->Height, argb);
    imaging::MaskFromBrightness24(source, mask.get());
  }
  base::Assert(imaging::ImageFromBitmapHook != nullptr, "ImageFromBitmapHook not Assigned");
  // release() gives up the bitmap, so the hook has to take it over. The picture is named by the
  // full key, prefix included.
  return imaging::ImageFromBitmapHook(mask.release(), true, key);
}

TOwned<TImage> TZelSlideHost::MakeEffectBuffer(const std::u16string& key) {
  const size_t n = std::char_traits<char16_t>::length(SlideEffectBufferPrefix);
  // A digit must follow the prefix: "SlideEffectBuffer1" passes, while the bare prefix and
  // "SlideEffectBufferX" give nothing. Characters after that digit are not looked at.
  if (key.size() <= n || key[n] < u'0' || key[n] > u'9') return nullptr;
  const base::TSize size = GetPresentationSize();
  if (size.cx < 1 || size.cy < 1) return nullptr;
  TOwned<imaging::TSysBitmap> blank = imaging::CreateSysBitmapOfSize(size, imaging::GetPixelFormat("R8G8B8"));
  blank->FillRect(base::Rect(0, 0, size.cx, size.cy), 0);
  base::Assert(imaging::ImageFromBitmapHook != nullptr, "ImageFromBitmapHook not Assigned");
  // The picture gets the fixed name, not the key, whatever number was asked for. No lock is
  // needed, as no generator takes part.
  return imaging::ImageFromBitmapHook(blank.release(), true, SlideEffectBufferName);
}

// Fields not set here keep the defaults of TShadowParams until the caller fills them.
TShadowParams ObjectShadowParams(TZelObject* object) {
  TShadowParams p;
  p.ShadowSize = object->ShadowSize();
  p.ShadowColor = object->ShadowColor();
  p.ShadowOpacity = object->ShadowOpacity();
  p.ShadowSpreadIndex = object->ShadowSpreadIndex();
  p.Shadow3D = object->Shadow3D();
  return p;
}

// ---- the frame-strip reader ----

void ApplyFrameStripTag(TZelImage* image) {
  // Starting from the still settings covers both a missing picture and a store without a tag.
  TImageAnimationParams animation = StillAnimation;
  if (image->Image) {
    if (imaging::TTilesTag* tag = imaging::FindTilesTag(image->Image->Store())) {
      animation.Columns = std::max(tag->TileColumns, 1);
      animation.Rows = std::max(tag->TileRows, 1);
      // A tag with 4 columns, 2 rows and a count of 0 becomes one frame; a count above
      // MaxAnimIntervals is cut to it.
      animation.FrameCount = std::clamp(tag->TileCount, 1, MaxAnimIntervals);
      ParseAnimIntervals(base::UTF8ToWide(tag->FrameDelays), animation);
      animation.RepeatCount = tag->LoopCount;
      animation.Offset = 0;
    }
  }
  image->SetAnimationParams(animation);
  // Disarmed even when no picture came, so the callback runs once in either case.
  image->OnImageLoaded = nullptr;
}

}  // namespace zel::player::model
