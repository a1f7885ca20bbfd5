#pragma once
// Key points: the values of an object's ten animated properties at chosen
// moments of its slide, interpolated between them, linearly or along a speed
// curve, with the time of zooms and pans optionally warped so that a zoom
// looks uniform.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"
#include "base/VectorMath.h"
#include "imaging/kxSplines.h"
#include "player/model/SpeedStorage.h"

namespace zel::player::model {

using base::TPointF;

// The reference times a key point's moment is counted from.
enum : uint8_t { SlideBegin = 0, PrevEffectEnd = 1, NextEffectBegin = 2, SlideEnd = 3 };

inline constexpr float MinKeyScale = 0.001f;

class TKeyPointList;

// The ten animated properties.
struct TKeyValues {
  float Opacity = 100;  // percent
  float Angle = 0;      // radians
  float ScaleX = 100;   // percent
  float ScaleY = 100;
  TPointF Position;
  float ZPos = 0;
  TPointF CenterPos;
  float AngleX = 0;  // radians
  float AngleY = 0;
  float Blur = 0;
};

class TKeyPoint : public base::TObj {
 public:
  // Appends itself to the list, if any.
  explicit TKeyPoint(TKeyPointList* list);
  // Takes its time out of the list's speed curves and leaves the list.
  void Dispose() override;

  // The origin's time of the list plus the offset.
  double GetTime() const;
  int32_t GetTimeMs() const;
  // Stores both, then re-sorts the list and its speed-curve keys.
  void SetOriginTime(uint8_t origin, double offset);

  // Each marks a change when round(value × 10000) differs.
  void SetOpacity(float v);
  void SetAngle(float v);
  // Below 0.001 counts as 0.001.
  void SetScaleX(float v);
  void SetScaleY(float v);
  void SetPosition(TPointF v);
  void SetZPos(float v);
  void SetCenterPos(TPointF v);
  void SetAngleX(float v);
  void SetAngleY(float v);
  void SetBlur(float v);

  const TKeyValues& Values() const { return FValues; }
  bool Changed = false;
  uint8_t Origin() const { return FOrigin; }
  double Offset() const { return FOffset; }
  TKeyPointList* List() const { return FList; }
  // Stands for the object's identity: equal times keep the order of creation.
  uint64_t Sequence() const { return FSequence; }

 private:
  friend class TKeyPointList;
  void Set(float& field, float v);

  TKeyPointList* FList;
  double FOffset = 0;
  uint8_t FOrigin = SlideBegin;
  TKeyValues FValues;
  uint64_t FSequence;
};

// The key points of one object and the current values at the current time.
class TKeyPointList : public imaging::TSmoother {
 public:
  TKeyPointList() = default;
  void Dispose() override;

  // The time of a reference, as the owner knows it.
  virtual double OriginTime(uint8_t origin) = 0;
  // Moves the current values to the time.
  virtual void SetTime(double time);

  // Frees the key points (which then leave the curves alone) and the curves.
  void Clear();
  TKeyPoint* AddKeyPoint(uint8_t origin, double offset);
  void StoreCurrentValues(TKeyPoint* point);
  void LoadValues(const TKeyPoint* point);

  int32_t Count() const { return static_cast<int32_t>(FPoints.size()); }
  // None outside.
  TKeyPoint* KeyPoint(int32_t index) const;
  bool HasChanges() const;
  void SetChanged(bool flag);

  // Made from the key points when missing.
  TSpeedStorage* PanSpeed();
  TSpeedStorage* ZoomSpeed();
  TSpeedStorage* RotateSpeed();
  TSpeedStorage* ExistingPanSpeed() const { return FPanSpeed.get(); }
  TSpeedStorage* ExistingZoomSpeed() const { return FZoomSpeed.get(); }
  TSpeedStorage* ExistingRotateSpeed() const { return FRotateSpeed.get(); }
  base::TOwned<TSpeedStorage> CreateSpeedStorage() const;

  void SetScale(float x, float y);
  // Writes the key points' integer times into every curve when they differ.
  void SyncSpeedKeys();

  // The eased interval of the curve that covers the time, or none.
  const TInterval* FindSpeedInterval(const TSpeedStorage* curve, double time) const;
  double ZoomCompensatedTime(const TKeyPoint* a, const TKeyPoint* b, double time) const;
  float ZoomCompensatedFraction(double time, float fraction) const;

  double CurrentTime() const { return FTime; }
  bool Active() const { return FActive; }
  TKeyValues Current;
  bool PerspectiveCorrection = false;

 protected:
  void Interpolate(const TKeyPoint* p, const TKeyPoint* n, double time, float fraction);

 private:
  friend class TKeyPoint;
  void Sort();
  void Detach(TKeyPoint* point);
  // The three existing curves, in the order pan, zoom, rotation.
  std::vector<TSpeedStorage*> ExistingCurves() const;

  std::vector<TKeyPoint*> FPoints;  // owned, by time
  double FTime = 0;
  base::TOwned<TSpeedStorage> FPanSpeed;
  base::TOwned<TSpeedStorage> FZoomSpeed;
  base::TOwned<TSpeedStorage> FRotateSpeed;
  bool FActive = false;
};

}  // namespace zel::player::model
