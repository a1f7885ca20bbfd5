/*
 * Turns the process's arguments into a token list and a store of switches with their parameters.
 * CaptureCommandLine has to run first, since CommandLineInit sees only what was captured by then.
 * CommandLineInit copies the arguments into CommandTokens, and FileCommandTokens walks that list
 * to fill CommandsStorage. ParseCommandLine fills a list and store of the caller's from a text,
 * with the tokenizer as an extra first step.
 */
#include "base/qzCommandLine.h"

#include <mutex>

#include "base/FileAPI.h"
#include "base/kxIniStorage.h"
#include "base/qzStringUtils.h"

namespace zel::base {

std::u16string CommandLineExeName;
std::u16string CommandLineText;
TStringList* CommandTokens = nullptr;
TCommandsStorage* CommandsStorage = nullptr;

namespace {

// Guards gCaptured. CapturedArguments returns a copy, so callers loop over it without holding the
// lock.
std::mutex gCapturedLock;
std::vector<std::u16string> gCaptured;

bool IsBlank(char16_t c) { return c <= 0x20; }

std::u16string CapturedCommandLine() { return JoinCommandLine(CapturedArguments()); }

}  // namespace

// ---- items and the store ----

int32_t TCommandItem::AsInteger(int32_t defaultValue) const {
  int32_t value;
  return IniTextToInt(FText, value) ? value : defaultValue;
}

void TCommand::Dispose() {
  FreeAll();
  TKeyItem::Dispose();
}

// Every item the store makes is a TCommand, which is what the casts in Find and FileCommandTokens
// rely on.
TKeyItem* TCommandsStorage::NewItem(THashItem* bucket, const std::u16string& key) { return new TCommand(bucket, key); }

bool TCommandsStorage::Exists(const std::u16string& key) { return FindShared(key) != nullptr; }

bool TCommandsStorage::TryFind(const std::u16string& key, TKeyItem*& item) {
  item = FindShared(key);
  return item != nullptr;
}

TKeyItem* TCommandsStorage::FindOrAddEx(const std::u16string& key, bool& isNew) {
  // A switch that exists is answered without a write; only a missing one reaches the base class.
  if (TKeyItem* item = FindShared(key)) {
    isNew = false;
    return item;
  }
  return THashList::FindOrAddEx(key, isNew);
}

// ---- tokens ----

std::u16string UnquoteToken(const std::u16string& text, int first, int count) {
  std::u16string out;
  const int size = static_cast<int>(text.size());
  if (first < 1) {
    // First -1 with count 5 covers positions -1 to 3, so count becomes 3 and first 1.
    count += first - 1;
    first = 1;
  }
  // Comparing count with the room left avoids adding a huge count to first. With size 10, first 8
  // and count 5 the last position is 10.
  const int last = count > size - first + 1 ? size : first - 1 + count;
  for (int i = first; i <= last; ++i)
    if (text[size_t(i - 1)] != u'"') out += text[size_t(i - 1)];
  return out;
}

void TokenizeCommandLine(const std::u16string& text, TStringList& tokens) {
  const size_t n = text.size();
  size_t i = 0;
  bool quoted = false;  // runs on from token to token
  while (i < n) {
    while (i < n && IsBlank(text[i])) ++i;
    if (i >= n) break;
    const size_t start = i;
    // Quotes may open inside a token: -a "b c"d gives -a and b cd. An unclosed quote takes the
    // rest of the text as one token.
    while (i < n && (quoted || !IsBlank(text[i]))) {
      if (text[i] == u'"') quoted = !quoted;
      ++i;
    }
    tokens.Add(UnquoteToken(text, int(start) + 1, int(i - start)));
  }
}

void FileCommandTokens(TStringList& tokens, int32_t first, TCommandsStorage& store) {
  std::u16string current;
  for (int32_t i = first < 0 ? 0 : first; i < tokens.Count(); ++i) {
    const std::u16string& token = tokens.TextAt(i);
    if (token.empty()) continue;
    // Anything that starts with a dash opens a switch, so "-5" is a switch named 5 and not a
    // parameter.
    if (token[0] == u'-') {
      current = LowerCaseSliceW(token, 2, int(token.size()) - 1);
      // Filed even when no parameter follows, so that Exists finds a bare switch.
      store.FindOrAdd(current);
    } else {
      static_cast<TCommand*>(store.FindOrAdd(current))->AddParam(token);
    }
  }
}

void ParseCommandLine(const std::u16string& text, TStringList& tokens, TCommandsStorage& store) {
  // Taken before tokenizing, so tokens already in the list are not filed a second time.
  const int32_t first = tokens.Count();
  TokenizeCommandLine(text, tokens);
  FileCommandTokens(tokens, first, store);
}

std::u16string JoinCommandLine(const std::vector<std::u16string>& arguments) {
  std::u16string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& argument = arguments[i];
    if (i > 0) out += u' ';
    // An empty argument counts as blank and gets quotes, or it would vanish from the text: prog, a
    // b and an empty one give prog "a b" "".
    bool blank = argument.empty();
    for (char16_t c : argument) blank = blank || IsBlank(c);
    if (blank)
      out += u"\"" + argument + u"\"";
    else
      out += argument;
  }
  return out;
}

// ---- the process's command line ----

void CaptureCommandLine(int argc, const char* const* argv) {
  std::vector<std::u16string> arguments;
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) arguments.push_back(MessageToWide(argv[i]));
  {
    std::lock_guard<std::mutex> guard(gCapturedLock);
    gCaptured = std::move(arguments);
  }
  // Hooked after the arguments are stored, so the joined text is complete as soon as it can be
  // asked for.
  SetCommandLineHook(&CapturedCommandLine);
}

std::vector<std::u16string> CapturedArguments() {
  std::lock_guard<std::mutex> guard(gCapturedLock);
  return gCaptured;
}

void CommandLineInit() {
  // Frees what an earlier call built, so initialization can be repeated.
  CommandLineDone();
  CommandLineExeName = FileAPI().GetModuleFileName(nullptr);
  CommandLineText = FileAPI().GetCommandLine();
  CommandTokens = new TStringList;
  CommandsStorage = new TCommandsStorage(251);
  // Each argument is one token as it stands: the shell has already taken
  // its quotes away.
  for (const std::u16string& argument : CapturedArguments()) CommandTokens->Add(argument);
  FileCommandTokens(*CommandTokens, 0, *CommandsStorage);
}

void CommandLineDone() {
  TObj::Free(CommandsStorage);
  CommandsStorage = nullptr;
  TObj::Free(CommandTokens);
  CommandTokens = nullptr;
  CommandLineExeName.clear();
  CommandLineText.clear();
}

}  // namespace zel::base
