#include "player/source/kxTempManager.h"

#include <cstdlib>

#include "base/FileAPI.h"
#include "base/FileUtils.h"
#include "base/SysLock.h"
#include "base/kxStrings.h"
#include "base/qzExceptions.h"
#include "base/qzSysInfo.h"
#include "base/qzThreads2.h"
#include "base/qzTypes.h"

namespace zel::player {

using namespace zel::base;

namespace {

// Never destroyed, so the exit handler can still take it after static
// destruction has begun.
TSafeCriticalSection& ListLock() {
  static auto* lock = new TSafeCriticalSection;
  return *lock;
}

// Guarded by ListLock.
TStringList* Folders = nullptr;
std::u16string TempRoot;  // chosen on first use, with its trailing separator
std::u16string LastRoot = u"/tmp";
bool ExitHandlerSet = false;
bool ShellCounted = false;

class TListGuard {
 public:
  TListGuard() { ListLock().Enter(); }
  ~TListGuard() { ListLock().Leave(); }
  TListGuard(const TListGuard&) = delete;
  TListGuard& operator=(const TListGuard&) = delete;
};

// A variable's folder: set, absolute and existing.
bool UsableRoot(const std::u16string& folder) {
  if (folder.empty() || folder.front() != u'/') return false;
  return DirectoryExists(folder);
}

std::u16string FromVariable(const char16_t* name) {
  const std::u16string reference = std::u16string(u"%") + name + u"%";
  const std::u16string value = ExpandEnvironmentStringsW2(reference);
  // An unset variable stays as written.
  return value == reference ? std::u16string() : value;
}

void DeleteAtExit() { DeleteTempFolders(); }

}  // namespace

std::u16string GetTempRoot(bool withTrailingBackslash) {
  std::u16string root;
  for (const char16_t* name : {u"TMPDIR", u"TMP", u"TEMP"}) {
    const std::u16string folder = FromVariable(name);
    if (UsableRoot(folder)) {
      root = folder;
      break;
    }
  }
  if (root.empty()) {
    std::u16string last;
    {
      TListGuard guard;
      last = LastRoot;
    }
    if (UsableRoot(last)) root = last;
  }
  if (root.empty()) return root;
  // The root "/" keeps its only separator.
  if (root == u"/") return root;
  SetTrailingBackslash(root, withTrailingBackslash);
  return root;
}

std::u16string CreateTempFolder(bool withTrailingBackslash) {
  TListGuard guard;
  if (TempRoot.empty()) {
    const std::u16string root = GetTempRoot(true);
    if (root.empty()) AssertFail("Temp Path not Found");
    TempRoot = root;
  }
  if (Folders == nullptr) Folders = new TStringList;
  if (!ExitHandlerSet) {
    // An error report ends the process with std::exit: the folders go then too.
    ExitHandlerSet = std::atexit(DeleteAtExit) == 0;
  }
  const TSecurityAttributes ownerOnly{0700};
  for (int32_t attempt = 0; attempt < kTempFolderTries; ++attempt) {
    TGUID guid;
    CreateGUID(guid);
    std::u16string name = TempRoot + u"[";
    name.resize(name.size() + 36);
    GUIDToChars(guid, name.data() + name.size() - 36);
    name += u"]";
    // mkdir itself refuses an existing name, so nothing is checked beforehand.
    if (!FileAPI().CreateDirectory(name, &ownerOnly)) continue;
    Folders->Add(name);
    return withTrailingBackslash ? IncludeTrailingBackslash(name) : name;
  }
  AssertFail("Temp Folder not Created");
}

void DeleteTempFolders() {
  TListGuard guard;
  if (Folders == nullptr) return;
  for (int32_t i = 0; i < Folders->Count(); ++i) {
    // One that cannot be deleted stays behind silently.
    DeleteFolder(Folders->TextAt(i));
  }
  Folders->Clear();
}

int32_t TempFolderCount() {
  TListGuard guard;
  return Folders != nullptr ? Folders->Count() : 0;
}

std::u16string SetLastTempRoot(const std::u16string& folder) {
  TListGuard guard;
  std::u16string previous = LastRoot;
  LastRoot = folder;
  return previous;
}

void TempManagerInit() {}

void TempManagerDone() {
  DeleteTempFolders();
  TListGuard guard;
  TObj::Free(Folders);
  Folders = nullptr;
  TempRoot.clear();
}

void ShellInit() { ShellCounted = ThreadCoInitialize(); }

void ShellDone() {
  if (ShellCounted) ThreadCoUninitialize();
  ShellCounted = false;
}

}  // namespace zel::player
