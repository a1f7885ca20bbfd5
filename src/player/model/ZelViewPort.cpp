/*
 * Draws a group of objects through the pictures of its mask children, and links both object types
 * into the object factory. DrawTree gathers the masks and calls DrawSelf, which describes each
 * mask to the drawer and passes the viewport itself as the content. When the drawer then draws
 * that content, it enters DrawTree again; DrawDepth tells the two levels apart, and the inner one
 * draws the children that are no masks. Masks and Target are rebuilt on each entry, while the
 * entry list is local to DrawSelf.
 */
#include "player/model/ZelViewPort.h"

#include <algorithm>
#include <exception>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "imaging/kxImage.h"
#include "player/model/ZelSlideHost.h"

namespace zel::player::model {

namespace {

// The creator that was installed before ZelViewPortInit; types unknown here are passed on to it.
TZelObjectCreator gPreviousCreator = nullptr;

// Lowered again on every way out.
class TDepthGuard {
 public:
  // The destructor also runs when a nested draw throws, so a failed frame cannot leave the depth
  // raised and make the next frame skip its masks.
  explicit TDepthGuard(int32_t& depth) : FDepth(depth) { ++FDepth; }
  ~TDepthGuard() { --FDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int32_t& FDepth;
};

}  // namespace

// ---- TZelViewPort ----

bool TZelViewPort::IsMaskVisible(TZelMask* mask) { return mask->Visible() && mask->EffectiveOpacity() > 0; }

bool TZelViewPort::HasVisibleMask() {
  for (TZelObject* child : FChildren)
    if (auto* mask = dynamic_cast<TZelMask*>(child); mask && IsMaskVisible(mask)) return true;
  return false;
}

void TZelViewPort::DrawTree(TDeviceDrawer* drawer) {
  if (PrepareFailed()) {
    ResetChanged(true);
    return;
  }
  Masks.clear();
  for (TZelObject* child : FChildren)
    if (auto* mask = dynamic_cast<TZelMask*>(child)) Masks.push_back(mask);
  TZelSlideHost* host = GetHost();
  // The host's target is used on request or when there is no content besides masks. A viewport
  // without children meets the second test too, as 0 equals 0.
  Target = host && (UseHostTarget || Masks.size() == FChildren.size()) ? host->ViewportTarget.get() : nullptr;
  {
    TDepthGuard depth(DrawDepth);
    // DrawDepth was just raised, so 1 means the outer call. An exception from the inner level
    // passes through its own guard and is caught here.
    if (DrawDepth == 1) {
      try {
        DrawSelf(drawer);
      } catch (const std::exception&) {
        // As any object: one that cannot draw leaves the rest of the slide drawn.
      }
    } else {
      for (TZelObject* child : FChildren)
        if (!dynamic_cast<TZelMask*>(child)) drawer->Draw(child);
    }
  }
  ResetChanged(false);
}

// The flag goes on the topmost ancestor, not on this viewport, and is only raised here, never
// lowered.
bool TZelViewPort::Prepare(bool recursive) {
  TZelObject::Prepare(recursive);
  if (!(Visible() && EffectiveOpacity() > 0 && HasVisibleMask())) return false;
  TZelObject* top = this;
  while (top->Parent()) top = top->Parent();
  top->MaskedViewport = true;
  return true;
}

void TZelViewPort::DrawSelf(TDeviceDrawer* drawer) {
  const bool anyVisible = std::any_of(Masks.begin(), Masks.end(), [](TZelMask* m) { return m && IsMaskVisible(m); });
  if (!(Visible() && EffectiveOpacity() > 0 && anyVisible && IsFaceVisible() && !EffectivelyHidden())) {
    // Nothing of the group is drawn this time, so the children's change state is settled here in
    // place of their own drawing.
    for (TZelObject* child : FChildren) child->ResetChanged(true);
    return;
  }
  std::vector<render::TMaskDrawEntry> entries;
  entries.reserve(Masks.size());
  for (TZelMask* mask : Masks) {
    if (!mask) continue;
    // Comes before the reads below, because loading the picture also sets the mask's size.
    mask->EnsureImage();
    render::TMaskDrawEntry& e = entries.emplace_back();
    e.Image = mask->Image.get();
    e.Position = mask->Basis().Origin;
    e.Pivot = base::PointF(-mask->RectOrigin().x, -mask->RectOrigin().y);
    e.XAxis = mask->Basis().Axis1;
    e.YAxis = mask->Basis().Axis2;
    e.Params = mask->GetDrawParams();
    // A mask outside its time stays in the set with opacity 0, so each mask keeps an entry.
    if (!mask->Visible()) e.Params.Opacity = 0;
    mask->ResetChanged(false);
  }
  drawer->DrawImageSet(this, entries, Target);
}

void TZelViewPort::LoadFromIni(base::TCommonIniSection* block, bool reload) {
  // A block without Size keeps the current size, which is passed as the default.
  const base::TPoint size = base::IniReadPoint(block, u"Size", base::Point(Size().cx, Size().cy));
  SetSize(size.X, size.Y);
  TZelObject::LoadFromIni(block, reload);
}

void TZelViewPort::SetDefaults() {
  UseHostTarget = false;
  SetSize(1, 1);
}

// ---- TZelMask ----

void TZelMask::LoadFromIni(base::TCommonIniSection* block, bool reload) {
  // The base class loads first, so whatever sprite settings it read are overwritten below.
  TZelImage::LoadFromIni(block, reload);
  // A mask never plays a sprite sheet.
  Antialiased = false;
  Animation = StillAnimation;
}

void TZelMask::SetDefaults() {
  Antialiased = false;
  Filtering = 2;
  Animation = StillAnimation;
  TBorderParams none;
  none.BorderWidth = 0;
  none.BorderColor = 0;
  std::fill(std::begin(none.AspectParams), std::end(none.AspectParams), 0.0f);
  Border = none;
  MipLodBias = 0;
}

void TZelMask::PrepareDevice(TDeviceDrawer* drawer) {
  EnsureImage();
  // The picture is prepared with the same draw parameters that DrawSelf later hands over.
  if (Image && drawer->Ready) drawer->PrepareImage(Image.get(), GetDrawParams());
  TZelImage::PrepareDevice(drawer);
}

void TZelMask::CollectImages(TDeviceDrawer* collector) {
  if (Image) collector->FreeImage(Image.get());
  TZelImage::CollectImages(collector);
}

// The prefix in the name leads to TZelSlideHost::MakeMask. A failed load leaves Image null, so the
// next call tries again; a successful one replaces the size with the picture's own.
void TZelMask::EnsureImage() {
  if (Image) return;
  Image = LoadPicture(MaskPrefix + ImageName);
  PendingImage.reset();
  if (!Image) return;
  ImageWidth = Image->Params().Width;
  ImageHeight = Image->Params().Height;
  SetSize(ImageWidth, ImageHeight);
}

float TZelMask::DrawOpacity() {
  if (auto* viewport = dynamic_cast<TZelViewPort*>(Parent()))
    return static_cast<float>(double(viewport->EffectiveOpacity()) * EffectiveOpacity() / 100);
  return EffectiveOpacity();
}

// ---- the factory link ----

TZelObject* CreateViewPortObject(const std::u16string& type, TZelObject* parent, const std::u16string& guid) {
  if (type == u"viewport") return TZelObject::Create<TZelViewPort>(parent, guid);
  if (type == u"mask") return TZelObject::Create<TZelMask>(parent, guid);
  return gPreviousCreator ? gPreviousCreator(type, parent, guid) : nullptr;
}

// Call it once per ZelViewPortDone. A second call would save CreateViewPortObject as its own
// predecessor, and an unknown type would then recurse without end.
void ZelViewPortInit() {
  gPreviousCreator = CreateZelObjectByType;
  CreateZelObjectByType = CreateViewPortObject;
}

// Puts back the creator saved at init, so links installed later must be taken out first or they
// are dropped with this one.
void ZelViewPortDone() {
  CreateZelObjectByType = gPreviousCreator;
  gPreviousCreator = nullptr;
}

}  // namespace zel::player::model
