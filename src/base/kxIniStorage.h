#pragma once
// The line-preserving ini document: every line is kept as read, grouped into
// sections ("[name]") and nested objects ("object" ... "end"), so that a
// document written back unchanged reproduces its lines and a changed value
// rewrites only the value part of its line. Names are looked up through hash
// tables keyed by the lower-cased name: idents through the ELF hash, sections
// through a hash seeded per process, each name keeping its first and last
// section, so that a document of many sections loads in linear time whatever
// their names.
//
// Positions inside a line are 1-based UTF-16 positions; a value start one past
// the end of the text means an empty value. Text set through the program never
// holds CR or LF: they are stored as blanks, so saving cannot create lines.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/kxHashUtils.h"
#include "base/kxIniInterfaces.h"

namespace zel::base {

class IStrings;
class TIniCollection;
class TIniIdentList;
class TIniObject;
class TIniSection;
class TIniStorage;

// Bucket count of the ident tables.
inline constexpr uint32_t IniIdentBuckets = 251;

// The sections of one lower-cased name, in document order.
struct TIniNameChain {
  std::u16string Name;
  uint64_t Hash = 0;
  TIniSection* First = nullptr;
  TIniSection* Last = nullptr;
};

// A document's section names: open addressing over a hash seeded per process,
// so that names from a file cannot be chosen to collide. It owns its chains,
// which stay where they are while the table grows.
class TIniNameTable {
 public:
  TIniNameTable() = default;
  ~TIniNameTable() { Clear(); }
  TIniNameTable(const TIniNameTable&) = delete;
  TIniNameTable& operator=(const TIniNameTable&) = delete;

  TIniNameChain* Find(const std::u16string& lowerName) const;
  // The chain of the name, made empty when missing.
  TIniNameChain* FindOrAdd(const std::u16string& lowerName);
  // Takes the chain out of the table and frees it.
  void Remove(TIniNameChain* chain);
  // Frees every chain; f first sees each of them.
  template <class F>
  void Clear(F f) {
    for (TSlot& slot : FSlots)
      if (slot.Chain != nullptr) f(*slot.Chain);
    Clear();
  }
  void Clear();
  bool Empty() const { return FCount == 0; }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    TIniNameChain* Chain = nullptr;  // none: free
  };
  // The slot holding the name, else the free slot where it would go.
  size_t SlotOf(const std::u16string& lowerName, uint64_t hash) const;
  void Rehash(size_t slots);

  std::vector<TSlot> FSlots;  // a power of two long, at most half in use
  size_t FCount = 0;
};

// The text with every CR and LF replaced by a blank.
std::u16string IniNoLineBreaks(std::u16string text);

// The integer form: leading blanks, an optional sign, decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X" (a 32-bit pattern,
// negated after "-"); nothing may follow. A decimal value must fit 32 bits.
bool IniTextToInt(const std::u16string& text, int32_t& value);
// The float form: leading blanks, an optional sign, digits with an optional
// "." fraction, an optional exponent; nothing may follow. "." whatever the locale.
bool IniTextToFloat(const std::u16string& text, double& value);

class TCommonIniItem : public TObj {
 public:
  // Unlinks the item from its owner.
  void Dispose() override;
  virtual void AddItem(TCommonIniItem* item) = 0;
  virtual void RemoveItem(TCommonIniItem* item) = 0;
  virtual void WriteTo(ILineWriter* writer) = 0;
  // Takes the item out of its owner and appends it to the target (none: only
  // takes it out).
  virtual void SetOwner(TIniCollection* target) { SetOwnerAt(target, nullptr, true); }
  // The same, placing it directly after `after` (none: at the front) unless append.
  virtual void SetOwnerAt(TIniCollection* target, TCommonIniItem* after, bool append);
  // A copy placed into the target.
  virtual TCommonIniItem* Clone(TIniCollection* target) = 0;

  TIniCollection* Owner() const { return FOwner; }
  TCommonIniItem* Prev() const { return FPrev; }
  TCommonIniItem* Next() const { return FNext; }

 private:
  friend class TIniCollection;
  TIniCollection* FOwner = nullptr;
  TCommonIniItem* FPrev = nullptr;
  TCommonIniItem* FNext = nullptr;
};

// An empty line; base of every line item. Line items hold no items.
class TIniEmptyLine : public TCommonIniItem {
 public:
  void AddItem(TCommonIniItem* item) override;
  void RemoveItem(TCommonIniItem* item) override;
  void WriteTo(ILineWriter* writer) override;
  TCommonIniItem* Clone(TIniCollection* target) override;
};

// A line kept verbatim.
class TIniTextLine : public TIniEmptyLine {
 public:
  explicit TIniTextLine(std::u16string text) : FText(IniNoLineBreaks(std::move(text))) {}
  void WriteTo(ILineWriter* writer) override;
  TCommonIniItem* Clone(TIniCollection* target) override;
  const std::u16string& Text() const { return FText; }

 protected:
  std::u16string FText;
};

class TIniComment : public TIniTextLine {
 public:
  TIniComment(std::u16string text, int32_t column) : TIniTextLine(std::move(text)), FColumn(column) {}
  TCommonIniItem* Clone(TIniCollection* target) override;
  // Of the ";".
  int32_t Column() const { return FColumn; }

 private:
  int32_t FColumn;
};

// A line of a name, "=" and a value.
class TIniIdent : public TIniTextLine {
 public:
  TIniIdent(std::u16string text, int32_t nameStart, int32_t nameLength, int32_t valueStart)
      : TIniTextLine(std::move(text)), FNameStart(nameStart), FNameLength(nameLength), FValueStart(valueStart) {}
  void SetOwnerAt(TIniCollection* target, TCommonIniItem* after, bool append) override;
  TCommonIniItem* Clone(TIniCollection* target) override;
  virtual std::u16string GetName();
  // From the value start to the end, trailing TAB and SPACE removed.
  std::u16string GetValue() const;
  // Keeps the line up to the value start and appends the text.
  void SetValue(const std::u16string& value);

  int32_t NameStart() const { return FNameStart; }
  int32_t NameLength() const { return FNameLength; }
  int32_t ValueStart() const { return FValueStart; }
  const std::u16string& LowerName() const { return FLowerName; }
  // The list whose table holds it, or none.
  TIniIdentList* RegisteredIn() const { return FRegisteredIn; }

 private:
  friend class TIniIdentList;
  int32_t FNameStart, FNameLength, FValueStart;
  uint32_t FHash = 0;
  std::u16string FLowerName;  // empty until registered
  TIniIdent* FNextInBucket = nullptr;
  TIniIdentList* FRegisteredIn = nullptr;
};

// A doubly linked list of owned items.
class TIniCollection : public TCommonIniItem {
 public:
  // Clear, then the inherited disposal.
  void Dispose() override;
  void AddItem(TCommonIniItem* item) override;
  void RemoveItem(TCommonIniItem* item) override;
  void WriteTo(ILineWriter* writer) override;
  // Frees every item, from the last to the first.
  virtual void Clear();
  // Clear, then a clone of every item of the source, in order.
  virtual void Assign(TIniCollection* source);

  TCommonIniItem* First() const { return FFirst; }
  TCommonIniItem* Last() const { return FLast; }
  TCommonIniItem* Next(const TCommonIniItem* item) const { return item != nullptr ? item->Next() : nullptr; }
  using TCommonIniItem::Next;
  // Links an item that has no owner directly after `after` (none: at the front).
  void InsertItemAfter(TCommonIniItem* item, TCommonIniItem* after);

 protected:
  void WriteItems(ILineWriter* writer);
  // True while Assign fills the collection: clones then go to the end.
  bool Assigning() const { return FAssigning; }

 private:
  bool FAssigning = false;
  TCommonIniItem* FFirst = nullptr;
  TCommonIniItem* FLast = nullptr;
};

// A collection whose idents are found through a hash of their lower-cased names.
class TIniIdentList : public TIniCollection {
 public:
  // Drops the ident table first.
  void Clear() override;
  void RemoveItem(TCommonIniItem* item) override;
  virtual void HashAdd(TIniIdent* ident);
  // Found, or a new line "<indent blanks>name=" after the last ident (before
  // the first item when there is none).
  virtual TIniIdent* FindOrAddIdentIndented(const std::u16string& name, int32_t indent);
  virtual TIniIdent* FindIdent(const std::u16string& name);
  // Indent 0 (objects: their indent + 2).
  virtual TIniIdent* FindOrAddIdent(const std::u16string& name);
  virtual TIniObject* FirstObject();
  // The next object after the given one in its own list; none for none.
  virtual TIniObject* NextObject(TIniObject* after);

 protected:
  // Registration into this very table, whatever the class adds.
  void RegisterIdent(TIniIdent* ident);
  void UnregisterIdent(TIniIdent* ident);
  // Unregisters every ident of the table.
  void DropIdentHash();
  bool HasIdentHash() const { return !FIdentHash.empty(); }

 private:
  friend class TIniStorage;
  // The buckets in use, ordered by index: a section of a few idents holds a
  // few entries, not a table up to its highest bucket.
  struct TIdentBucket {
    uint32_t Index;
    TIniIdent* Head;
  };
  // The bucket's head link; none when the bucket is not in use and not to be made.
  TIniIdent** BucketHead(uint32_t index, bool make);
  std::vector<TIdentBucket> FIdentHash;
};

// A collection with a header line: sections and objects.
class TCommonIniSection : public TIniIdentList {
 public:
  TCommonIniSection(std::u16string header, int32_t nameStart, int32_t nameLength)
      : FHeader(IniNoLineBreaks(std::move(header))), FNameStart(nameStart), FNameLength(nameLength) {}
  void WriteTo(ILineWriter* writer) override;
  virtual std::u16string GetName();
  // Replaces the name's characters in the header.
  virtual void SetName(const std::u16string& name);
  virtual std::u16string ReadString(const std::u16string& ident, const std::u16string& defaultValue);
  virtual void WriteString(const std::u16string& ident, const std::u16string& value);
  // Of FirstObject.
  IIniObject* GetObjectIntf();

  const std::u16string& Header() const { return FHeader; }
  int32_t NameStart() const { return FNameStart; }
  int32_t NameLength() const { return FNameLength; }

 protected:
  std::u16string FHeader;
  int32_t FNameStart, FNameLength;
};

// A nested object, opened by its header line and closed by its last item,
// the "end" line.
class TIniObject : public TCommonIniSection, public IIniObject {
 public:
  TIniObject(std::u16string header, int32_t nameStart, int32_t nameLength, int32_t valueStart);
  TCommonIniItem* Clone(TIniCollection* target) override;
  TIniIdent* FindOrAddIdent(const std::u16string& name) override;
  void SetName(const std::u16string& name) override;
  std::u16string GetName() override { return TCommonIniSection::GetName(); }
  std::u16string ReadString(const std::u16string& ident, const std::u16string& defaultValue) override {
    return TCommonIniSection::ReadString(ident, defaultValue);
  }
  void WriteString(const std::u16string& ident, const std::u16string& value) override {
    TCommonIniSection::WriteString(ident, value);
  }
  IIniObject* GetFirstObject() override { return GetObjectIntf(); }
  // Empty when the value start lies beyond the header; trailing TAB and SPACE removed.
  std::u16string GetValue() override;
  void SetValue(const std::u16string& value) override;
  IIniObject* GetNextObject() override { return GetNextIntf(); }
  // The owner's NextObject of this object.
  IIniObject* GetNextIntf();

  IIniObject* Intf() { return this; }
  int32_t ValueStart() const { return FValueStart; }
  // Leading characters of the header at or below U+0020.
  int32_t Indent() const { return FIndent; }

 private:
  int32_t FValueStart;
  int32_t FIndent;
};

class TIniSection : public TCommonIniSection, public IIniSection {
 public:
  using TCommonIniSection::TCommonIniSection;
  // Frees the items; the later sections of the same name keep theirs.
  void Clear() override;
  void SetOwnerAt(TIniCollection* target, TCommonIniItem* after, bool append) override;
  TCommonIniItem* Clone(TIniCollection* target) override;
  // A later section of a name hands its idents to the first one.
  void HashAdd(TIniIdent* ident) override;
  TIniObject* FirstObject() override;
  TIniObject* NextObject(TIniObject* after) override;
  // Moves the section to the end of its document under the new name.
  void SetName(const std::u16string& name) override;
  std::u16string GetName() override { return TCommonIniSection::GetName(); }
  std::u16string ReadString(const std::u16string& ident, const std::u16string& defaultValue) override {
    return TCommonIniSection::ReadString(ident, defaultValue);
  }
  void WriteString(const std::u16string& ident, const std::u16string& value) override {
    TCommonIniSection::WriteString(ident, value);
  }
  IIniObject* GetFirstObject() override { return GetObjectIntf(); }

  IIniSection* Intf() { return this; }
  const std::u16string& LowerName() const { return FLowerName; }
  // The first section of this name in the document (itself when first).
  TIniSection* FirstOfName() const;
  TIniSection* NextOfName() const { return FNextOfName; }
  TIniSection* PrevOfName() const { return FPrevOfName; }

 private:
  friend class TIniStorage;
  std::u16string FLowerName;
  bool FRegistered = false;
  TIniNameChain* FChain = nullptr;  // its name's entry in the document's table while registered
  TIniSection* FNextOfName = nullptr;
  TIniSection* FPrevOfName = nullptr;
};

// The document: its items before the first section, then its sections.
class TIniStorage : public TIniIdentList {
 public:
  // Drops both tables and frees every item.
  void Clear() override;
  void RemoveItem(TCommonIniItem* item) override;
  // Fails "Method not applicable": a document is copied with Assign.
  TCommonIniItem* Clone(TIniCollection* target) override;
  using TIniIdentList::HashAdd;
  virtual void HashAdd(TIniSection* section);

  // The first section of that name, or none.
  TIniSection* FindSection(const std::u16string& name);
  // FindSection, else a new section "[name]" at the end (after an empty line
  // when the document ends with a section or object).
  TIniSection* GetSection(const std::u16string& name);
  bool SectionExists(const std::u16string& name) { return FindSection(name) != nullptr; }
  std::u16string ReadString(const std::u16string& section, const std::u16string& ident,
                            const std::u16string& defaultValue);
  void WriteString(const std::u16string& section, const std::u16string& ident, const std::u16string& value);
  int32_t ReadInteger(const std::u16string& section, const std::u16string& ident, int32_t defaultValue);
  void WriteInteger(const std::u16string& section, const std::u16string& ident, int32_t value);
  double ReadFloat(const std::u16string& section, const std::u16string& ident, double defaultValue);
  // Through the integer form: "$1" is true.
  bool ReadBool(const std::u16string& section, const std::u16string& ident, bool defaultValue);
  // Every top-level section name in document order, duplicates included.
  void ReadSections(IStrings* list);
  // False when the writer raised.
  bool SaveTo(ILineWriter* writer);

 private:
  friend class TIniSection;
  void UnregisterSection(TIniSection* section);
  void DropSectionHash();
  // Registers the idents of every section of the name, in document order,
  // with the first of them.
  void GatherNameIdents(TIniSection* first);

  TIniNameTable FSectionNames;
};

}  // namespace zel::base
