/*
 * Loads, prepares and draws a filled rectangle with an optional drop shadow. The block's keys fill
 * the fields, GetBoxParams turns them into drawing parameters, and DrawSelf stores those in
 * BoxParams before it refreshes the shadow, which takes its fill kind from there. UpdateShadow is
 * shared by drawing and device preparation and keeps the present shadow while its parameters stay
 * the same.
 */
#include "player/model/ZelBox.h"

#include <algorithm>
#include <cmath>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "player/model/ZelSlideHost.h"

namespace zel::player::model {

namespace {

// The position of a name is its bfm value, so the order must match that enum.
const std::u16string kFillModes[] = {u"Solid", u"HGradient", u"VGradient", u"TLBRGradient", u"TRBLGradient"};

base::TColorValue WithAlpha(base::TColorTriple c, uint8_t alpha) { return base::MakeARGB(c.Red, c.Green, c.Blue, alpha); }

uint8_t ReadAlpha(base::TCommonIniSection* block, const char16_t* ident) {
  // Clamped before narrowing: 300 becomes 255 instead of wrapping to 44.
  return static_cast<uint8_t>(std::clamp(base::IniReadInteger(block, ident, 255), 0, 255));
}

TVector3 Sub(TVector3 a, TVector3 b) { return base::Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

uint8_t BoxFillKind(uint8_t fillMode) {
  static const uint8_t kinds[] = {8, 6, 5, 0, 1};
  // A mode outside the table is drawn with the kind of bfmSolid.
  return fillMode < 5 ? kinds[fillMode] : 8;
}

void TZelBox::Dispose() {
  Shadow.reset();
  TZelObject::Dispose();
}

render::TBoxDrawParams TZelBox::GetBoxParams() {
  render::TBoxDrawParams p = render::DefaultBoxDrawParams;
  std::fill(std::begin(p.EdgeAntialiasing), std::end(p.EdgeAntialiasing), uint8_t(Antialiased));
  p.FillKind = BoxFillKind(FillMode);
  p.Color1 = WithAlpha(Color1, Alpha1);
  // A solid box repeats the first colour, so Color2 and Alpha2 have no effect on its face.
  p.Color2 = FillMode == bfmSolid ? p.Color1 : WithAlpha(Color2, Alpha2);
  p.Opacity = EffectiveOpacity();
  return p;
}

void TZelBox::DrawSelf(TDeviceDrawer* drawer) {
  if (!Visible() || !IsFaceVisible() || EffectivelyHidden()) return;
  TVector3 c[4];
  GetCorners(c, 0);
  // The face is spanned from corner 0 by its edges to corners 1 and 3.
  const TVector3 e1 = Sub(c[1], c[0]), e2 = Sub(c[3], c[0]);
  BoxParams = GetBoxParams();
  UpdateShadow();
  // UpdateShadow leaves an old shadow in place when shadows are turned off, so both conditions are
  // needed.
  if (ShadowEnable() && Shadow) {
    const base::TRect& r = Shadow->Params().CasterRect;
    // The caster size is the side of a square of equal area: 400 by 100 gives 200. The product is
    // taken in double to avoid integer overflow.
    Shadow->CasterSize =
        static_cast<float>(std::sqrt(std::max(0.0, double(r.Right - r.Left) * double(r.Bottom - r.Top))));
    Shadow->Place(drawer, c[0], base::PointF(0, 0), e1, e2, ShadowDistance(), ShadowAngle(), EffectiveOpacity());
  }
  // Drawn after the shadow, so the face covers it where they overlap.
  drawer->DrawBox(c[0], base::PointF(0, 0), e1, e2, BoxParams);
}

void TZelBox::LoadFromIni(base::TCommonIniSection* block, bool reload) {
  const base::TPoint size = base::IniReadPoint(block, u"Size", base::Point(0, 0));
  SetSize(size.X, size.Y);
  // Matched with its letter case, unlike the other enumerated keys.
  FillMode = static_cast<uint8_t>(base::IniReadEnum(block, u"FillMode", kFillModes, bfmSolid));
  base::IniReadRGB(block, u"Color1", Color1, 0);
  base::IniReadRGB(block, u"Color2", Color2, 0);
  Alpha1 = ReadAlpha(block, u"Alpha1");
  Alpha2 = ReadAlpha(block, u"Alpha2");
  Antialiased = base::IniReadBool(block, u"Antialiased", false);
  TZelObject::LoadFromIni(block, reload);
}

void TZelBox::UpdateShadow() {
  if (!ShadowEnable() || Size().cx < 1 || Size().cy < 1) return;
  TShadowParams params = ObjectShadowParams(this);
  params.FillStartAlpha = Alpha1;
  params.FillEndAlpha = Alpha2;
  params.FillKind = BoxParams.FillKind;
  params.CasterRect = base::Rect(0, 0, Size().cx, Size().cy);
  params.Margins = base::Point(0, 0);
  params.MipLevel = 0;
  params.BorderAlpha = 255;
  if (Shadow && Shadow->SameParams(params)) return;
  TZelSlideHost* host = GetHost();
  if (!host) return;
  // The old shadow is released before its replacement is created, so the two never exist together.
  Shadow.reset();
  Shadow = CreateBoxShadow(host->ShadowGenerator(), params, host->FileAccessor());
}

void TZelBox::PrepareDevice(TDeviceDrawer* drawer) {
  UpdateShadow();
  // The shadow is brought up to date even when the drawer is not ready; only its image waits for
  // that.
  if (Shadow && drawer->Ready) Shadow->PrepareImage(drawer);
  TZelObject::PrepareDevice(drawer);
}

void TZelBox::CollectImages(TDeviceDrawer* collector) {
  if (Shadow) Shadow->CollectImage(collector);
  TZelObject::CollectImages(collector);
}

void TZelFrame::LoadFromIni(base::TCommonIniSection* block, bool reload) {
  const base::TPoint size = base::IniReadPoint(block, u"Size", base::Point(0, 0));
  SetSize(size.X, size.Y);
  // TZelBox reads the size again and sets it once more.
  TZelBox::LoadFromIni(block, reload);
}

}  // namespace zel::player::model
