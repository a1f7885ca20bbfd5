/*
 * Keeps a document as a tree of doubly linked items and finds idents and sections in it by
 * lower-cased name. Items move through SetOwnerAt, which takes them out of the old owner, links
 * them into the new one and then registers them in its lookup tables; removal unregisters before
 * it unlinks. Sections sharing a name form a chain, and the first of them holds the idents of all
 * in its own table, so an ident's owner and the list it is registered in can differ. Tables only
 * point at items; the collections own them.
 */
#include "base/kxIniStorage.h"

#include <algorithm>

#include "base/kxHashUtils.h"
#include "base/kxStrings.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"

namespace zel::base {

namespace {

bool IsTabOrSpace(char16_t c) { return c == u'\t' || c == u' '; }

// Text from a 1-based position to the end, trailing TAB and SPACE removed.
std::u16string ValueFrom(const std::u16string& text, int32_t start) {
  // A start one past the end is a valid empty value and returns here. The trimming below stops at
  // start - 1 at the latest, so a value of blanks only gives length zero.
  if (start < 1 || size_t(start) > text.size()) return {};
  size_t end = text.size();
  while (end >= size_t(start) && IsTabOrSpace(text[end - 1])) --end;
  return text.substr(size_t(start - 1), end - size_t(start - 1));
}

std::u16string Slice(const std::u16string& text, int32_t start, int32_t length) {
  if (start < 1 || length <= 0 || size_t(start) > text.size()) return {};
  return text.substr(size_t(start - 1), size_t(length));
}

// Lower-cased lookup key of a name, with the line breaks it can never hold
// in a file already made blanks.
std::u16string LookupKey(const std::u16string& name) { return LowerCaseW(IniNoLineBreaks(name)); }

}  // namespace

std::u16string IniNoLineBreaks(std::u16string text) {
  for (char16_t& c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  return text;
}

// On failure the caller's value stays untouched. "-x1F" is read as "-$1F", while "0x1F" begins
// with a digit and goes to the conversion unchanged.
bool IniTextToInt(const std::u16string& text, int32_t& value) {
  // StrToIntDefW reads "$" and "0x"; the bare "x" of this form becomes "$".
  std::u16string s = text;
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  if (i < s.size() && (s[i] == u'x' || s[i] == u'X')) s[i] = u'$';
  // No default can tell a failure from that very value: two defaults can.
  int32_t v = StrToIntDefW(s, 0);
  if (v == 0 && StrToIntDefW(s, 1) != 0) return false;
  value = v;
  return true;
}

bool IniTextToFloat(const std::u16string& text, double& value) {
  double v = 0;
  // A result other than zero means the text did not convert, and the caller's value is then left
  // alone.
  if (TryStrToFloatW(text, v) != 0) return false;
  value = v;
  return true;
}

// ---- items ----

void TCommonIniItem::Dispose() {
  // Leaving the owner first lets its RemoveItem take the item out of the list and the lookup
  // tables while the item is still whole.
  SetOwner(nullptr);
  TObj::Dispose();
}

void TCommonIniItem::SetOwnerAt(TIniCollection* target, TCommonIniItem* after, bool append) {
  // RemoveItem is virtual, so a section or document also drops its table entries here. It must run
  // before FOwner changes, as the old owner is reached through it.
  if (FOwner != nullptr) FOwner->RemoveItem(this);
  FPrev = FNext = nullptr;
  FOwner = target;
  if (target == nullptr) return;
  if (append)
    target->AddItem(this);
  else
    target->InsertItemAfter(this, after);
}

void TIniEmptyLine::AddItem(TCommonIniItem*) { AssertFail(ClassName() + " cann`t has subitems"); }
void TIniEmptyLine::RemoveItem(TCommonIniItem*) { AssertFail(ClassName() + " cann`t has subitems"); }
void TIniEmptyLine::WriteTo(ILineWriter* writer) { writer->NewLine(); }

TCommonIniItem* TIniEmptyLine::Clone(TIniCollection* target) {
  TIniEmptyLine* copy = new TIniEmptyLine;
  copy->SetOwner(target);
  return copy;
}

void TIniTextLine::WriteTo(ILineWriter* writer) { writer->WriteLine(FText); }

TCommonIniItem* TIniTextLine::Clone(TIniCollection* target) {
  TIniTextLine* copy = new TIniTextLine(FText);
  copy->SetOwner(target);
  return copy;
}

TCommonIniItem* TIniComment::Clone(TIniCollection* target) {
  TIniComment* copy = new TIniComment(FText, FColumn);
  copy->SetOwner(target);
  return copy;
}

void TIniIdent::SetOwnerAt(TIniCollection* target, TCommonIniItem* after, bool append) {
  // The ident is linked first and registered second. The base call has already unregistered it
  // from any earlier table through the old owner's RemoveItem.
  TIniTextLine::SetOwnerAt(target, after, append);
  if (TIniIdentList* list = dynamic_cast<TIniIdentList*>(target)) {
    // The lower-cased name and its hash are computed once and kept when the ident moves, since no
    // method here changes an ident's name.
    if (FLowerName.empty()) {
      FLowerName = LowerCaseW(GetName());
      FHash = HashOfWideMod(FLowerName, IniIdentBuckets);
    }
    // HashAdd is virtual: a later section of a repeated name passes the ident on to the first
    // one's table.
    list->HashAdd(this);
  }
}

TCommonIniItem* TIniIdent::Clone(TIniCollection* target) {
  TIniIdent* copy = new TIniIdent(FText, FNameStart, FNameLength, FValueStart);
  copy->SetOwner(target);
  return copy;
}

std::u16string TIniIdent::GetName() { return Slice(FText, FNameStart, FNameLength); }

std::u16string TIniIdent::GetValue() const { return ValueFrom(FText, FValueStart); }

void TIniIdent::SetValue(const std::u16string& value) {
  // For "key = old" the value start is 7, so the 6 characters "key = " stay and the spacing around
  // "=" survives. A value start past the end keeps the whole line.
  size_t keep = FValueStart < 1 ? 0 : std::min(FText.size(), size_t(FValueStart - 1));
  FText.resize(keep);
  FText += IniNoLineBreaks(value);
}

// ---- collections ----

void TIniCollection::Dispose() {
  // The items go while the collection still has its owner, because TIniSection::Clear reaches the
  // document through Owner().
  Clear();
  TCommonIniItem::Dispose();
}

// In an empty list FLast is null, which InsertItemAfter takes as the front, so the item becomes
// both first and last.
void TIniCollection::AddItem(TCommonIniItem* item) { InsertItemAfter(item, FLast); }

// Works on the links alone and registers nothing; SetOwnerAt is the way in for an item that has to
// be found by name. The item must already be out of any other list, as its old links are
// overwritten.
void TIniCollection::InsertItemAfter(TCommonIniItem* item, TCommonIniItem* after) {
  item->FOwner = this;
  item->FPrev = after;
  item->FNext = after != nullptr ? after->FNext : FFirst;
  if (item->FNext != nullptr)
    item->FNext->FPrev = item;
  else
    FLast = item;
  if (after != nullptr)
    after->FNext = item;
  else
    FFirst = item;
}

// A missing neighbour moves an end of the list only when that end really is this item, so an item
// without links cannot empty a list it is not in.
void TIniCollection::RemoveItem(TCommonIniItem* item) {
  if (item->FPrev != nullptr)
    item->FPrev->FNext = item->FNext;
  else if (FFirst == item)
    FFirst = item->FNext;
  if (item->FNext != nullptr)
    item->FNext->FPrev = item->FPrev;
  else if (FLast == item)
    FLast = item->FPrev;
  item->FPrev = item->FNext = nullptr;
  item->FOwner = nullptr;
}

void TIniCollection::WriteItems(ILineWriter* writer) {
  for (TCommonIniItem* item = FFirst; item != nullptr; item = item->Next()) item->WriteTo(writer);
}

void TIniCollection::WriteTo(ILineWriter* writer) { WriteItems(writer); }

// The loop ends because each freed item unlinks itself through RemoveItem, which moves FLast back.
void TIniCollection::Clear() {
  while (FLast != nullptr) TObj::Free(FLast);
}

void TIniCollection::Assign(TIniCollection* source) {
  // Must come before Clear, which would otherwise free the very items to be copied. A null source
  // just empties the collection.
  if (source == this) return;
  Clear();
  if (source == nullptr) return;
  // TIniObject::Clone reads this flag to choose a place for nested copies. It is reset on an
  // exception too, and the clones made so far then stay.
  FAssigning = true;
  try {
    for (TCommonIniItem* item = source->First(); item != nullptr; item = item->Next()) item->Clone(this);
  } catch (...) {
    FAssigning = false;
    throw;
  }
  FAssigning = false;
}

// ---- ident lists ----

void TIniIdentList::Clear() {
  // With the table gone the idents it held count as unregistered, so freeing them needs no bucket
  // search each. Idents registered in another section's table are still taken out one by one in
  // RemoveItem.
  DropIdentHash();
  TIniCollection::Clear();
}

void TIniIdentList::RemoveItem(TCommonIniItem* item) {
  // Goes through FRegisteredIn and not this list, since the ident may sit in the table of the
  // first section of the name.
  if (TIniIdent* ident = dynamic_cast<TIniIdent*>(item))
    if (ident->FRegisteredIn != nullptr) ident->FRegisteredIn->UnregisterIdent(ident);
  TIniCollection::RemoveItem(item);
}

void TIniIdentList::HashAdd(TIniIdent* ident) { RegisterIdent(ident); }

// The entries stay sorted by index, which the binary search needs. The returned pointer points
// into the vector, so it holds only until the next bucket is inserted or the table is dropped.
TIniIdent** TIniIdentList::BucketHead(uint32_t index, bool make) {
  auto at = std::lower_bound(FIdentHash.begin(), FIdentHash.end(), index,
                             [](const TIdentBucket& b, uint32_t i) { return b.Index < i; });
  if (at != FIdentHash.end() && at->Index == index) return &at->Head;
  if (!make) return nullptr;
  return &FIdentHash.insert(at, TIdentBucket{index, nullptr})->Head;
}

// New idents go to the head of their bucket, so of equal names the one registered last is found:
// after "a=1" and "a=2" the lookup gives 2. Registering an ident again moves it to the head, which
// GatherNameIdents relies on. Idents with an empty name are left out.
void TIniIdentList::RegisterIdent(TIniIdent* ident) {
  if (ident->FLowerName.empty()) return;
  if (ident->FRegisteredIn != nullptr) ident->FRegisteredIn->UnregisterIdent(ident);
  TIniIdent** head = BucketHead(ident->FHash, true);
  ident->FNextInBucket = *head;
  *head = ident;
  ident->FRegisteredIn = this;
}

void TIniIdentList::UnregisterIdent(TIniIdent* ident) {
  if (ident->FRegisteredIn != this) return;
  // Walking the links themselves rather than the idents lets the head and the inner positions be
  // unhooked alike. An emptied bucket keeps its entry with a null head until the table is dropped.
  if (TIniIdent** head = BucketHead(ident->FHash, false)) {
    for (TIniIdent** link = head; *link != nullptr; link = &(*link)->FNextInBucket)
      if (*link == ident) {
        *link = ident->FNextInBucket;
        break;
      }
  }
  ident->FNextInBucket = nullptr;
  ident->FRegisteredIn = nullptr;
}

void TIniIdentList::DropIdentHash() {
  for (const TIdentBucket& bucket : FIdentHash)
    for (TIniIdent* ident = bucket.Head; ident != nullptr;) {
      // The next pointer is read before the ident's own link is cleared. The idents themselves are
      // not freed here.
      TIniIdent* next = ident->FNextInBucket;
      ident->FNextInBucket = nullptr;
      ident->FRegisteredIn = nullptr;
      ident = next;
    }
  std::vector<TIdentBucket>().swap(FIdentHash);
}

TIniIdent* TIniIdentList::FindIdent(const std::u16string& name) {
  if (FIdentHash.empty()) return nullptr;
  // The key gets the same blanks for line breaks and the same lower-casing as stored names, so a
  // name added with a CR or LF is found again by that same name.
  std::u16string key = LookupKey(name);
  TIniIdent** head = BucketHead(HashOfWideMod(key, IniIdentBuckets), false);
  for (TIniIdent* ident = head != nullptr ? *head : nullptr; ident != nullptr; ident = ident->FNextInBucket)
    if (ident->FLowerName == key) return ident;
  return nullptr;
}

TIniIdent* TIniIdentList::FindOrAddIdentIndented(const std::u16string& name, int32_t indent) {
  if (TIniIdent* found = FindIdent(name)) return found;
  std::u16string clean = IniNoLineBreaks(name);
  if (indent < 0) indent = 0;
  const int32_t length = int32_t(clean.size());
  // With indent 2 and "name" the line is "  name=", name start 3, length 4 and value start 8, one
  // past its 7 characters, so the value begins empty.
  TIniIdent* ident = new TIniIdent(std::u16string(size_t(indent), u' ') + clean + u"=", indent + 1, length,
                                   indent + length + 2);
  ident->FLowerName = LowerCaseW(clean);
  ident->FHash = HashOfWideMod(ident->FLowerName, IniIdentBuckets);
  TCommonIniItem* lastIdent = nullptr;
  // The search runs backwards for the last ident. In an object this puts the new line ahead of
  // "end", which is a text line; with no ident at all it goes to the front, also ahead of "end".
  for (TCommonIniItem* item = Last(); item != nullptr; item = item->Prev())
    if (dynamic_cast<TIniIdent*>(item) != nullptr) {
      lastIdent = item;
      break;
    }
  ident->SetOwnerAt(this, lastIdent, false);
  return ident;
}

TIniIdent* TIniIdentList::FindOrAddIdent(const std::u16string& name) { return FindOrAddIdentIndented(name, 0); }

TIniObject* TIniIdentList::FirstObject() {
  for (TCommonIniItem* item = First(); item != nullptr; item = item->Next())
    if (TIniObject* obj = dynamic_cast<TIniObject*>(item)) return obj;
  return nullptr;
}

TIniObject* TIniIdentList::NextObject(TIniObject* after) {
  if (after == nullptr) return nullptr;
  for (TCommonIniItem* item = after->Next(); item != nullptr; item = item->Next())
    if (TIniObject* obj = dynamic_cast<TIniObject*>(item)) return obj;
  return nullptr;
}

// ---- sections and objects ----

void TCommonIniSection::WriteTo(ILineWriter* writer) {
  writer->WriteLine(FHeader);
  WriteItems(writer);
}

std::u16string TCommonIniSection::GetName() { return Slice(FHeader, FNameStart, FNameLength); }

// Both ends of the replaced range are clamped to the header. Renaming "[Main]" to "Network"
// replaces 4 characters from position 2, gives "[Network]" and sets the length to 7.
void TCommonIniSection::SetName(const std::u16string& name) {
  std::u16string clean = IniNoLineBreaks(name);
  size_t start = FNameStart < 1 ? 0 : std::min(FHeader.size(), size_t(FNameStart - 1));
  size_t length = std::min(FHeader.size() - start, size_t(std::max(FNameLength, 0)));
  FHeader.replace(start, length, clean);
  FNameLength = int32_t(clean.size());
}

std::u16string TCommonIniSection::ReadString(const std::u16string& ident, const std::u16string& defaultValue) {
  TIniIdent* found = FindIdent(ident);
  // An ident that exists with an empty value returns the empty text; the default is for a missing
  // ident only.
  return found != nullptr ? found->GetValue() : defaultValue;
}

void TCommonIniSection::WriteString(const std::u16string& ident, const std::u16string& value) {
  FindOrAddIdent(ident)->SetValue(value);
}

IIniObject* TCommonIniSection::GetObjectIntf() {
  TIniObject* obj = FirstObject();
  return obj != nullptr ? obj->Intf() : nullptr;
}

// The indent is counted on FHeader, since the parameter has already been moved from.
// FindOrAddIdent derives the indent of new lines from it.
TIniObject::TIniObject(std::u16string header, int32_t nameStart, int32_t nameLength, int32_t valueStart)
    : TCommonIniSection(std::move(header), nameStart, nameLength), FValueStart(valueStart), FIndent(0) {
  while (size_t(FIndent) < FHeader.size() && FHeader[size_t(FIndent)] <= u' ') ++FIndent;
}

TCommonIniItem* TIniObject::Clone(TIniCollection* target) {
  TIniObject* copy = new TIniObject(FHeader, FNameStart, FNameLength, FValueStart);
  TIniObject* targetObj = dynamic_cast<TIniObject*>(target);
  // An object being filled by Assign has no "end" line yet: its last line
  // may be an ident or text line that must stay in front.
  TCommonIniItem* last = targetObj != nullptr && !targetObj->Assigning() ? targetObj->Last() : nullptr;
  // In a finished target object a last item that is a text line is taken for its "end", and the
  // copy goes in front of it. If that is the only item, Prev() is null and the copy becomes the
  // first.
  if (last != nullptr && dynamic_cast<TIniTextLine*>(last) != nullptr)
    copy->SetOwnerAt(target, last->Prev(), false);  // before the "end" line
  else
    copy->SetOwner(target);
  // The copy is filled after it is placed. Its own Assigning() is true meanwhile, so nested copies
  // are appended in source order, with the cloned "end" line last.
  copy->Assign(this);
  return copy;
}

TIniIdent* TIniObject::FindOrAddIdent(const std::u16string& name) { return FindOrAddIdentIndented(name, FIndent + 2); }

void TIniObject::SetName(const std::u16string& name) {
  // Must precede the inherited call, which overwrites FNameLength. In "object Foo: T" a new name
  // of 5 characters moves the value start from 13 to 15.
  FValueStart += int32_t(IniNoLineBreaks(name).size()) - FNameLength;
  TCommonIniSection::SetName(name);
}

std::u16string TIniObject::GetValue() { return ValueFrom(FHeader, FValueStart); }

void TIniObject::SetValue(const std::u16string& value) {
  if (FValueStart < 1 || size_t(FValueStart) > FHeader.size()) {
    FHeader += u':';
    FValueStart = int32_t(FHeader.size()) + 1;
  } else {
    FHeader.resize(size_t(FValueStart - 1));
  }
  FHeader += IniNoLineBreaks(value);
}

IIniObject* TIniObject::GetNextIntf() {
  TIniIdentList* owner = dynamic_cast<TIniIdentList*>(Owner());
  // An object outside any ident list has no siblings to ask for, which counts as a failed
  // assertion and not as the end of the list.
  if (owner == nullptr) AssertFail("Assertion failure");
  TIniObject* next = owner->NextObject(this);
  return next != nullptr ? next->Intf() : nullptr;
}

// A section outside a document, or one not registered, has no chain and stands for itself.
TIniSection* TIniSection::FirstOfName() const {
  return FChain != nullptr ? FChain->First : const_cast<TIniSection*>(this);
}

void TIniSection::Clear() {
  TIniIdentList::Clear();
  // Dropping the table took the idents of the later sections of the name too.
  if (FRegistered && FPrevOfName == nullptr && FNextOfName != nullptr)
    if (TIniStorage* storage = dynamic_cast<TIniStorage*>(Owner())) storage->GatherNameIdents(this);
}

void TIniSection::SetOwnerAt(TIniCollection* target, TCommonIniItem* after, bool append) {
  // Linking comes first, and it unregisters the section from its old document through RemoveItem.
  // Only a document as target registers it again; in any other collection it stays outside the
  // name chains.
  TCommonIniSection::SetOwnerAt(target, after, append);
  if (TIniStorage* storage = dynamic_cast<TIniStorage*>(target)) {
    if (FLowerName.empty()) FLowerName = LowerCaseW(GetName());
    storage->HashAdd(this);
  }
}

TCommonIniItem* TIniSection::Clone(TIniCollection* target) {
  TIniSection* copy = new TIniSection(FHeader, FNameStart, FNameLength);
  // Placing the empty copy before filling it settles its position in the name chain, so each
  // cloned ident goes straight into the right table.
  copy->SetOwner(target);
  copy->Assign(this);
  return copy;
}

// Calls RegisterIdent and not HashAdd on the first section: registration goes into exactly that
// table, without another redirection.
void TIniSection::HashAdd(TIniIdent* ident) {
  if (FPrevOfName != nullptr)
    FirstOfName()->RegisterIdent(ident);
  else
    RegisterIdent(ident);
}

TIniObject* TIniSection::FirstObject() {
  // A later section answers with the first one's objects. The call repeats at most once, since
  // FirstOfName of the first section is itself.
  TIniSection* first = FirstOfName();
  return first != this ? first->FirstObject() : TIniIdentList::FirstObject();
}

TIniObject* TIniSection::NextObject(TIniObject* after) {
  TIniSection* first = FirstOfName();
  return first != this ? first->NextObject(after) : TIniIdentList::NextObject(after);
}

void TIniSection::SetName(const std::u16string& name) {
  // The same name leaves the section in place. A change of case only, such as "main" to "Main", is
  // a different text and does move it to the end.
  if (IniNoLineBreaks(name) == GetName()) return;
  TCommonIniSection::SetName(name);
  TIniCollection* owner = Owner();
  SetOwner(nullptr);
  // Clearing the cached name makes SetOwnerAt compute the new one when the section goes back, so
  // it joins the chain of its new name. Without it the section would be registered under the old
  // name.
  FLowerName.clear();
  SetOwner(owner);
}

// ---- the section names ----

size_t TIniNameTable::SlotOf(const std::u16string& lowerName, uint64_t hash) const {
  // The mask works because the slot count is a power of two, and the table must not be empty here.
  // The probe ends because at least half of the slots are free.
  const size_t mask = FSlots.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  while (FSlots[i].Chain != nullptr && (FSlots[i].Hash != hash || FSlots[i].Chain->Name != lowerName))
    i = (i + 1) & mask;
  return i;
}

TIniNameChain* TIniNameTable::Find(const std::u16string& lowerName) const {
  // Also keeps SlotOf away from a table without slots.
  if (FCount == 0) return nullptr;
  return FSlots[SlotOf(lowerName, SeededHashOfWide(lowerName))].Chain;
}

TIniNameChain* TIniNameTable::FindOrAdd(const std::u16string& lowerName) {
  // Growing comes before the slot is looked up, since a rehash moves slots. 16 slots hold 8 names;
  // for a ninth, 18 exceeds 16 and the table doubles to 32. Chains are allocated separately, so
  // sections may keep pointers to them.
  if ((FCount + 1) * 2 > FSlots.size()) Rehash(FSlots.empty() ? 16 : FSlots.size() * 2);
  const uint64_t hash = SeededHashOfWide(lowerName);
  TSlot& slot = FSlots[SlotOf(lowerName, hash)];
  if (slot.Chain == nullptr) {
    slot.Chain = new TIniNameChain{lowerName, hash, nullptr, nullptr};
    slot.Hash = hash;
    ++FCount;
  }
  return slot.Chain;
}

void TIniNameTable::Remove(TIniNameChain* chain) {
  const size_t mask = FSlots.size() - 1;
  size_t hole = SlotOf(chain->Name, chain->Hash);
  if (FSlots[hole].Chain != chain) return;
  FSlots[hole] = TSlot{};
  // Later slots of the run move up into the hole unless their home lies
  // between the hole and them, so that every lookup still finds them.
  for (size_t j = (hole + 1) & mask; FSlots[j].Chain != nullptr; j = (j + 1) & mask) {
    const size_t home = static_cast<size_t>(FSlots[j].Hash) & mask;
    // An entry stays if its home lies after the hole and up to j, counted around the end. With 16
    // slots, hole 15 and j 0, an entry with home 0 stays, while one with home 15 moves into the
    // hole; left behind, it would be cut off from lookups by the free slot.
    const bool stays = hole <= j ? hole < home && home <= j : hole < home || home <= j;
    if (stays) continue;
    FSlots[hole] = FSlots[j];
    FSlots[j] = TSlot{};
    hole = j;
  }
  delete chain;
  --FCount;
}

void TIniNameTable::Clear() {
  for (TSlot& slot : FSlots) delete slot.Chain;
  std::vector<TSlot>().swap(FSlots);
  FCount = 0;
}

// Reuses the stored hashes and skips name comparison, as the names in the table are already
// distinct. The new count must be a power of two and leave free slots.
void TIniNameTable::Rehash(size_t slots) {
  std::vector<TSlot> old(slots);
  old.swap(FSlots);
  const size_t mask = slots - 1;
  for (const TSlot& slot : old) {
    if (slot.Chain == nullptr) continue;
    size_t i = static_cast<size_t>(slot.Hash) & mask;
    while (FSlots[i].Chain != nullptr) i = (i + 1) & mask;
    FSlots[i] = slot;
  }
}

// ---- the document ----

void TIniStorage::Clear() {
  // Unregistering all sections first spares each one the handover of idents to the next of its
  // name while the items are freed.
  DropSectionHash();
  TIniIdentList::Clear();
}

TCommonIniItem* TIniStorage::Clone(TIniCollection*) { AssertFail("Method not applicable"); }

void TIniStorage::HashAdd(TIniSection* section) {
  if (section->FLowerName.empty()) return;
  // Must precede FindOrAdd, because leaving the old chain can free it, and the reference taken
  // below could then be to a deleted chain.
  if (section->FRegistered) UnregisterSection(section);
  TIniNameChain& chain = *FSectionNames.FindOrAdd(section->FLowerName);
  // Null for a chain just made, in which case the section becomes the first of its name and keeps
  // its own ident table.
  TIniSection* last = chain.Last;
  // Registered in document order: the new one ends its name's chain.
  section->FPrevOfName = last;
  section->FNextOfName = nullptr;
  if (last != nullptr)
    last->FNextOfName = section;
  else
    chain.First = section;
  chain.Last = section;
  section->FChain = &chain;
  section->FRegistered = true;
  // A section that already holds idents (renamed, or placed filled) joins
  // the name with them.
  if (last != nullptr && section->First() != nullptr) GatherNameIdents(chain.First);
}

void TIniStorage::RemoveItem(TCommonIniItem* item) {
  if (TIniSection* section = dynamic_cast<TIniSection*>(item))
    if (section->FRegistered) UnregisterSection(section);
  TIniIdentList::RemoveItem(item);
}

void TIniStorage::UnregisterSection(TIniSection* section) {
  // Both neighbours are saved because the section's links are cleared before the idents are sorted
  // out below.
  TIniSection* prev = section->FPrevOfName;
  TIniSection* next = section->FNextOfName;
  if (prev != nullptr) prev->FNextOfName = next;
  if (next != nullptr) next->FPrevOfName = prev;
  if (TIniNameChain* chain = section->FChain) {
    if (chain->First == section) chain->First = next;
    if (chain->Last == section) chain->Last = prev;
    // A chain without sections leaves the table, so a chain found by name has a first section.
    // Remove deletes it, and FChain is cleared right after.
    if (chain->First == nullptr) FSectionNames.Remove(chain);
  }
  section->FChain = nullptr;
  section->FNextOfName = section->FPrevOfName = nullptr;
  section->FRegistered = false;
  if (prev != nullptr) {
    // Its idents were registered with the first of the name: take them back.
    for (TCommonIniItem* item = section->First(); item != nullptr; item = item->Next())
      if (TIniIdent* ident = dynamic_cast<TIniIdent*>(item)) section->RegisterIdent(ident);
  } else if (next != nullptr) {
    // The next one of the name takes over the lookups, with every ident of the
    // name; this one keeps only its own.
    GatherNameIdents(next);
  }
}

// Registers again in document order, so the last duplicate ends at the head of its bucket: with
// x=1 in the first [A] and x=2 in the second, a lookup gives 2. Idents held by another table are
// taken out of it on the way.
void TIniStorage::GatherNameIdents(TIniSection* first) {
  for (TIniSection* s = first; s != nullptr; s = s->FNextOfName)
    for (TCommonIniItem* item = s->First(); item != nullptr; item = item->Next())
      if (TIniIdent* ident = dynamic_cast<TIniIdent*>(item)) first->RegisterIdent(ident);
}

void TIniStorage::DropSectionHash() {
  FSectionNames.Clear([](TIniNameChain& chain) {
    for (TIniSection* s = chain.First; s != nullptr;) {
      // Each section forgets its chain before the table deletes it. The sections stay in the
      // document as items.
      TIniSection* next = s->FNextOfName;
      s->FChain = nullptr;
      s->FNextOfName = s->FPrevOfName = nullptr;
      s->FRegistered = false;
      s = next;
    }
  });
}

TIniSection* TIniStorage::FindSection(const std::u16string& name) {
  if (FSectionNames.Empty()) return nullptr;
  const TIniNameChain* chain = FSectionNames.Find(LookupKey(name));
  return chain != nullptr ? chain->First : nullptr;
}

TIniSection* TIniStorage::GetSection(const std::u16string& name) {
  if (TIniSection* found = FindSection(name)) return found;
  // The blank line separates the new section from a section or object before it; a document that
  // is empty or ends with a plain line gets none.
  if (Last() != nullptr && dynamic_cast<TIniCollection*>(Last()) != nullptr) (new TIniEmptyLine)->SetOwner(this);
  std::u16string clean = IniNoLineBreaks(name);
  // The name starts at position 2, after the bracket. The section is placed at the end and
  // registered by SetOwner.
  TIniSection* section = new TIniSection(u"[" + clean + u"]", 2, int32_t(clean.size()));
  section->FLowerName = LowerCaseW(clean);
  section->SetOwner(this);
  return section;
}

std::u16string TIniStorage::ReadString(const std::u16string& section, const std::u16string& ident,
                                       const std::u16string& defaultValue) {
  TIniSection* s = FindSection(section);
  return s != nullptr ? s->ReadString(ident, defaultValue) : defaultValue;
}

void TIniStorage::WriteString(const std::u16string& section, const std::u16string& ident,
                              const std::u16string& value) {
  GetSection(section)->FindOrAddIdent(ident)->SetValue(value);
}

int32_t TIniStorage::ReadInteger(const std::u16string& section, const std::u16string& ident, int32_t defaultValue) {
  TIniSection* s = FindSection(section);
  TIniIdent* found = s != nullptr ? s->FindIdent(ident) : nullptr;
  int32_t value;
  // The value is read only after a successful conversion. A missing section, a missing ident and a
  // text that is no integer all give the default.
  return found != nullptr && IniTextToInt(found->GetValue(), value) ? value : defaultValue;
}

void TIniStorage::WriteInteger(const std::u16string& section, const std::u16string& ident, int32_t value) {
  WriteString(section, ident, IntToStrW(value));
}

double TIniStorage::ReadFloat(const std::u16string& section, const std::u16string& ident, double defaultValue) {
  TIniSection* s = FindSection(section);
  TIniIdent* found = s != nullptr ? s->FindIdent(ident) : nullptr;
  double value;
  return found != nullptr && IniTextToFloat(found->GetValue(), value) ? value : defaultValue;
}

bool TIniStorage::ReadBool(const std::u16string& section, const std::u16string& ident, bool defaultValue) {
  // Zero is false and any other integer is true, so "-1" is true. A word such as "true" is no
  // integer and gives the default.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniStorage::ReadSections(IStrings* list) {
  if (list == nullptr) return;
  // Walks the items and not the name table, so the names come out as written and not lower-cased.
  for (TCommonIniItem* item = First(); item != nullptr; item = item->Next())
    if (TIniSection* s = dynamic_cast<TIniSection*>(item)) list->Add(s->GetName());
}

// Any exception becomes false. Lines handed to the writer before it are not taken back.
bool TIniStorage::SaveTo(ILineWriter* writer) {
  try {
    WriteTo(writer);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zel::base
