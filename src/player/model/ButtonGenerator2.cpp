/*
 * Draws button faces from nine slices cut out of skin pictures. A host hands out one producer per
 * skin name; LoadSkin reads the slice rectangles into it, then MakeImage assembles a face of the
 * requested width and shifts its colours. Pictures come from one shared list keyed by source
 * serial and file, filled through the current producer's LoadPicture. The last host of a source
 * drops that source's pictures. ButtonGeneratorInit must run before faces are made; without the
 * list a request gets an error picture.
 */
#include "player/model/ButtonGenerator2.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "base/kxIniFile.h"
#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "imaging/ImageLimits.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapHSL.h"
#include "player/source/kxZelFileAccessor2.h"

namespace zel::player::model {

using base::TOwned;
using imaging::TImage;
using imaging::TSysBitmap;

namespace {

constexpr size_t PrefixLength = std::size(ButtonPrefix) - 1;
constexpr int32_t KeyFields = 6;

const char16_t* const StateSections[bsStateCount] = {u"NormalState", u"HoverState", u"ClickState"};
const char16_t* const SliceKeys[bsSliceCount] = {u"LeftTop",     u"Top",    u"RightTop",   u"Right", u"RightBottom",
                                                 u"Bottom",      u"LeftBottom", u"Left", u"Center"};
// The order a face takes its slices in.
constexpr int32_t RenderOrder[bsSliceCount] = {bsCenter,  bsTop,      bsBottom,      bsLeft,      bsRight,
                                               bsLeftTop, bsRightTop, bsRightBottom, bsLeftBottom};

// Guards the pictures, their current producer and the host counts. Re-entrant:
// a face holds it across its slices while each slice's lookup takes it too.
std::recursive_mutex gLock;
THashBitmaps* gBitmaps = nullptr;
std::unordered_map<int32_t, int32_t> gHostsPerSource;

// Skin files are written by hand: blanks before a number are allowed.
int32_t IntOr0(const std::u16string& text) { return base::StrToIntDefW(text, 0); }

// The bar ends the number, so the prefix 1| does not match keys of source 12, which start with
// 12|.
std::u16string SourceKey(int32_t serial) { return base::IntToStrW(serial) + u"|"; }

// [lo, hi) of source positions from..to - 1 whose position and position +
// offset lie in 0..sourceCount - 1 and 0..destCount - 1.
struct TSpan {
  int64_t Lo, Hi;
};
TSpan Clip(int64_t from, int64_t to, int64_t offset, int64_t sourceCount, int64_t destCount) {
  // From 0 to 10 with offset 95, 20 source and 100 destination positions give [0, 5), as 5 + 95 is
  // past the end. Without overlap Hi <= Lo, and the copy loops do not run.
  return {std::max<int64_t>({from, 0, -offset}), std::min<int64_t>({to, sourceCount, destCount - offset})};
}
constexpr int64_t Unbounded = INT64_MAX / 4;

}  // namespace

// ---- keys ----

std::u16string MakeButtonKey(const std::u16string& skin, uint8_t state, int32_t width, int32_t hue,
                             int32_t saturation, int32_t lightness) {
  using base::IntToStrW;
  return std::u16string(ButtonPrefix) + skin + u":" + IntToStrW(state) + u":" + IntToStrW(width) + u":" +
         IntToStrW(hue) + u":" + IntToStrW(saturation) + u":" + IntToStrW(lightness);
}

// Skips the prefix by length without comparing it, so the caller must pass a button key. The added
// colon closes the last field, so each find succeeds; missing fields stay empty and their numbers
// become 0.
TButtonKey ParseButtonKey(const std::u16string& key) {
  const std::u16string text = key + u":";
  std::u16string f[KeyFields];
  size_t pos = PrefixLength;
  for (int32_t i = 0; i < KeyFields && pos < text.size(); ++i) {
    const size_t colon = text.find(u':', pos);
    f[i] = text.substr(pos, colon - pos);
    pos = colon + 1;
  }
  TButtonKey k;
  k.Skin = f[0];
  k.State = static_cast<uint8_t>(IntOr0(f[1]));
  k.Width = IntOr0(f[2]);
  k.Hue = IntOr0(f[3]);
  k.Saturation = IntOr0(f[4]);
  k.Lightness = IntOr0(f[5]);
  return k;
}

TBtnIniString ParseBtnIniString(const std::u16string& value) {
  const std::u16string text = value + u",";
  std::u16string f[5];
  size_t pos = 0;
  for (int32_t i = 0; i < 5 && pos < text.size(); ++i) {
    const size_t comma = text.find(u',', pos);
    f[i] = text.substr(pos, comma - pos);
    pos = comma + 1;
  }
  TBtnIniString s;
  s.FileName = f[0];
  s.Left = IntOr0(f[1]);
  s.Top = IntOr0(f[2]);
  s.Right = IntOr0(f[3]);
  s.Bottom = IntOr0(f[4]);
  return s;
}

// ---- the producer ----

void TButtonProducer::LoadSkin(base::TStream* stream, const std::u16string& skinName) {
  auto ini = base::MakeOwned<base::TIniFile>();
  if (stream != nullptr) ini->LoadFromStream(stream);
  SkinName = skinName;
  ReadSkin(ini.get());
}

void TButtonProducer::ReadSkin(base::TIniStorage* ini) {
  base::Assert(ini != nullptr);
  for (int32_t s = 0; s < bsStateCount; ++s)
    for (int32_t k = 0; k < bsSliceCount; ++k)
      Slices[s * bsSliceCount + k] = ParseBtnIniString(ini->ReadString(StateSections[s], SliceKeys[k], u""));
  // A missing section gives the defaults.
  TextColor = {};
  BtnOffset = BtnMinWidth = 0;
  Filtering = bfDefault;
  if (base::TIniSection* text = ini->FindSection(u"TextParams")) {
    static const std::u16string filters[3] = {u"Nearest", u"Bilinear", u"Default"};
    base::IniReadRGB(text, u"Color", TextColor, 0);
    BtnOffset = static_cast<float>(base::IniReadFloat(text, u"BtnOffset", 0));
    BtnMinWidth = static_cast<float>(base::IniReadFloat(text, u"BtnMinWidth", 0));
    Filtering = static_cast<uint8_t>(base::IniReadEnumText(text, u"Filtering", filters, bfDefault));
  }
  // Taken from the first state's slices, yet RenderButton expects the pictures of every state to
  // have this size.
  SkinSize = base::Size(Slices[bsRight].Right, Slices[bsBottom].Bottom);
  Loaded = true;
}

TOwned<TImage> TButtonProducer::MakeImage(uint8_t state, int32_t width, int32_t hue, int32_t saturation,
                                          int32_t lightness) {
  // The test has its own short lock so that the error picture is made outside it; RenderButton
  // tests again, because the list can go in between.
  bool gone;
  {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    gone = gBitmaps == nullptr;
  }
  if (gone) return TextImage(u"FileOpenError");
  return RenderButton(state, width, hue, saturation, lightness);
}

TButtonProducer::TButtonProducer() : FTextProducer(base::MakeOwned<imaging::TTextProducer>()) {}

void TButtonProducer::Dispose() {
  FTextProducer.reset();
  TObj::Dispose();
}

TOwned<TImage> TButtonProducer::TextImage(const std::u16string& text) {
  FTextProducer->SetText(imaging::CreateSimpleVectorText(imaging::DefaultVectorFontParams, {text}).release(), true);
  TOwned<TImage> image = FTextProducer->RenderSimple(0xFFFFFF00, 0xFF0000FF, 1.0);
  if (image == nullptr) {
    // Nothing to render (no font): the blue alone.
    TOwned<TSysBitmap> bitmap = imaging::CreateSysBitmap(64, 64, imaging::PixelFormatA8R8G8B8);
    bitmap->FillRect(base::Rect(0, 0, 64, 64), 0xFF0000FF);
    image = imaging::ImageFromBitmapHook(bitmap.release(), true, text);
  }
  if (image != nullptr) image->Store()->Tags().Add(new TMissingImageTag({text}));
  return image;
}

// Runs with gLock held, so the handler must not wait for a thread that needs the lock. A stop ends
// just the slice in progress; RenderButton goes on with the next one.
bool TButtonProducer::ColumnDone() {
  bool stop = false;
  if (OnProgress) OnProgress(this, stop);
  return !stop;
}

TOwned<TImage> TButtonProducer::RenderButton(uint8_t state, int32_t width, int32_t hue, int32_t saturation,
                                             int32_t lightness) {
  static const TBtnIniString empty[bsSliceCount];
  const TBtnIniString* s = state < bsStateCount ? &Slices[state * bsSliceCount] : empty;
  // Widths come from keys, heights from the skin.
  const int32_t W = std::clamp(width, 1, MaxButtonFaceWidth), H = SkinSize.cy;
  if (!imaging::ImageSizeAllowed(W, H)) return TextImage(u"Incorrect Image: " + s[bsCenter].FileName);
  TOwned<TSysBitmap> face = imaging::CreateSysBitmap(W, H, imaging::PixelFormatA8R8G8B8);

  const TBtnIniString &left = s[bsLeft], &top = s[bsTop], &right = s[bsRight], &bottom = s[bsBottom];
  // The face's inner rectangle: columns cl to cr and rows ct to cb lie between the four side
  // slices. 64-bit arithmetic keeps extreme numbers from a skin file from overflowing.
  const int64_t cl = left.Right, ct = top.Bottom;
  const int64_t cr = W - (int64_t{right.Right} - right.Left), cb = H - (int64_t{bottom.Bottom} - bottom.Top);
  // The error picture is rendered once the lock is given up.
  std::u16string error;
  {
    // Held from setting CurrentProducer until it is cleared: GetBitmap loads through that field,
    // and the pictures used here belong to the list, which another thread could otherwise empty.
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (gBitmaps == nullptr) error = u"FileOpenError";
    else gBitmaps->CurrentProducer = this;
    // The corners come last and pixels are overwritten, not blended, so on a face too narrow for
    // both sides the corners win.
    for (int32_t index : RenderOrder) {
      if (!error.empty()) break;
      const TBtnIniString& sl = s[index];
      TImage* picture = gBitmaps->GetBitmap(SourceSerial, SkinName + u"\\" + sl.FileName);
      auto* p = picture != nullptr ? dynamic_cast<TSysBitmap*>(picture->Store()->GetMipLevel(
                                         0, imaging::PixelFormatA8R8G8B8, TSysBitmap::StaticClass()))
                                   : nullptr;
      if (p == nullptr || p->Width != SkinSize.cx || p->Height != SkinSize.cy) {
        error = u"Incorrect Image: " + sl.FileName;
        break;
      }
      // Every copy is clipped to the picture and to the face: slice
      // rectangles come from skin files.
      const int64_t pw = p->Width, ph = p->Height;
      const int64_t a = sl.Left, b = sl.Top, c = sl.Right, d = sl.Bottom;
      auto copy = [&](int64_t X, int64_t Y, int64_t x, int64_t y) {
        face->Row32(static_cast<int32_t>(Y))[X] = p->Row32(static_cast<int32_t>(y))[x];
      };
      // The column at the slice's Left supplies every pixel; its Right is not used here, the width
      // being set by cl and cr.
      if (index == bsCenter || index == bsTop || index == bsBottom) {
        // One picture column repeated across the face's middle columns.
        if (a < 0 || a >= pw) continue;
        const TSpan cols = Clip(cl, cr, 0, Unbounded, W);
        // The centre keeps its rows, face and picture being equally high. The bottom slice is
        // moved to end at the face's lower edge: with H 40 and a slice at rows 28 to 38, cb is 30
        // and dy is 2.
        const TSpan rows = index == bsCenter ? Clip(ct, cb, 0, ph, H)
                                             : Clip(b, d, index == bsTop ? 0 : cb - b, ph, H);
        const int64_t dy = index == bsCenter || index == bsTop ? 0 : cb - b;
        for (int64_t X = cols.Lo; X < cols.Hi; ++X) {
          for (int64_t y = rows.Lo; y < rows.Hi; ++y) copy(X, y + dy, a, y);
          if (!ColumnDone()) break;
        }
        continue;
      }
      // dx moves a right-hand slice against the face's right edge. For a right slice at columns 50
      // to 60 and W 200, cr is 190 and dx is 140, so picture column 50 lands at 190 and 59 at 199.
      int64_t dx = 0, dy = 0;
      TSpan rows{0, 0};
      switch (index) {
        case bsLeft: rows = Clip(ct, cb, 0, ph, H); break;
        case bsRight: dx = cr - a, rows = Clip(ct, cb, 0, ph, H); break;
        case bsLeftTop: rows = Clip(b, d, 0, ph, H); break;
        case bsRightTop: dx = cr - a, rows = Clip(b, d, 0, ph, H); break;
        case bsRightBottom: dx = cr - a, dy = cb - b, rows = Clip(b, d, dy, ph, H); break;
        default: dy = cb - b, rows = Clip(b, d, dy, ph, H); break;  // bsLeftBottom
      }
      const TSpan cols = Clip(a, c, dx, pw, W);
      for (int64_t x = cols.Lo; x < cols.Hi; ++x) {
        for (int64_t y = rows.Lo; y < rows.Hi; ++y) copy(x + dx, y + dy, x, y);
        if (!ColumnDone()) break;
      }
    }
    // Reached after an error too, as the loop breaks instead of returning; a producer left here
    // could be used by a later GetBitmap after it was freed.
    if (gBitmaps != nullptr) gBitmaps->CurrentProducer = nullptr;
  }
  if (!error.empty()) return TextImage(error);
  // The colour shift is made on the finished face, so the listed pictures stay unshifted and serve
  // every hue.
  imaging::AdjustHSL(face.get(), base::Rect(0, 0, W, H), nullptr, hue, saturation, lightness);
  return imaging::ImageFromBitmapHook(face.release(), true,
                                      MakeButtonKey(SkinName, state, width, hue, saturation, lightness));
}

// ---- the host ----

TButtonProducerHost::TButtonProducerHost(int32_t sourceSerial) : FSourceSerial(sourceSerial) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  ++gHostsPerSource[sourceSerial];
}

void TButtonProducerHost::Dispose() {
  FProducers.clear();
  {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto it = gHostsPerSource.find(FSourceSerial);
    // Hosts may share a serial: with two of them the first Dispose leaves 1 and the pictures stay,
    // the second reaches 0 and drops them. DropSource takes gLock again, which the re-entrant lock
    // allows.
    if (it != gHostsPerSource.end() && --it->second <= 0) {
      gHostsPerSource.erase(it);
      if (gBitmaps != nullptr) gBitmaps->DropSource(FSourceSerial);
    }
  }
  TObj::Dispose();
}

// Finds a producer by exact skin name or makes one; the host owns it. A new one has no slices
// until LoadSkin, which must get the same name, or the next search misses it. The handlers are
// copied here, so a later change on the host does not reach existing producers.
TButtonProducer* TButtonProducerHost::GetProducer(const std::u16string& skinName) {
  for (auto it = FProducers.rbegin(); it != FProducers.rend(); ++it)
    if ((*it)->SkinName == skinName) return it->get();
  auto producer = base::MakeOwned<TButtonProducer>();
  producer->SkinName = skinName;
  producer->LoadPicture = LoadPicture;
  producer->OnProgress = OnProgress;
  producer->SourceSerial = FSourceSerial;
  FProducers.push_back(std::move(producer));
  return FProducers.back().get();
}

// ---- the pictures ----

void THashBitmaps::Dispose() {
  ClearAll(true);
  THashList::Dispose();
}

TImage* THashBitmaps::GetBitmap(int32_t sourceSerial, const std::u16string& name) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const std::u16string key = SourceKey(sourceSerial) + name;
  base::TKeyItem* item = nullptr;
  if (TryFind(key, item)) return static_cast<TImage*>(item->First());
  TOwned<TImage> image;
  if (CurrentProducer != nullptr && CurrentProducer->LoadPicture) image = CurrentProducer->LoadPicture(name);
  // A failed load leaves an item without a picture, so the same name is not loaded again while
  // that item stays. The item is looked up after the load because LoadPicture runs under the
  // re-entrant lock and may change the list itself.
  item = FindOrAdd(key);
  if (image != nullptr) item->Add(image.release());
  return static_cast<TImage*>(item->First());
}

bool THashBitmaps::AddBitmap(int32_t sourceSerial, const std::u16string& name, TOwned<TImage> image) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  bool isNew = false;
  base::TKeyItem* item = FindOrAddEx(SourceKey(sourceSerial) + name, isNew);
  // An existing name wins, even one noted as a failed load, and the offered image is freed. A new
  // name with a null image blocks later loading in the same way.
  if (!isNew) return false;
  if (image != nullptr) item->Add(image.release());
  return true;
}

void THashBitmaps::DropSource(int32_t sourceSerial) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const std::u16string prefix = SourceKey(sourceSerial);
  for (int32_t b = 0; b < BucketCount(); ++b) {
    base::THashItem* bucket = BucketAt(b);
    if (bucket == nullptr) continue;
    for (base::TKeyItem* item = bucket->FirstItem(); item != nullptr;) {
      // Read before the item is freed, as the link goes with it.
      base::TKeyItem* next = item->Next();
      if (item->Key().compare(0, prefix.size(), prefix) == 0) {
        item->FreeAll();
        TObj::Free(item);
      }
      item = next;
    }
  }
}

THashBitmaps* ButtonBitmaps() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  return gBitmaps;
}

int32_t ButtonBitmapCount(int32_t sourceSerial) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (gBitmaps == nullptr) return 0;
  const std::u16string prefix = SourceKey(sourceSerial);
  int32_t n = 0;
  for (int32_t b = 0; b < gBitmaps->BucketCount(); ++b)
    if (base::THashItem* bucket = gBitmaps->BucketAt(b))
      for (base::TKeyItem* item = bucket->FirstItem(); item != nullptr; item = item->Next())
        n += item->Key().compare(0, prefix.size(), prefix) == 0;
  return n;
}

void ButtonGeneratorInit() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (gBitmaps == nullptr) gBitmaps = base::MakeOwned<THashBitmaps>().release();
}

void ButtonGeneratorDone() {
  // The lock lets a face in progress finish with its pictures; later requests find null and give
  // the FileOpenError picture.
  std::lock_guard<std::recursive_mutex> lock(gLock);
  base::TObj::Free(gBitmaps);
  gBitmaps = nullptr;
}

}  // namespace zel::player::model
