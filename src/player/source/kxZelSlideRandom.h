#pragma once
// The slide order: which ini section holds the slide at a position of the
// show. Without "ProjectFilePath" position i is section "Slide" i+1. With it,
// the project's order is drawn once per process (shuffled when "opt_random"
// is on) and kept under that path, so a show left and opened again plays in
// the same order.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"

namespace zel::base {
class TIniSection;
class TIniStorage;
}  // namespace zel::base

namespace zel::player {

// Orders hold at most this many entries; positions past it map to the
// section of the same number without growing the order.
inline constexpr int32_t kMaxSlideOrderLength = 100000;

struct TSlideOrderEntry {
  int32_t SlideNumber = 0;  // 0-based section number
  int32_t Key = 0;          // sort key of the shuffle
};

class TSlideRandomList : public base::TObj {
 public:
  // Section "main" must exist (assertion). "opt_slidescount" entries, in
  // identity order, shuffled when "opt_random" is on.
  explicit TSlideRandomList(base::TIniStorage* storage);

  // The slide number of a position: read and grown under the order lock, so
  // a reader never sees the entries move. Positions past the order grow it
  // with the identity (up to kMaxSlideOrderLength); negative ones give -1.
  int32_t SlideNumberAt(int32_t position);
  int32_t Length();
  // A copy of the entries, for inspection.
  std::vector<TSlideOrderEntry> Entries();

 private:
  std::vector<TSlideOrderEntry> FEntries;
};

// The section of a position through the project's order, or nil for a
// missing section and for a negative position. A nil storage fails the
// assertion.
base::TIniSection* FindSlideSection(base::TIniStorage* storage, int32_t position);
// The project's order, or nil without "ProjectFilePath".
TSlideRandomList* GetSlideOrder(base::TIniStorage* storage);

// Reseeds the generator and sorts the entries by new random keys 0 .. 999999.
void ShuffleOrder(TSlideOrderEntry* entries, int32_t count);
// The selection sort by ascending key.
void SortOrderByKey(TSlideOrderEntry* entries, int32_t count);
// Among entries 0 .. count-1, the index of the largest key: searched from the
// last down to the second with the first as candidate, replaced only by a
// strictly larger key.
int32_t MaxKeyIndex(const TSlideOrderEntry* entries, int32_t count);

void SlideRandomInit();
void SlideRandomDone();

}  // namespace zel::player
