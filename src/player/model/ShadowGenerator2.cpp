/*
 * Makes drop shadows in two stages: a caster bitmap is built at a limited size, then a producer
 * blurs and colours it. The two Create functions settle the parameters, turn them into a key and
 * ask the accessor for the picture of that key; Generate makes a picture from parameters and names
 * it by the same key format. TShadow holds picture and parameters, and Place repeats the halving
 * done by Generate to scale the result back. A generator reuses one producer, so Generate writes
 * its settings anew each time.
 */
#include "player/model/ShadowGenerator2.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "imaging/ImageLimits.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/qzLoadCallBack.h"
#include "player/source/kxZelFileAccessor2.h"
#include "render/kxDrawManager2.h"

namespace zel::player::model {

using base::TOwned;
using imaging::TSysBitmap;

namespace {

constexpr size_t PrefixLength = std::size(ShadowPrefix) - 1;
constexpr int32_t FieldCount = 17;  // before the source name
// No store has more levels than a 32-bit side can halve through.
constexpr int32_t MaxMipLevel = 31;

int32_t IntOr(const std::u16string& text, int32_t fallback) {
  int32_t v = 0;
  return base::TryStrToIntW(text, v) == 0 ? v : fallback;
}

float FloatOr(const std::u16string& text, float fallback) {
  double v = 0;
  return base::TryStrToFloatW(text, v) == 0 ? static_cast<float>(v) : fallback;
}

// The cast keeps the low eight bits of a number that reads; the fallback serves just text that
// does not.
uint8_t ByteOr(const std::u16string& text, uint8_t fallback) {
  int32_t v = 0;
  return base::TryStrToIntW(text, v) == 0 ? static_cast<uint8_t>(v) : fallback;
}

int32_t ClampedMip(int32_t level) { return std::clamp(level, 0, MaxMipLevel); }

// The caster's full size: sides and margins below 0 count as 0.
void FullSize(const TShadowParams& p, int64_t& w, int64_t& h) {
  // The edges are widened to 64 bits before subtracting, since their difference may not fit in 32.
  // A rectangle from 0 to 100 with a margin of 10 is 120 wide.
  w = std::max<int64_t>(0, int64_t{p.CasterRect.Right} - p.CasterRect.Left) + 2 * std::max<int64_t>(0, p.Margins.X);
  h = std::max<int64_t>(0, int64_t{p.CasterRect.Bottom} - p.CasterRect.Top) + 2 * std::max<int64_t>(0, p.Margins.Y);
}

// Halves go to the even neighbour in the default rounding mode: 5 / 2 gives 2 and 7 / 2 gives 4.
int32_t RoundDiv(int64_t v, double f) { return static_cast<int32_t>(std::nearbyint(double(v) / f)); }

// Adapts the load callback to the progress event of a bitmap, ignoring both arguments.
bool PollLoad(void*, float) { return imaging::CallLoadCallBack(nullptr); }

TOwned<imaging::TImage> Transparent(const std::u16string& name) {
  TOwned<TSysBitmap> pixel = imaging::CreateSysBitmap(1, 1, imaging::PixelFormatA8R8G8B8);
  return imaging::ImageFromBitmapHook(pixel.release(), true, name);
}

// Alpha of pixel (x, y) of a W × H rectangle caster's gradient, in integers.
uint8_t GradientAlpha(uint8_t kind, int64_t a, int64_t b, int64_t x, int64_t y, int64_t W, int64_t H) {
  // Kinds 0 to 3 run diagonally from a corner, 4 to 7 straight from a side. The position is always
  // below the divisor, so the result starts at a and stops short of b: kind 6 from 0 to 255 over
  // width 4 ends at 255 * 3 / 4 = 191. d may be negative, hence the signed arithmetic.
  const int64_t S = W + H, d = b - a;
  switch (kind) {
    case 0: return static_cast<uint8_t>(a + d * (x + y) / S);
    case 1: return static_cast<uint8_t>(a + d * (W - 1 - x + y) / S);
    case 2: return static_cast<uint8_t>(a + d * (W + H - 2 - x - y) / S);
    case 3: return static_cast<uint8_t>(a + d * (x + H - 1 - y) / S);
    case 4: return static_cast<uint8_t>(a + d * (H - 1 - y) / H);
    case 5: return static_cast<uint8_t>(a + d * y / H);
    case 6: return static_cast<uint8_t>(a + d * x / W);
    case 7: return static_cast<uint8_t>(a + d * (W - 1 - x) / W);
    default: return static_cast<uint8_t>(a);  // 8, and kinds no show should hold
  }
}

}  // namespace

// Floats are compared exactly, and a NaN size or opacity makes parameters differ even from
// themselves.
bool SameShadowParams(const TShadowParams& a, const TShadowParams& b) {
  return a.CasterRect == b.CasterRect && a.Margins == b.Margins && a.BorderAlpha == b.BorderAlpha &&
         a.ShadowSize == b.ShadowSize && a.ShadowColor == b.ShadowColor && a.ShadowOpacity == b.ShadowOpacity &&
         a.ShadowSpreadIndex == b.ShadowSpreadIndex && a.FillStartAlpha == b.FillStartAlpha &&
         a.FillEndAlpha == b.FillEndAlpha && a.FillKind == b.FillKind && a.MipLevel == b.MipLevel &&
         a.Shadow3D == b.Shadow3D && a.Animated == b.Animated;
}

// Shadow3D and Animated are left out because Generate reads neither, so shadows differing just in
// these share a picture. The source name has to come last, as it may itself contain ":".
// ParseShadowKey relies on this order.
std::u16string MakeShadowKey(const TShadowParams& p) {
  using base::IntToStrW;
  const std::u16string sep = u":";
  return std::u16string(ShadowPrefix) + IntToStrW(p.CasterRect.Left) + sep + IntToStrW(p.CasterRect.Top) + sep +
         IntToStrW(p.CasterRect.Right) + sep + IntToStrW(p.CasterRect.Bottom) + sep + IntToStrW(p.Margins.X) + sep +
         IntToStrW(p.Margins.Y) + sep + IntToStrW(p.BorderAlpha) + sep + base::FloatToStrW(p.ShadowSize) + sep +
         IntToStrW(p.ShadowSpreadIndex) + sep + IntToStrW(p.FillKind) + sep + IntToStrW(p.FillStartAlpha) + sep +
         IntToStrW(p.FillEndAlpha) + sep + IntToStrW(p.ShadowColor.Blue) + sep + IntToStrW(p.ShadowColor.Green) +
         sep + IntToStrW(p.ShadowColor.Red) + sep + base::FloatToStrDigitsW(p.ShadowOpacity, 2) + sep +
         IntToStrW(p.MipLevel) + sep + p.SourceName;
}

TShadowParams ParseShadowKey(const std::u16string& key) {
  // Each field runs to the next ":" of the key with a ":" appended.
  const std::u16string text = key + u":";
  std::u16string f[FieldCount];
  size_t pos = PrefixLength;
  // Counts the fields found. The source name is taken only after all 17, and only if the 17th
  // separator belongs to the key itself: a key ending right after the 17th field leaves pos one
  // past its size, and the name stays empty.
  int32_t read = 0;
  for (; read < FieldCount && pos < text.size(); ++read) {
    const size_t colon = text.find(u':', pos);
    f[read] = text.substr(pos, colon - pos);
    pos = colon + 1;
  }
  TShadowParams p;
  p.CasterRect = base::Rect(IntOr(f[0], 0), IntOr(f[1], 0), IntOr(f[2], 0), IntOr(f[3], 0));
  p.Margins = base::Point(IntOr(f[4], 0), IntOr(f[5], 0));
  p.BorderAlpha = ByteOr(f[6], 255);
  p.ShadowSize = FloatOr(f[7], 0);
  p.ShadowSpreadIndex = IntOr(f[8], 0);
  p.FillKind = ByteOr(f[9], 8);
  p.FillStartAlpha = ByteOr(f[10], 0);
  p.FillEndAlpha = ByteOr(f[11], 0);
  p.ShadowColor = {ByteOr(f[12], 0), ByteOr(f[13], 0), ByteOr(f[14], 0)};
  p.ShadowOpacity = FloatOr(f[15], 0);
  p.MipLevel = IntOr(f[16], 0);
  // Everything after the 17th separator of the key itself.
  if (read == FieldCount && pos <= key.size()) p.SourceName = key.substr(pos);
  return p;
}

// 2000 × 1000 is halved once to 1000 × 500. 30000 × 10 is within the pixel cap but too long, so it
// goes to 15000 × 5 and 7500 × 2, with n = 2. Generate and Place both call this with the full size
// and must get the same n.
void HalveLimits(int64_t& w, int64_t& h, int32_t& n) {
  n = 0;
  auto halve = [&] {
    w = std::max<int64_t>(1, w / 2);
    h = std::max<int64_t>(1, h / 2);
    ++n;
  };
  // w > cap div h says w × h > cap without forming the product.
  while (h > 0 && w > MaxCasterPixels / h) halve();
  while (w > MaxCasterSide || h > MaxCasterSide) halve();
}

void NormalizeBoxShadow(TShadowParams& p) {
  // With the corner at (0, 0), Right and Bottom are the width and height, so scaling these two is
  // enough.
  base::Assert(p.CasterRect.Left == 0);
  base::Assert(p.CasterRect.Top == 0);
  int64_t w, h;
  FullSize(p, w, h);
  // An empty rectangle has nothing to scale.
  if (w < 1 || h < 1) return;
  // Both sides are multiplied by k, so the area changes by k squared: 800 × 200 gives k = 0.5 and
  // becomes 400 × 100.
  const double k = std::sqrt(40000.0 / (double(w) * double(h)));
  auto scaled = [k](int32_t v) {
    // Clamping comes before the cast because a product can leave the 32-bit range: a 1 × 1 box
    // gives k = 200, and a hugely negative margin, counted as 0 in the size, is still multiplied.
    return static_cast<int32_t>(std::clamp(std::nearbyint(v * k), double(INT32_MIN), double(INT32_MAX)));
  };
  p.CasterRect.Right = scaled(p.CasterRect.Right);
  p.CasterRect.Bottom = scaled(p.CasterRect.Bottom);
  p.Margins.X = scaled(p.Margins.X);
  p.Margins.Y = scaled(p.Margins.Y);
}

// ---- the generator ----

void FillShadowGradient(TSysBitmap* b, const TShadowParams& p) {
  // The gradient spans the margins too, replacing the BorderAlpha fill that Generate puts down
  // first. Rows not reached when the callback ends the loop keep that fill.
  for (int32_t y = 0; y < b->Height; ++y) {
    uint32_t* row = b->Row32(y);
    for (int32_t x = 0; x < b->Width; ++x)
      row[x] = uint32_t{GradientAlpha(p.FillKind, p.FillStartAlpha, p.FillEndAlpha, x, y, b->Width, b->Height)} << 24;
    if (!imaging::CallLoadCallBack(nullptr)) return;
  }
}

TShadowGenerator::TShadowGenerator() : FProducer(base::MakeOwned<TShadowProducer>()) {}

// The producer is gone after this, so Generate must not be called any more.
void TShadowGenerator::Dispose() {
  FProducer.reset();
  TObj::Dispose();
}

// Copies the wanted part of the source picture into the caster, reduced by n halvings, with f =
// 2^n. Each early return leaves the caster as filled by Generate, a plain rectangle of
// BorderAlpha.
void TShadowGenerator::CopySource(const TShadowParams& p, TFileAccessor* accessor, TSysBitmap* caster, int32_t n,
                                  double f) {
  // A shadow of a shadow is nothing a show makes: a key naming another as
  // its source would nest as deep as the key is long.
  if (accessor == nullptr || p.SourceName.rfind(ShadowPrefix, 0) == 0) return;
  // level and view below are used through this picture's store, so source is held until the
  // copying is done.
  TOwned<imaging::TImage> source = accessor->LoadImage(p.SourceName);
  if (source == nullptr) return;
  auto* level = dynamic_cast<TSysBitmap*>(source->Store()->GetMipLevel(
      ClampedMip(p.MipLevel), imaging::PixelFormatA8R8G8B8, TSysBitmap::StaticClass()));
  if (level == nullptr) return;
  const int64_t cw = std::max<int64_t>(0, int64_t{p.CasterRect.Right} - p.CasterRect.Left);
  const int64_t ch = std::max<int64_t>(0, int64_t{p.CasterRect.Bottom} - p.CasterRect.Top);
  // The rectangle comes from a show: only the part inside the level is read.
  base::TRect have;
  const base::TRect want = base::Rect(p.CasterRect.Left, p.CasterRect.Top,
                                      static_cast<int32_t>(std::min<int64_t>(p.CasterRect.Left + cw, INT32_MAX)),
                                      static_cast<int32_t>(std::min<int64_t>(p.CasterRect.Top + ch, INT32_MAX)));
  if (!base::IntersectRect(have, want, base::Rect(0, 0, level->Width, level->Height))) return;
  // When the rectangle sticks out at the left or top, the part that exists starts further in: Left
  // -40 with f 4 puts it at column 10 of the reduced caster.
  const int32_t ox = RoundDiv(int64_t{have.Left} - want.Left, f), oy = RoundDiv(int64_t{have.Top} - want.Top, f);
  const bool exact = have == want;

  const int32_t mx = RoundDiv(std::max(0, p.Margins.X), f), my = RoundDiv(std::max(0, p.Margins.Y), f);
  const bool margins = p.Margins.X > 0 || p.Margins.Y > 0;
  TOwned<TSysBitmap> inner;
  TSysBitmap* target = caster;
  if (margins) {
    // With margins the picture is reduced into a bitmap of its own first and then placed inside
    // the ring, because the last halving writes to a target as a whole and takes no offset. The
    // sides stay at 1 at least.
    inner = imaging::CreateSysBitmap(std::max(1, RoundDiv(cw, f)), std::max(1, RoundDiv(ch, f)),
                                     imaging::PixelFormatA8R8G8B8);
    target = inner.get();
  }

  TOwned<imaging::TRefBitmap> view = base::MakeOwned<imaging::TRefBitmap>(have, level, false);
  view->OnProgress = {PollLoad, nullptr};
  if (n == 0) {
    target->CopyRect(base::Bounds(ox, oy, view->Width, view->Height), view.get(), base::Point(0, 0));
  } else {
    TSysBitmap* current = view.get();
    // held owns the bitmap that current points to after the first step. next is filled from
    // current before it moves into held; moving earlier would free the source of the halving.
    TOwned<TSysBitmap> held, next;
    for (int32_t k = 1; k <= n; ++k) {
      const bool last = k == n;
      // With the whole rectangle present, the last halving goes straight into the target.
      // Otherwise it gets its own bitmap, which is then copied to (ox, oy).
      if (last && exact) {
        imaging::HalfSizeBitmap32(current, target);
        break;
      }
      next = imaging::CreateSysBitmap(std::max(1, current->Width / 2), std::max(1, current->Height / 2),
                                      imaging::PixelFormatA8R8G8B8);
      next->OnProgress = {PollLoad, nullptr};
      imaging::HalfSizeBitmap32(current, next.get());
      held = std::move(next);
      current = held.get();
      if (last) target->CopyRect(base::Bounds(ox, oy, current->Width, current->Height), current, base::Point(0, 0));
    }
  }
  if (margins) caster->CopyRect(base::Bounds(mx, my, inner->Width, inner->Height), inner.get(), base::Point(0, 0));
}

TOwned<imaging::TImage> TShadowGenerator::Generate(const TShadowParams& p, TFileAccessor* accessor) {
  const std::u16string key = MakeShadowKey(p);
  base::Assert(imaging::ImageFromBitmapHook != nullptr, "ImageFromBitmapHook not Assigned");
  int64_t W, H;
  FullSize(p, W, H);
  // Keys come from shows: an empty caster or a blur that is no number makes
  // an invisible picture (nil would be drawn as the cache's placeholder).
  if (W < 1 || H < 1 || !std::isfinite(p.ShadowSize)) return Transparent(key);
  int32_t n = 0;
  HalveLimits(W, H, n);
  const double f = std::ldexp(1.0, n);
  // The blur shrinks with the caster: size 20 after one halving is 10 reduced pixels, which Place
  // stretches back to 20.
  const double blur = p.ShadowSize / f;
  // A negative blur of -1 or below would give no positive factor, so 1 is used for the padding.
  const double s = blur + 1 > 0 ? blur + 1 : 1.0;
  // A factor this large pads past any allowed picture.
  if (s > 1e8) return Transparent(key);
  const int64_t pad = ShadowPadding(s);
  // The check covers the blurred picture with padding on both sides, and comes before the caster
  // is allocated.
  if (!imaging::ImageSizeAllowed(W + 2 * pad, H + 2 * pad)) return Transparent(key);

  TOwned<TSysBitmap> caster =
      imaging::CreateSysBitmap(static_cast<int32_t>(W), static_cast<int32_t>(H), imaging::PixelFormatA8R8G8B8);
  // Lays down the margin ring. The opaque rectangle below covers just the inside of it, while the
  // gradient covers everything.
  caster->FillRect(base::Rect(0, 0, caster->Width, caster->Height), uint32_t{p.BorderAlpha} << 24);
  if (p.SourceName != NoShadowSource) {
    CopySource(p, accessor, caster.get(), n, f);
  } else if (p.FillStartAlpha == 255 && p.FillEndAlpha == 255) {
    const int32_t mx = RoundDiv(std::max(0, p.Margins.X), f), my = RoundDiv(std::max(0, p.Margins.Y), f);
    caster->FillRect(base::Rect(mx, my, caster->Width - mx, caster->Height - my), 0xFF000000);
  } else {
    FillShadowGradient(caster.get(), p);
  }
  // The caster bitmap is handed over here and must not be used through caster afterwards.
  // casterImage lives until Produce has returned.
  TOwned<imaging::TImage> casterImage = imaging::ImageFromBitmapHook(caster.release(), true, key);

  TShadowProducer* producer = FProducer.get();
  producer->BlurSize = blur;
  producer->Color = p.ShadowColor;
  // Percent to a byte, cut off rather than rounded: 50 gives 127.5 and so 127. Values above 100
  // end at 255, and negative or non-finite ones at 0.
  const double opacity = std::isfinite(p.ShadowOpacity) ? std::trunc(p.ShadowOpacity * 255.0 / 100.0) : 0.0;
  producer->Opacity = static_cast<uint8_t>(std::clamp(opacity, 0.0, 255.0));
  // A preset outside the ten would keep the previous picture's curve: the
  // picture of a key must not depend on the one made before it.
  if (p.ShadowSpreadIndex < 0 || p.ShadowSpreadIndex >= CurvePresetCount) producer->Curves()->Reset();
  producer->Curves()->SetPreset(p.ShadowSpreadIndex);
  producer->OnPoll = OnPoll;
  return producer->Produce(casterImage.get());
}

// ---- TShadow ----

TShadow::TShadow(TShadowGenerator* generator) : FGenerator(generator) { base::Assert(generator != nullptr); }

void TShadow::Dispose() {
  Image.reset();
  TObj::Dispose();
}

// A box shadow has to be given normalised parameters here, as SameParams normalises its argument
// but not the stored ones.
void TShadow::SetParams(const TShadowParams& params) {
  FParams = params;
  FParams.SourceName.clear();
}

bool TShadow::SameParams(const TShadowParams& params) const {
  if (!IsBox) return SameShadowParams(FParams, params);
  // Works on a copy, so the caller's parameters stay unscaled.
  TShadowParams normal = params;
  NormalizeBoxShadow(normal);
  return SameShadowParams(FParams, normal);
}

namespace {
base::TVector3 Scaled(base::TVector3 v, double k) {
  return {static_cast<float>(v.x * k), static_cast<float>(v.y * k), static_cast<float>(v.z * k)};
}
base::TVector3 Moved(base::TVector3 o, base::TVector3 v, double k) {
  return {static_cast<float>(o.x + v.x * k), static_cast<float>(o.y + v.y * k), static_cast<float>(o.z + v.z * k)};
}
}  // namespace

void TShadow::Place(render::TDeviceDrawer* drawer, base::TVector3 origin, base::TPointF placement,
                    base::TVector3 axis1, base::TVector3 axis2, float distance, double angle, float opacity) {
  // The negated test also drops a NaN opacity.
  if (!(opacity > 0) || Image == nullptr) return;
  render::TImageDrawParams params = render::DefaultImageDrawParams;
  params.Opacity = opacity;
  const double m = std::ldexp(1.0, ClampedMip(FParams.MipLevel));
  int64_t W, H;
  FullSize(FParams, W, H);
  if (W < 1 || H < 1) return;
  if (IsBox) {
    // The axes of a box span the whole object; dividing by the caster's size makes them steps per
    // caster pixel, as the code below expects.
    axis1 = Scaled(axis1, 1.0 / double(W));
    axis2 = Scaled(axis2, 1.0 / double(H));
  }
  const double r =
      std::sqrt(std::hypot(double(axis1.x), double(axis1.y)) * std::hypot(double(axis2.x), double(axis2.y)));
  // The distance is a percentage of CasterSize, scaled by the geometric mean of the axis lengths
  // in x and y. Lengths 2 and 8 give r = 4; distance 5 with CasterSize 200 then gives d = 40.
  const double d = r * distance * CasterSize / 100.0;
  const double a = angle * M_PI / 180.0;
  if (FParams.Shadow3D != 0) {
    origin = Moved(Moved(origin, axis1, std::cos(a) * d), axis2, std::sin(a) * d);
  } else {
    origin.x = static_cast<float>(origin.x + std::cos(a) * d);
    origin.y = static_cast<float>(origin.y + std::sin(a) * d);
  }
  int32_t n = 0;
  HalveLimits(W, H, n);
  // One pixel of the picture covers fm units of the incoming axes, from the halvings and the mip
  // level together.
  const double fm = std::ldexp(1.0, n) * m;
  const double pw = Image->Params().Width, ph = Image->Params().Height;
  // The picture is larger than the halved caster by the blur padding, so it moves back by half the
  // excess: 140 against 100 with fm 2 is 40 axis units. This needs the axes before they are scaled
  // by fm.
  origin = Moved(Moved(origin, axis1, -(pw - double(W)) / 2 * fm), axis2, -(ph - double(H)) / 2 * fm);
  axis1 = Scaled(axis1, fm);
  axis2 = Scaled(axis2, fm);
  // The axes grew by fm, so the placement shrinks by it and their product stays the same.
  placement = {static_cast<float>(placement.x / fm), static_cast<float>(placement.y / fm)};
  drawer->DrawImage(Image.get(), origin, placement, axis1, axis2, params);
}

void TShadow::PrepareImage(render::TDeviceDrawer* drawer) {
  if (Image != nullptr) drawer->PrepareImage(Image.get(), render::DefaultImageDrawParams);
}

void TShadow::CollectImage(render::TDeviceDrawer* collector) {
  if (Image != nullptr) collector->FreeImage(Image.get());
}

TOwned<TShadow> CreateImageShadow(TShadowGenerator* generator, imaging::TImage* image, const std::u16string& key,
                                  TFileAccessor* accessor, double casterScale, TShadowParams params) {
  auto shadow = base::MakeOwned<TShadow>(generator);
  // The picture's own outline is used only if it has the alpha format, a key to load it by and no
  // animation; otherwise the rectangle casts the shadow.
  const bool shaped = image != nullptr && image->Params().PixelFormat == imaging::PixelFormatA8R8G8B8 &&
                      !key.empty() && params.Animated == 0;
  params.SourceName = shaped ? key : std::u16string(NoShadowSource);
  const float size = params.ShadowSize;
  // The scaled size goes into the key alone. The caller's size is restored before SetParams, so
  // that SameParams later compares unscaled values.
  params.ShadowSize = static_cast<float>(size * casterScale);
  if (accessor != nullptr) shadow->Image = accessor->LoadImage(MakeShadowKey(params));
  params.ShadowSize = size;
  shadow->SetParams(params);
  return shadow;
}

TOwned<TShadow> CreateBoxShadow(TShadowGenerator* generator, TShadowParams params, TFileAccessor* accessor) {
  auto shadow = base::MakeOwned<TShadow>(generator);
  // Must come before the key and SetParams, so that the picture and the stored parameters describe
  // the same scaled box.
  NormalizeBoxShadow(params);
  params.SourceName = NoShadowSource;
  const float size = params.ShadowSize;
  const double area = double(params.CasterRect.Right - params.CasterRect.Left) *
                      double(params.CasterRect.Bottom - params.CasterRect.Top);
  // The size is taken relative to the box without margins: 200 × 200 with size 20 gives 200 * 20 /
  // 400 * 1.1 = 11. The lower bound of 0 keeps a negative area out of the square root.
  params.ShadowSize = static_cast<float>(std::sqrt(std::max(0.0, area)) * size / 400.0 * 1.1);
  if (accessor != nullptr) shadow->Image = accessor->LoadImage(MakeShadowKey(params));
  params.ShadowSize = size;
  shadow->IsBox = true;
  shadow->SetParams(params);
  return shadow;
}

}  // namespace zel::player::model
