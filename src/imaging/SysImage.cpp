/*
 * Serves the levels of a picture and builds images over single bitmaps. GetMipLevel first asks the
 * store's LoadLevel; a level that comes back goes through the optional transform, while a missing
 * one is halved from the level above. CreateImageFromBitmap wraps, keeps or copies a bitmap so
 * that TWrapperBitmapStore can hold it as level 0. The rotations are such transforms: they work on
 * the bitmap in TMipLevelData and keep its Owned flag in step with who must free it. SysImageInit
 * puts these functions into hooks and SysImageDone clears them.
 */
#include "imaging/SysImage.h"

#include "base/qzExceptions.h"
#include "imaging/SysBitmapUtils.h"

namespace zel::imaging {

using base::AssertFail;
using base::TOwned;

namespace {
TImageParams MakeParams(const std::u16string& name, TSize size, TPixelFormat* format) {
  TImageParams p;
  p.Name = name;
  p.Width = size.cx;
  p.Height = size.cy;
  p.PixelFormat = format;
  return p;
}
}  // namespace

TSysBitmapStore::TSysBitmapStore(const std::u16string& name, TSize size, TPixelFormat* format,
                                 TTransformFactory factory, void* userData)
    : TBitmapStore(MakeParams(name, size, format)) {
  if (factory != nullptr) Transform = factory(userData, FParams);
}

void TSysBitmapStore::GetMipLevel(int32_t level, TPixelFormat* format, const TBitmapClass* cls,
                                  TMipLevelData& data) {
  if (level < 0) AssertFail("TSysBitmapStore.GetMipLevel - Index<0");
  data = TMipLevelData();
  // data was reset just before, so a null Bitmap after this call can only mean that the store has
  // no such level.
  LoadLevel(level, data);
  if (data.Bitmap != nullptr) {
    data.Bitmap->OnProgress = Progress();
    if (Transform != nullptr) {
      Transform(this, data);
      // The transform may have put another bitmap into data, as RotateQuarter does, and that one
      // has no progress event yet.
      data.Bitmap->OnProgress = Progress();
    }
    return;
  }
  // Halve the level above, in the working format of the picture.
  TPixelFormat* working =
      FParams.PixelFormat != nullptr && FParams.PixelFormat->HasAlpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  auto* above = static_cast<TSysBitmap*>(TBitmapStore::GetMipLevel(level - 1, working, TSysBitmap::StaticClass()));
  // Rounding up keeps odd edges and stops at 1: a width of 5 gives 3, then 2, then 1, and never 0.
  const int32_t w = (above->Width + 1) / 2, h = (above->Height + 1) / 2;
  TOwned<TSysBitmap> half;
  // The half is made directly in the caller's class when that is a kind of TSysBitmap and the
  // working format suits; otherwise a plain TSysBitmap is made.
  if ((format == nullptr || format == working) && cls != nullptr && InheritsFrom(cls, TSysBitmap::StaticClass())) {
    TOwned<TBitmap> made = BitmapFactory(w, h, working, cls, nullptr, {});
    if (auto* sys = dynamic_cast<TSysBitmap*>(made.get())) {
      // Ownership moves to the typed pointer. If the cast fails, made still frees its bitmap and
      // the plain one below takes its place.
      made.release();
      half.reset(sys);
    }
  }
  if (half == nullptr) half = CreateSysBitmap(w, h, working);
  if (half == nullptr) AssertFail("Assertion failure");
  half->OnProgress = Progress();
  if (working->BitsPerPixel == 24) HalfSizeBitmap24(above, half.get());
  else if (working->BitsPerPixel == 32) HalfSizeBitmap32(above, half.get());
  else AssertFail("Assertion failure");
  // A halved level belongs to whoever receives data, unlike the borrowed level 0 of
  // TWrapperBitmapStore.
  data.Bitmap = half.release();
  data.Owned = true;
  data.Level = level;
}

// A request for a direct bitmap is met by the one inside the wrapper, without a copy, provided
// that its format and class fit; everything else is left to the base.
TBitmap* TSysBitmapStore::MatchBitmap(TBitmap* bitmap, const TBitmapClass* cls, TPixelFormat* format) {
  if (cls != nullptr && InheritsFrom(cls, TDirectBitmap::StaticClass())) {
    if (auto* wrapper = dynamic_cast<TSysDirectWrapper*>(bitmap)) {
      TDirectBitmap* inner = wrapper->Bitmap;
      if (inner != nullptr && (format == nullptr || format == inner->PixelFormat) &&
          InheritsFrom(inner->ClassType(), cls))
        return inner;
    }
  }
  return TBitmapStore::MatchBitmap(bitmap, cls, format);
}

// ---- TWrapperBitmapStore ----

namespace {
TBitmap* CheckedBitmap(TBitmap* bitmap) {
  if (bitmap == nullptr) AssertFail("Assertion failure");
  return bitmap;
}
}  // namespace

// The bitmap's own progress event is saved here, before GetMipLevel puts the store's in its place,
// so that Dispose can restore it.
TWrapperBitmapStore::TWrapperBitmapStore(const std::u16string& name, TBitmap* bitmap, bool owns,
                                         TTransformFactory factory, void* userData)
    : TSysBitmapStore(name, Size(CheckedBitmap(bitmap)->Width, bitmap->Height), bitmap->PixelFormat, factory,
                      userData),
      FBitmap(bitmap),
      FOwns(owns),
      FOwnProgress(bitmap->OnProgress) {}

void TWrapperBitmapStore::Dispose() {
  // A bitmap the store does not own outlives it: it must not keep the store's
  // progress method.
  if (FOwns) base::TObj::Free(FBitmap);
  else if (FBitmap != nullptr) FBitmap->OnProgress = FOwnProgress;
  FBitmap = nullptr;
  TSysBitmapStore::Dispose();
}

// Only level 0 is answered; for the others Bitmap stays null, which makes GetMipLevel halve. Owned
// is false even when the store owns the bitmap, because the receiver must not free it.
void TWrapperBitmapStore::LoadLevel(int32_t level, TMipLevelData& data) {
  data.Level = level;
  if (level == 0) {
    data.Bitmap = FBitmap;
    data.Owned = false;
  }
}

// A direct bitmap gets a wrapper, which the store owns while the wrapper is told whether it owns
// the bitmap. A TSysBitmap is held as it is. Any other kind is copied, so the original is no
// longer needed and is freed at once when owned. Null gives null.
TOwned<TImage> CreateImageFromBitmap(TBitmap* bitmap, bool owns, const std::u16string& name) {
  if (bitmap == nullptr) return nullptr;
  TBitmap* held = nullptr;
  bool storeOwns = true;
  if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
    held = new TSysDirectWrapper(direct, owns);
  } else if (dynamic_cast<TSysBitmap*>(bitmap) != nullptr) {
    held = bitmap;
    storeOwns = owns;
  } else {
    TOwned<TSysBitmap> copy = CreateSysBitmap(bitmap->Width, bitmap->Height, bitmap->PixelFormat);
    copy->Assign(bitmap);
    if (owns) base::TObj::Free(bitmap);
    held = copy.release();
  }
  auto store = base::MakeRef<TWrapperBitmapStore>(name, held, storeOwns, nullptr, nullptr);
  return base::MakeOwned<TImage>(store.get());
}

// ---- rotations ----

namespace {
// The turning routines exist for 24 and 32 bits only, so each bitmap is brought to one of these
// two formats, keeping alpha if it has any.
TPixelFormat* TurnFormat(TBitmap* bitmap) {
  return bitmap->PixelFormat->HasAlpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
}

// The level's bitmap as a TSysBitmap of the format; a copy replaces it (the
// old one freed when owned) unless it already is one (and, when asked, owned).
TSysBitmap* BringTo(TMipLevelData& data, TPixelFormat* format, bool requireOwned) {
  auto* sys = dynamic_cast<TSysBitmap*>(data.Bitmap);
  if (sys != nullptr && sys->PixelFormat == format && (!requireOwned || data.Owned)) return sys;
  TOwned<TSysBitmap> copy = CreateSysBitmap(data.Bitmap->Width, data.Bitmap->Height, format);
  copy->Assign(data.Bitmap);
  if (data.Owned) base::TObj::Free(data.Bitmap);
  data.Bitmap = copy.release();
  data.Owned = true;
  return static_cast<TSysBitmap*>(data.Bitmap);
}

// The source is only read, so a borrowed bitmap will do. The result needs a new bitmap with the
// sides swapped: 640 × 480 becomes 480 × 640.
void RotateQuarter(TMipLevelData& data, bool clockwise) {
  TPixelFormat* format = TurnFormat(data.Bitmap);
  TSysBitmap* source = BringTo(data, format, false);
  TOwned<TSysBitmap> turned = CreateSysBitmap(source->Height, source->Width, format);
  if (format == PixelFormatA8R8G8B8) {
    if (clockwise) RotateClockwise32(source, turned.get());
    else RotateCounterClockwise32(source, turned.get());
  } else {
    if (clockwise) RotateClockwise24(source, turned.get());
    else RotateCounterClockwise24(source, turned.get());
  }
  // source points to this same bitmap, so it may go only after the turn.
  if (data.Owned) base::TObj::Free(data.Bitmap);
  data.Bitmap = turned.release();
  data.Owned = true;
}
}  // namespace

// This turn works in place and therefore demands an owned bitmap. Turning a borrowed level 0
// itself would change the store's picture, and the next load would turn it back again.
void RotateStore180(TSysBitmapStore*, TMipLevelData& data) {
  TPixelFormat* format = TurnFormat(data.Bitmap);
  TSysBitmap* b = BringTo(data, format, true);
  if (format == PixelFormatA8R8G8B8) Rotate180Bitmap32(b);
  else Rotate180Bitmap24(b);
}

void RotateStore90(TSysBitmapStore*, TMipLevelData& data) { RotateQuarter(data, true); }
void RotateStore270(TSysBitmapStore*, TMipLevelData& data) { RotateQuarter(data, false); }

// Null until SysImageInit and again after SysImageDone.
TLevelTransform Rotate180Hook = nullptr;
TLevelTransform Rotate90Hook = nullptr;
TLevelTransform Rotate270Hook = nullptr;

void SysImageInit() {
  ImageFromBitmapHook = CreateImageFromBitmap;
  Rotate180Hook = RotateStore180;
  Rotate90Hook = RotateStore90;
  Rotate270Hook = RotateStore270;
}

void SysImageDone() {
  ImageFromBitmapHook = nullptr;
  Rotate180Hook = Rotate90Hook = Rotate270Hook = nullptr;
}

}  // namespace zel::imaging
