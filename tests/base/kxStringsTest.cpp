/*
 * Exercises a list of UTF-16 texts with an optional object beside each, both in insertion order
 * and sorted. Objects belong to the caller unless a clear is told to free them. The counter
 * gFreed, reset before each fixture test and raised by both helper classes when they are disposed
 * of, shows whether that holds. The list is also driven through its IStrings interface, which acts
 * on the same entries.
 */
#include "base/kxStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qzExceptions.h"

namespace zel::base {
namespace {

int gFreed = 0;
class TCounted : public TObj {
 public:
  void Dispose() override {
    ++gFreed;
    TObj::Dispose();
  }
};
// The reference-counted counterpart, so that freeing objects is tried on both kinds.
class TSharedCounted : public TRefObj {
 public:
  void Dispose() override {
    ++gFreed;
    TRefObj::Dispose();
  }
};

std::vector<std::u16string> Texts(TStringList& list) {
  std::vector<std::u16string> out;
  for (int32_t k = 0; k < list.Count(); ++k) out.push_back(list.Get(k));
  return out;
}

class StringListTest : public ::testing::Test {
 protected:
  void SetUp() override { gFreed = 0; }
  TOwned<TStringList> List = MakeOwned<TStringList>();
};

TEST_F(StringListTest, SortedAddKeepsOrderAndReturnsTheIndex) {
  List->SetSorted(true);
  EXPECT_EQ(List->Add(u"b"), 0);
  // The result is where the text landed, not the count: "a" goes in front of "b" and gets 0 as
  // well.
  EXPECT_EQ(List->Add(u"a"), 0);
  EXPECT_EQ(List->Add(u"c"), 2);
  EXPECT_EQ(Texts(*List), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  int32_t index = -1;
  EXPECT_TRUE(List->Find(u"b", index));
  EXPECT_EQ(index, 1);
  // A miss still sets the index to the place where the text would go: "bb" belongs between "b" at
  // 1 and "c" at 2. IndexOf turns the same miss into -1.
  EXPECT_FALSE(List->Find(u"bb", index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(List->IndexOf(u"bb"), -1);
  EXPECT_EQ(List->IndexOf(u"c"), 2);
  // Put and Insert sort again.
  List->Put(0, u"z");
  // "z" was put at 0 but ends last, so an index used before a Put may name another entry
  // afterwards.
  EXPECT_EQ(Texts(*List), (std::vector<std::u16string>{u"b", u"c", u"z"}));
  EXPECT_TRUE(List->Insert(0, u"y"));
  EXPECT_EQ(Texts(*List), (std::vector<std::u16string>{u"b", u"c", u"y", u"z"}));
  // The range is clamped to the list.
  EXPECT_TRUE(List->FindRange(u"z", -5, index, 99));
  EXPECT_EQ(index, 3);
}

TEST_F(StringListTest, SwitchingSortedOnSortsAtOnce) {
  for (const char16_t* t : {u"delta", u"Alpha", u"charlie", u"bravo"}) List->Add(t);
  EXPECT_EQ(List->Get(0), u"delta");
  List->SetSorted(true);
  // Case-sensitive: by UTF-16 units, capitals first.
  EXPECT_EQ(Texts(*List), (std::vector<std::u16string>{u"Alpha", u"bravo", u"charlie", u"delta"}));
  List->Add(u"B");
  EXPECT_EQ(List->Get(1), u"B");
  // The order has to follow the comparison in force, or lookups in the sorted list would miss
  // entries.
  List->SetCaseInsensitive(true);
  EXPECT_EQ(List->Get(0), u"Alpha");
  EXPECT_TRUE(List->Get(1) == u"B" || List->Get(1) == u"bravo");
  EXPECT_EQ(List->Get(3), u"charlie");
}

TEST_F(StringListTest, CaseInsensitiveLookups) {
  List->Add(u"Zeta");
  List->Add(u"ABC");
  EXPECT_EQ(List->IndexOf(u"abc"), -1);
  List->SetCaseInsensitive(true);
  EXPECT_EQ(List->IndexOf(u"abc"), 1);
  EXPECT_EQ(List->IndexOf(u"ZETA"), 0);
  // Folding reaches beyond ASCII: capital and small a-umlaut match.
  EXPECT_TRUE(List->SameText(u"\u00C4rger", u"\u00E4rger"));
  List->SetSorted(true);
  int32_t index = -1;
  EXPECT_TRUE(List->Find(u"zeta", index));
  EXPECT_EQ(index, 1);
}

TEST_F(StringListTest, ReadsOutsideGiveEmptyAndNone) {
  List->AddObject(u"a", nullptr);
  EXPECT_EQ(List->Get(-1), u"");
  EXPECT_EQ(List->Get(1), u"");
  EXPECT_EQ(List->GetObject(5), nullptr);
  EXPECT_EQ(List->GetItem(1), nullptr);
  // Reading outside the list is harmless, but Put throws and Insert answers false. An index equal
  // to the count is valid for Insert alone.
  EXPECT_THROW(List->Put(1, u"x"), EAbort);
  EXPECT_FALSE(List->Insert(2, u"x"));
  EXPECT_TRUE(List->Insert(1, u"x"));  // at the count: appends
  EXPECT_EQ(List->Get(1), u"x");
}

TEST_F(StringListTest, EmptySlotsAndCounts) {
  List->SetCount(3);
  EXPECT_EQ(List->Count(), 3);
  EXPECT_EQ(List->Get(1), u"");
  EXPECT_EQ(List->IndexOf(u""), 0);  // an empty slot matches the empty text
  List->Put(2, u"c");
  EXPECT_EQ(List->IndexOf(u"c"), 2);
  TCounted obj;
  List->SetObject(2, &obj);
  List->SetCount(1);  // frees the dropped entries, not their objects
  EXPECT_EQ(gFreed, 0);
  EXPECT_EQ(List->Count(), 1);
  List->SetCount(2);
  EXPECT_EQ(List->GetObject(1), nullptr);
}

TEST_F(StringListTest, ObjectsAreNotOwned) {
  TCounted* plain = new TCounted;
  TSharedCounted* shared = new TSharedCounted;
  // Lives on the stack, so it must be taken out of the list before ClearObjects(true) frees the
  // rest.
  TCounted kept;
  List->AddObject(u"p", plain);
  List->AddObject(u"s", shared);
  List->AddObject(u"k", &kept);
  EXPECT_EQ(List->DeleteObject(2), &kept);
  EXPECT_EQ(List->Count(), 2);
  List->Delete(5);
  EXPECT_EQ(List->Count(), 2);
  TStringList* copy = new TStringList;
  // Assigning a list copies the object pointers too, so both lists name the same objects until the
  // copy is freed.
  copy->Assign(List.get());
  EXPECT_EQ(copy->GetObject(0), plain);
  EXPECT_EQ(copy->Get(1), u"s");
  TObj::Free(copy);
  EXPECT_EQ(gFreed, 0);
  List->ClearObjects(true);
  EXPECT_EQ(gFreed, 2);
  EXPECT_EQ(List->Count(), 0);
}

TEST_F(StringListTest, AssignAndAddThroughTheInterface) {
  TOwned<TStringList> other = MakeOwned<TStringList>();
  TCounted obj;
  other->AddObject(u"b", &obj);
  other->Add(u"a");
  IStrings* intf = other->StringsIntf();
  EXPECT_EQ(intf->Count(), 2);

  List->Add(u"old");
  TCounted mine;
  List->SetObject(0, &mine);
  List->Assign(intf);
  EXPECT_EQ(Texts(*List), (std::vector<std::u16string>{u"b", u"a"}));
  EXPECT_EQ(List->GetObject(0), &mine);  // texts only: objects stay
  EXPECT_EQ(List->GetObject(1), nullptr);

  // Sorting now applies to texts added later too: two entries plus two from the other list come
  // out merged.
  List->SetSorted(true);
  List->AddStrings(other.get());
  EXPECT_EQ(Texts(*List), (std::vector<std::u16string>{u"a", u"a", u"b", u"b"}));
  List->AddStringsIntf(intf);
  EXPECT_EQ(List->Count(), 6);
  // Entries added during the call must not be read again, or the loop would never reach its end; 6
  // become exactly 12.
  List->AddStrings(List.get());  // itself: doubles once
  EXPECT_EQ(List->Count(), 12);

  intf->Clear();
  EXPECT_EQ(other->Count(), 0);
  EXPECT_EQ(intf->Add(u"x"), 0);
  intf->Put(0, u"y");
  EXPECT_EQ(other->Get(0), u"y");
  EXPECT_EQ(IID_IStrings.D1, 0xAE4B9CC2u);
}

}  // namespace
}  // namespace zel::base
