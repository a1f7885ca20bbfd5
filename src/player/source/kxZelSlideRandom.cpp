/*
 * Maps a play position to a slide number and finds that slide's section in the project.
 * FindSlideSection gets the order from GetSlideOrder, which keeps one per project path in a shared
 * table and builds it on first request, shuffled if the project asks for it. Orders live until
 * SlideRandomDone, so a project keeps its order until then. SlideRandomInit must run before an
 * order is requested.
 */
#include "player/source/kxZelSlideRandom.h"

#include <utility>

#include "base/kxHashLists.h"
#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzThreads2.h"
#include "base/qzTypes.h"
#include "player/source/ZelRandom.h"

namespace zel::player {

using namespace zel::base;

namespace {

// Guards the table, the creation of orders and every access to their entries.
TSafeCriticalSection* OrderLock = nullptr;
THashList* Orders = nullptr;

class TOrderGuard {
 public:
  TOrderGuard() {
    Assert(OrderLock != nullptr, "Slide order unit not started");
    OrderLock->Enter();
  }
  ~TOrderGuard() { OrderLock->Leave(); }
  TOrderGuard(const TOrderGuard&) = delete;
  TOrderGuard& operator=(const TOrderGuard&) = delete;
};

// Sections count from 1, so slide 0 is "Slide1". The 64-bit parameter keeps the addition from
// overflowing at the largest position.
std::u16string SlideSectionName(int64_t slideNumber) { return u"Slide" + Int64ToStrW(slideNumber + 1); }

}  // namespace

TSlideRandomList::TSlideRandomList(TIniStorage* storage) {
  TIniSection* main = storage->FindSection(u"main");
  Assert(main != nullptr, "No main section in the project");
  // A count outside 0 .. the cap makes no entries: positions then map to the
  // section of their own number.
  int32_t n = IniReadInteger(main, u"opt_slidescount", 0);
  if (n < 0 || n > kMaxSlideOrderLength) n = 0;
  FEntries.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) FEntries[size_t(i)] = {i, 0};
  if (n > 0 && IniReadInteger(main, u"opt_random", 0) != 0) ShuffleOrder(FEntries.data(), n);
}

int32_t TSlideRandomList::SlideNumberAt(int32_t position) {
  if (position < 0) return -1;
  TOrderGuard guard;
  if (size_t(position) >= FEntries.size()) {
    if (position >= kMaxSlideOrderLength) return position;
    const size_t old = FEntries.size();
    // Positions past the end map to themselves: with 3 entries, position 5 adds 3, 4 and 5 and
    // returns 5. The cap above bounds this growth.
    FEntries.resize(size_t(position) + 1);
    for (size_t i = old; i < FEntries.size(); ++i) FEntries[i] = {int32_t(i), 0};
  }
  return FEntries[size_t(position)].SlideNumber;
}

int32_t TSlideRandomList::Length() {
  TOrderGuard guard;
  return int32_t(FEntries.size());
}

std::vector<TSlideOrderEntry> TSlideRandomList::Entries() {
  TOrderGuard guard;
  return FEntries;
}

TIniSection* FindSlideSection(TIniStorage* storage, int32_t position) {
  Assert(storage != nullptr, "FindSlideSection: no storage");
  if (position < 0) return nullptr;
  TSlideRandomList* order = GetSlideOrder(storage);
  const int32_t number = order != nullptr ? order->SlideNumberAt(position) : position;
  return storage->FindSection(SlideSectionName(number));
}

TSlideRandomList* GetSlideOrder(TIniStorage* storage) {
  Assert(storage != nullptr, "GetSlideOrder: no storage");
  const std::u16string path = storage->ReadString(u"main", u"ProjectFilePath", u"");
  if (path.empty()) return nullptr;
  TOrderGuard guard;
  TKeyItem* item = Orders->FindOrAdd(path);
  // An existing order is returned as it is; the slide count and random option are read only when
  // it is built.
  if (auto* order = dynamic_cast<TSlideRandomList*>(item->First())) return order;
  TOwned<TSlideRandomList> order = MakeOwned<TSlideRandomList>(storage);
  item->Insert(0, order.get());
  return order.release();
}

void ShuffleOrder(TSlideOrderEntry* entries, int32_t count) {
  {
    // Held over seeding and all draws, so that other users of this lock can't mix theirs in.
    TRandomLock lock;
    Randomize();
    for (int32_t i = 0; i < count; ++i) entries[i].Key = Random(1000000);
  }
  SortOrderByKey(entries, count);
}

// On equal keys entry 0 wins, otherwise the highest index: keys 5, 9, 9 give 2, but 9, 3, 9 give
// 0.
int32_t MaxKeyIndex(const TSlideOrderEntry* entries, int32_t count) {
  int32_t best = 0;
  for (int32_t i = count - 1; i >= 1; --i)
    if (entries[i].Key > entries[best].Key) best = i;
  return best;
}

// Moves the largest key to the end of a shrinking range, giving ascending keys: 7, 2, 5 becomes 5,
// 2, 7 and then 2, 5, 7.
void SortOrderByKey(TSlideOrderEntry* entries, int32_t count) {
  for (int32_t m = count; m >= 2; --m) {
    const int32_t best = MaxKeyIndex(entries, m);
    if (best != m - 1) std::swap(entries[best], entries[m - 1]);
  }
}

void SlideRandomInit() {
  OrderLock = new TSafeCriticalSection;
  Orders = new THashList(251);
}

// Pointers handed out by GetSlideOrder end here.
void SlideRandomDone() {
  if (Orders != nullptr) {
    Orders->ClearAll(true);
    TObj::Free(Orders);
    Orders = nullptr;
  }
  TObj::Free(OrderLock);
  OrderLock = nullptr;
}

}  // namespace zel::player
