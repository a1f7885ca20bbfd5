/*
 * A list of texts, each with an optional object, stored as items in FEntries. A slot may be empty:
 * it reads as an empty text without an object, and GetItem fills it on first use. While FSorted is
 * set, changes to the texts end in a sort or go in at the place Find gives, because lookups then
 * use the binary search inherited from TSorter. FCaseInsensitive selects the comparison for both
 * sorting and searching, so the two agree.
 */
#include "base/kxStrings.h"

#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"

namespace zel::base {

// Null stands for an empty slot in another list and resets this item to an empty text and no
// object.
void TStringItem::Assign(const TStringItem* other) {
  SetText(other != nullptr ? other->Text : std::u16string());
  SetObject(other != nullptr ? other->Object : nullptr);
}

void TStringList::Dispose() {
  Clear();
  TSorter::Dispose();
}

// The static empty string lets a reference be returned for an empty slot too, without creating an
// item. A reference into an item lasts only as long as the item and its text.
const std::u16string& TStringList::TextAt(int32_t index) const {
  static const std::u16string empty;
  TStringItem* item = EntryAt(index);
  return item != nullptr ? item->Text : empty;
}

int TStringList::Compare(int32_t i, int32_t j) { return CompareStrings(TextAt(i), TextAt(j)); }

// The key must point at a std::u16string, as the one built in FindRange does.
int TStringList::CompareKey(TSortKey key, int32_t j) {
  return CompareStrings(*static_cast<const std::u16string*>(key.Ptr), TextAt(j));
}

bool TStringList::SameText(const std::u16string& a, const std::u16string& b) {
  if (FCaseInsensitive) return CompareTextW(a, b, true) == 0;
  return a == b;
}

int TStringList::CompareStrings(const std::u16string& a, const std::u16string& b) {
  if (FCaseInsensitive) return CompareTextW(a, b, true);
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TStringList::FreeEntry(int32_t index) {
  TObj* entry = FEntries.Get(index);
  // The slot is emptied before the item goes, so the list never points at a freed item.
  FEntries.Put(index, nullptr);
  TObj::Free(entry);
}

void TStringList::SetCount(int32_t n) {
  if (n < 0) return;
  // Shrinking from 5 to 3 frees entries 3 and 4 before the list drops their slots; when growing,
  // the loop does not run.
  for (int32_t k = n; k < FEntries.Count(); ++k) FreeEntry(k);
  FEntries.SetCount(n);
}

// Creates the missing item, so even a read through here can change the list; TextAt and GetObject
// go through EntryAt to avoid that.
TStringItem* TStringList::GetItem(int32_t index) {
  if (index < 0 || index >= FEntries.Count()) return nullptr;
  TStringItem* item = EntryAt(index);
  if (item == nullptr) {
    item = NewItem();
    FEntries.Put(index, item);
  }
  return item;
}

void TStringList::Put(int32_t index, const std::u16string& text) {
  if (index < 0 || index >= FEntries.Count()) AssertFail("Assertion failure");
  GetItem(index)->SetText(text);
  // The item may now stand at another index than the one given.
  if (FSorted) Sort();
}

TObj* TStringList::GetObject(int32_t index) {
  TStringItem* item = EntryAt(index);
  return item != nullptr ? item->Object : nullptr;
}

void TStringList::SetObject(int32_t index, TObj* obj) {
  if (index < 0 || index >= FEntries.Count()) AssertFail("Assertion failure");
  GetItem(index)->SetObject(obj);
}

void TStringList::Clear() {
  for (int32_t k = 0; k < FEntries.Count(); ++k) FreeEntry(k);
  FEntries.Clear();
}

void TStringList::ClearObjects(bool release) {
  if (release)
    for (int32_t k = 0; k < FEntries.Count(); ++k)
      if (TStringItem* item = EntryAt(k)) {
        TObj* obj = item->Object;
        // Detached first, so the item no longer refers to the object when that is released.
        item->SetObject(nullptr);
        TList::FreeOrRelease(obj);
      }
  Clear();
}

void TStringList::Assign(TStringList* other) {
  if (other == this) return;
  int32_t n = other != nullptr ? other->Count() : 0;
  SetCount(n);
  // Items already present are reused. Sorting waits until all are filled, since it would move
  // entries still to be overwritten.
  for (int32_t k = 0; k < n; ++k) GetItem(k)->Assign(other->EntryAt(k));
  if (FSorted) Sort();
}

void TStringList::AssignIntf(IStrings* other) {
  if (other == static_cast<IStrings*>(this)) return;
  int32_t n = other != nullptr ? other->Count() : 0;
  SetCount(n);
  // Only texts are carried over here, not objects.
  for (int32_t k = 0; k < n; ++k) GetItem(k)->SetText(other->Get(k));
  if (FSorted) Sort();
}

void TStringList::AddStrings(TStringList* other) {
  if (other == nullptr) return;
  int32_t n = other->Count();  // fixed first: the list may be this one
  for (int32_t k = 0; k < n; ++k) {
    TStringItem* item = NewItem();
    item->Assign(other->EntryAt(k));
    if (FEntries.Add(item) < 0) {
      // The list did not take the item, so it is freed here; those added before it stay.
      TObj::Free(item);
      break;
    }
  }
  if (FSorted) Sort();
}

void TStringList::AddStringsIntf(IStrings* other) {
  if (other == nullptr) return;
  int32_t n = other->Count();
  for (int32_t k = 0; k < n; ++k) {
    TStringItem* item = NewItem();
    item->SetText(other->Get(k));
    if (FEntries.Add(item) < 0) {
      TObj::Free(item);
      break;
    }
  }
  if (FSorted) Sort();
}

int32_t TStringList::AddObject(const std::u16string& text, TObj* obj) {
  int32_t index = FEntries.Count();
  // Find sets index whether or not the text is present, so duplicates are accepted. Adding b to a,
  // c gives index 1; unsorted, the item goes to the end.
  if (FSorted) Find(text, index);
  TStringItem* item = NewItem();
  item->SetText(text);
  item->SetObject(obj);
  if (!FEntries.Insert(index, item)) {
    TObj::Free(item);
    return -1;
  }
  return index;
}

bool TStringList::Insert(int32_t index, const std::u16string& text) {
  // An index equal to the count appends. In a sorted list the index does not last, as the sort
  // below decides the place.
  if (index < 0 || index > FEntries.Count()) return false;
  TStringItem* item = NewItem();
  item->SetText(text);
  if (!FEntries.Insert(index, item)) {
    TObj::Free(item);
    return false;
  }
  if (FSorted) Sort();
  return true;
}

void TStringList::Delete(int32_t index) {
  if (index < 0 || index >= FEntries.Count()) return;
  TObj::Free(FEntries.Extract(index));
}

TObj* TStringList::DeleteObject(int32_t index) {
  if (index < 0 || index >= FEntries.Count()) return nullptr;
  // Read before Delete, which frees the item holding the pointer.
  TObj* obj = GetObject(index);
  Delete(index);
  return obj;
}

int32_t TStringList::IndexOf(const std::u16string& text) {
  if (FSorted) {
    int32_t index;
    // Among equal texts the binary search may return any one, while the scan below returns the
    // first.
    return Find(text, index) ? index : -1;
  }
  for (int32_t k = 0; k < FEntries.Count(); ++k)
    if (SameText(TextAt(k), text)) return k;
  return -1;
}

bool TStringList::Find(const std::u16string& text, int32_t& index) {
  return FindRange(text, 0, index, FEntries.Count() - 1);
}

bool TStringList::FindRange(const std::u16string& text, int32_t lo, int32_t& index, int32_t hi) {
  // With the bounds clamped, an empty list searches [0, -1] and reports not found at index 0.
  if (lo < 0) lo = 0;
  if (hi > FEntries.Count() - 1) hi = FEntries.Count() - 1;
  return TSorter::FindRange(TSortKey{&text}, lo, index, hi);
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == FSorted) return;
  FSorted = sorted;
  // Switching sorting off leaves the present order as it is.
  if (sorted) Sort();
}

void TStringList::SetCaseInsensitive(bool caseInsensitive) {
  if (caseInsensitive == FCaseInsensitive) return;
  FCaseInsensitive = caseInsensitive;
  if (FSorted) Sort();  // the order depends on the comparison
}

}  // namespace zel::base
