/*
 * Runs one slide of a show, from its ini keys through its planning and drawing to its mouse
 * clicks. LoadSlide fills the times and the background and then builds the objects; after that
 * SetTimeAndPrepare moves the tree to a moment, and DrawSelf paints the background. The background
 * picture is loaded when drawing or PrepareDevice first asks for it, and a changed name or scale
 * makes it load again. PrepareDevice works once per drawer, until CollectImages forgets that
 * drawer. The free functions at the end are links in global chains, which ZelSlideInit puts in
 * place and ZelSlideDone takes out.
 */
#include "player/model/ZelSlide.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxImage.h"
#include "player/model/ZelBox.h"
#include "player/model/ZelButton.h"
#include "player/model/ZelImage.h"
#include "player/model/ZelMath.h"
#include "player/model/ZelSlideHost.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSource2.h"
#include "render/Dev3DEffects2.h"
#include "render/kxDrawFilter.h"

namespace zel::player::model {

namespace {

// The creator that was installed before ZelSlideInit ran. CreateBaseObject hands it the types it
// does not know itself; null means there is nobody further to ask.
TZelObjectCreator gPreviousCreator = nullptr;

base::TColorValue Opaque(base::TColorTriple c) { return base::MakeARGB(c.Red, c.Green, c.Blue, 255); }

base::TColorTriple FromColorRef(int32_t ref) {
  base::TColorTriple c;
  base::ColorRefToTriple(static_cast<base::TColorRef>(ref), c);
  return c;
}

// Red goes into the lowest byte: red 1, green 2, blue 3 gives 0x030201. ReadBackgroundKeys uses it
// to offer the current colour as the default, so a missing key leaves the colour as it was.
int32_t ToColorRef(base::TColorTriple c) {
  return int32_t(c.Red) | (int32_t(c.Green) << 8) | (int32_t(c.Blue) << 16);
}

}  // namespace

// ---- creation ----

TZelSlide::TZelSlide(TZelSlideHost* host, int32_t repetition) : TZelObject(nullptr, NewGuidText()), FHost(host) {
  base::Assert(host != nullptr, "TZelSlide: no slide host");
  Repetition = repetition;
  SetPosMode(pmAbsolute);
}

// A slide made with the bare constructor has not been through SetDefaults.
TZelSlide* TZelSlide::CreateSlide(TZelSlideHost* host, int32_t repetition) {
  auto* slide = new TZelSlide(host, repetition);
  slide->SetDefaults();
  return slide;
}

void TZelSlide::Dispose() {
  Transition.reset();
  FPrevBackground.reset();
  FBackground.reset();
  TZelObject::Dispose();
}

// ---- time and geometry ----

double TZelSlide::OriginTime(uint8_t origin) {
  // With Start 1000, IncomingDuration 200, End 5000 and NextDuration 300 the four origins give
  // 1000, 1200, 5000 and 5300. The slide therefore lasts past End, while the next transition runs.
  switch (origin) {
    case SlideBegin: return Start;
    case PrevEffectEnd: return Start + IncomingDuration;
    case NextEffectBegin: return End;
    case SlideEnd: return End + NextDuration;
  }
  base::AssertFail("TZelSlide.OriginTime: unknown origin");
}

TMatrix3 TZelSlide::GetParentBasis() {
  TMatrix3 screen;
  // The slide stands in the screen's plane with unit axes, so its objects are moved to the
  // screen's centre and neither turned nor scaled here.
  base::Matrix3Init(screen, base::Vec3(ScreenCentre.x, ScreenCentre.y, 0), base::Vec3(1, 0, 0), base::Vec3(0, 1, 0),
                    base::Vec3(0, 0, 1));
  return screen;
}

TVector3 TZelSlide::RootCamera() { return FHost->GetCamera(); }

bool TZelSlide::Prepare(bool recursive) {
  // Raised again by a viewport with visible masks.
  MaskedViewport = false;
  const TVector3 camera = RootCamera();
  // Set before the inherited Prepare, because the tree asks for it through RootDepthFactor.
  FDepthFactor = DepthFactorFor(camera, Size().cy);
  // A screen of no height puts the camera into the screen's plane, where
  // nothing can be measured: planning waits for a real screen.
  if (!FMeasuring && IsModified() && camera.z < 0) MeasureExtents();
  return TZelObject::Prepare(recursive);
}

bool TZelSlide::SetTime(bool recursive, double time) {
  // Negative before the slide begins: Start 1000 and time 900 give -100.
  FTimeSinceStart = time - Start;
  return TZelObject::SetTime(recursive, time);
}

void TZelSlide::SetTimeAndPrepare(bool recursive, double time) {
  // FLastPrepareTime begins as NaN, which equals nothing, so the first call can't be skipped.
  // Later a repeated time is skipped unless the slide has changed or AlwaysDraw is set. The time
  // is stored only after the work, so a call that throws is tried again at the same time.
  if (time == FLastPrepareTime && !AlwaysDraw && !IsChanged()) return;
  TZelObject::SetTimeAndPrepare(recursive, time);
  FLastPrepareTime = time;
}

void TZelSlide::SetPosition(float x, float y) { FKeyPoints->Current.Position = base::PointF(x, y); }

// ---- loading ----

void TZelSlide::LoadSlide(base::TIniSection* main, base::TIniSection* section, bool keepTimes, double nextDuration,
                          double incomingDuration, int32_t index) {
  SlideIndex = index;
  if (!keepTimes) {
    // Slide i runs from opt_synchpos(i) to opt_synchpos(i+1), and slide 0 starts at 0. With a
    // count of 3, slide 0 ends at opt_synchpos1 and slide 2 runs from opt_synchpos2 to
    // opt_synchpos3. A missing end key, or an index outside 0 to count-1, gives a slide of no
    // length.
    const int32_t count = base::IniReadInteger(main, u"opt_slidescount", 0);
    Start = 0 < index && index <= count ? base::IniReadInteger(main, u"opt_synchpos" + base::IntToStrW(index), 0) : 0;
    End = 0 <= index && index < count
              ? base::IniReadInteger(main, u"opt_synchpos" + base::IntToStrW(index + 1), RoundInt(Start))
              : Start;
  }
  NextDuration = nextDuration;
  IncomingDuration = incomingDuration;
  LoadBackground(main, section);
  // LoadBackground accepts a null section, but from here on the section must exist.
  FBlockName = section->GetName();
  // The section holds the slide's key points and its top-level objects; the
  // slide reads none of the common object keys.
  LoadChildren(section);
}

// Applies the style, scale and colours at once but only returns the picture's name, so that the
// caller sets it in one place. An unknown or missing style changes nothing.
std::u16string TZelSlide::ReadBackgroundKeys(base::TCommonIniSection* section, const std::u16string& prefix) {
  std::u16string name = FBackgroundName;
  switch (base::IniReadInteger(section, prefix + u"bstyle", 0)) {
    case 1:
      SetBackgroundStyle(bgColor);
      SetColor1(FromColorRef(base::IniReadInteger(section, prefix + u"bname", ToColorRef(FColor1))));
      break;
    case 2:
      name = section->ReadString(prefix + u"bname", FBackgroundName);
      SetBackgroundScale(static_cast<float>(base::IniReadFloat(section, prefix + u"bsize", FPictureScale)));
      // Without a name the style stays what it was, which after LoadBackground's reset is the
      // plain colour.
      if (!name.empty()) SetBackgroundStyle(bgPicture);
      break;
    case 3: {
      const int32_t colorStyle = base::IniReadInteger(section, prefix + u"bcolorstyle", 0);
      // Any other value drops the whole gradient, including its two colours.
      if (colorStyle != 1 && colorStyle != 2) break;
      // The numbers cross over: key value 1 selects bgGradient2 and value 2 selects bgGradient1.
      SetBackgroundStyle(colorStyle == 1 ? bgGradient2 : bgGradient1);
      SetColor1(FromColorRef(base::IniReadInteger(section, prefix + u"bcolor1", ToColorRef(FColor1))));
      SetColor2(FromColorRef(base::IniReadInteger(section, prefix + u"bcolor2", ToColorRef(FColor2))));
      break;
    }
    default:
      break;
  }
  return name;
}

void TZelSlide::LoadBackground(base::TIniSection* main, base::TIniSection* section) {
  // Everything but the picture's name goes back to its default first, so a key missing from the
  // ini doesn't keep a value from an earlier load.
  SetBackgroundScale(100);
  SetBackgroundStyle(bgColor);
  SetColor1(base::TColorTriple{});
  SetColor2(base::TColorTriple{});
  // Both keys must be "1" for the slide to use its own background. The two sources are not mixed:
  // a personal background that lacks a key does not take it from the main section.
  const bool personal = section != nullptr && section->ReadString(u"UsePersonal", u"") == u"1" &&
                        section->ReadString(u"Pers_Fon", u"") == u"1";
  std::u16string name = FBackgroundName;
  if (personal)
    name = ReadBackgroundKeys(section, u"");
  else if (main != nullptr)
    name = ReadBackgroundKeys(main, u"opt_");
  SetBackgroundImageName(name);
}

void TZelSlide::SetColor1(base::TColorTriple c) {
  // Setting the value already held leaves Changed alone, so it causes no new planning. The other
  // setters follow the same rule.
  if (FColor1 == c) return;
  FColor1 = c;
  Changed = true;
}

void TZelSlide::SetColor2(base::TColorTriple c) {
  if (FColor2 == c) return;
  FColor2 = c;
  Changed = true;
}

void TZelSlide::SetBackgroundStyle(uint8_t style) {
  if (FBackgroundStyle == style) return;
  FBackgroundStyle = style;
  Changed = true;
}

void TZelSlide::SetBackgroundScale(float scale) {
  if (FPictureScale == scale) return;
  FPictureScale = scale;
  Changed = true;
}

void TZelSlide::SetBackgroundImageName(const std::u16string& name) {
  // Letter case is ignored, so "Sky.jpg" and "sky.JPG" count as one picture and cause no reload.
  if (base::LowerCaseW(name) == base::LowerCaseW(FBackgroundName)) return;
  FBackgroundName = name;
  // Kept until the new picture is loaded on demand.
  FPrevBackground = std::move(FBackground);
  Changed = true;
}

void TZelSlide::LoadBackgroundImage() {
  // A new scale needs a fresh load, because the picture in memory may have been shrunk to suit the
  // old scale. After a failed load FBackground is null, so the next call tries again.
  if (FBackground && FLoadedScale == FPictureScale) return;
  FLoadedScale = FPictureScale;
  base::TOwned<imaging::TImage> picture =
      FHost->FileAccessor() ? FHost->FileAccessor()->LoadImage(FBackgroundName) : nullptr;
  // Both old pictures go even when the load failed; the slide then has no picture rather than a
  // stale one.
  FPrevBackground.reset();
  FBackground.reset();
  if (!picture) return;
  imaging::TPixelFormat* rgb = imaging::GetPixelFormat("R8G8B8");
  auto* source =
      dynamic_cast<imaging::TSysBitmap*>(picture->Store()->GetMipLevel(0, rgb, imaging::TSysBitmap::StaticClass()));
  if (source == nullptr || source->Width < 1 || source->Height < 1) return;
  const double pw = source->Width, ph = source->Height;
  const double sw = Size().cx, sh = Size().cy;
  // At 100 percent the picture covers the slide and keeps its proportions. A slide of 1600x900
  // with a picture of 800x600 compares 1.78 to 1.33, takes the width 1600 and gets the height
  // 1200. A slide of no height goes to the other branch and gets a shown size of 0, which
  // DrawBackground refuses.
  if (sh > 0 && sw / sh >= pw / ph) {
    FShownWidth = static_cast<float>(FPictureScale / 100.0 * sw);
    FShownHeight = static_cast<float>(double(FShownWidth) * ph / pw);
  } else {
    FShownHeight = static_cast<float>(FPictureScale / 100.0 * sh);
    FShownWidth = static_cast<float>(double(FShownHeight) * pw / ph);
  }
  int32_t w = source->Width, h = source->Height;
  // Halves the bitmap while it is at least twice the shown size both ways, so it never falls below
  // what is shown. For 4000x3000 shown at 800x600 it goes to 2000x1500, then 1000x750, and stops.
  // The last condition ends the loop at 1x1, which halves to itself, when the shown size is 0.
  while (w >= 2.0 * FShownWidth && h >= 2.0 * FShownHeight && (w > 1 || h > 1)) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  if (w == source->Width && h == source->Height) {
    FBackground = std::move(picture);
    return;
  }
  base::TOwned<imaging::TSysBitmap> small = imaging::CreateSysBitmap(w, h, rgb);
  // The source bitmap comes from the picture's store, so the picture has to live until this is
  // done.
  imaging::ResampleBitmap24(source, small.get());
  base::Assert(imaging::ImageFromBitmapHook != nullptr, "ImageFromBitmapHook not Assigned");
  FBackground = imaging::ImageFromBitmapHook(small.release(), true, FBackgroundName);
}

// ---- drawing ----

void TZelSlide::DrawSelf(TDeviceDrawer* drawer) {
  if (Visible() || AlwaysDraw) DrawBackground(drawer);
}

void TZelSlide::DrawBackground(TDeviceDrawer* drawer) {
  base::TPointF c[4];
  ProjectCorners(c, 0);
  // Widened so that no seam shows at the slide's edges.
  c[0].x -= 2;
  c[0].y -= 2;
  c[1].x += 2;
  c[1].y -= 2;
  c[3].x -= 2;
  c[3].y += 2;
  // The quad is given as one corner and its two edges, so the widening above carries over into the
  // gradient box.
  const TVector3 p0 = base::Vec3(c[0].x, c[0].y, 0);
  const TVector3 e1 = base::Vec3(c[1].x - c[0].x, c[1].y - c[0].y, 0);
  const TVector3 e2 = base::Vec3(c[3].x - c[0].x, c[3].y - c[0].y, 0);
  switch (FBackgroundStyle) {
    case bgColor:
      render::DrawColorQuad(drawer, c[0], c[1], c[3], Opaque(FColor1));
      break;
    case bgGradient1:
    case bgGradient2: {
      render::TBoxDrawParams box = render::DefaultBoxDrawParams;
      box.FillKind = FBackgroundStyle == bgGradient1 ? 6 : 5;
      box.Color1 = Opaque(FColor1);
      box.Color2 = Opaque(FColor2);
      drawer->DrawBox(p0, base::PointF(0, 0), e1, e2, box);
      break;
    }
    case bgPicture: {
      LoadBackgroundImage();
      // Written as a negated comparison so that a NaN size is refused too, before it is used as a
      // divisor.
      if (!FBackground || !(FShownWidth > 0) || !(FShownHeight > 0)) break;
      const double iw = FBackground->Params().Width, ih = FBackground->Params().Height;
      const double sw = Size().cx, sh = Size().cy;
      if (iw < 1 || ih < 1 || sw < 1 || sh < 1) break;
      const double qw = RoundInt(double(c[1].x) - c[0].x), qh = RoundInt(double(c[3].y) - c[0].y);
      // Turns the shown size from slide units into drawn ones. A slide 800 wide drawn over 804
      // makes a tile of 400 come out 402 wide.
      const double tw = qw * FShownWidth / sw, th = qh * FShownHeight / sh;
      const TVector3 xAxis = base::Vec3(static_cast<float>(tw / iw), 0, 0);
      const TVector3 yAxis = base::Vec3(0, static_cast<float>(th / ih), 0);
      const double cxm = (double(c[0].x) + c[2].x) / 2, cym = (double(c[0].y) + c[2].y) / 2;
      // Tiles to each side of the centre one: a slide 1600 wide with a shown width of 400 gives 2,
      // so five columns. The limit keeps a tiny scale from asking for a huge number of draws.
      const int32_t cx = std::min(CeilInt(sw / FShownWidth / 2), MaxBackgroundTiles);
      const int32_t cy = std::min(CeilInt(sh / FShownHeight / 2), MaxBackgroundTiles);
      // Tiles are placed by their middle, so the pivot is the picture's own centre, in its pixels.
      const base::TPointF pivot = base::PointF(static_cast<float>(iw / 2), static_cast<float>(ih / 2));
      for (int32_t col = -cx; col <= cx; ++col)
        for (int32_t row = -cy; row <= cy; ++row)
          drawer->DrawImage(FBackground.get(),
                            base::Vec3(static_cast<float>(cxm + col * tw), static_cast<float>(cym + row * th), 0),
                            pivot, xAxis, yAxis, render::DefaultImageDrawParams);
      break;
    }
    default:
      break;
  }
}

void TZelSlide::PrepareDevice(TDeviceDrawer* drawer) {
  // A drawer that isn't ready is not remembered, so a later call can still prepare it.
  if (!drawer->Ready || FPreparedDrawer == drawer) return;
  try {
    Prepare(true);
    if (FBackgroundStyle == bgPicture) {
      LoadBackgroundImage();
      if (FBackground) drawer->PrepareImage(FBackground.get(), render::DefaultImageDrawParams);
    }
    TZelObject::PrepareDevice(drawer);
  } catch (const std::exception&) {
    // The rest of the preparation is skipped; the slide still draws.
  }
  // An effect project's own slides make no custom effect: a project naming
  // itself would open itself without end.
  if (Transition && Transition->EffectClass == kCustomEffectClass && !EffectSlide) {
    try {
      // The filter is made once and kept for later drawers. The slide passes itself as the draw
      // item, which CreateCustomEffectFilter casts back to a slide.
      if (!Transition->Filter)
        Transition->Filter = render::CreateDrawFilter(drawer->PresentationRect(), Transition->EffectClass,
                                                      static_cast<int32_t>(Transition->Variant),
                                                      Transition->Duration, Transition->Params, this);
      if (auto* filter = dynamic_cast<render::TSlideEffFilter*>(Transition->Filter)) {
        filter->Rect = drawer->PresentationRect();
        // Setting the same progress again moves the effect slide to its time and plans it, which
        // has to come before its device preparation.
        filter->SetProgress(filter->Progress());
        filter->PrepareSlide(drawer);
      }
    } catch (const std::exception&) {
      // A broken effect project plays as nothing; the slide goes on.
    }
  }
  // Set after a failure as well, so a broken slide is not prepared again on each call, only for
  // another drawer or after CollectImages.
  FPreparedDrawer = drawer;
}

void TZelSlide::CollectImages(TDeviceDrawer* collector) {
  // Only the drawer's copy is given up; FBackground stays loaded, and clearing FPreparedDrawer
  // below lets the next PrepareDevice hand it over again.
  if (FBackground) collector->FreeImage(FBackground.get());
  TZelObject::CollectImages(collector);
  FPreparedDrawer = nullptr;
}

// ---- the mouse ----

bool IsClickable(void* /*data*/, TZelObject* object) { return !object->TranspForClick(); }

namespace {

void ResetLooksOf(TZelObject* object) {
  if (auto* button = dynamic_cast<TZelButton*>(object))
    button->SetLook(bsNormalLook);
  else if (auto* caption = dynamic_cast<ICaptionText*>(object))
    caption->SetCaptionLook(bsNormalLook);
  for (int32_t i = 0; i < object->ChildCount(); ++i) ResetLooksOf(object->GetChild(i));
}

}  // namespace

void TZelSlide::ResetLooks() { ResetLooksOf(this); }

TZelObject* TZelSlide::MouseAction(uint8_t state, float x, float y, int32_t button, int32_t kind,
                                   TZelActionInfo& action, bool enabled) {
  enum : int32_t { kMove = 0, kPress = 1, kRelease = 2 };
  // Looks are cleared on every call and then set on the object hit, so a hover ends by itself once
  // the mouse leaves. This comes before the early return, so a disabled call clears them too.
  ResetLooks();
  action = EmptyActionInfo;
  if (!enabled || (state != 0 && state != 16)) return nullptr;
  base::TPointF local;
  TZelObject* object = nullptr;
  try {
    object = HitTest(x, y, IsClickable, nullptr, local);
  } catch (const base::EAbort&) {
    // A camera in the screen's plane (a screen of no height) hits nothing.
  }
  if (!object) return nullptr;
  TZelActionInfo info;
  ParseActionText(object->Action(), info);
  const bool hasAction = info.Kind != akNone;
  // Exactly TZelButton: an object of a derived class is not taken as a button here, though
  // ResetLooks does reset it as one.
  auto* asButton = typeid(*object) == typeid(TZelButton) ? static_cast<TZelButton*>(object) : nullptr;
  // A text with an action behaves as a button; its look is its own.
  auto* asText = asButton == nullptr ? dynamic_cast<ICaptionText*>(object) : nullptr;
  if (hasAction && (asButton || asText)) {
    auto look = [&](uint8_t l) {
      if (asButton)
        asButton->SetLook(l);
      else
        asText->SetCaptionLook(l);
    };
    if (kind == kMove) {
      look(state == 16 ? bsPressedLook : bsHoverLook);
    } else if (kind == kPress && button == 1) {
      look(bsPressedLook);
      object->SetPressed(true);
    } else if (kind == kRelease && button == 1) {
      look(bsHoverLook);
      // A click counts only if the same object was pressed before. A press elsewhere that is
      // released here gives the look but no action.
      if (object->Pressed()) action = info;
      object->SetPressed(false);
    }
  } else if (kind == kPress) {
    object->SetPressed(true);
  } else if (kind == kRelease) {
    if (object->Pressed()) action = info;
    object->SetPressed(false);
  }
  return object;
}

// ---- dialogs ----

void TZelDialog::DrawTree(TDeviceDrawer* drawer) {
  for (TZelObject* child : FChildren) drawer->Draw(child);
  // The inherited DrawTree is not called, so the changed state is cleared here.
  ResetChanged(false);
}

// ---- the factory and the main-image links ----

TZelObject* CreateBaseObject(const std::u16string& type, TZelObject* parent, const std::u16string& guid) {
  if (type == u"image" || type == u"mainimage") return TZelObject::Create<TZelImage>(parent, guid);
  if (type == u"box") return TZelObject::Create<TZelBox>(parent, guid);
  if (type == u"button") return TZelObject::Create<TZelButton>(parent, guid);
  if (type == u"frame") return TZelObject::Create<TZelFrame>(parent, guid);
  // Null tells the caller that no creator in the chain knows the type.
  return gPreviousCreator ? gPreviousCreator(type, parent, guid) : nullptr;
}

void ClearMainImageFlags(TZelObject* object) {
  if (typeid(*object) == typeid(TZelImage)) static_cast<TZelImage*>(object)->MainImage = false;
  // The children go through the hook instead of a direct recursion, so whichever link is installed
  // there sees them. FindMainImage does the same.
  for (int32_t i = 0; i < object->ChildCount(); ++i)
    if (ClearMainMediaFlag) ClearMainMediaFlag(object->GetChild(i));
}

TZelObject* FindMainImage(TZelObject* object, std::u16string& fileName, base::TSize& size) {
  if (typeid(*object) == typeid(TZelImage)) {
    auto* image = static_cast<TZelImage*>(object);
    if (image->MainImage) {
      fileName = image->ImageName;
      // The size is written only when the picture is loaded; otherwise the caller's value stays.
      if (image->Image) size = base::Size(image->ImageWidth, image->ImageHeight);
      return image;
    }
  }
  for (int32_t i = 0; i < object->ChildCount(); ++i)
    if (FindMainMedia)
      if (TZelObject* found = FindMainMedia(object->GetChild(i), fileName, size)) return found;
  return nullptr;
}

void ZelSlideInit() {
  // The old creator must be saved before it is replaced. Init must not run twice without Done
  // between: CreateBaseObject would become its own predecessor and call itself without end for an
  // unknown type.
  gPreviousCreator = CreateZelObjectByType;
  CreateZelObjectByType = CreateBaseObject;
  ClearMainMediaFlag = ClearMainImageFlags;
  FindMainMedia = FindMainImage;
}

void ZelSlideDone() {
  FindMainMedia = nullptr;
  ClearMainMediaFlag = nullptr;
  // Puts back the creator found at Init, so links added later have to be taken out before this
  // one.
  CreateZelObjectByType = gPreviousCreator;
  gPreviousCreator = nullptr;
}

}  // namespace zel::player::model
