#pragma once
// The command line: the process's arguments as tokens and the switch store.
//
// main() hands its arguments to CaptureCommandLine before anything else; each
// argument is one token, taken as it stands. A token beginning with "-" opens
// a switch named by the rest, lower-cased; every other non-empty token is a
// parameter of the switch opened last, and tokens before the first switch
// belong to the switch with the empty name (so the program path is its
// parameter 0). A switch given twice collects the parameters of both.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/kxHashLists.h"
#include "base/kxStrings.h"

namespace zel::base {

class TCommandItem : public TObj {
 public:
  explicit TCommandItem(const std::u16string& text) : FText(text) {}
  const std::u16string& Text() const { return FText; }
  // The parameter in the integer form of the ini texts, else the default.
  int32_t AsInteger(int32_t defaultValue) const;

 private:
  std::u16string FText;
};

// A switch: its key is the name, its items are its parameters (owned).
class TCommand : public TKeyItem {
 public:
  using TKeyItem::TKeyItem;
  void Dispose() override;  // frees the parameters

  // None outside 0 .. Count - 1.
  TCommandItem* Items(int32_t index) const { return static_cast<TCommandItem*>(Get(index)); }
  void AddParam(const std::u16string& text) { Add(new TCommandItem(text)); }
};

// The switch store. Its lookups write nothing, so any number of threads may
// read it at once; it is filled before they start.
class TCommandsStorage : public THashList {
 public:
  explicit TCommandsStorage(int32_t bucketCount = 251) : THashList(bucketCount) {}

  TKeyItem* NewItem(THashItem* bucket, const std::u16string& key) override;
  bool Exists(const std::u16string& key) override;
  bool TryFind(const std::u16string& key, TKeyItem*& item) override;
  // Adding a missing switch writes: only while nobody reads.
  TKeyItem* FindOrAddEx(const std::u16string& key, bool& isNew) override;

  // The switch of that (lower-case) name, or none.
  TCommand* Find(const std::u16string& name) const { return static_cast<TCommand*>(FindShared(name)); }

 private:
  // The cached lookup writes; the store never uses it.
  using THashList::Locate;
};

// Appends the tokens of a command-line text: blanks (U+0020 and below)
// separate them outside double quotes; the quotes are removed.
void TokenizeCommandLine(const std::u16string& text, TStringList& tokens);
// The range (first from 1) with every double quote removed.
std::u16string UnquoteToken(const std::u16string& text, int first, int count);
// Files the tokens from index `first` on into the store.
void FileCommandTokens(TStringList& tokens, int32_t first, TCommandsStorage& store);
// Tokenizes the text into the list, then files the new tokens.
void ParseCommandLine(const std::u16string& text, TStringList& tokens, TCommandsStorage& store);
// The arguments joined by blanks, an argument that is empty or holds a blank
// in double quotes: a text for the log and for GetCommandLine only. The
// tokenizer above has no escape and drops every quote (stored shows rely on
// plain backslashes), so an argument holding a quote does not read back: no
// code splits a joined text again. Tokens come from the arguments
// themselves, and a child gets an argument vector.
std::u16string JoinCommandLine(const std::vector<std::u16string>& arguments);

// Keeps the process's arguments (UTF-8; bytes that are not become U+FFFD) for
// CommandLineInit and for TFileAPI.GetCommandLine. Needs no other unit.
void CaptureCommandLine(int argc, const char* const* argv);
// The captured arguments.
std::vector<std::u16string> CapturedArguments();

// Set by CommandLineInit, only read afterwards.
extern std::u16string CommandLineExeName;  // the executable's full path
extern std::u16string CommandLineText;     // the arguments joined
extern TStringList* CommandTokens;         // every argument in order
extern TCommandsStorage* CommandsStorage;  // 251 buckets

// Unit initialization: the globals from the captured arguments.
void CommandLineInit();
void CommandLineDone();

}  // namespace zel::base
