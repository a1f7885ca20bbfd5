/*
 * Loads one picture on demand, works out which part of it shows and how large the object becomes,
 * then draws it with its border, sprite cell and shadow. EnsureImage is the gate: it fills Image
 * and runs UpdateLayout, whose SourceRect, ImageOffset and size DrawSelf and UpdateShadow read
 * later. The setters raise Changed when a value differs, and those that affect geometry run
 * UpdateLayout again. A fresh load sets ShadowDirty, which makes the next UpdateShadow build a new
 * shadow. AnimationFrameAt turns the current time into a sprite cell, and LastFrame keeps the last
 * one seen so that IsChanged can tell when a redraw is due.
 */
#include "player/model/ZelImage.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "imaging/kxImage.h"
#include "player/model/ZelMath.h"
#include "player/model/ZelSlideHost.h"
#include "player/source/kxZelFileAccessor2.h"

namespace zel::player::model {

// Null until a link is installed, so SetMainImage tests this pointer before calling it.
TClearMainMediaProc ClearMainMediaFlag = nullptr;
TFindMainMediaProc FindMainMedia = nullptr;

namespace {

// A name's position here is the number kept in Filtering, so the order matters: 2 is both the
// fallback passed by LoadFromIni and the value set by SetDefaults.
const std::u16string kFilterings[] = {u"Nearest", u"Bilinear", u"Default"};

// The time is show data: bounded so that pass counts stay exact in doubles.
constexpr double kMaxAnimTime = 1e15;

}  // namespace

// ---- the visible window ----

base::TRect GetBorderCropRect(const TBorderParams& params, int32_t width, int32_t height, float scale) {
  // The fallback for an empty or missed window. The maths below runs in a space stretched by s
  // horizontally only, and the result is divided by s again at the end.
  const base::TRect whole = base::Rect(0, 0, width, height);
  float s = scale;
  if (s <= 0.001f) s = 1;
  const float w = float(width) * s;
  const float h = float(height);
  float left = 0, top = 0, c = w, d = h;
  if (params.EnableAspect) {
    const float q = w / h;
    // Fits the largest window of ratio r into the picture. For 400 x 300 and r = 1, r is below q =
    // 1.33, so c = 300 and left = 50; for r = 2 the height shrinks instead, to d = 200 with top =
    // 50.
    float r = params.AspectParams[0];
    if (r <= 0.001f) r = q;
    if (r > q) {
      d = w / r;
      top = (h - d) / 2.0f;
    } else {
      c = r * h;
      left = (w - c) / 2.0f;
    }
    float z = params.AspectParams[1];
    // A zoom outside the range means the full window, so an all-zero AspectParams shows the whole
    // picture.
    if (z < 0.001f || z > 100.0f) z = 100.0f;
    // Zoom shrinks the window about its own centre. The 300 x 300 window at left 50 with zoom 50
    // becomes 150 x 150 at left 125, top 75.
    const float cx = left + c / 2.0f, cy = top + d / 2.0f;
    c = c * z / 100.0f;
    d = d * z / 100.0f;
    left = cx - c / 2.0f;
    top = cy - d / 2.0f;
    float px = params.AspectParams[2], py = params.AspectParams[3];
    if (px < -100.0f || px > 100.0f) px = 0;
    if (py < -100.0f || py > 100.0f) py = 0;
    // Pan moves the window through the free space, so 100 brings it flush with the far edge and
    // -100 with the near one. In the 400-wide picture a 150-wide window has 125 pixels free on
    // each side; pan 100 takes left from 125 to 250 and right to 400.
    left += (w - c) / 2.0f * px / 100.0f;
    top += (h - d) / 2.0f * py / 100.0f;
  }
  float right = left + c, bottom = top + d;
  // Crop percentages apply to the window left by aspect, zoom and pan, not to the whole picture.
  if (params.EnableCrop) {
    top += params.CropRect[1] * d / 100.0f;
    bottom -= params.CropRect[3] * d / 100.0f;
    if (params.CropHorz[0] >= 0 && params.CropHorz[1] >= 0) {
      left += params.CropHorz[0] * c / 100.0f;
      right -= params.CropHorz[1] * c / 100.0f;
    } else {
      // The four-number form counts the sides in the window's height.
      left += params.CropRect[0] * d / 100.0f;
      right -= params.CropRect[2] * d / 100.0f;
    }
  }
  // Rounds outward, so a partly covered pixel at an edge stays in. A crop that passes the opposite
  // side gives an empty rectangle and falls back to the whole picture.
  base::TRect r = base::Rect(TruncInt(left / s), TruncInt(top), CeilInt(right / s), CeilInt(bottom));
  if (base::IsRectEmpty(r)) return whole;
  base::TRect cut;
  if (!base::IntersectRect(cut, r, whole)) return whole;
  return cut;
}

// ---- the sprite schedule ----

int32_t AnimationFrameAt(const TImageAnimationParams& a, double t) {
  if ((a.Columns <= 1 && a.Rows <= 1) || a.Intervals.empty()) return 0;
  const int64_t cells = int64_t(std::max(a.Columns, 1)) * std::max(a.Rows, 1);
  // A frame needs a counter, a grid cell and an interval, so the shortest of the three limits the
  // pass and keeps the indexing below in range.
  const int32_t n = static_cast<int32_t>(
      std::min<int64_t>({int64_t(std::max(a.FrameCount, 1)), cells, int64_t(a.Intervals.size())}));
  // Written as a negation so that NaN also becomes 0, along with times before the start.
  if (!(t > 0)) t = 0;
  t = std::min(t, kMaxAnimTime);
  // The first pass, walked.
  int64_t sum = 0, best = INT64_MIN;
  // A frame holds up to and including the end of its interval: with {100, 100, 100}, t = 100 still
  // gives frame 0 and t = 250 gives frame 2. The highest running sum is kept apart from the total
  // because a negative interval can make the sum peak before the pass ends.
  for (int32_t i = 0; i < n; ++i) {
    sum += a.Intervals[size_t(i)];
    if (double(sum) >= t) return i;
    best = std::max(best, sum);
  }
  const int64_t pass = sum;  // what one whole pass adds
  const bool endless = a.RepeatCount <= 0;
  // No later pass reaches further than the first: an endless walk would
  // never end, a counted one ends on its last frame.
  if (pass <= 0) return endless ? 0 : n - 1;
  // The first pass k (0-based) whose running sums reach t: k × pass + best >= t.
  int64_t k = static_cast<int64_t>(std::ceil((t - double(best)) / double(pass)));
  k = std::max<int64_t>(k, 1);
  while (double(k * pass + best) < t) ++k;
  while (k > 1 && double((k - 1) * pass + best) >= t) --k;
  // k counts from 0, so k + 1 passes are needed to reach t. In the example above a RepeatCount of
  // 2 has already run out, and the animation rests on its last frame.
  if (!endless && k + 1 > a.RepeatCount) return n - 1;
  sum = k * pass;
  for (int32_t i = 0; i < n; ++i) {
    sum += a.Intervals[size_t(i)];
    if (double(sum) >= t) return i;
  }
  return n - 1;  // not reached: the pass holds its best sum
}

// ---- TZelImage ----

void TZelImage::Dispose() {
  // The shadow was built from the picture, so it is released first; the base class goes last.
  Shadow.reset();
  Image.reset();
  PendingImage.reset();
  TZelObject::Dispose();
}

// Compares the frame due now with LastFrame, which DrawSelf and ResetChanged update. A still
// picture has frame 0 throughout, so it reports only flags and children.
bool TZelImage::IsChanged() {
  if (Changed || Changed2 || CurrentFrame() != LastFrame) return true;
  for (TZelObject* child : FChildren)
    if (child->IsChanged()) return true;
  return false;
}

// The picture loads first because it sets the object's size, from which placement derives the fit
// scale and the pivot.
bool TZelImage::Prepare(bool recursive) {
  EnsureImage();
  return TZelObject::Prepare(recursive);
}

base::TPointF TZelImage::PlacementPoint() { return base::PointF(-RectOrigin().x, -RectOrigin().y); }

// Order of drawing is order of depth: shadow, then border frame, then picture. Loading is
// attempted here too, so an object that was not prepared beforehand can still appear.
void TZelImage::DrawSelf(TDeviceDrawer* drawer) {
  if (!Visible() || !IsFaceVisible() || EffectivelyHidden()) return;
  EnsureImage();
  const base::TSize size = Size();
  if (size.cx < 1 || size.cy < 1) return;
  // A slide without a picture of its own carries a tiny stand-in.
  if (MainImage && size.cx <= 2 && size.cy <= 2) return;
  if (!Image) return;
  base::TPointF p = PlacementPoint();
  if (ShadowEnable()) {
    UpdateShadow();
    if (Shadow) {
      Shadow->CasterSize = ShadowCasterSize();
      Shadow->Place(drawer, Basis().Origin, p, Basis().Axis1, Basis().Axis2, ShadowDistance(), ShadowAngle(),
                    EffectiveOpacity());
    }
  }
  render::TImageDrawParams params = GetDrawParams();
  const bool animated = IsAnimated();
  if (animated) {
    // Remembering the drawn frame keeps IsChanged quiet until the next one is due.
    LastFrame = CurrentFrame();
    const int32_t columns = std::max(Animation.Columns, 1);
    // Cells run row by row: frame 5 in a sheet of 4 columns is column 1, row 1.
    const int32_t column = LastFrame % columns, row = LastFrame / columns;
    base::TRect cell = AnimationFrameRect(ImageWidth, ImageHeight, columns, std::max(Animation.Rows, 1), column, row);
    drawer->AdjustRect(cell, column, row);
    params.SourceRect = cell;
    // p is the pivot in picture pixels. Shifting it by the cell's corner makes every cell land in
    // the same place on the plane.
    p.x += float(cell.Left);
    p.y += float(cell.Top);
  } else {
    params.SourceRect = SourceRect;
    if (Border.EnableBorder)
      drawer->DrawFrame(Basis(), base::PointF(-RectOrigin().x, -RectOrigin().y), ImageOffset.x, ImageOffset.y,
                        size.cx, size.cy, Border.BorderColor, EffectiveOpacity(), Antialiased);
    // The pivot in picture pixels again, now counted from the visible window and the border. A
    // 300-wide window at 50 with a border of 10 is 320 wide; a centred pivot gives an origin of
    // -160, hence 50 - (-160 + 10) = 200, the window's middle. With none of the three enabled, the
    // overridable PlacementPoint stands.
    if (Border.EnableCrop || Border.EnableAspect || Border.EnableBorder)
      p = base::PointF(float(SourceRect.Left) - (RectOrigin().x + ImageOffset.x),
                       float(SourceRect.Top) - (RectOrigin().y + ImageOffset.y));
  }
  drawer->DrawImage(Image.get(), Basis().Origin, p, Basis().Axis1, Basis().Axis2, params);
}

void TZelImage::LoadFromIni(base::TCommonIniSection* block, bool reload) {
  SetAntialiased(base::IniReadBool(block, u"Antialiased", true));
  SetFiltering(static_cast<uint8_t>(base::IniReadEnumText(block, u"Filtering", kFilterings, 2)));
  // Must come before the animation settings: a new name arms OnImageLoaded, and a non-zero
  // AnimCount below disarms it again.
  SetImageName(block->ReadString(u"ImageName", u""));
  auto* object = dynamic_cast<base::TIniObject*>(block);
  SetMainImage(object != nullptr && base::LowerCaseW(object->GetValue()) == u"mainimage");
  SetMipLodBias(static_cast<float>(base::IniReadFloat(block, u"MipLodBias", 0)));
  // Clamped before the narrowing cast, as 256 would otherwise wrap to 0 and switch the replacement
  // off.
  ReplaceWithEffectBuffer =
      static_cast<uint8_t>(std::clamp(base::IniReadInteger(block, u"ReplaceWithEffectBuffer", 0), 0, 255));

  TBorderParams border;
  border.EnableBorder = base::IniReadBool(block, u"EnableBorder", false);
  border.EnableCrop = base::IniReadBool(block, u"EnableCrop", false);
  border.EnableAspect = base::IniReadBool(block, u"EnableAspect", false);
  border.BorderWidth = static_cast<float>(base::IniReadFloat(block, u"BorderWidth", 3.4));
  border.BorderColor = base::IniReadARGB(block, u"BorderColor", 0xFFFFFFFF);
  base::TRectF crop;
  base::TPointF horz;
  base::IniReadRectPoint(block, u"CropRect", base::TRectF{}, crop, horz);
  border.CropRect[0] = crop.left;
  border.CropRect[1] = crop.top;
  border.CropRect[2] = crop.right;
  border.CropRect[3] = crop.bottom;
  border.CropHorz[0] = horz.x;
  border.CropHorz[1] = horz.y;
  // Lists of four or six numbers are accepted and only the first four are used. Any other count
  // leaves zeros, which GetBorderCropRect reads as the picture's own ratio, full zoom and no pan.
  double aspect[6] = {0, 0, 0, 0, 0, 0};
  const int32_t aspectCount = base::IniReadFloats(block, u"AspectParams", aspect);
  for (int i = 0; i < 4; ++i)
    border.AspectParams[i] = aspectCount == 4 || aspectCount == 6 ? static_cast<float>(aspect[i]) : 0.0f;
  SetBorderParams(border);

  TImageAnimationParams animation;
  animation.Columns = base::IniReadInteger(block, u"AnimColumns", 1);
  animation.Rows = base::IniReadInteger(block, u"AnimRows", 1);
  animation.RepeatCount = base::IniReadInteger(block, u"AnimRepCount", 0);
  animation.Offset = base::IniReadFloat(block, u"AnimOffset", 0);
  const int32_t count = base::IniReadInteger(block, u"AnimCount", 0);
  if (count == 0) {
    animation.FrameCount = 1;
  } else {
    // The show's own sprite settings win over the picture's frame strip.
    animation.FrameCount = std::max(count, 1);
    OnImageLoaded = nullptr;
  }
  // Limits the count from the file before the structure reaches ParseAnimIntervals.
  animation.FrameCount = std::min(animation.FrameCount, MaxAnimIntervals);
  ParseAnimIntervals(block->ReadString(u"AnimInterval", u""), animation);
  SetAnimationParams(animation);

  TZelObject::LoadFromIni(block, reload);
}

void TZelImage::SetDefaults() {
  // Writes the fields directly, so unlike the setters this neither raises Changed nor runs the
  // layout.
  Antialiased = true;
  Filtering = 2;
  Border = TBorderParams{};
  Animation = StillAnimation;
  // An object only created, not read from a block.
  MipLodBias = -0.5f;
}

void TZelImage::PrepareDevice(TDeviceDrawer* drawer) {
  EnsureImage();
  if (Size().cx < 1 || Size().cy < 1 || !Image || !drawer->Ready) return;
  // Takes its parameters from the same GetDrawParams as DrawSelf, so that the prepared picture and
  // the drawn one agree on mip level and filtering.
  drawer->PrepareImage(Image.get(), GetDrawParams());
  UpdateShadow();
  if (Shadow) Shadow->PrepareImage(drawer);
  TZelObject::PrepareDevice(drawer);
}

// Only hands the pictures held now to the collector; nothing is loaded for it, and Image and
// Shadow keep their owners.
void TZelImage::CollectImages(TDeviceDrawer* collector) {
  if (Image) collector->FreeImage(Image.get());
  if (Shadow) Shadow->CollectImage(collector);
  TZelObject::CollectImages(collector);
}

void TZelImage::ResetChanged(bool recursive) {
  // Without this, IsChanged would go on reporting a frame that has already been accounted for.
  LastFrame = CurrentFrame();
  TZelObject::ResetChanged(recursive);
}

void TZelImage::UpdateMipLevel() {
  // The needed size is zero until ComputeResolution has run, and the level then stays as it is.
  // The negated test also turns NaN away.
  if (!(NeededWidth() > 0 && NeededHeight() > 0)) return;
  // A sprite sheet stays at full size, since the needed size describes one cell and ImageWidth the
  // whole sheet.
  if (IsAnimated() || !Image) {
    MipLevel = 0;
    return;
  }
  TZelSlideHost* host = GetHost();
  const double k = host ? host->ResolutionFactor : double(TZelTreeRoot::ResolutionFactor);
  // The needed size is scaled to output pixels: 200 wide at a factor of 1.5 asks for 300. At least
  // one pixel is requested even for a tiny object.
  MipLevel = imaging::MipLevelForSize(base::Size(ImageWidth, ImageHeight),
                                      std::max(1, RoundInt(k * NeededWidth())), std::max(1, RoundInt(k * NeededHeight())));
}

base::TOwned<imaging::TImage> TZelImage::LoadPicture(const std::u16string& name) {
  TZelSlideHost* host = GetHost();
  if (!host || !host->FileAccessor()) return nullptr;
  return host->FileAccessor()->LoadImage(name);
}

void TZelImage::EnsureImage() {
  if (Image) return;
  std::u16string name = ImageName;
  // The effect buffer is addressed by number and presentation size. Buffer 2 at 1280 x 720 sets
  // ImageName to "1280, 720" and loads the prefix followed by "2, 1280, 720".
  if (ReplaceWithEffectBuffer > 0) {
    TZelSlideHost* host = GetHost();
    const base::TSize size = host ? host->GetPresentationSize() : base::TSize{};
    ImageName = base::IntToStrW(size.cx) + u", " + base::IntToStrW(size.cy);
    name = SlideEffectBufferPrefix + base::IntToStrW(ReplaceWithEffectBuffer) + u", " + ImageName;
  }
  // On failure Image stays empty, so the next call tries again. The previous picture is let go
  // only after the attempt.
  Image = LoadPicture(name);
  PendingImage.reset();
  if (Image) {
    ImageWidth = Image->Params().Width;
    ImageHeight = Image->Params().Height;
    // The size is set before the callback, which may rely on it; UpdateLayout then replaces it
    // with the size for the border, crop or sprite grid.
    SetSize(ImageWidth, ImageHeight);
    if (OnImageLoaded) OnImageLoaded(this);
  }
  UpdateLayout();
  ShadowDirty = true;
}

int32_t TZelImage::CurrentFrame() {
  if (!IsAnimated() || Animation.Intervals.empty()) return 0;
  TZelTreeRoot* root = Root();
  const double start = root ? root->RootSlideStart() : 0.0;
  // Time counts from the slide's start plus the offset: at 10650 on a slide that began at 10000,
  // an offset of 500 gives 150. Before the offset the result is negative and AnimationFrameAt
  // counts it as 0.
  return AnimationFrameAt(Animation, FKeyPoints->CurrentTime() - start - Animation.Offset);
}

render::TImageDrawParams TZelImage::GetDrawParams() {
  render::TImageDrawParams p = render::DefaultImageDrawParams;
  const bool animated = IsAnimated();
  // Sprite cells get neither edge smoothing nor a border colour, matching DrawSelf, which draws no
  // frame around them.
  p.EdgeAntialiasing = Antialiased && !animated;
  p.Opacity = DrawOpacity();
  p.Filtering = Filtering;
  p.MipLevel = MipLevel;
  p.MipBias = MipLodBias;
  p.Columns = std::max(Animation.Columns, 1);
  p.Rows = std::max(Animation.Rows, 1);
  if (Border.EnableBorder && !animated) p.BorderColor = Border.BorderColor;
  return p;
}

void TZelImage::UpdateLayout() {
  if (!Image) return;
  if (IsAnimated()) {
    // The object is as large as one cell: a 1000 x 600 sheet of 5 x 3 cells gives 200 x 200.
    // Border, crop and aspect play no part for a sprite.
    SetSize(RoundInt(double(ImageWidth) / std::max(Animation.Columns, 1)),
            RoundInt(double(ImageHeight) / std::max(Animation.Rows, 1)));
    ImageOffset = base::PointF(0, 0);
    SourceRect = base::Rect(0, 0, ImageWidth, ImageHeight);
    return;
  }
  SourceRect = GetBorderCropRect(Border, ImageWidth, ImageHeight, 1);
  int32_t w = SourceRect.Right - SourceRect.Left, h = SourceRect.Bottom - SourceRect.Top;
  if (Border.EnableBorder) {
    // The thickness follows the whole picture's height, whatever the crop.
    const int32_t t = RoundInt(double(ImageHeight) * Border.BorderWidth / 100);
    w = RoundInt(double(w) + 2.0 * t);
    h = RoundInt(double(h) + 2.0 * t);
    ImageOffset = base::PointF(float(t), float(t));
  } else {
    ImageOffset = base::PointF(0, 0);
  }
  SetSize(w, h);
}

// ---- the shadow ----

std::u16string TZelImage::ShadowKey() { return Image ? Image->Params().Name : ImageName; }

double TZelImage::ShadowCasterScale() {
  // Each mip level halves both sides and so quarters the area, hence the shift by twice the level.
  // For 800 x 800 at level 1, 640000 >> 2 is 160000, whose root 400 gives a scale of 1. The clamp
  // keeps the shift within 64 bits.
  const int64_t area = int64_t(Size().cx) * Size().cy;
  return std::sqrt(double(area >> std::clamp(2 * MipLevel, 0, 62))) / 400;
}

float TZelImage::ShadowCasterSize() {
  return static_cast<float>(std::sqrt(double(Size().cx) * Size().cy));
}

void TZelImage::UpdateShadow() {
  if (!ShadowEnable() || !Image || Size().cx < 1 || Size().cy < 1) return;
  TShadowParams p = ObjectShadowParams(this);
  const int32_t level = std::clamp(MipLevel, 0, 30);
  p.FillStartAlpha = 255;
  p.FillEndAlpha = 255;
  p.FillKind = 8;
  p.MipLevel = level;
  p.Animated = IsAnimated();
  // Tests for this exact class, so an object derived from it takes the other branch even when
  // still. Only the plain picture describes its window and border to the shadow; the others give
  // the whole picture or one cell.
  if (typeid(*this) == typeid(TZelImage) && !IsAnimated()) {
    // Everything is brought to the pixels of the current mip level, so a new level alone changes
    // the parameters and calls for a new shadow.
    p.CasterRect = base::Rect(SourceRect.Left >> level, SourceRect.Top >> level, SourceRect.Right >> level,
                              SourceRect.Bottom >> level);
    p.Margins = base::Point(RoundInt(ImageOffset.x) >> level, RoundInt(ImageOffset.y) >> level);
    p.BorderAlpha = static_cast<uint8_t>(Border.BorderColor >> 24);
  } else {
    p.CasterRect = base::Rect(0, 0, RoundInt(double(ImageWidth >> level) / std::max(Animation.Columns, 1)),
                              RoundInt(double(ImageHeight >> level) / std::max(Animation.Rows, 1)));
    p.Margins = base::Point(0, 0);
    p.BorderAlpha = 255;
  }
  // Parameters alone cannot show that another picture was loaded under the same geometry, which is
  // why ShadowDirty is checked as well. Without a host the flag stays set, and a later call tries
  // again.
  if (Shadow && Shadow->SameParams(p) && !ShadowDirty) return;
  TZelSlideHost* host = GetHost();
  if (!host) return;
  Shadow.reset();
  Shadow = CreateImageShadow(host->ShadowGenerator(), Image.get(), ShadowKey(), host->FileAccessor(),
                             ShadowCasterScale(), p);
  ShadowDirty = false;
}

// ---- setters ----

void TZelImage::SetAntialiased(bool v) {
  if (Antialiased == v) return;
  Antialiased = v;
  Changed = true;
}

void TZelImage::SetFiltering(uint8_t v) {
  if (Filtering == v) return;
  Filtering = v;
  Changed = true;
}

void TZelImage::SetMipLodBias(float v) {
  if (MipLodBias == v) return;
  MipLodBias = v;
  Changed = true;
}

void TZelImage::SetBorderParams(const TBorderParams& v) {
  if (SameBorderParams(Border, v)) return;
  Border = v;
  Changed = true;
  // Border, crop and aspect all change the object's size, so the layout follows at once if a
  // picture is loaded.
  UpdateLayout();
}

void TZelImage::SetAnimationParams(const TImageAnimationParams& v) {
  TImageAnimationParams a = v;
  // Normalised before the comparison, so that 0 columns and 1 column count as equal and mark no
  // change.
  a.Columns = std::max(a.Columns, 1);
  a.Rows = std::max(a.Rows, 1);
  a.FrameCount = std::max(a.FrameCount, 1);
  if (a.Intervals.size() > size_t(MaxAnimIntervals)) a.Intervals.resize(size_t(MaxAnimIntervals));
  if (SameAnimationParams(Animation, a)) return;
  Animation = std::move(a);
  Changed = true;
  UpdateLayout();
}

void TZelImage::SetImageName(const std::u16string& name) {
  if (ImageName == name) return;
  ImageName = name;
  Changed = true;
  // Moving the picture out empties Image, which is what makes the next EnsureImage load. If the
  // name changes twice without a load between, the second change finds Image empty and leaves
  // PendingImage alone.
  if (Image) PendingImage = std::move(Image);
  OnImageLoaded = ApplyFrameStripTag;
}

void TZelImage::SetMainImage(bool v) {
  // Clears from the top of the tree before the flag is set below; the other way round this object
  // would lose its own flag. Setting it again on the main image skips the walk.
  if (v && !MainImage && ClearMainMediaFlag) {
    TZelObject* top = this;
    while (top->Parent()) top = top->Parent();
    ClearMainMediaFlag(top);
  }
  MainImage = v;
}

}  // namespace zel::player::model
