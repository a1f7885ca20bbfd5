#pragma once
// TStringList: a list of texts with attached objects (not owned), sortable
// and searchable, case-sensitive or not; IStrings is its interface.
#include <cstdint>
#include <string>

#include "base/SysObj.h"
#include "base/kxLists.h"
#include "base/kxSort.h"
#include "base/qzTypes.h"

namespace zel::base {

// {AE4B9CC2-64FF-4D3A-A762-1A0AB6FDBD93}
inline constexpr TGUID IID_IStrings = {0xAE4B9CC2, 0x64FF, 0x4D3A, {0xA7, 0x62, 0x1A, 0x0A, 0xB6, 0xFD, 0xBD, 0x93}};

// Not reference counted, as every interface of a TObj.
class IStrings {
 public:
  virtual int32_t Count() = 0;
  virtual void SetCount(int32_t n) = 0;
  virtual void Clear() = 0;
  virtual int32_t Add(const std::u16string& text) = 0;
  virtual bool Insert(int32_t index, const std::u16string& text) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Assign(IStrings* other) = 0;
  virtual std::u16string Get(int32_t index) = 0;
  virtual void Put(int32_t index, const std::u16string& text) = 0;

 protected:
  ~IStrings() = default;
};

class TStringItem : public TObj {
 public:
  virtual void SetText(const std::u16string& text) { Text = text; }
  virtual void SetObject(TObj* obj) { Object = obj; }
  // Text and object.
  virtual void Assign(const TStringItem* other);

  std::u16string Text;
  TObj* Object = nullptr;  // not owned
};

class TStringList : public TSorter, public IStrings {
 public:
  // Empty, case-sensitive, unsorted.
  TStringList() = default;
  void Dispose() override;

  // The sorter's access.
  int32_t Count() override { return FEntries.Count(); }
  int Compare(int32_t i, int32_t j) override;
  // The key points at a std::u16string.
  int CompareKey(TSortKey key, int32_t j) override;
  void Exchange(int32_t i, int32_t j) override { FEntries.Exchange(i, j); }

  virtual TStringItem* NewItem() { return new TStringItem; }
  virtual bool SameText(const std::u16string& a, const std::u16string& b);
  // Case-insensitive lists compare in the user's locale ignoring case;
  // others compare the UTF-16 units.
  virtual int CompareStrings(const std::u16string& a, const std::u16string& b);
  // Shrinking frees the dropped entries (not their objects); growing adds empty slots.
  void SetCount(int32_t n) override;
  // The entry, made when the slot is empty; none outside the list.
  virtual TStringItem* GetItem(int32_t index);
  // Empty for an empty slot or outside the list.
  std::u16string Get(int32_t index) override { return TextAt(index); }
  // Index must lie in the list; a sorted list is sorted again.
  void Put(int32_t index, const std::u16string& text) override;
  // Frees every entry; objects untouched.
  void Clear() override;
  // With release, every attached object is released or freed first.
  virtual void ClearObjects(bool release);
  // Same count, texts and objects; sorted again when sorted.
  virtual void Assign(TStringList* other);
  void Assign(IStrings* other) override { AssignIntf(other); }
  // Same count and texts; objects stay as they were.
  virtual void AssignIntf(IStrings* other);
  // Appends the other's entries (with objects / texts only).
  virtual void AddStrings(TStringList* other);
  virtual void AddStringsIntf(IStrings* other);
  // Sorted: at the position Find gives; unsorted: appended. The index.
  int32_t Add(const std::u16string& text) override { return AddObject(text, nullptr); }
  virtual int32_t AddObject(const std::u16string& text, TObj* obj);
  // At 0 .. Count; false outside. A sorted list is sorted again.
  bool Insert(int32_t index, const std::u16string& text) override;
  void Delete(int32_t index) override;
  // Removes the entry and returns its object (not freed).
  virtual TObj* DeleteObject(int32_t index);
  // Unsorted: the first equal text by SameText; sorted: Find. -1 when none.
  virtual int32_t IndexOf(const std::u16string& text);
  // Binary search, the range clamped to the list.
  virtual bool Find(const std::u16string& text, int32_t& index);
  virtual bool FindRange(const std::u16string& text, int32_t lo, int32_t& index, int32_t hi);
  using TSorter::Find;
  using TSorter::FindRange;

  TObj* GetObject(int32_t index);
  void SetObject(int32_t index, TObj* obj);
  const std::u16string& TextAt(int32_t index) const;

  bool Sorted() const { return FSorted; }
  // Switching on sorts at once.
  void SetSorted(bool sorted);
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool caseInsensitive);

  IStrings* StringsIntf() { return this; }

 private:
  TStringItem* EntryAt(int32_t index) const { return static_cast<TStringItem*>(FEntries.Get(index)); }
  void FreeEntry(int32_t index);

  TList FEntries;  // of TStringItem, owned; a slot may be empty
  bool FCaseInsensitive = false;
  bool FSorted = false;
};

}  // namespace zel::base
