/*
 * Computes an object's animated values at a given time from key points ordered by time. SetTime
 * finds the two points around the time and Interpolate fills Current, either straight between them
 * or along an eased interval of the pan, zoom or rotation curve. Curves are made on first request
 * and hold one key per point, matched by index. Any change of a point's time therefore has to be
 * followed by Sort and SyncSpeedKeys. Points register themselves with their list and leave it when
 * disposed.
 */
#include "player/model/kxZelInterpolation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "base/qzExceptions.h"

namespace zel::player::model {

namespace {

// Numbers the key points in order of creation; Sort uses the number to order points of equal time.
std::atomic<uint64_t> gNextSequence{1};

// Compares to four decimals: 1.00001 and 1.00002 both round to 10000 and count as equal.
bool Differs(float a, float b) { return std::nearbyint(double(a) * 10000) != std::nearbyint(double(b) * 10000); }

float Lerp(float a, float b, float g) { return a + (b - a) * g; }

int32_t RoundMs(double t) {
  const double r = std::nearbyint(t);
  // Written as a negated test so that a time that is not a number also ends here, as the lowest
  // value; converting it to an integer would be undefined.
  if (!(r >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

}  // namespace

// ---- TKeyPoint ----

TKeyPoint::TKeyPoint(TKeyPointList* list) : FList(list), FSequence(gNextSequence.fetch_add(1)) {
  // Everything starts at 0, so a new key point counts as changed.
  FValues.Opacity = FValues.ScaleX = FValues.ScaleY = 0;
  SetOpacity(100);
  SetScaleX(100);
  SetScaleY(100);
  // The point is appended unsorted; AddKeyPoint gives it its place afterwards through
  // SetOriginTime.
  if (FList) FList->FPoints.push_back(this);
}

void TKeyPoint::Dispose() {
  if (FList && !FList->FPoints.empty()) {
    // The curves are brought up to date first, because the key to remove is looked up by this
    // point's current time.
    FList->SyncSpeedKeys();
    const int32_t ms = GetTimeMs();
    for (TSpeedStorage* curve : FList->ExistingCurves()) curve->RemoveKey(ms);
    FList->Detach(this);
  }
  base::TObj::Dispose();
}

// Times are relative to an origin the list resolves, so a point can move in time without being
// touched itself. A point without a list has just its offset.
double TKeyPoint::GetTime() const { return (FList ? FList->OriginTime(FOrigin) : 0.0) + FOffset; }

int32_t TKeyPoint::GetTimeMs() const { return RoundMs(GetTime()); }

void TKeyPoint::SetOriginTime(uint8_t origin, double offset) {
  FOrigin = origin;
  FOffset = offset;
  if (FList) {
    // Sort comes first, since SyncSpeedKeys compares points and curve keys index by index.
    FList->Sort();
    FList->SyncSpeedKeys();
  }
}

void TKeyPoint::Set(float& field, float v) {
  // Changed stays up until SetChanged lowers it. A difference too small for Differs is still
  // stored, but raises nothing.
  if (Changed || Differs(field, v)) Changed = true;
  field = v;
}

void TKeyPoint::SetOpacity(float v) { Set(FValues.Opacity, v); }
void TKeyPoint::SetAngle(float v) { Set(FValues.Angle, v); }
// Written so that a scale that is not a number also becomes MinKeyScale.
void TKeyPoint::SetScaleX(float v) { Set(FValues.ScaleX, v >= MinKeyScale ? v : MinKeyScale); }
void TKeyPoint::SetScaleY(float v) { Set(FValues.ScaleY, v >= MinKeyScale ? v : MinKeyScale); }
void TKeyPoint::SetPosition(TPointF v) {
  Set(FValues.Position.x, v.x);
  Set(FValues.Position.y, v.y);
}
void TKeyPoint::SetZPos(float v) { Set(FValues.ZPos, v); }
void TKeyPoint::SetCenterPos(TPointF v) {
  Set(FValues.CenterPos.x, v.x);
  Set(FValues.CenterPos.y, v.y);
}
void TKeyPoint::SetAngleX(float v) { Set(FValues.AngleX, v); }
void TKeyPoint::SetAngleY(float v) { Set(FValues.AngleY, v); }
void TKeyPoint::SetBlur(float v) { Set(FValues.Blur, v); }

// ---- TKeyPointList ----

void TKeyPointList::Dispose() {
  Clear();
  imaging::TSmoother::Dispose();
}

void TKeyPointList::Clear() {
  std::vector<TKeyPoint*> points;
  // The points are moved out and cut off from the list before they are freed, so their Dispose
  // neither edits the vector being walked nor updates curves that are about to go.
  points.swap(FPoints);
  for (TKeyPoint* p : points) {
    p->FList = nullptr;
    base::TObj::Free(p);
  }
  FPanSpeed.reset();
  FZoomSpeed.reset();
  FRotateSpeed.reset();
}

// Only unlinks the point; freeing it is left to the caller.
void TKeyPointList::Detach(TKeyPoint* point) {
  FPoints.erase(std::remove(FPoints.begin(), FPoints.end(), point), FPoints.end());
  point->FList = nullptr;
}

// Leaves out curves nobody has asked for, so that upkeep does not create them.
std::vector<TSpeedStorage*> TKeyPointList::ExistingCurves() const {
  std::vector<TSpeedStorage*> curves;
  for (TSpeedStorage* c : {FPanSpeed.get(), FZoomSpeed.get(), FRotateSpeed.get()})
    if (c) curves.push_back(c);
  return curves;
}

// The times are read once up front, so that each comparison sees the same value. Equal times keep
// the order of creation.
void TKeyPointList::Sort() {
  std::vector<std::pair<double, TKeyPoint*>> keyed;
  keyed.reserve(FPoints.size());
  for (TKeyPoint* p : FPoints) keyed.emplace_back(p->GetTime(), p);
  // A time that is not a number sorts last, so the order stays strict.
  for (auto& k : keyed)
    if (std::isnan(k.first)) k.first = std::numeric_limits<double>::infinity();
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->Sequence() < b.second->Sequence();
  });
  for (size_t i = 0; i < keyed.size(); ++i) FPoints[i] = keyed[i].second;
}

TKeyPoint* TKeyPointList::AddKeyPoint(uint8_t origin, double offset) {
  auto* point = new TKeyPoint(this);
  // Each existing curve gets its extra key at the slide's start for now. SetOriginTime then sorts
  // the points and has the key times rewritten to match them.
  const int32_t start = RoundMs(OriginTime(SlideBegin));
  for (TSpeedStorage* curve : ExistingCurves()) curve->AddKey(start);
  point->SetOriginTime(origin, offset);
  return point;
}

// Goes through the setters, so the scales are limited and Changed rises only on a real difference.
void TKeyPointList::StoreCurrentValues(TKeyPoint* p) {
  p->SetOpacity(Current.Opacity);
  p->SetAngle(Current.Angle);
  p->SetScaleX(Current.ScaleX);
  p->SetScaleY(Current.ScaleY);
  p->SetPosition(Current.Position);
  p->SetZPos(Current.ZPos);
  p->SetCenterPos(Current.CenterPos);
  p->SetAngleX(Current.AngleX);
  p->SetAngleY(Current.AngleY);
  p->SetBlur(Current.Blur);
}

void TKeyPointList::LoadValues(const TKeyPoint* p) { Current = p->Values(); }

TKeyPoint* TKeyPointList::KeyPoint(int32_t index) const {
  // Null for an index out of range, which FindSpeedInterval relies on to skip intervals it cannot
  // evaluate.
  return index >= 0 && index < Count() ? FPoints[static_cast<size_t>(index)] : nullptr;
}

bool TKeyPointList::HasChanges() const {
  return std::any_of(FPoints.begin(), FPoints.end(), [](const TKeyPoint* p) { return p->Changed; });
}

void TKeyPointList::SetChanged(bool flag) {
  for (TKeyPoint* p : FPoints) p->Changed = flag;
}

base::TOwned<TSpeedStorage> TKeyPointList::CreateSpeedStorage() const {
  // The storage is constructed with its first key, so the loop starts at the second point. An
  // empty list gives a curve starting at 0.
  auto curve = base::MakeOwned<TSpeedStorage>(FPoints.empty() ? 0 : FPoints[0]->GetTimeMs());
  for (size_t i = 1; i < FPoints.size(); ++i) curve->AddKey(FPoints[i]->GetTimeMs());
  return curve;
}

TSpeedStorage* TKeyPointList::PanSpeed() {
  if (!FPanSpeed) FPanSpeed = CreateSpeedStorage();
  return FPanSpeed.get();
}
TSpeedStorage* TKeyPointList::ZoomSpeed() {
  if (!FZoomSpeed) FZoomSpeed = CreateSpeedStorage();
  return FZoomSpeed.get();
}
TSpeedStorage* TKeyPointList::RotateSpeed() {
  if (!FRotateSpeed) FRotateSpeed = CreateSpeedStorage();
  return FRotateSpeed.get();
}

// Changes the current values only; the next SetTime overwrites them if there are points.
// StoreCurrentValues puts them into a point.
void TKeyPointList::SetScale(float x, float y) {
  Current.ScaleX = x;
  Current.ScaleY = y;
}

void TKeyPointList::SyncSpeedKeys() {
  const std::vector<TSpeedStorage*> curves = ExistingCurves();
  if (curves.empty()) return;
  // One curve stands for the others, since they are built from the same points and updated
  // together.
  const TSpeedStorage* first = curves[0];
  bool differs = first->KeyCount() != Count();
  for (int32_t i = 0; !differs && i < Count(); ++i) differs = FPoints[size_t(i)]->GetTimeMs() != first->KeyTime(i);
  if (!differs) return;
  std::vector<int32_t> times;
  times.reserve(FPoints.size());
  for (const TKeyPoint* p : FPoints) times.push_back(p->GetTimeMs());
  // Origins may have moved points past each other. The points and the times are then both sorted,
  // so index i again means the same key in both.
  if (!std::is_sorted(times.begin(), times.end())) {
    Sort();
    std::sort(times.begin(), times.end());
  }
  for (TSpeedStorage* curve : curves) curve->SetKeyTimes(times.data(), static_cast<int32_t>(times.size()));
}

// Gives the eased interval that holds the time, or null when the motion there is straight or
// outside the intervals. A time on the border of two intervals belongs to the earlier one.
const TInterval* TKeyPointList::FindSpeedInterval(const TSpeedStorage* curve, double time) const {
  if (!curve) return nullptr;
  for (int32_t i = 0; i < curve->IntervalCount(); ++i) {
    const TInterval& interval = curve->GetInterval(i);
    const TKeyPoint* from = KeyPoint(interval.FromKey);
    const TKeyPoint* to = KeyPoint(interval.ToKey);
    // An interval naming a key the list does not hold cannot be evaluated.
    if (!from || !to) continue;
    // Intervals are expected in order of time, so once one starts later, no following one can hold
    // the time.
    if (from->GetTime() > time) return nullptr;
    if (time <= to->GetTime()) return IsEasedInterval(interval) ? &interval : nullptr;
  }
  return nullptr;
}

double TKeyPointList::ZoomCompensatedTime(const TKeyPoint* a, const TKeyPoint* b, double time) const {
  if (!PerspectiveCorrection || b->Values().ScaleX == 0) return time;
  const double ta = a->GetTime(), span = b->GetTime() - ta;
  if (span == 0) return time;
  const double c = (time - ta) / span;
  if (c > 0 && c < 1) {
    const double r = double(a->Values().ScaleX) / b->Values().ScaleX;
    // Bends the time so that, with a straight profile, the reciprocal of the scale runs evenly.
    // From scale 100 to 200 r is 0.5; halfway, c = 0.5 gives 0.25 / 0.75 = 1/3, so 500 of 1000 ms
    // is read as 333 and the scale is about 133 instead of 150.
    time = ta + span * c * r / (1 - c * (1 - r));
  }
  return time;
}

// The same correction for straight motion, applied to the fraction between neighbouring points. A
// fraction of 0 stays 0, whichever of two touching pairs is found.
float TKeyPointList::ZoomCompensatedFraction(double time, float fraction) const {
  if (!PerspectiveCorrection || FPoints.size() < 2) return fraction;
  for (size_t k = 0; k + 1 < FPoints.size(); ++k) {
    const TKeyPoint* p = FPoints[k];
    const TKeyPoint* n = FPoints[k + 1];
    if (p->GetTime() <= time && time <= n->GetTime()) {
      if (n->Values().ScaleX != 0) {
        const double r = double(p->Values().ScaleX) / n->Values().ScaleX;
        fraction = static_cast<float>(fraction * r / (1 - fraction * (1 - r)));
      }
      return fraction;
    }
  }
  return fraction;
}

// Before the first point its values hold, from the last point on the last one's. With points at 0,
// 1000 and 4000, time 1750 gives i = 2 and f = 750 / 3000 = 0.25. Without points Current is left
// as it was.
void TKeyPointList::SetTime(double time) {
  FTime = time;
  FActive = OriginTime(SlideBegin) <= time && time <= OriginTime(SlideEnd);
  if (FPoints.empty()) return;
  size_t i = 0;
  while (i < FPoints.size() && !(FPoints[i]->GetTime() > time)) ++i;
  if (i == 0) return LoadValues(FPoints.front());
  if (i == FPoints.size()) return LoadValues(FPoints.back());
  const TKeyPoint* p = FPoints[i - 1];
  const TKeyPoint* n = FPoints[i];
  const float start = static_cast<float>(p->GetTime());
  const float span = static_cast<float>(n->GetTime() - start);
  // The start is rounded to float, so two close points late in a show can give a span of 0; f is
  // then 0 instead of a division by zero.
  const float f = span > 0 ? static_cast<float>((time - start) / span) : 0.0f;
  Interpolate(p, n, time, f);
}

// Opacity, blur and centre run straight between the neighbours p and n. Rotation, zoom and pan
// each first look for an eased interval, whose ends may lie further apart than p and n.
void TKeyPointList::Interpolate(const TKeyPoint* p, const TKeyPoint* n, double time, float f) {
  const TKeyValues &pv = p->Values(), &nv = n->Values();
  Current.Opacity = Lerp(pv.Opacity, nv.Opacity, f);
  Current.Blur = Lerp(pv.Blur, nv.Blur, f);

  // The eased interval of a curve: from its from-key value straight to its
  // to-key value along the profile; the key points between are not visited.
  struct TEase {
    const TKeyPoint* A = nullptr;
    const TKeyPoint* B = nullptr;
    double T0 = 0;
    float Accelerate = 0, Constant = 0, Decelerate = 0;
  };
  auto eased = [&](const TSpeedStorage* curve, TEase& e) {
    const TInterval* interval = FindSpeedInterval(curve, time);
    if (!interval) return false;
    e.A = KeyPoint(interval->FromKey);
    e.B = KeyPoint(interval->ToKey);
    e.T0 = e.A->GetTimeMs();
    const double span = double(e.B->GetTimeMs()) - e.T0;
    // The three phases add up to the span: with X = 0.25, Y = 0.75 and 2000 ms they last 500, 1000
    // and 500 ms.
    e.Accelerate = static_cast<float>(interval->X * span);
    e.Constant = static_cast<float>((interval->Y - interval->X) * span);
    e.Decelerate = static_cast<float>((1 - interval->Y) * span);
    return true;
  };
  auto profile = [&](const TEase& e, float from, float to, double at) {
    // Init overwrites the smoother state this list inherits, so each value needs its own Init
    // directly before GetValue.
    Init(e.Accelerate, e.Constant, e.Decelerate, from, to);
    return GetValue(static_cast<float>(at - e.T0));
  };

  TEase e;
  if (eased(FRotateSpeed.get(), e)) {
    const TKeyValues &a = e.A->Values(), &b = e.B->Values();
    Current.Angle = profile(e, a.Angle, b.Angle, time);
    Current.AngleX = profile(e, a.AngleX, b.AngleX, time);
    Current.AngleY = profile(e, a.AngleY, b.AngleY, time);
  } else {
    Current.Angle = Lerp(pv.Angle, nv.Angle, f);
    Current.AngleX = Lerp(pv.AngleX, nv.AngleX, f);
    Current.AngleY = Lerp(pv.AngleY, nv.AngleY, f);
  }

  if (eased(FZoomSpeed.get(), e)) {
    const TKeyValues &a = e.A->Values(), &b = e.B->Values();
    // One corrected time serves both axes; it is worked out from ScaleX alone.
    const double at = ZoomCompensatedTime(e.A, e.B, time);
    Current.ScaleX = profile(e, a.ScaleX, b.ScaleX, at);
    Current.ScaleY = profile(e, a.ScaleY, b.ScaleY, at);
  } else {
    const float g = ZoomCompensatedFraction(time, f);
    Current.ScaleX = Lerp(pv.ScaleX, nv.ScaleX, g);
    Current.ScaleY = Lerp(pv.ScaleY, nv.ScaleY, g);
  }

  Current.CenterPos.x = Lerp(pv.CenterPos.x, nv.CenterPos.x, f);
  Current.CenterPos.y = Lerp(pv.CenterPos.y, nv.CenterPos.y, f);

  if (eased(FPanSpeed.get(), e)) {
    const TKeyValues &a = e.A->Values(), &b = e.B->Values();
    // Pan takes the same correction, from the scales at the ends of its own interval, so that
    // movement keeps step with the zoom.
    const double at = ZoomCompensatedTime(e.A, e.B, time);
    Current.Position.x = profile(e, a.Position.x, b.Position.x, at);
    Current.Position.y = profile(e, a.Position.y, b.Position.y, at);
    Current.ZPos = profile(e, a.ZPos, b.ZPos, at);
  } else {
    const float g = ZoomCompensatedFraction(time, f);
    Current.Position.x = Lerp(pv.Position.x, nv.Position.x, g);
    Current.Position.y = Lerp(pv.Position.y, nv.Position.y, g);
    Current.ZPos = Lerp(pv.ZPos, nv.ZPos, g);
  }
}

}  // namespace zel::player::model
