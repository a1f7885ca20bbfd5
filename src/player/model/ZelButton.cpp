/*
 * Keeps a button's face picture in step with its skin, look, colours and caption. Setters only
 * raise flags; EnsureImage later recomputes the face width and, if needed, takes a prepared look
 * or loads a picture by key. PrepareDevice fills the hover, pressed and normal slots in advance.
 * Image may point to the same picture as one of those slots, so pictures are replaced through
 * SetCurrent, which never frees a look. The caption pointers refer to a child and are found again
 * after each load.
 */
#include "player/model/ZelButton.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/Streams.h"
#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "imaging/kxImage.h"
#include "player/model/ButtonGenerator2.h"
#include "player/model/ZelMath.h"
#include "player/model/ZelSlideHost.h"
#include "player/source/kxZelFileAccessor2.h"

namespace zel::player::model {

using imaging::TImage;

void TZelButton::Dispose() {
  TImage* current = Image.release();
  // Must be asked before the slots are cleared, or a current picture that is also a look would be
  // freed twice.
  const bool currentIsLook = IsLook(current);
  for (TImage** look : {&NormalImage, &HoverImage, &PressedImage}) {
    base::TObj::Free(*look);
    *look = nullptr;
  }
  if (!currentIsLook) base::TObj::Free(current);
  CaptionObject = nullptr;
  Caption = nullptr;
  TZelImage::Dispose();
}

bool TZelButton::IsLook(const TImage* image) const {
  // The null test matters because empty slots are null as well and would match.
  return image != nullptr && (image == NormalImage || image == HoverImage || image == PressedImage);
}

void TZelButton::SetCurrent(TImage* image) {
  // Setting the same picture again must stop here, or a picture that is not a look would be freed
  // and then kept.
  if (Image.get() == image) return;
  TImage* old = Image.release();
  if (old && !IsLook(old)) base::TObj::Free(old);
  // Image takes ownership here, shared with a slot if the picture is a look; Dispose and the test
  // above keep that from freeing it twice.
  Image.reset(image);
}

void TZelButton::FindCaption() {
  Caption = nullptr;
  CaptionObject = nullptr;
  // The first child that implements ICaptionText wins, and both pointers then name that same
  // child.
  for (TZelObject* child : FChildren)
    if (auto* caption = dynamic_cast<ICaptionText*>(child)) {
      Caption = caption;
      CaptionObject = child;
      return;
    }
}

bool TZelButton::Prepare(bool recursive) {
  EnsureImage();
  return TZelObject::Prepare(recursive);
}

void TZelButton::UpdateScales() {
  const base::TSize parent = GetParentSize();
  const double w = Size().cx, h = Size().cy, ph = parent.cy;
  // "ScaleY" is the height in percent of the parent's height, "ScaleX" the
  // width scale in the same unit.
  FKx = h > 0 ? ScaleX() * ph / h / 100 : 0;
  // With ScaleY 10, a parent 600 high and a face 120 high, the factor is 0.5, which gives 60, or
  // 10 percent of the parent.
  FKy = h > 0 ? ScaleY() * ph / h / 100 : 0;
  // Compares the aspect ratios: a parent of 800 by 600 (1.33) with a face of 240 by 80 (3) selects
  // fmCover.
  if (h > 0 && ph > 0) SetFitMode(parent.cx / ph >= w / h ? fmPlaceInto : fmCover);
}

void TZelButton::LoadFromIni(base::TCommonIniSection* block, bool reload) {
  // Dropping the picture first makes LoadSkin take the skin's margin and minimum width, which it
  // does only while there is no Image.
  SetCurrent(nullptr);
  Changed = true;
  SetTheme(block->ReadString(u"Theme", u""));
  SetBtnOpacity(static_cast<float>(base::IniReadFloat(block, u"BtnOpacity", 100)));
  SetTxtOpacity(static_cast<float>(base::IniReadFloat(block, u"TxtOpacity", 100)));
  SetHue(base::IniReadInteger(block, u"Hue", 0));
  SetSaturation(base::IniReadInteger(block, u"Saturation", 0));
  SetLightness(base::IniReadInteger(block, u"Lightness", 0));
  // The children, and with them the caption, may be replaced here.
  TZelImage::LoadFromIni(block, reload);
  FindCaption();
  // Falls back to the present value, which is the skin's own if SetTheme has just loaded one, so
  // this read must follow SetTheme.
  SetBtnMinWidth(static_cast<float>(base::IniReadFloat(block, u"BtnMinWidth", BtnMinWidth)));
  SetBtnOffsetX(static_cast<float>(base::IniReadFloat(block, u"BtnOffsetX", 100)));
  MipLodBias = 0;
}

bool TZelButton::SetTime(bool recursive, double time) {
  LastTime = time;
  return TZelObject::SetTime(recursive, time);
}

void TZelButton::SetDefaults() {
  TZelImage::SetDefaults();
  ButtonState = bsNormalLook;
  BtnOpacity = 100;
  TxtOpacity = 100;
}

void TZelButton::PrepareLook(TDeviceDrawer* drawer, uint8_t state, TImage*& look) {
  SetState(state);
  EnsureImage();
  // The slot now names the current picture, so the next SetCurrent leaves it alive.
  look = Image.get();
  if (Image && drawer->Ready) drawer->PrepareImage(Image.get(), GetDrawParams());
}

void TZelButton::PrepareDevice(TDeviceDrawer* drawer) {
  // The normal look comes last so that the button is left showing it.
  PrepareLook(drawer, bsHoverLook, HoverImage);
  PrepareLook(drawer, bsPressedLook, PressedImage);
  SetState(bsNormalLook);
  TZelImage::PrepareDevice(drawer);
  NormalImage = Image.get();
}

void TZelButton::CollectImages(TDeviceDrawer* collector) {
  for (TImage* look : {HoverImage, PressedImage, NormalImage})
    if (look) collector->FreeImage(look);
  TZelImage::CollectImages(collector);
}

void TZelButton::EnsureImage() {
  if (Caption) {
    const base::TPointF size = Caption->CaptionLayoutSize();
    // Runs before the early return below, because a changed caption can alter the face width and
    // thereby set NeedsImage. A caption without height counts as ratio 0.
    UpdateFaceWidth(size.y > 0 ? double(size.x) / size.y : 0.0);
  }
  if (Image && !NeedsImage) return;
  TImage* picture = ButtonState == bsHoverLook     ? HoverImage
                    : ButtonState == bsPressedLook ? PressedImage
                                                   : NormalImage;
  if (!picture) {
    // Without a skin there is no face; the caption still draws.
    if (FaceHeight <= 0) return;
    // The key carries everything that shapes the face, including the width just computed.
    // Ownership passes on to SetCurrent.
    picture = LoadPicture(MakeButtonKey(Theme, ButtonState, FaceWidth, Hue, Saturation, Lightness)).release();
    ShadowDirty = true;
  }
  SetCurrent(picture);
  Changed = true;
  if (Image) {
    ImageWidth = Image->Params().Width;
    ImageHeight = Image->Params().Height;
    // The object takes the size of its picture, which UpdateScales then relates to the parent. If
    // loading gave no picture, the old size stays and the next call tries again.
    SetSize(ImageWidth, ImageHeight);
    SourceRect = base::Rect(0, 0, ImageWidth, ImageHeight);
  }
  NeedsImage = false;
}

float TZelButton::DrawOpacity() {
  const float o = EffectiveOpacity();
  // Besides returning the face's opacity, this sets the caption's: an effective 0.5 with
  // TxtOpacity 80 gives the caption 0.4, and with BtnOpacity 50 the face gets 0.25.
  if (CaptionObject) CaptionObject->KeyPoints()->Current.Opacity = static_cast<float>(double(o) * TxtOpacity / 100);
  return static_cast<float>(double(o) * BtnOpacity / 100);
}

double TZelButton::ShadowCasterScale() {
  // The clamp keeps the shift valid for a 32-bit value. A height of 200 at MipLevel 1 gives 100 /
  // 400 * 1.1 = 0.275.
  return double(Size().cy >> std::clamp(MipLevel, 0, 30)) / 400 * 1.1;
}

// ---- the skin ----

void TZelButton::SetTheme(const std::u16string& name) {
  // Theme names that differ only in letter case count as equal and do not reload the skin.
  if (base::LowerCaseW(name) == base::LowerCaseW(Theme)) return;
  Theme = name;
  LoadSkin();
}

void TZelButton::LoadSkin() {
  TZelSlideHost* host = GetHost();
  if (!host || !host->FileAccessor()) return;
  TFileAccessor* accessor = host->FileAccessor();
  base::TOwned<base::TStream> stream(
      accessor->OpenStream(host->ButtonFolder() + Theme + u"\\" + ButtonSkinFile));
  if (!stream) {
    // Theme itself is changed to the default, so the producer lookup and later picture keys use
    // the skin that was really opened.
    Theme = DefaultButtonSkin;
    stream.reset(accessor->OpenStream(host->ButtonFolder() + Theme + u"\\" + ButtonSkinFile));
    if (!stream) return;
  }
  TButtonProducer* producer = nullptr;
  {
    // The producers are shared with whatever thread makes a face.
    std::lock_guard<std::recursive_mutex> lock(host->GeneratorLock());
    producer = host->GetButtonProducer(Theme);
    producer->LoadSkin(stream.get(), Theme);
    FaceWidth = producer->SkinSize.cx;
    FaceHeight = producer->SkinSize.cy;
    Filtering = producer->Filtering;
    // Only a button without a picture takes the skin's layout values; changing the theme of one
    // that has a picture keeps its own.
    if (!Image) {
      BtnOffsetX = 100;
      SetCaptionMargin(producer->BtnOffset);
      BtnMinWidth = producer->BtnMinWidth;
    }
    if (Caption) Caption->SetCaptionColors(producer->TextColor, producer->TextColor, producer->TextColor);
  }
  NeedsImage = true;
  Changed = true;
  // Must stay after the Image test above, which would otherwise always find no picture.
  SetCurrent(nullptr);
}

void TZelButton::SetCaptionMargin(float o) {
  if (!CaptionObject) return;
  TKeyPointList* points = CaptionObject->KeyPoints();
  // A caption of more or fewer key points keeps its own scale.
  if (points->Count() != 1) return;
  TKeyPoint* point = points->KeyPoint(0);
  // A margin of 20 gives the caption a scale of 80; UpdateFaceWidth recovers the margin from that
  // scale.
  const float scale = 100.0f - o;
  if (scale == point->Values().ScaleX) return;
  point->SetScaleX(scale);
  point->SetScaleY(scale);
  // CaptionObject was tested above, and FindCaption sets both pointers together, so Caption is set
  // too.
  Caption->MarkRenderDirty();
}

void TZelButton::UpdateFaceWidth(double ratio) {
  if (!CaptionObject || FaceHeight == 0) return;
  const double h = FaceHeight;
  TKeyPointList* points = CaptionObject->KeyPoints();
  const double m = points->Count() > 0 ? 100.0 - points->KeyPoint(0)->Values().ScaleX : 0.0;
  const int32_t a = RoundInt(h * BtnMinWidth / 100);
  // For a height of 100, margin 20, ratio 3 and BtnOffsetX 100 this is 80 * 3 + 100 = 340. With
  // BtnMinWidth 150 the minimum is 150, so the face becomes 340 wide; it is never narrower than it
  // is high.
  const int32_t b = RoundInt((h - RoundInt(m * h / 100)) * ratio + h * BtnOffsetX / 100);
  FaceWidth = std::max(FaceHeight, std::max(a, b));
  if (Image && Image->Params().Width != FaceWidth) NeedsImage = true;
}

// ---- setters ----

void TZelButton::SetState(uint8_t state) {
  if (ButtonState == state) return;
  ButtonState = state;
  // Each look has its own picture, so EnsureImage has to choose again.
  NeedsImage = true;
  Changed2 = true;
}

void TZelButton::SetLook(uint8_t look) {
  SetState(look);
  if (Caption) Caption->SetCaptionLook(look);
}

void TZelButton::SetHue(int32_t v) {
  if (Hue == v) return;
  Hue = v;
  // Hue, saturation and lightness are part of the picture key, so a change needs another picture
  // and not just a redraw.
  NeedsImage = true;
  Changed = true;
}

void TZelButton::SetSaturation(int32_t v) {
  if (Saturation == v) return;
  Saturation = v;
  NeedsImage = true;
  Changed = true;
}

void TZelButton::SetLightness(int32_t v) {
  if (Lightness == v) return;
  Lightness = v;
  NeedsImage = true;
  Changed = true;
}

void TZelButton::SetBtnOpacity(float v) {
  if (BtnOpacity == v) return;
  // Opacity is applied in DrawOpacity, so the picture stays valid.
  BtnOpacity = v;
  Changed = true;
}

void TZelButton::SetTxtOpacity(float v) {
  if (TxtOpacity == v) return;
  TxtOpacity = v;
  Changed = true;
}

void TZelButton::SetBtnOffsetX(float v) {
  if (BtnOffsetX == v) return;
  // NeedsImage is left alone here: the next UpdateFaceWidth sets it if the width really changes.
  BtnOffsetX = v;
  Changed = true;
}

void TZelButton::SetBtnMinWidth(float v) {
  if (BtnMinWidth == v) return;
  BtnMinWidth = v;
  Changed = true;
}

}  // namespace zel::player::model
