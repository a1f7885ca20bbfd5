/*
 * Builds a tree of show objects from nested ini blocks, then moves it through time, prepares it
 * and draws it. LoadFromIni and LoadChildren call each other down the blocks; for a frame, SetTime
 * has to come before Prepare, and drawing comes last. Questions about times, sizes, host and slide
 * climb the parent links until an override answers, or end in a neutral value or an assertion at
 * the top. Changed records edited settings and Changed2 what a moment in time altered; drawing an
 * object clears both. A parent owns its children.
 */
#include "player/model/kxZelObjects4.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzStringUtils.h"

namespace zel::player::model {

TZelObjectCreator CreateZelObjectByType = nullptr;

namespace {

// The position of a word is the enum value it is cast to, so "Cover" at index 2 must stay fmCover.
// Reordering a list changes how existing blocks load.
const std::u16string kFitModes[] = {u"None", u"PlaceInto", u"Cover"};
const std::u16string kPosModes[] = {u"Absolute", u"Percent"};
const std::u16string kOrigins[] = {u"SlideBegin", u"PrevEffectEnd", u"NextEffectBegin", u"SlideEnd"};

// Blocks hold degrees while key values hold radians: 180 becomes about 3.1416.
float Radians(double degrees) { return static_cast<float>(degrees * std::numbers::pi / 180); }

}  // namespace

// ---- TKeyPoints, TZelParams ----

double TKeyPoints::OriginTime(uint8_t origin) { return FOwner ? FOwner->OriginTime(origin) : 0.0; }

// The key points keep this pointer to ask for their reference times, so they must not outlive the
// object.
TZelParams::TZelParams() : FKeyPoints(base::MakeOwned<TKeyPoints>(this)) {}

void TZelParams::Dispose() {
  FKeyPoints.reset();
  render::TDrawItem::Dispose();
}

// ---- TZelObject: creation and the tree ----

TZelObject::TZelObject(TZelObject* parent, std::u16string guid) : FParent(nullptr), FGuid(std::move(guid)) {
  // FParent starts as null because AddChild reads it to find a previous parent to leave.
  if (parent) parent->AddChild(this);
  SetUniformScale(100);
  // A new object is something to draw and to plan for.
  Changed = true;
}

std::u16string TZelObject::NewGuidText() {
  base::TGUID guid;
  base::CreateGUID(guid);
  return base::GUIDToStringW(guid);
}

// The children are moved out and unlinked before they are freed. Otherwise each child's own
// Dispose would call RemoveChild here and erase from the vector being walked.
void TZelObject::Dispose() {
  std::vector<TZelObject*> children;
  children.swap(FChildren);
  for (TZelObject* child : children) {
    child->FParent = nullptr;
    base::TObj::Free(child);
  }
  if (FParent) FParent->RemoveChild(this);
  TZelParams::Dispose();
}

TZelObject* TZelObject::GetChild(int32_t index) const {
  return index >= 0 && index < ChildCount() ? FChildren[static_cast<size_t>(index)] : nullptr;
}

// Moves the child when it already has a parent, so it is never in two lists. Adding it again to
// the same parent puts it last, which also makes it the last drawn and the first hit.
void TZelObject::AddChild(TZelObject* child) {
  if (child->FParent) child->FParent->RemoveChild(child);
  FChildren.push_back(child);
  child->FParent = this;
}

// Only unlinks: the caller becomes the owner of the child. An object that is not in the list is
// left untouched, its parent link included.
void TZelObject::RemoveChild(TZelObject* child) {
  const auto it = std::find(FChildren.begin(), FChildren.end(), child);
  if (it == FChildren.end()) return;
  FChildren.erase(it);
  child->FParent = nullptr;
}

int32_t TZelObject::IndexInParent() const {
  if (!FParent) return -1;
  const auto& siblings = FParent->FChildren;
  return static_cast<int32_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

// Gives null while the tree hangs below an ordinary object, for example a detached branch, so
// callers need a fallback.
TZelTreeRoot* TZelObject::Root() {
  TZelObject* top = this;
  while (top->FParent) top = top->FParent;
  return dynamic_cast<TZelTreeRoot*>(top);
}

// ---- settings ----

void TZelObject::SetShadowEnable(bool v) {
  if (FShadowEnable != v) Changed = true;
  FShadowEnable = v;
}

void TZelObject::SetShadowDistance(float v) {
  if (FShadowDistance != v) Changed = true;
  FShadowDistance = v;
}

void TZelObject::SetShadowAngle(double v) {
  if (FShadowAngle != v) Changed = true;
  FShadowAngle = v;
}

// ---- the virtual operations ----

bool TZelObject::IsChanged() {
  if (Changed || Changed2) return true;
  return std::any_of(FChildren.begin(), FChildren.end(), [](TZelObject* c) { return c->IsChanged(); });
}

void TZelObject::AfterDraw(TDeviceDrawer* drawer) {
  for (TZelObject* child : FChildren) child->AfterDraw(drawer);
}

void TZelObject::DrawTree(TDeviceDrawer* drawer) {
  // The flags of the whole branch are cleared although nothing is drawn; otherwise IsChanged would
  // go on reporting a change that no draw could settle.
  if (FPrepareFailed) {
    ResetChanged(true);
    return;
  }
  try {
    DrawSelf(drawer);
  } catch (const std::exception&) {
    // One object that cannot draw leaves the rest of the tree drawn.
  }
  // Not recursive: the children are still to be drawn, and each clears its own flags then.
  ResetChanged(false);
  for (TZelObject* child : FChildren) drawer->Draw(child);
}

// Both factors are percentages: a root factor of 50 and an opacity of 80 give 40. Without a root
// the object's own opacity stands.
float TZelObject::EffectiveOpacity() {
  TZelTreeRoot* root = Root();
  const float factor = root ? root->RootOpacityFactor() : 100.0f;
  return static_cast<float>(double(factor) * FKeyPoints->Current.Opacity / 100);
}

// The object goes before its children because they read its size and basis through GetParentSize
// and GetParentBasis.
bool TZelObject::Prepare(bool recursive) {
  PrepareSelf();
  if (recursive) PrepareChildren();
  return Changed2;
}

void TZelObject::PrepareChildren() {
  for (TZelObject* child : FChildren) {
    try {
      child->Prepare(true);
      child->FPrepareFailed = false;
    } catch (const std::exception& e) {
      // The child and its subtree stay undrawn; the rest of the tree goes on.
      if (!child->FPrepareFailed) {
        // Logged and flagged only when the child goes from working to failing. A child that fails
        // on every frame thus neither floods the log nor keeps asking for a redraw; one success
        // arms the message again.
        base::GetLog().WriteLine(u"TZelObject.Prepare failed in \"" + child->FBlockName +
                                 u"\": " + base::MessageToWide(e.what()));
        child->Changed2 = true;
      }
      child->FPrepareFailed = true;
    }
  }
}

double TZelObject::OriginTime(uint8_t origin) { return FParent ? FParent->OriginTime(origin) : 0.0; }

base::TSize TZelObject::GetParentSize() { return FParent ? FParent->FSize : base::TSize{}; }

TMatrix3 TZelObject::GetParentBasis() {
  if (FParent) return FParent->FBasis;
  TMatrix3 identity;
  base::Matrix3Init(identity, {}, base::Vec3(1, 0, 0), base::Vec3(0, 1, 0), base::Vec3(0, 0, 1));
  return identity;
}

// Fills the current values, not a key point. A missing key takes the default given here, not the
// value of the key point loaded before it.
void TZelObject::LoadKeyPointProps(base::TCommonIniSection* block) {
  TKeyValues& v = FKeyPoints->Current;
  v.Opacity = static_cast<float>(base::IniReadFloat(block, u"Opacity", 100));
  v.Angle = Radians(base::IniReadFloat(block, u"Angle", 0));
  v.ScaleX = static_cast<float>(base::IniReadFloat(block, u"ScaleX", 100));
  v.ScaleY = static_cast<float>(base::IniReadFloat(block, u"ScaleY", 100));
  v.Position = base::IniReadPointF(block, u"Position", {});
  v.CenterPos = base::IniReadPointF(block, u"CenterPos", {});
  v.AngleX = Radians(base::IniReadFloat(block, u"AngleX", 0));
  v.AngleY = Radians(base::IniReadFloat(block, u"AngleY", 0));
  v.ZPos = static_cast<float>(base::IniReadFloat(block, u"ZPos", 0));
  v.Blur = static_cast<float>(base::IniReadFloat(block, u"Blur", 0));
}

void TZelObject::LoadKeyPoint(base::TCommonIniSection* block) {
  const uint8_t origin = static_cast<uint8_t>(base::IniReadEnumText(block, u"Origin", kOrigins, SlideBegin));
  const double time = base::IniReadFloat(block, u"Time", 0);
  TKeyPoint* point = FKeyPoints->AddKeyPoint(origin, time);
  // The current values serve as a buffer between the block and the new point, so the load must
  // come before the store. They keep the last block's values until SetTime interpolates again.
  LoadKeyPointProps(block);
  FKeyPoints->StoreCurrentValues(point);
}

void TZelObject::LoadChildren(base::TCommonIniSection* block) {
  // The old children not reused go at the end, also when a block fails.
  struct TOldChildren {
    std::vector<TZelObject*> List;
    ~TOldChildren() {
      for (TZelObject* child : List) {
        child->FParent = nullptr;
        base::TObj::Free(child);
      }
    }
  } oldChildren;
  std::vector<TZelObject*>& old = oldChildren.List;
  // The list is rebuilt in block order. Objects still in the old list keep their parent link until
  // they are reused or freed.
  old.swap(FChildren);
  for (base::TIniObject* sub = block->FirstObject(); sub; sub = block->NextObject(sub)) {
    const std::u16string type = base::LowerCaseW(sub->GetValue());
    if (type == u"keypoint") {
      LoadKeyPoint(sub);
      continue;
    }
    std::u16string guid = sub->ReadString(u"GUID", u"");
    if (!guid.empty()) {
      const auto reused = std::find_if(old.begin(), old.end(), [&](TZelObject* c) { return c->FGuid == guid; });
      if (reused != old.end()) {
        TZelObject* child = *reused;
        // Taken out of the old list so that the clean-up does not free it. A second block with the
        // same GUID finds no match and makes a new object.
        old.erase(reused);
        // Key point blocks only append, so without this a reload would double the points.
        child->FKeyPoints->Clear();
        FChildren.push_back(child);
        child->LoadFromIni(sub, true);
        continue;
      }
    } else {
      guid = NewGuidText();
    }
    if (!CreateZelObjectByType) continue;
    // A created child has already joined FChildren through its constructor, unlike a reused one,
    // which is pushed by hand.
    if (TZelObject* child = CreateZelObjectByType(type, this, guid)) child->LoadFromIni(sub, false);
  }
}

void TZelObject::LoadFromIni(base::TCommonIniSection* block, bool /*reload*/) {
  FBlockName = block->GetName();
  FFitMode = static_cast<uint8_t>(base::IniReadEnumText(block, u"FitMode", kFitModes, fmPlaceInto));
  FPosMode = static_cast<uint8_t>(base::IniReadEnumText(block, u"PosMode", kPosModes, pmPercent));
  FCenterMode = static_cast<uint8_t>(base::IniReadEnumText(block, u"CenterMode", kPosModes, pmPercent));
  FDeltaTime1 = base::IniReadFloat(block, u"DeltaTime1", 0);
  FDeltaTime2 = base::IniReadFloat(block, u"DeltaTime2", 0);
  FTranspForClick = base::IniReadBool(block, u"TranspForClick", false);
  FTreeNode = base::IniReadBool(block, u"TreeNode", true);
  FKeyPoints->PerspectiveCorrection = base::IniReadBool(block, u"PerspectiveCorrection", false);
  // The setters mark a change only when the value differs, so reloading equal shadow settings does
  // not raise the flag here.
  SetShadowEnable(base::IniReadBool(block, u"ShadowEnable", DefaultShadowEnable()));
  FShadowSize = static_cast<float>(base::IniReadFloat(block, u"ShadowSize", 16));
  base::IniReadRGB(block, u"ShadowColor", FShadowColor, 0);
  FShadowOpacity = static_cast<float>(base::IniReadFloat(block, u"ShadowOpacity", 59));
  SetShadowDistance(static_cast<float>(base::IniReadFloat(block, u"ShadowDistance", 1.5)));
  SetShadowAngle(base::IniReadFloat(block, u"ShadowAngle", 45));
  FShadowSpreadIndex = base::IniReadInteger(block, u"ShadowSpreadIndex", 0);
  F3DShadow = base::IniReadBool(block, u"3DShadow", false);
  const int32_t hideMode = base::IniReadInteger(block, u"HideMode", 0);
  // Mode 1 hides the back, 2 the front and 3 both.
  FHideBack = (hideMode & 1) != 0;
  FHideFront = hideMode > 1;
  FChildInvis = base::IniReadBool(block, u"ChildInvis", false);
  FAction = block->ReadString(u"Action", u"");
  // Must precede the curves: the key points come from these sub-blocks, and a missing curve is
  // made from them.
  LoadChildren(block);
  struct TCurveKey {
    const char16_t* Key;
    TSpeedStorage* (TKeyPointList::*Curve)();
  };
  for (const TCurveKey& c : {TCurveKey{u"PanSpeed", &TKeyPointList::PanSpeed},
                             TCurveKey{u"RotateSpeed", &TKeyPointList::RotateSpeed},
                             TCurveKey{u"ZoomSpeed", &TKeyPointList::ZoomSpeed}}) {
    TSpeedStorage* curve = (FKeyPoints.get()->*c.Curve)();
    // The curve's own text is the default, so a block without the key leaves it as built from the
    // key points.
    curve->LoadFromString(block->ReadString(c.Key, curve->SaveToString()));
  }
}

// Children are moved even when this object is outside its window, and the result speaks for this
// object alone. Both ends count as visible: with a slide from 1000 to 6000 and deltas of 500 and
// 1000, the window is 1500 to 5000. Crossing an end sets Changed2, which asks for a redraw without
// making the object count as modified.
bool TZelObject::SetTime(bool recursive, double time) {
  FKeyPoints->SetTime(time);
  if (recursive)
    for (TZelObject* child : FChildren) child->SetTime(true, time);
  const bool visible = VisibleFrom() <= time && time <= VisibleTo();
  if (visible != FVisible) Changed2 = true;
  FVisible = visible;
  return visible;
}

TZelSlideHost* TZelObject::GetHost() { return FParent ? FParent->GetHost() : nullptr; }

// The climb has to end in an override; reaching this body without a parent is a programming error.
TZelSlide* TZelObject::GetSlide() {
  if (FParent) return FParent->GetSlide();
  base::AssertFail("The root of the object tree is not a slide");
}

// Unlike IsChanged, looks at edits of settings and key points and ignores Changed2, so playing
// through time alone does not count.
bool TZelObject::IsModified() {
  if (Changed || FKeyPoints->HasChanges()) return true;
  return std::any_of(FChildren.begin(), FChildren.end(), [](TZelObject* c) { return c->IsModified(); });
}

void TZelObject::PrepareDevice(TDeviceDrawer* drawer) {
  if (!drawer->Ready) return;
  for (TZelObject* child : FChildren) child->PrepareDevice(drawer);
}

void TZelObject::PrepareFrame(TDeviceDrawer* drawer, double time) {
  if (!drawer->Ready) return;
  for (TZelObject* child : FChildren) child->PrepareFrame(drawer, time);
}

void TZelObject::CollectImages(TDeviceDrawer* collector) {
  for (TZelObject* child : FChildren) child->CollectImages(collector);
}

// Searches children from last to first, since later ones are drawn over earlier ones, and before
// the object itself. A child is tested even where the point misses its parent. When the filter
// rejects an object the search goes on behind it, and local is written only for the object
// returned, in the coordinates of its plane.
TZelObject* TZelObject::HitTest(float x, float y, THitFilter filter, void* filterData, base::TPointF& local) {
  for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it)
    if (TZelObject* hit = (*it)->HitTest(x, y, filter, filterData, local)) return hit;
  float u = 0, v = 0;
  if (!PlaneHitTest(base::PointF(x, y), u, v)) return nullptr;
  if (filter && !filter(filterData, this)) return nullptr;
  local = base::PointF(u, v);
  return this;
}

TZelObject* TZelObject::HitSelf(float x, float y, bool wholeTree, base::TPointF& local) {
  if (wholeTree) return HitTest(x, y, nullptr, nullptr, local);
  float u = 0, v = 0;
  if (!PlaneHitTest(base::PointF(x, y), u, v)) return nullptr;
  local = base::PointF(u, v);
  return this;
}

void TZelObject::SetTimeAndPrepare(bool recursive, double time) {
  SetTime(recursive, time);
  Prepare(recursive);
}

// Also clears the key points' flags, so IsModified no longer sees edits made before the draw. The
// opacity in force is kept at the same moment.
void TZelObject::ResetChanged(bool recursive) {
  FRememberedOpacity = EffectiveOpacity();
  Changed = false;
  Changed2 = false;
  FKeyPoints->SetChanged(false);
  if (recursive)
    for (TZelObject* child : FChildren) child->ResetChanged(true);
}

}  // namespace zel::player::model
