#pragma once
// The show object base: a node of a slide's object tree with its ini block and
// common keys, the key points that animate it, its time window, shadow
// settings, change flags, the traversals that load, time, prepare and draw the
// tree, and its geometry (placement in 3D, hit test, seen face, projected
// corners, resolution planning).
//
// The base knows slides and hosts only through its virtual slots and through
// TZelTreeRoot, which the root of a tree (the slide) answers. Objects are built
// and advanced on the slide loader thread and drawn by the engine.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/ColorTypes.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"
#include "player/model/kxZelInterpolation.h"
#include "render/kxDrawManager2.h"

namespace zel::base {
class TCommonIniSection;
}

namespace zel::player::model {

using base::TMatrix3;
using base::TVector3;
using render::TDeviceDrawer;

class TZelObject;
class TZelSlide;
class TZelSlideHost;

// Answered by the root of an object tree: what the objects of a slide need of it.
class TZelTreeRoot {
 public:
  // Needed pixel sizes are scaled by it before a mip level is chosen.
  static constexpr float ResolutionFactor = 1.3333f;

  // Where the slide starts on the show's time line, in ms.
  virtual double RootSlideStart() = 0;
  // Percent; every object's opacity is scaled by it.
  virtual float RootOpacityFactor() = 0;
  // Scales the z of every object's axes.
  virtual float RootDepthFactor() = 0;
  // Set while resolution planning moves the tree through its key times.
  virtual bool RootMeasuring() = 0;
  virtual void SetRootMeasuring(bool flag) = 0;
  virtual TVector3 RootCamera() = 0;

 protected:
  ~TZelTreeRoot() = default;
};

enum : uint8_t { fmNone = 0, fmPlaceInto = 1, fmCover = 2 };
enum : uint8_t { pmAbsolute = 0, pmPercent = 1 };

// The block type word (lower-cased), the parent and the GUID give a new child
// of the parent, or none for a word no kind knows. Unset: every type is skipped.
using TZelObjectCreator = TZelObject* (*)(const std::u16string& type, TZelObject* parent,
                                          const std::u16string& guid);
extern TZelObjectCreator CreateZelObjectByType;

// Filters a hit: true accepts the object.
using THitFilter = bool (*)(void* data, TZelObject* object);

class TZelParams;

// The key points of an object; their reference times are the object's.
class TKeyPoints : public TKeyPointList {
 public:
  explicit TKeyPoints(TZelParams* owner) : FOwner(owner) {}
  double OriginTime(uint8_t origin) override;

 private:
  TZelParams* FOwner;
};

class TZelParams : public render::TDrawItem {
 public:
  TZelParams();
  void Dispose() override;

  virtual float EffectiveOpacity() { return FKeyPoints->Current.Opacity; }
  virtual bool Prepare(bool recursive) = 0;
  virtual double OriginTime(uint8_t origin) = 0;

  TKeyPoints* KeyPoints() const { return FKeyPoints.get(); }
  float Angle() const { return FKeyPoints->Current.Angle; }
  float AngleX() const { return FKeyPoints->Current.AngleX; }
  float AngleY() const { return FKeyPoints->Current.AngleY; }
  base::TPointF CenterPos() const { return FKeyPoints->Current.CenterPos; }
  base::TPointF Position() const { return FKeyPoints->Current.Position; }
  float ScaleX() const { return FKeyPoints->Current.ScaleX; }
  float ScaleY() const { return FKeyPoints->Current.ScaleY; }
  float ZPos() const { return FKeyPoints->Current.ZPos; }

 protected:
  base::TOwned<TKeyPoints> FKeyPoints;
};

class TZelObject : public TZelParams {
 public:
  // Made by Create or CreateNew, which also run SetDefaults.
  TZelObject(TZelObject* parent, std::u16string guid);

  template <class T>
  static T* Create(TZelObject* parent, const std::u16string& guid) {
    T* object = new T(parent, guid);
    object->SetDefaults();
    return object;
  }
  // With a fresh GUID in its 38-character text form.
  template <class T>
  static T* CreateNew(TZelObject* parent) {
    return Create<T>(parent, NewGuidText());
  }
  static std::u16string NewGuidText();

  // ---- virtual operations, in slot order ----

  // Frees the children, leaves the parent, frees the key points.
  void Dispose() override;
  // Either change flag here or below.
  bool IsChanged() override;
  void AfterDraw(TDeviceDrawer* drawer) override;
  // The draw slot: DrawTree.
  void Draw(TDeviceDrawer* drawer) final { DrawTree(drawer); }
  virtual void DrawTree(TDeviceDrawer* drawer);
  // The root's opacity factor × Opacity / 100.
  float EffectiveOpacity() override;
  // Geometry, hidden state, change detection; the result is the second change
  // flag. A failure ends the preparation of this object and its subtree.
  bool Prepare(bool recursive) override;
  double OriginTime(uint8_t origin) override;
  virtual base::TSize GetParentSize();
  virtual TMatrix3 GetParentBasis();
  virtual bool PlaneHitTest(base::TPointF screen, float& u, float& v);
  virtual void DrawSelf(TDeviceDrawer* /*drawer*/) {}
  virtual void LoadKeyPointProps(base::TCommonIniSection* block);
  virtual void LoadChildren(base::TCommonIniSection* block);
  virtual void LoadFromIni(base::TCommonIniSection* block, bool reload);
  virtual bool SetTime(bool recursive, double time);
  virtual void SetDefaults() {}
  virtual void SetPressed(bool flag) { FPressed = flag; }
  virtual TZelSlideHost* GetHost();
  // The root of the tree, which must be a slide (assertion).
  virtual TZelSlide* GetSlide();
  virtual bool AskHost() { return false; }
  virtual bool IsModified();
  virtual void PrepareDevice(TDeviceDrawer* drawer);
  virtual void PrepareFrame(TDeviceDrawer* drawer, double time);
  virtual void CollectImages(TDeviceDrawer* collector);
  virtual TZelObject* HitTest(float x, float y, THitFilter filter, void* filterData, base::TPointF& local);
  virtual TZelObject* HitSelf(float x, float y, bool wholeTree, base::TPointF& local);
  virtual void SetTimeAndPrepare(bool recursive, double time);
  virtual void ResetChanged(bool recursive);
  // The kinds' hooks into preparation and loading: the mip level for the
  // needed size, the scales, and whether a shadow is on when "ShadowEnable"
  // is missing.
  virtual void UpdateMipLevel() {}
  // Step 1 and 2 of a preparation: the effective scales from the fit mode.
  virtual void UpdateScales();
  virtual bool DefaultShadowEnable() { return false; }

  // ---- the tree ----
  int32_t ChildCount() const { return static_cast<int32_t>(FChildren.size()); }
  TZelObject* GetChild(int32_t index) const;
  void AddChild(TZelObject* child);
  void RemoveChild(TZelObject* child);
  int32_t IndexInParent() const;
  TZelObject* Parent() const { return FParent; }
  // The top of the tree when it is a root, else none.
  TZelTreeRoot* Root();

  // ---- settings ----
  void SetShadowEnable(bool v);
  void SetShadowDistance(float v);
  void SetShadowAngle(double v);
  void SetSize(int32_t width, int32_t height) { FSize = base::Size(width, height); }
  void SetTreeNode(bool v) { FTreeNode = v; }
  void SetUniformScale(float scale) { FKeyPoints->SetScale(scale, scale); }
  double VisibleFrom() { return OriginTime(SlideBegin) + FDeltaTime1; }
  double VisibleTo() { return OriginTime(SlideEnd) - FDeltaTime2; }

  // ---- geometry ----
  void RotationScaleMatrix(float m[9]) const;
  void BuildAxes(TVector3& x, TVector3& y, TVector3& z);
  TVector3 PositionInParent();
  bool IsFaceVisible();
  // The four corners in space, moved outwards by e along the axes.
  void GetCorners(std::span<TVector3> corners, float e);
  void ProjectCorners(base::TPointF corners[4], float e);
  // Resolution planning, run on the slide: the largest screen size of every
  // object over the tree's key times.
  void MeasureExtents();
  void ResetExtents();
  void CollectKeyTimes(std::vector<double>& times);
  void ComputeResolution();

  // ---- state ----
  const std::u16string& BlockName() const { return FBlockName; }
  const std::u16string& Guid() const { return FGuid; }
  const std::u16string& Action() const { return FAction; }
  bool TranspForClick() const { return FTranspForClick; }
  bool TreeNode() const { return FTreeNode; }
  bool ShadowEnable() const { return FShadowEnable; }
  float ShadowDistance() const { return FShadowDistance; }
  double ShadowAngle() const { return FShadowAngle; }
  float ShadowSize() const { return FShadowSize; }
  base::TColorTriple ShadowColor() const { return FShadowColor; }
  float ShadowOpacity() const { return FShadowOpacity; }
  int32_t ShadowSpreadIndex() const { return FShadowSpreadIndex; }
  bool Shadow3D() const { return F3DShadow; }
  bool HideFront() const { return FHideFront; }
  bool HideBack() const { return FHideBack; }
  bool ChildInvis() const { return FChildInvis; }
  double DeltaTime1() const { return FDeltaTime1; }
  double DeltaTime2() const { return FDeltaTime2; }
  bool Visible() const { return FVisible; }
  bool Pressed() const { return FPressed; }
  bool EffectivelyHidden() const { return FEffectivelyHidden; }
  // The last preparation failed: neither this object nor its subtree is drawn
  // until it prepares again.
  bool PrepareFailed() const { return FPrepareFailed; }
  uint8_t FitMode() const { return FFitMode; }
  uint8_t PosMode() const { return FPosMode; }
  uint8_t CenterMode() const { return FCenterMode; }
  void SetFitMode(uint8_t mode) { FFitMode = mode; }
  void SetPosMode(uint8_t mode) { FPosMode = mode; }
  void SetCenterMode(uint8_t mode) { FCenterMode = mode; }

  base::TSize Size() const { return FSize; }
  const TMatrix3& Basis() const { return FBasis; }
  bool BasisValid() const { return FBasisValid; }
  base::TPointF RectOrigin() const { return FRectOrigin; }
  const float* ComposedMatrix() const { return FMatrix; }
  double Kx() const { return FKx; }
  double Ky() const { return FKy; }
  float NeededWidth() const { return FNeededWidth; }
  float NeededHeight() const { return FNeededHeight; }
  double MaxWidth() const { return FMaxWidth; }
  double MaxHeight() const { return FMaxHeight; }
  double NearestDepth() const { return FNearestDepth; }

 protected:
  // Steps 1 to 8 of a preparation; may fail.
  void PrepareSelf();
  // Each child prepared recursively; a failing child ends only its own subtree.
  void PrepareChildren();
  void LoadKeyPoint(base::TCommonIniSection* block);
  void RecordExtents();

  std::vector<TZelObject*> FChildren;  // owned
  TZelObject* FParent;
  std::u16string FBlockName;
  std::u16string FGuid;
  bool FTranspForClick = false;
  std::u16string FAction;
  bool FShadowEnable = false;
  float FShadowDistance = 1.5f;
  double FShadowAngle = 45;  // degrees
  float FShadowSize = 16;
  base::TColorTriple FShadowColor;
  float FShadowOpacity = 59;
  int32_t FShadowSpreadIndex = 0;
  bool F3DShadow = false;
  // Geometry.
  double FMaxWidth = 0, FMaxHeight = 0, FNearestDepth = 0;
  double FSinA = 0, FCosA = 1, FSinB = 0, FCosB = 1, FSinC = 0, FCosC = 1;
  double FKx = 1, FKy = 1;
  float FNeededWidth = 0, FNeededHeight = 0;
  float FMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  base::TSize FSize;
  base::TPointF FRectOrigin;
  TMatrix3 FBasis;
  bool FBasisValid = false;
  bool FHideFront = false, FHideBack = false;
  bool FChildInvis = false;
  bool FTreeNode = true;
  double FDeltaTime1 = 0, FDeltaTime2 = 0;
  bool FVisible = false;
  float FRememberedOpacity = 0;
  bool FPressed = false;
  bool FEffectivelyHidden = false;
  bool FPrepareFailed = false;
  uint8_t FFitMode = fmPlaceInto;
  uint8_t FPosMode = pmPercent;
  uint8_t FCenterMode = pmPercent;
};

// ---- geometry functions ----

// A·B and v·M, 3 × 3 row-major.
void MultiplyMatrix3(const float a[9], const float b[9], float out[9]);
TVector3 TransformByMatrix3(TVector3 v, const float m[9]);
// Where the line from the camera through the screen point (z = 0) meets the
// plane of the basis ("  Camera.Z = 0  ", " Degenerate object ").
TVector3 ScreenToPlane(base::TPointF screen, const TMatrix3& basis, TVector3 camera);
base::TPointF ProjectToScreen(TVector3 point, TVector3 camera);
// min(a.w / b.w, a.h / b.h); 0 when b has a zero side.
double FitScale(base::TSize a, base::TSize b);
// The zero vector when shorter than 1e-6.
TVector3 NormalizeOrZero(TVector3 v);
// d × tan(30°) / slide height for a camera at -d, else tan(30°).
float DepthFactorFor(TVector3 camera, int32_t slideHeight);

}  // namespace zel::player::model
