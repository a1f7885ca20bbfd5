#pragma once
// The Linux file system calls the file gate stands on. Paths are UTF-8 system
// paths ("/" separators, nothing prefixed); failures leave errno as the OS's
// last error, which LastOSError reads.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::platform {

int LastOSError();
void SetLastOSError(int code);

// What lstat tells of a path; for a symbolic link also whether it leads to a
// folder.
struct TFileStatus {
  bool IsDirectory = false;
  bool IsRegular = false;
  bool IsLink = false;
  bool LinkToDirectory = false;
  bool OwnerWritable = false;
  int64_t Size = 0;
  uint32_t Mode = 0;  // permission bits
};
bool FileStatus(const std::string& path, TFileStatus& status);

// Every entry of a folder, "." and ".." included, in the order the system gives.
bool ReadDirectory(const std::string& path, std::vector<std::string>& names);

enum : int { kAccessRead = 1, kAccessWrite = 2 };
enum class TOpenMode { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };
// Open options: a symbolic link as the last component is not followed, so
// the open fails (ELOOP) instead of reaching, or creating, the link's target.
enum : int { kOpenNoFollow = 1 };

// Opens a regular file, close-on-exec; anything else (folders, pipes, devices)
// is refused, so an open never blocks. Never answers descriptor 0. -1 on failure.
int OpenFile(const std::string& path, int access, TOpenMode mode, int options = 0);
int64_t SeekFile(int fd, int64_t distance, int origin);  // origin 0 start, 1 current, 2 end
bool TruncateFileHere(int fd);                            // the end of file at the position
// Whole transfers: repeated until done, the end of the file or an error; false
// only when nothing moved because of an error.
bool ReadFile(int fd, void* buffer, int32_t count, int32_t& moved);
bool WriteFile(int fd, const void* buffer, int32_t count, int32_t& moved);
int64_t FileSizeOf(int fd);
bool SyncFile(int fd);
bool CloseFile(int fd);
// Gives the open file the permission bits of a regular file at path; false
// when path is no regular file.
bool CopyFileMode(const std::string& path, int fd);

// The mode's permission bits go through the umask, as mkdir has them; an
// existing name (a link included) makes it fail.
bool MakeDirectory(const std::string& path, uint32_t mode = 0777);
bool RemoveDirectory(const std::string& path);
bool RemoveFile(const std::string& path);  // also a link, never its target
// Without replace, an existing target makes the move fail.
bool RenamePath(const std::string& from, const std::string& to, bool replace);
// Adds the owner's write bit, or clears every write bit; links are left alone.
bool SetWritable(const std::string& path, bool writable);

bool CurrentDirectory(std::string& path);
bool ChangeDirectory(const std::string& path);

// Libraries, by absolute path only.
void* LoadLibrary(const std::string& absolutePath);
void* LibraryProc(void* module, const char* name);
bool FreeLibrary(void* module);
// The file a loaded library came from; empty when unknown.
std::string LibraryFileName(void* module);

}  // namespace zel::platform
