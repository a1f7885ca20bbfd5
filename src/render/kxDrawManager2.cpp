#include "render/kxDrawManager2.h"

#include "render/kxDrawFilter.h"

namespace zel::render {

void DrawColorQuad(TDeviceDrawer* drawer, base::TPointF corner, base::TPointF edgeEnd1, base::TPointF edgeEnd2,
                   base::TColorValue color) {
  TBoxDrawParams box = DefaultBoxDrawParams;
  box.Color1 = color;
  const base::TVector3 xAxis = base::Vec3(edgeEnd1.x - corner.x, edgeEnd1.y - corner.y, 0);
  const base::TVector3 yAxis = base::Vec3(edgeEnd2.x - corner.x, edgeEnd2.y - corner.y, 0);
  drawer->DrawBox(base::Vec3(corner.x, corner.y, 0), base::PointF(0, 0), xAxis, yAxis, box);
}

void TZelFilter::Dispose() {
  base::TObj::Free(Filter);
  Filter = nullptr;
  TFilterParams::Dispose();
}

}  // namespace zel::render
