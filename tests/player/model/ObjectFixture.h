/*
 * Gives tests an object tree whose root answers, from plain public fields, what objects ask of
 * their slide: origin times, camera, opacity, depth factor and whether a measurement is running.
 * SetScreen has to come before Prepare, which works out the depth factor from the camera and
 * height set there. The factory turns a type name into a child object, whose size comes from its
 * block in LoadFromIni and which draws itself through the drawer it is handed. All child kinds
 * share one static count of live objects, so a test should compare it with its value at the start.
 */
#pragma once
// A stand-in slide (the root of an object tree) and small object kinds made by
// a test factory, for the tests of the object base.
#include <string>
#include <vector>

#include "base/kxIniStorage.h"
#include "base/qzExceptions.h"
#include "base/kxIniUtils.h"
#include "player/model/kxZelObjects4.h"

namespace zel::test {

using player::model::TZelObject;

// The slide's part: its place on the time line, the screen, the camera at
// (W/2, H/2, -H), and resolution planning from its preparation.
class TestSlide : public TZelObject, public player::model::TZelTreeRoot {
 public:
  TestSlide(TZelObject* parent, const std::u16string& guid) : TZelObject(parent, guid) {
    SetPosMode(player::model::pmAbsolute);
  }
  void SetScreen(int32_t width, int32_t height) {
    SetSize(width, height);
    Camera = base::Vec3(width / 2.0f, height / 2.0f, -float(height));
  }

  double Start = 0, End = 10000, In = 0, Next = 0;
  base::TVector3 Camera;
  float OpacityFactor = 100;
  bool Measuring = false;
  float DepthFactor = 0;

  double OriginTime(uint8_t origin) override {
    switch (origin) {
      case player::model::SlideBegin: return Start;
      case player::model::PrevEffectEnd: return Start + In;
      case player::model::NextEffectBegin: return End;
      case player::model::SlideEnd: return End + Next;
    }
    // This relies on AssertFail not returning, as no value follows it. An unknown origin thus
    // fails the test at once and yields no made-up time.
    base::AssertFail("Unknown origin");
  }
  base::TSize GetParentSize() override { return Size(); }
  base::TMatrix3 GetParentBasis() override {
    base::TMatrix3 screen;
    // The origin is the middle of the screen at depth 0, with unit axes, so children are placed
    // relative to the centre and not to the top left corner.
    base::Matrix3Init(screen, base::Vec3(Size().cx / 2.0f, Size().cy / 2.0f, 0), base::Vec3(1, 0, 0),
                      base::Vec3(0, 1, 0), base::Vec3(0, 0, 1));
    return screen;
  }
  bool PlaneHitTest(base::TPointF, float&, float&) override { return false; }
  bool Prepare(bool recursive) override {
    // The depth factor is set first because the measurement and the children's preparation read it
    // from the root. While Measuring is set no new measurement starts, which keeps a Prepare made
    // during one from starting another.
    DepthFactor = player::model::DepthFactorFor(Camera, Size().cy);
    if (!Measuring && IsModified()) MeasureExtents();
    return TZelObject::Prepare(recursive);
  }
  void DrawSelf(render::TDeviceDrawer* drawer) override {
    render::DrawColorQuad(drawer, base::PointF(0, 0), base::PointF(float(Size().cx), 0),
                          base::PointF(0, float(Size().cy)), 0xFF000000);
  }

  double RootSlideStart() override { return Start; }
  float RootOpacityFactor() override { return OpacityFactor; }
  float RootDepthFactor() override { return DepthFactor; }
  bool RootMeasuring() override { return Measuring; }
  void SetRootMeasuring(bool flag) override { Measuring = flag; }
  base::TVector3 RootCamera() override { return Camera; }
};

// A box of the size its block names ("Width", "Height"), drawn as its plane.
class TestBox : public TZelObject {
 public:
  TestBox(TZelObject* parent, const std::u16string& guid) : TZelObject(parent, guid) { ++Alive(); }
  // The count drops in Dispose and not in a destructor, so it shows which objects have been
  // disposed of. An override further down must call this one to keep it right.
  void Dispose() override {
    --Alive();
    TZelObject::Dispose();
  }
  static int& Alive() {
    static int alive = 0;
    return alive;
  }

  void LoadFromIni(base::TCommonIniSection* block, bool reload) override {
    // The size is set before the base class loads, so that anything there that depends on it sees
    // the block's value. A missing entry gives 100.
    SetSize(base::IniReadInteger(block, u"Width", 100), base::IniReadInteger(block, u"Height", 100));
    TZelObject::LoadFromIni(block, reload);
  }
  void DrawSelf(render::TDeviceDrawer* drawer) override {
    if (!Visible() || EffectivelyHidden()) return;
    render::TBoxDrawParams box;
    box.Width = float(Size().cx);
    box.Height = float(Size().cy);
    box.Opacity = EffectiveOpacity();
    // The pivot is the basis origin seen from the box's own corner, hence the sign change: a
    // RectOrigin of (-50, -30) gives the pivot (50, 30).
    drawer->DrawBox(Basis().Origin, base::PointF(-RectOrigin().x, -RectOrigin().y), Basis().Axis1,
                    Basis().Axis2, box);
  }
  // Writes the measured extents directly, so a test can use chosen numbers without running a
  // measurement.
  void SetExtents(double width, double height, double nearest) {
    FMaxWidth = width;
    FMaxHeight = height;
    FNearestDepth = nearest;
  }
};

// A text has a shadow unless its block says otherwise.
class TestText : public TestBox {
 public:
  using TestBox::TestBox;
  bool DefaultShadowEnable() override { return true; }
};

class TestThrower : public TestBox {
 public:
  using TestBox::TestBox;
  // Loading and counting work as for a box; only drawing fails, so a test can see how the caller
  // deals with an exception in the middle of a tree.
  void DrawSelf(render::TDeviceDrawer*) override { throw base::EConvertError("cannot draw"); }
};

// An unknown type gives null and no exception, and the caller has to handle it.
inline TZelObject* TestFactory(const std::u16string& type, TZelObject* parent, const std::u16string& guid) {
  if (type == u"box") return TZelObject::Create<TestBox>(parent, guid);
  if (type == u"text") return TZelObject::Create<TestText>(parent, guid);
  if (type == u"thrower") return TZelObject::Create<TestThrower>(parent, guid);
  return nullptr;
}

}  // namespace zel::test
