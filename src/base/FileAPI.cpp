/*
 * Carries Windows-style file calls with wide paths over to a system with UTF-8 paths, "/"
 * separators and integer descriptors. Path operations go through SystemPath, which also finds
 * existing entries whose letter case differs; file-handle operations go through FileDescriptor. A
 * search reads its folder once, keeps the sorted matches in a TFindState and stays registered in
 * gFinds until FindClose. Callers reach the operations through Gate, which InitGate can point at
 * another table.
 */
#include "base/FileAPI.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/kxUTF8.h"
#include "base/qzStringUtils.h"
#include "platform/kernel/Debug.h"
#include "platform/kernel/FileSystem.h"

namespace zel::base {

namespace {

TFileAPI gBuiltInGate;
// Starts at the built-in table, and InitGate replaces null by it, so Gate has a table to return at
// any time.
std::atomic<TFileAPI*> gGate{&gBuiltInGate};
std::atomic<TCommandLineHook> gCommandLineHook{nullptr};

// Well-formed UTF-8 (surrogate code points allowed, as WideToUTF8 writes lone
// ones that way). Names that are not cannot become wide text safely.
bool IsWellFormedUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t extra;
    // Bounds for the second byte. They are narrowed after E0 and F0 to refuse overlong forms, and
    // after F4 to stay within U+10FFFF. Lead bytes C0 and C1 could start nothing but overlong
    // forms and are refused below.
    uint8_t low = 0x80, high = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) low = 0xA0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte: E2 82 at the end of the text needs index
    // 2 but the size is 2, so it is cut short.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t c = static_cast<uint8_t>(s[i + k]);
      if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A directory entry the gate can name again: UTF-8 and free of "\" (which
// the gate reads as a separator).
bool IsAddressableName(const std::string& name) {
  return name.find('\\') == std::string::npos && IsWellFormedUTF8(name);
}

std::string JoinSystemPath(const std::string& folder, const std::string& name) {
  // An empty folder keeps the name relative; a leading "/" would move it to the root.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The entry of the folder whose name equals `name` without letter case; the
// smallest such name when several differ only in case.
bool FindCaseVariant(const std::string& folder, const std::string& name, std::string& match) {
  std::vector<std::string> entries;
  // An empty folder stands for the current directory, which has to be read as ".".
  if (!platform::ReadDirectory(folder.empty() ? std::string(".") : folder, entries)) return false;
  const std::u16string wanted = LowerCaseW(UTF8ToWide(name));
  bool found = false;
  for (const std::string& entry : entries) {
    if (entry == "." || entry == ".." || !IsAddressableName(entry)) continue;
    if (LowerCaseW(UTF8ToWide(entry)) != wanted) continue;
    // The order of directory entries is not fixed, so taking the smallest name makes the choice
    // the same on each call.
    if (!found || entry < match) match = entry;
    found = true;
  }
  return found;
}

// Replaces each missing component by the entry that matches it without letter
// case; from the first component without any match on, the rest stays as
// written (so new files keep the given name).
void MatchLetterCase(std::string& path) {
  platform::TFileStatus status;
  const int savedError = platform::LastOSError();
  // An exact match wins, so the folders are searched just for paths that do not exist as written.
  if (platform::FileStatus(path, status)) return;
  if (!IsWellFormedUTF8(path)) return;

  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at "/" and drops empty parts, so doubled separators collapse. The root and a trailing
  // "/" are lost here and put back separately.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  std::string current = path[0] == '/' ? "/" : "";
  size_t i = 0;
  // With "/data/readme.txt" on disk, "/Data/README.txt" first fails as "/Data", takes "data" from
  // the root folder, then fails as "/data/README.txt" and takes "readme.txt".
  for (; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string exact = JoinSystemPath(current, part);
    if (part == "." || part == ".." || platform::FileStatus(exact, status)) {
      current = std::move(exact);
      continue;
    }
    std::string variant;
    // Leaves i at the unmatched part, from where the loop below appends the rest unchanged.
    if (!FindCaseVariant(current, part, variant)) break;
    current = JoinSystemPath(current, variant);
  }
  for (; i < parts.size(); ++i) current = JoinSystemPath(current, parts[i]);
  if (path.back() == '/' && (current.empty() || current.back() != '/')) current += '/';
  path = std::move(current);
  // The lookups above may have changed the system error; the caller gets back the value from
  // before them.
  platform::SetLastOSError(savedError);
}

// Wildcard match of a lower-cased name against a lower-cased mask: "*" any run,
// "?" one unit.
bool WildcardMatch(std::u16string_view mask, std::u16string_view name) {
  // Matches without recursion. starM is the recorded star and starN the point in the name up to
  // which it has taken units. On a mismatch the star takes one more unit and matching resumes
  // behind it. For "*ab" and "aab" the first "a" matches, "b" fails against the second "a", the
  // star takes the first "a", and the rest fits.
  size_t m = 0, n = 0, starM = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == u'*') {
      starM = m++;
      starN = n;
    } else if (starM != std::u16string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  // The name is used up, so it matches if nothing but stars was left of the mask.
  return m == mask.size();
}

// As the Windows shell matches: a trailing ".*" may also match nothing, so
// "*.*" takes every name and "readme.*" takes "readme".
bool MaskMatches(const std::u16string& mask, const std::u16string& name) {
  if (WildcardMatch(mask, name)) return true;
  return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, u".*") == 0 &&
         WildcardMatch(std::u16string_view(mask).substr(0, mask.size() - 2), name);
}

uint32_t AttributesOf(const platform::TFileStatus& status) {
  // A link is described as a link, with no read-only bit; the directory bit tells what it leads
  // to.
  if (status.IsLink) return FILE_ATTRIBUTE_REPARSE_POINT | (status.LinkToDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0);
  uint32_t attributes = 0;
  if (status.IsDirectory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!status.OwnerWritable) attributes |= FILE_ATTRIBUTE_READONLY;
  // The normal attribute stands alone: it is given when no other bit applies.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Open searches; a handle is only accepted while it is registered here.
struct TFindState {
  // The matches as they were when the search began; later changes in the folder do not show.
  std::vector<TFindData> Entries;
  size_t Next = 0;
};
// Guards gFinds and the Next position of registered searches.
std::mutex gFindLock;
std::unordered_set<TFindState*> gFinds;

bool FileDescriptor(THandle handle, int& fd) {
  // Checked before narrowing, as a larger value would be cut down to some unrelated descriptor.
  if (handle < 0 || handle > INT_MAX) {
    platform::SetLastOSError(EBADF);
    return false;
  }
  fd = static_cast<int>(handle);
  return true;
}

// A path that is not well-formed UTF-8 gives empty text instead of a name that would not lead back
// to it.
std::u16string SystemToWide(const std::string& path) {
  return IsWellFormedUTF8(path) ? UTF8ToWide(path) : std::u16string();
}

}  // namespace

// Returns the former hook so that the caller can put it back. With a null hook, GetCommandLine
// gives empty text.
TCommandLineHook SetCommandLineHook(TCommandLineHook hook) { return gCommandLineHook.exchange(hook); }

TFileAPI& TFileAPI::Gate() { return *gGate.load(std::memory_order_acquire); }

// The release store pairs with the acquire load in Gate, so a thread that sees the new table also
// sees it set up. The former table is not freed.
void TFileAPI::InitGate(TFileAPI* gate) { gGate.store(gate ? gate : &gBuiltInGate, std::memory_order_release); }

// ---- long paths ----

bool HasLongPathPrefix(const char16_t* text, int length) {
  // Something must follow the four units: the bare prefix does not count as one.
  return length > 4 && text[0] == u'\\' && text[1] == u'\\' && text[2] == u'?' && text[3] == u'\\';
}

bool IsUNCPrefixAt(const char16_t* text, int length) {
  return length >= 4 && (text[0] == u'U' || text[0] == u'u') && (text[1] == u'N' || text[1] == u'n') &&
         (text[2] == u'C' || text[2] == u'c') && text[3] == u'\\';
}

std::u16string TFileAPI::LongPath(const std::u16string& path) {
  const int length = static_cast<int>(path.size());
  if (length <= 260 || HasLongPathPrefix(path.data(), length)) return path;
  // One of the two leading separators is kept: "\\server\share" becomes "\\?\UNC\server\share".
  if (path[0] == u'\\' && path[1] == u'\\') return u"\\\\?\\UNC" + path.substr(1);
  return u"\\\\?\\" + path;
}

std::u16string TFileAPI::StripLongPathPrefix(const char16_t* chars, int count) {
  // Tested before the plain prefix, which would leave "UNC\server". Position 7 is the separator
  // after "UNC", so "\\?\UNC\server" gives "\" plus "\server".
  if (count > 8 && HasLongPathPrefix(chars, count) && IsUNCPrefixAt(chars + 4, count - 4))
    return u"\\" + std::u16string(chars + 7, static_cast<size_t>(count - 7));
  if (HasLongPathPrefix(chars, count)) return std::u16string(chars + 4, static_cast<size_t>(count - 4));
  return std::u16string(chars, static_cast<size_t>(std::max(count, 0)));
}

// Success means that the path could be converted, not that it exists. The prefix is stripped
// first, because it is recognised by its backslashes and would hide a drive letter from the test
// below.
bool TFileAPI::SystemPath(const std::u16string& path, std::string& systemPath) {
  std::u16string p = StripLongPathPrefix(path.data(), static_cast<int>(path.size()));
  if (p.empty()) {
    platform::SetLastOSError(ENOENT);
    return false;
  }
  // System calls take zero-terminated paths, so a zero inside would cut the name short and reach
  // another file.
  if (p.find(u'\0') != std::u16string::npos) {
    platform::SetLastOSError(EINVAL);
    return false;
  }
  // A drive of another system is not found here.
  if (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'))) {
    // A relative name such as "a:b" is refused as well, since the first two units decide.
    platform::SetLastOSError(ENOENT);
    return false;
  }
  std::replace(p.begin(), p.end(), u'\\', u'/');
  systemPath = WideToUTF8(p);
  // Applies to paths about to be created too: "DATA\New.txt" goes into an existing "data" folder
  // and keeps its own name.
  MatchLetterCase(systemPath);
  return true;
}

// ---- the gate's operations ----

std::u16string TFileAPI::GetModuleFileName(TModuleHandle module) {
  const std::string path = module == nullptr ? std::string(platform::ProgramFileName())
                                             : platform::LibraryFileName(module);
  const std::u16string wide = SystemToWide(path);
  return StripLongPathPrefix(wide.data(), static_cast<int>(wide.size()));
}

std::u16string TFileAPI::GetCommandLine() {
  // Loaded once, so the hook that is tested is the one that is called.
  const TCommandLineHook hook = gCommandLineHook.load();
  return hook ? hook() : std::u16string();
}

std::u16string TFileAPI::GetCurrentDirectory() {
  std::string folder;
  if (!platform::CurrentDirectory(folder)) return std::u16string();
  return SystemToWide(folder);
}

bool TFileAPI::SetCurrentDirectory(const std::u16string& folder) {
  std::string path;
  return SystemPath(folder, path) && platform::ChangeDirectory(path);
}

THandle TFileAPI::FindFirstFile(const std::u16string& pattern, TFindData& data) {
  const size_t cut = pattern.find_last_of(u"\\/");
  // "docs\*.TXT" splits into "docs" and the mask "*.txt". A separator at position 0 is kept, as
  // the folder is then the root; without a separator the current directory is searched.
  std::u16string folder = cut == std::u16string::npos ? u"." : pattern.substr(0, cut == 0 ? 1 : cut);
  const std::u16string mask = LowerCaseW(cut == std::u16string::npos ? pattern : pattern.substr(cut + 1));
  std::string systemFolder;
  std::vector<std::string> names;
  // The mask is empty when the pattern ends in a separator; that finds nothing rather than the
  // whole folder.
  if (mask.empty() || !SystemPath(folder, systemFolder) || !platform::ReadDirectory(systemFolder, names)) {
    if (mask.empty()) platform::SetLastOSError(ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  auto* state = new TFindState();
  for (const std::string& name : names) {
    if (!IsAddressableName(name)) continue;
    std::u16string wide = UTF8ToWide(name);
    if (!MaskMatches(mask, LowerCaseW(wide))) continue;
    platform::TFileStatus status;
    // An entry whose status cannot be read, for instance because it has just been deleted, is left
    // out.
    if (!platform::FileStatus(JoinSystemPath(systemFolder, name), status)) continue;
    state->Entries.push_back(TFindData{AttributesOf(status), status.IsLink ? 0 : status.Size, std::move(wide)});
  }
  // No match is a failure, not an empty search, so the state is freed here and no handle is given
  // out.
  if (state->Entries.empty()) {
    delete state;
    platform::SetLastOSError(ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  // Makes the results independent of the directory's own order. The comparison is by UTF-16 units,
  // so upper-case Latin letters come before lower-case ones.
  std::sort(state->Entries.begin(), state->Entries.end(),
            [](const TFindData& a, const TFindData& b) { return a.FileName < b.FileName; });
  // Needs no lock: until the state is in gFinds, no other thread knows of it.
  data = state->Entries[0];
  state->Next = 1;
  std::lock_guard<std::mutex> lock(gFindLock);
  gFinds.insert(state);
  return reinterpret_cast<THandle>(state);
}

bool TFileAPI::FindNextFile(THandle find, TFindData& data) {
  auto* state = reinterpret_cast<TFindState*>(find);
  // Held to the end, so that FindClose on another thread cannot free the state in between. The
  // pointer is not followed before the set has confirmed it.
  std::lock_guard<std::mutex> lock(gFindLock);
  if (gFinds.count(state) == 0) {
    platform::SetLastOSError(EBADF);
    return false;
  }
  if (state->Next >= state->Entries.size()) {
    platform::SetLastOSError(ENOENT);
    return false;
  }
  data = state->Entries[state->Next++];
  return true;
}

bool TFileAPI::FindClose(THandle find) {
  auto* state = reinterpret_cast<TFindState*>(find);
  {
    std::lock_guard<std::mutex> lock(gFindLock);
    // Of two closes of the same handle, one erases the entry and goes on to free the state; the
    // other fails with EBADF.
    if (gFinds.erase(state) == 0) {
      platform::SetLastOSError(EBADF);
      return false;
    }
  }
  delete state;
  return true;
}

uint32_t TFileAPI::GetFileAttributes(const std::u16string& path) {
  std::string p;
  platform::TFileStatus status;
  if (!SystemPath(path, p) || !platform::FileStatus(p, status)) return INVALID_FILE_ATTRIBUTES;
  return AttributesOf(status);
}

bool TFileAPI::SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  std::string p;
  // The read-only bit is the one acted on; other bits are ignored without an error.
  return SystemPath(path, p) && platform::SetWritable(p, (attributes & FILE_ATTRIBUTE_READONLY) == 0);
}

bool TFileAPI::CreateDirectory(const std::u16string& path, const void* securityAttributes) {
  // A non-null pointer must be a TSecurityAttributes, as the cast cannot check it. Without one the
  // mode is 0777.
  const uint32_t mode =
      securityAttributes != nullptr ? static_cast<const TSecurityAttributes*>(securityAttributes)->Mode : 0777;
  std::string p;
  return SystemPath(path, p) && platform::MakeDirectory(p, mode);
}

bool TFileAPI::RemoveDirectory(const std::u16string& path) {
  std::string p;
  return SystemPath(path, p) && platform::RemoveDirectory(p);
}

// The unnamed parameters are accepted for the shape of the call and have no effect.
THandle TFileAPI::CreateFile(const std::u16string& path, uint32_t access, uint32_t, const void*,
                             uint32_t creationDisposition, uint32_t flagsAndAttributes, THandle) {
  platform::TOpenMode mode;
  switch (creationDisposition) {
    case CREATE_NEW: mode = platform::TOpenMode::CreateNew; break;
    case CREATE_ALWAYS: mode = platform::TOpenMode::CreateAlways; break;
    case OPEN_EXISTING: mode = platform::TOpenMode::OpenExisting; break;
    case OPEN_ALWAYS: mode = platform::TOpenMode::OpenAlways; break;
    case TRUNCATE_EXISTING: mode = platform::TOpenMode::TruncateExisting; break;
    // An unknown disposition fails before the path is looked at.
    default: platform::SetLastOSError(EINVAL); return INVALID_HANDLE_VALUE;
  }
  int rights = 0;
  // GENERIC_ALL sets both rights; an access value with none of these bits leaves rights at 0.
  if (access & (GENERIC_READ | GENERIC_ALL)) rights |= platform::kAccessRead;
  if (access & (GENERIC_WRITE | GENERIC_ALL)) rights |= platform::kAccessWrite;
  std::string p;
  if (!SystemPath(path, p)) return INVALID_HANDLE_VALUE;
  const int options = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) ? platform::kOpenNoFollow : 0;
  const int fd = platform::OpenFile(p, rights, mode, options);
  // The descriptor itself is the handle, which FileDescriptor turns back later.
  return fd < 0 ? INVALID_HANDLE_VALUE : static_cast<THandle>(fd);
}

int64_t TFileAPI::GetFileSize(THandle file) {
  int fd;
  return FileDescriptor(file, fd) ? platform::FileSizeOf(fd) : -1;
}

// For handles from CreateFile; a search handle belongs to FindClose, which also frees its state.
bool TFileAPI::CloseHandle(THandle handle) {
  int fd;
  return FileDescriptor(handle, fd) && platform::CloseFile(fd);
}

bool TFileAPI::MoveFile(const std::u16string& oldPath, const std::u16string& newPath, uint8_t flags) {
  std::string from, to;
  // Both paths are converted before the rename, so an unusable new path leaves the old file where
  // it is.
  return SystemPath(oldPath, from) && SystemPath(newPath, to) &&
         platform::RenamePath(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
}

bool TFileAPI::DeleteFile(const std::u16string& path) {
  std::string p;
  return SystemPath(path, p) && platform::RemoveFile(p);
}

// Version information is not available through this table, so the answer is -1 for any path.
int32_t TFileAPI::GetFileVersionInfo(const std::u16string&) { return -1; }

bool TFileAPI::GetShortPathNameA(const std::u16string& path, std::string& shortPath) {
  // The caller gets the full path as UTF-8, while the result false says that it is no short name.
  shortPath = WideToUTF8(path);
  return false;
}

bool TFileAPI::FlushFileBuffers(THandle file) {
  int fd;
  return FileDescriptor(file, fd) && platform::SyncFile(fd);
}

bool TFileAPI::CopyFileMode(const std::u16string& path, THandle file) {
  std::string p;
  int fd;
  return FileDescriptor(file, fd) && SystemPath(path, p) && platform::CopyFileMode(p, fd);
}

int64_t TFileAPI::FileSeek(THandle file, int origin, int64_t distance) {
  int fd;
  // The platform call takes the distance before the origin. The origin is passed on without
  // translation.
  return FileDescriptor(file, fd) ? platform::SeekFile(fd, distance, origin) : -1;
}

bool TFileAPI::SetEndOfFile(THandle file) {
  int fd;
  // Takes no length: the current position becomes the end, so FileSeek comes first.
  return FileDescriptor(file, fd) && platform::TruncateFileHere(fd);
}

bool TFileAPI::ReadFile(THandle file, void* buffer, int32_t count, int32_t& moved) {
  // Set before the handle is checked, so the count is defined even when the handle is refused.
  moved = 0;
  int fd;
  return FileDescriptor(file, fd) && platform::ReadFile(fd, buffer, count, moved);
}

bool TFileAPI::WriteFile(THandle file, const void* buffer, int32_t count, int32_t& moved) {
  moved = 0;
  int fd;
  return FileDescriptor(file, fd) && platform::WriteFile(fd, buffer, count, moved);
}

void FileAPIInit() { TFileAPI::InitGate(); }

}  // namespace zel::base
