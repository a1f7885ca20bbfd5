#pragma once
// TRectList: collects rectangles, typically the parts of an area to redraw.
// Include adds only what the list does not cover yet, so no pixel is held twice.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"
#include "base/qzTypes.h"

namespace zel::base {

void MoveRect(TRect& r, int32_t dx, int32_t dy);
// The smallest rectangle covering both (no emptiness test).
void ExtendRect(TRect& r, const TRect& other);

struct TRectList {
  std::vector<TRect> Items;  // its length is the capacity: 0, 4, then doubled
  int32_t Count = 0;

  void Clear();
  void Reset() { Clear(); }
  // Appends a copy; an empty rectangle gives -1 and is not added.
  int32_t Add(const TRect& r);
  // Adds only the parts of r no item covers.
  void Include(const TRect& r);
  // Cuts r around items i .. n - 1 and adds what is left; pieces added on
  // the way are not tested against each other.
  void AddUncovered(int32_t i, int32_t n, const TRect& r);
  // The union of all items; the zero rectangle for an empty list.
  void GetBounds(TRect& out) const;
  void Offset(int32_t dx, int32_t dy);
  bool ContainsPoint(int32_t x, int32_t y) const;
};

// Lets a rectangle list ride in an object list (an image's tags).
class TRectListWrapper : public TObj {
 public:
  explicit TRectListWrapper(const TRectList& list) : List(list) {}
  TRectList List;
};

}  // namespace zel::base
