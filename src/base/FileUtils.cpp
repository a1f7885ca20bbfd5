/*
 * Turns failure results of the file gate into exceptions, does path arithmetic on wide texts, and
 * builds folder and library operations on the two. The helpers that split and join paths work on
 * text alone, take both separators and share one idea of a drive: "C:", "\\server\share" or the
 * Linux root "/". ExePath and ExeFolder are the shared state. FileUtilsInit fills them through the
 * gate, so the gate has to be installed first, and FileUtilsDone empties them; program-relative
 * paths and library loading depend on them in between.
 */
#include "base/FileUtils.h"

#include <algorithm>

#include "base/kxUTF8.h"
#include "base/qzStringUtils.h"
#include "platform/kernel/FileSystem.h"

namespace zel::base {

std::u16string ExePath;
// Keeps its trailing separator, and is empty outside the span between FileUtilsInit and
// FileUtilsDone.
std::u16string ExeFolder;

uint32_t LastOSErrorCode() { return static_cast<uint32_t>(platform::LastOSError()); }

// ---- checked file operations ----

THandle FileOpenChecked(const std::u16string& path, uint32_t access, uint32_t shareMode, uint32_t creationDisposition,
                        const void* securityAttributes, uint32_t flagsAndAttributes) {
  THandle handle = INVALID_HANDLE_VALUE;
  // A gate that throws counts as one that returned no handle, so callers meet a single kind of
  // failure, EFileOpenError.
  try {
    handle = FileAPI().CreateFile(path, access, shareMode, securityAttributes, creationDisposition,
                                  flagsAndAttributes, 0);
  } catch (const std::exception&) {
    handle = INVALID_HANDLE_VALUE;
  }
  // Zero is refused as well as -1, so a derived gate may report failure with either value.
  if (handle == 0 || handle == INVALID_HANDLE_VALUE) throw EFileOpenError(WideToUTF8(path), LastOSErrorCode());
  return handle;
}

int64_t FileSeekChecked(THandle file, int origin, int64_t distance) {
  const int64_t position = FileAPI().FileSeek(file, origin, distance);
  if (position == -1) throw MakeFileError<EFileSeekError>();
  return position;
}

int64_t FileSizeChecked(THandle file) {
  const int64_t size = FileAPI().GetFileSize(file);
  if (size == -1) throw MakeFileError<EFileError>();
  return size;
}

void FileSetSizeChecked(THandle file, int64_t size) {
  TFileAPI& api = FileAPI();
  // The gate cuts or extends a file at its current position, so the position is saved, moved to
  // the new size and put back. With position 100 and size 40 the file ends at 40 and the position
  // is again 100, beyond the end.
  const int64_t position = api.FileSeek(file, 1, 0);
  if (position == -1 || api.FileSeek(file, 0, size) == -1 || !api.SetEndOfFile(file) ||
      api.FileSeek(file, 0, position) == -1)
    throw MakeFileError<EFileAccessError>();
}

// Unlike FileSetSizeChecked this never asks for the old position; the caller names the one to end
// at, as TFileStream::Clear does with 0 and 0.
void FileSetSizeAt(THandle file, int64_t position, int64_t size) {
  TFileAPI& api = FileAPI();
  if (api.FileSeek(file, 0, size) == -1 || !api.SetEndOfFile(file) || api.FileSeek(file, 0, position) == -1)
    throw MakeFileError<EFileAccessError>();
}

// The offset counts bytes into the buffer, not into the file. Fewer bytes than asked for is no
// error here; the caller sees it in the result.
int32_t FileReadChecked(THandle file, void* buffer, int32_t count, int32_t bufferOffset) {
  int32_t moved = 0;
  if (!FileAPI().ReadFile(file, static_cast<uint8_t*>(buffer) + bufferOffset, count, moved))
    throw MakeFileError<EFileReadError>();
  return moved;
}

// A short write does not throw either, so a caller that needs every byte must compare the result
// with count, as TFileStream::CopyFrom does.
int32_t FileWriteChecked(THandle file, const void* buffer, int32_t count, int32_t bufferOffset) {
  int32_t moved = 0;
  if (!FileAPI().WriteFile(file, static_cast<const uint8_t*>(buffer) + bufferOffset, count, moved))
    throw MakeFileError<EFileWriteError>();
  return moved;
}

void FileCloseChecked(THandle file) {
  if (!FileAPI().CloseHandle(file)) throw MakeFileError<EFileAccessError>();
}

// ---- separators ----

bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

namespace {

// Tests only for the colon in second place; the character before it is not checked.
bool HasDriveLetter(const std::u16string& path) {
  return path.size() >= 2 && path[1] == u':';
}

// The separator a helper adds to this path.
char16_t DelimiterOf(const std::u16string& path) {
  // An added separator follows the style of the path: "\" after a drive letter, else the first
  // separator already in use, else "/".
  if (HasDriveLetter(path)) return u'\\';
  for (char16_t c : path)
    if (IsPathDelimiter(c)) return c;
  return u'/';
}

// The root separator of a Linux absolute path belongs to its drive.
bool IsLinuxRoot(const std::u16string& path) { return path.size() == 1 && path[0] == u'/'; }

// Searches strictly below the position before, so a caller can leave a trailing separator out of
// the search.
size_t LastDelimiter(const std::u16string& path, size_t before) {
  for (size_t i = std::min(before, path.size()); i-- > 0;)
    if (IsPathDelimiter(path[i])) return i;
  return std::u16string::npos;
}

}  // namespace

// ---- folders and paths ----

void GetCurrentDirW(bool withTrailingBackslash, std::u16string& folder) {
  folder = FileAPI().GetCurrentDirectory();
  SetTrailingBackslash(folder, withTrailingBackslash);
}

bool SetCurrentDirW(const std::u16string& folder) { return FileAPI().SetCurrentDirectory(folder); }

std::u16string IncludeTrailingBackslash(const std::u16string& path) {
  // An empty path stays empty, because adding a separator would turn "no folder" into the root
  // "/".
  if (path.empty() || IsPathDelimiter(path.back())) return path;
  return path + DelimiterOf(path);
}

std::u16string ExcludeTrailingBackslash(const std::u16string& path) {
  // Removes one separator at most and leaves "/" whole, since without it the root would become an
  // empty path.
  if (path.empty() || !IsPathDelimiter(path.back()) || IsLinuxRoot(path)) return path;
  return path.substr(0, path.size() - 1);
}

void SetTrailingBackslash(std::u16string& path, bool present) {
  path = present ? IncludeTrailingBackslash(path) : ExcludeTrailingBackslash(path);
}

std::u16string ExtractFileDrive(const std::u16string& path) {
  if (HasDriveLetter(path)) return path.substr(0, 2);
  // This form must begin with a backslash; a path such as "//server/share" falls through to the
  // Linux root below.
  if (path.size() >= 2 && path[0] == u'\\' && IsPathDelimiter(path[1])) {
    // Two separators, the server, a separator and the share.
    size_t server = 2;
    while (server < path.size() && !IsPathDelimiter(path[server])) ++server;
    // With no share after the server the whole text counts as the drive.
    if (server >= path.size()) return path;
    size_t share = server + 1;
    while (share < path.size() && !IsPathDelimiter(path[share])) ++share;
    return path.substr(0, share);
  }
  if (!path.empty() && path[0] == u'/') return u"/";
  // A single leading "\" gives no drive, so CombineRelativePath treats such a path as relative.
  return std::u16string();
}

std::u16string ExtractFilePath(const std::u16string& path, bool withTrailingBackslash) {
  if (path.empty()) return std::u16string();
  // The last character is left out of the search, so a trailing separator does not count: "/a/b/"
  // gives "/a/" or "/a". For "/" nothing is found and the result is empty, which ends the climb in
  // ForceDirectoriesInner.
  const size_t cut = LastDelimiter(path, path.size() - 1);
  if (cut == std::u16string::npos) return std::u16string();
  // The parent of "/a" is "/" even when no trailing separator is wanted.
  if (withTrailingBackslash || (cut == 0 && path[0] == u'/')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

std::u16string ExtractFileDirW(const std::u16string& path, bool withTrailingBackslash) {
  return ExtractFilePath(path, withTrailingBackslash);
}

std::u16string ExtractFileName(const std::u16string& path) {
  size_t end = path.size();
  // One trailing separator is ignored, so "/a/b/" gives "b", while "/" gives an empty name.
  if (end > 0 && IsPathDelimiter(path[end - 1])) --end;
  const size_t cut = LastDelimiter(path, end);
  const size_t start = cut == std::u16string::npos ? 0 : cut + 1;
  return path.substr(start, end - start);
}

std::u16string ExtractFileNameW(const std::u16string& path) { return ExtractFileName(path); }

// The position is one-based: 2 for "a.txt". Without a point in the last component it is the length
// plus one, so position minus one is always the length of the path before the extension.
int ExtFilePos(const std::u16string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    // A point in a folder name is no extension: "dir.d/name" has none.
    if (IsPathDelimiter(path[i])) break;
    if (path[i] == u'.') return static_cast<int>(i) + 1;
  }
  return static_cast<int>(path.size()) + 1;
}

std::u16string ExtractFileExt(const std::u16string& path) {
  const size_t pos = static_cast<size_t>(ExtFilePos(path));
  if (pos >= path.size()) return std::u16string();  // no point, or the point ends the path
  return path.substr(pos - 1);
}

std::u16string ChangeFileExt(const std::u16string& path, const std::u16string& extension) {
  // "a.txt" is cut to "a"; then "bak" and ".bak" both give "a.bak", and an empty extension leaves
  // "a".
  std::u16string result = path.substr(0, static_cast<size_t>(ExtFilePos(path)) - 1);
  if (extension.empty()) return result;
  if (extension[0] != u'.') result += u'.';
  return result + extension;
}

std::u16string CombinePath(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  const bool folderEnds = IsPathDelimiter(folder.back());
  const bool nameStarts = !name.empty() && IsPathDelimiter(name[0]);
  // Exactly one separator ends up at the joint: "a/" and "/b" give "a/b".
  if (folderEnds && nameStarts) return folder + name.substr(1);
  if (folderEnds || nameStarts) return folder + name;
  return folder + DelimiterOf(folder) + name;
}

bool DirectoryExists(const std::u16string& path) {
  // A link that leads to a folder carries the directory bit and so counts as a folder here, not as
  // a file in FileExists.
  const uint32_t attributes = FileAPI().GetFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::u16string& path) {
  const uint32_t attributes = FileAPI().GetFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

bool ForceDirectoriesInner(const std::u16string& path) {
  const std::u16string parent = ExtractFileDirW(path, false);
  // A path with no parent part ends the recursion with failure.
  if (parent.empty() || parent == path) return false;
  // Missing parents are made first, from the top down: for "/a/b/c" with only "/a" present, "/a/b"
  // is created before "/a/b/c".
  if (!DirectoryExists(parent) && !ForceDirectoriesInner(parent)) return false;
  // The second test accepts a folder that someone else created after the earlier check.
  return FileAPI().CreateDirectory(path, nullptr) || DirectoryExists(path);
}

}  // namespace

bool ForceDirectories(const std::u16string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  return ForceDirectoriesInner(ExcludeTrailingBackslash(path));
}

bool DeleteFolder(const std::u16string& path) {
  // With a trailing separator the system would look through a link at its target; without it the
  // link itself is seen and removed.
  const std::u16string folder = ExcludeTrailingBackslash(path);
  return DeleteTree(folder, FileAPI().GetFileAttributes(folder));
}

// The caller passes the attributes it already has. INVALID_FILE_ATTRIBUTES has every bit set, so
// it must be ruled out before a single bit is tested.
bool DeleteTree(const std::u16string& folder, uint32_t attributes) {
  // An empty folder would enumerate the root of the file system.
  if (folder.empty()) return true;
  TFileAPI& api = FileAPI();
  // A link is removed itself; what it leads to stays.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return api.DeleteFile(folder);
  // Entries of a folder can only be removed while it is writable.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !api.SetFileAttributes(folder, FILE_ATTRIBUTE_DIRECTORY))
    return false;

  const std::u16string prefix = IncludeTrailingBackslash(folder);
  TFindData data;
  const THandle find = api.FindFirstFile(prefix + u"*.*", data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // In this loop continue jumps to the FindNextFile condition, so the search still moves on.
      if (data.FileName == u"." || data.FileName == u"..") continue;
      const std::u16string entry = prefix + data.FileName;
      bool ok;
      // Links are tested before folders because a link to a folder has both bits; the other order
      // would empty the folder it leads to.
      if (data.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ok = api.DeleteFile(entry);
      } else if (data.Attributes & FILE_ATTRIBUTE_DIRECTORY) {
        ok = DeleteTree(entry, data.Attributes);
      } else {
        ok = (!(data.Attributes & FILE_ATTRIBUTE_READONLY) || api.SetFileAttributes(entry, FILE_ATTRIBUTE_NORMAL)) &&
             api.DeleteFile(entry);
      }
      // The first failure stops the work; entries removed until then stay removed.
      if (!ok) {
        api.FindClose(find);
        return false;
      }
    } while (api.FindNextFile(find, data));
    api.FindClose(find);
  }
  // Reached also when the search found nothing to open. Entries the gate does not report are still
  // there and make this call fail.
  return api.RemoveDirectory(folder);
}

std::u16string ExtractRelativePath(const std::u16string& baseFolder, const std::u16string& file) {
  const std::u16string base = IncludeTrailingBackslash(UpperCaseW(baseFolder));
  // Upper-case copies serve only for comparing; the result is cut from the original file text, so
  // positions in both must agree.
  const std::u16string upper = UpperCaseW(file);
  const std::u16string baseDrive = ExtractFileDrive(base);
  const std::u16string fileDrive = ExtractFileDrive(upper);
  auto same = [](char16_t a, char16_t b) { return a == b || (IsPathDelimiter(a) && IsPathDelimiter(b)); };
  // Paths on different drives, or without one, have no relative form, and the file comes back
  // unchanged.
  if (baseDrive.empty() || baseDrive.size() != fileDrive.size() ||
      !std::equal(baseDrive.begin(), baseDrive.end(), fileDrive.begin(), same))
    return file;

  // The last position where both have a separator; a drive that ends with one
  // ("/") counts as such a position.
  size_t i = baseDrive.size();
  ptrdiff_t last = IsPathDelimiter(baseDrive.back()) ? static_cast<ptrdiff_t>(i) - 1 : -1;
  while (i < base.size() && i < upper.size() && same(base[i], upper[i])) {
    // Only whole components count as common: "/ab/" and "/abc/f" share just "/", although more
    // characters match.
    if (IsPathDelimiter(base[i])) last = static_cast<ptrdiff_t>(i);
    ++i;
  }
  // The file may be the base folder itself, written without its trailing separator; the result is
  // then empty.
  if (i == upper.size() && i < base.size() && IsPathDelimiter(base[i])) last = static_cast<ptrdiff_t>(i);

  const char16_t delimiter = DelimiterOf(baseFolder);
  std::u16string result;
  // Each separator left in the base is one folder to climb. Base "/a/b/c" and file "/a/x/f.txt"
  // share "/a/", leaving "b/c/" to climb, so the result is "../../x/f.txt".
  for (size_t k = static_cast<size_t>(last + 1); k < base.size(); ++k)
    if (IsPathDelimiter(base[k])) {
      result += u"..";
      result += delimiter;
    }
  if (static_cast<size_t>(last + 1) < file.size()) result += file.substr(static_cast<size_t>(last + 1));
  return result;
}

void CombineRelativePath(const std::u16string& baseFolder, const std::u16string& path, std::u16string& result) {
  if (!ExtractFileDrive(path).empty()) {
    result = path;
    return;
  }
  size_t pos = 0;
  int climb = 0;
  // Only leading ".." parts followed by a separator are counted; a ".." at the end or further
  // inside stays in the text.
  while (pos + 2 < path.size() && path[pos] == u'.' && path[pos + 1] == u'.' && IsPathDelimiter(path[pos + 2])) {
    ++climb;
    pos += 3;
  }
  if (pos < path.size() && IsPathDelimiter(path[pos])) ++pos;

  std::u16string base = ExcludeTrailingBackslash(baseFolder);
  for (int k = 0; k < climb; ++k) {
    // Cut back to the separator before the last component, keeping it; the
    // root of a drive is as far as it goes.
    const size_t end = !base.empty() && IsPathDelimiter(base.back()) ? base.size() - 1 : base.size();
    const size_t cut = LastDelimiter(base, end);
    if (cut == std::u16string::npos) {
      // A relative base that is used up becomes empty, while a drive or root stays; climbs still
      // left over are dropped.
      if (ExtractFileDrive(base).empty()) base.clear();
      break;
    }
    // From "/a/b/c" one climb leaves "/a/b/", so "../x" gives "/a/b/x". Keeping the separator lets
    // the root survive as "/".
    base.resize(cut + 1);
  }
  const std::u16string rest = path.substr(pos);
  result = rest.empty() ? ExcludeTrailingBackslash(base) : CombinePath(base, rest);
}

void ExpandRelativePath(const std::u16string& path, bool relativeToProgram, std::u16string& result) {
  std::u16string base;
  if (relativeToProgram)
    base = ExeFolder;
  else
    GetCurrentDirW(true, base);
  CombineRelativePath(base, path, result);
}

// ---- libraries ----

TModuleHandle SafeLoadLibraryW(const std::u16string& path) {
  // An empty path would otherwise expand to the program folder itself.
  if (path.empty()) return nullptr;
  std::u16string full = path;
  // Relative names are looked up beside the program, whatever the current directory is.
  if (ExtractFileDrive(path).empty()) CombineRelativePath(ExeFolder, path, full);
  std::string systemPath;
  // Only an absolute path goes on to the loader. While ExeFolder is empty a relative name stays
  // relative and is refused here.
  if (!TFileAPI::SystemPath(full, systemPath) || systemPath.empty() || systemPath[0] != '/') return nullptr;
  return platform::LoadLibrary(systemPath);
}

TModuleHandle SafeLoadLibraryA(const std::string& path) { return SafeLoadLibraryW(MessageToWide(path)); }

TModuleHandle LoadDll(const std::u16string& path) { return SafeLoadLibraryW(path); }

void* GetDllProc(TModuleHandle module, const char* name) { return platform::LibraryProc(module, name); }

void FreeDll(TModuleHandle module) {
  // A failed load gives nullptr, so its result can be passed here unchecked.
  if (module) platform::FreeLibrary(module);
}

// ---- lifecycle ----

void FileUtilsInit() {
  ExePath = FileAPI().GetModuleFileName(nullptr);
  ExeFolder = ExtractFilePath(ExePath, true);
}

void FileUtilsDone() {
  ExePath.clear();
  ExeFolder.clear();
}

}  // namespace zel::base
