#pragma once
// The one gate of all file-system access. Every file and folder operation of
// the program goes through the gate object, so a derived gate can replace the
// whole file layer.
//
// Paths are wide texts. On their way to the system "\" and "/" both separate,
// a long-path prefix ("\\?\") is dropped, and a path that does not exist as
// written is matched component by component without letter case (an exact
// name wins), so a show's "Media\Photo.JPG" opens "media/photo.jpg". A drive
// path ("C:\...") names nothing here.
#include <cstdint>
#include <string>

#include "base/SysObj.h"

namespace zel::base {

using THandle = intptr_t;
constexpr THandle INVALID_HANDLE_VALUE = -1;
using TModuleHandle = void*;  // nullptr: the program itself

// Access, sharing, creation and attribute values as the gate's callers pass them.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t GENERIC_ALL = 0x10000000u;
constexpr uint32_t FILE_SHARE_READ = 1, FILE_SHARE_WRITE = 2, FILE_SHARE_DELETE = 4;
constexpr uint32_t CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4, TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// CreateFile flag: a symbolic link as the last component is opened itself,
// not followed; being no regular file, the open then fails.
constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
constexpr uint8_t MOVEFILE_REPLACE_EXISTING = 1;

// One entry found by FindFirstFile / FindNextFile. The attributes are those of
// the entry itself (a link is not followed).
struct TFindData {
  uint32_t Attributes = 0;
  int64_t Size = 0;
  std::u16string FileName;
};

// What a security descriptor of a new folder stands for here: its permission
// bits (the umask still applies). CreateDirectory without one uses 0777.
struct TSecurityAttributes {
  uint32_t Mode = 0777;
};

// Supplies the process's command line to TFileAPI.GetCommandLine; the command
// line unit installs it. Until then the command line is empty. Answers the
// previous hook.
using TCommandLineHook = std::u16string (*)();
TCommandLineHook SetCommandLineHook(TCommandLineHook hook);

class TFileAPI : public TObj {
 public:
  // The gate every caller goes through.
  static TFileAPI& Gate();
  // Installs a gate (nullptr: the built-in one). The caller keeps ownership.
  static void InitGate(TFileAPI* gate = nullptr);

  // Module nullptr is the program (read from its link in /proc).
  virtual std::u16string GetModuleFileName(TModuleHandle module);
  virtual std::u16string GetCommandLine();
  virtual std::u16string GetCurrentDirectory();
  virtual bool SetCurrentDirectory(const std::u16string& folder);
  // A pattern of a folder and a name with "*" and "?", matched without letter
  // case; "*.*" also matches names without a point. Names that the gate could
  // not address again (with a "\" or not UTF-8) are never reported.
  virtual THandle FindFirstFile(const std::u16string& pattern, TFindData& data);
  virtual bool FindNextFile(THandle find, TFindData& data);
  virtual bool FindClose(THandle find);
  // From lstat: directory, read-only (no owner write bit), normal, and for a
  // link the reparse-point bit (plus the directory bit when it leads to one).
  virtual uint32_t GetFileAttributes(const std::u16string& path);
  // Only the read-only bit acts: set, it clears every write bit; clear, it
  // gives the owner write permission.
  virtual bool SetFileAttributes(const std::u16string& path, uint32_t attributes);
  // The security attributes, when given, are a TSecurityAttributes.
  virtual bool CreateDirectory(const std::u16string& path, const void* securityAttributes);
  virtual bool RemoveDirectory(const std::u16string& path);
  // Opens regular files only, close-on-exec. Of the flags only
  // FILE_FLAG_OPEN_REPARSE_POINT acts; sharing, security, the other flags and
  // template have no counterpart here.
  virtual THandle CreateFile(const std::u16string& path, uint32_t access, uint32_t shareMode,
                             const void* securityAttributes, uint32_t creationDisposition, uint32_t flagsAndAttributes,
                             THandle templateFile);
  virtual int64_t GetFileSize(THandle file);
  virtual bool CloseHandle(THandle handle);
  virtual bool MoveFile(const std::u16string& oldPath, const std::u16string& newPath, uint8_t flags);
  virtual bool DeleteFile(const std::u16string& path);
  // Linux files carry no version resource: always -1.
  virtual int32_t GetFileVersionInfo(const std::u16string& path);
  // Linux has no short names: false, with the path as UTF-8 (the 8-bit path
  // form of this system).
  virtual bool GetShortPathNameA(const std::u16string& path, std::string& shortPath);
  // Writes the file's data to the disk before a replacing rename.
  virtual bool FlushFileBuffers(THandle file);
  // Gives an open file the permissions of the existing regular file at path.
  virtual bool CopyFileMode(const std::u16string& path, THandle file);

  // Origin 0 start, 1 current, 2 end; -1 on failure.
  int64_t FileSeek(THandle file, int origin, int64_t distance);
  bool SetEndOfFile(THandle file);
  bool ReadFile(THandle file, void* buffer, int32_t count, int32_t& moved);
  bool WriteFile(THandle file, const void* buffer, int32_t count, int32_t& moved);

  // The long-path text helpers. They keep their results, but on Linux no
  // prefix reaches the system: SystemPath drops it again.
  static std::u16string LongPath(const std::u16string& path);
  static std::u16string StripLongPathPrefix(const char16_t* chars, int count);

  // The UTF-8 system path for a gate path: prefix dropped, "\" turned into
  // "/", letter case matched where the exact name is missing. False (with the
  // OS error set) for an empty path, a drive path or an embedded NUL.
  static bool SystemPath(const std::u16string& path, std::string& systemPath);
};

inline TFileAPI& FileAPI() { return TFileAPI::Gate(); }

bool HasLongPathPrefix(const char16_t* text, int length);
// "UNC" in any letter case followed by a backslash.
bool IsUNCPrefixAt(const char16_t* text, int length);

// Unit initialization: installs the built-in gate.
void FileAPIInit();

}  // namespace zel::base
