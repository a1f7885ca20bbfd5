/*
 * Wraps the Linux calls for files, folders and libraries in functions that report failure by their
 * result and, for the file calls, leave the reason in errno. Cleanup after a failure therefore
 * saves errno and puts it back, or a later close could hide the cause. OpenFile yields the
 * descriptor that the seek, transfer, size and sync functions work on, until CloseFile gives it
 * up. Several path functions use lstat, so that they judge a link itself and not its target.
 */
#include "platform/kernel/FileSystem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zel::platform {

int LastOSError() { return errno; }
void SetLastOSError(int code) { errno = code; }

bool FileStatus(const std::string& path, TFileStatus& status) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  status = TFileStatus{};
  status.IsDirectory = S_ISDIR(st.st_mode);
  status.IsRegular = S_ISREG(st.st_mode);
  status.IsLink = S_ISLNK(st.st_mode);
  status.OwnerWritable = (st.st_mode & S_IWUSR) != 0;
  status.Size = static_cast<int64_t>(st.st_size);
  status.Mode = static_cast<uint32_t>(st.st_mode & 07777);
  if (status.IsLink) {
    // A link that leads nowhere makes stat fail, yet the call as a whole succeeds, so errno is put
    // back.
    const int saved = errno;
    struct stat target {};
    status.LinkToDirectory = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    status.OwnerWritable = true;  // a link has no permissions of its own
    errno = saved;
  }
  return true;
}

bool ReadDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // start at 0. After an error names keeps the entries read so far.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0;
}

int OpenFile(const std::string& path, int access, TOpenMode mode, int options) {
  // O_NONBLOCK keeps the open of a pipe from waiting for its other end, and O_NOCTTY keeps a
  // terminal from becoming the process's own. The type check after the open then refuses both.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  const bool noFollow = (options & kOpenNoFollow) != 0;
  if (noFollow) flags |= O_NOFOLLOW;
  if ((access & kAccessRead) && (access & kAccessWrite))
    flags |= O_RDWR;
  else if (access & kAccessWrite)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  switch (mode) {
    case TOpenMode::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case TOpenMode::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case TOpenMode::OpenExisting: break;
    case TOpenMode::OpenAlways: flags |= O_CREAT; break;
    case TOpenMode::TruncateExisting: flags |= O_TRUNC; break;
  }
  // Truncation of a non-regular file must not happen before the check below.
  const bool truncates = (flags & O_TRUNC) != 0;
  if (truncates) {
    struct stat st {};
    // The look follows links just as the open will: lstat under noFollow, where a link gives
    // ELOOP, else stat on the target. A missing path passes, because the open itself then creates
    // the file or fails.
    if ((noFollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) == 0 && !S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EACCES;
      return -1;
    }
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  // Checks the descriptor and not the path, so the answer is about the very file that was opened.
  // If fstat fails, st is still zeroed and the error becomes EACCES.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    ::close(fd);
    errno = error;
    return -1;
  }
  // Regular files never block; clear the flag so reads behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fd == 0) {
    // Handle 0 counts as a failed open upstairs.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    fd = moved;
  }
  return fd;
}

int64_t SeekFile(int fd, int64_t distance, int origin) {
  // An unknown origin maps to -1, which is no whence value, and is refused before lseek sees it.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) {
    errno = EINVAL;
    return -1;
  }
  const off_t r = ::lseek(fd, static_cast<off_t>(distance), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool TruncateFileHere(int fd) {
  // Moving by 0 from the current position changes nothing and just reports it.
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  return here >= 0 && ::ftruncate(fd, here) == 0;
}

bool ReadFile(int fd, void* buffer, int32_t count, int32_t& moved) {
  moved = 0;
  while (moved < count) {
    const ssize_t n = ::read(fd, static_cast<char*>(buffer) + moved, static_cast<size_t>(count - moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      // After a partial transfer an error still gives true: with 60 of 100 bytes read, moved is
      // 60. Callers must compare moved with count to notice a short read.
      return moved > 0;
    }
    if (n == 0) break;
    moved += static_cast<int32_t>(n);
  }
  return true;
}

bool WriteFile(int fd, const void* buffer, int32_t count, int32_t& moved) {
  moved = 0;
  while (moved < count) {
    const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + moved, static_cast<size_t>(count - moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      // As in ReadFile, true with moved below count means the write stopped early.
      return moved > 0;
    }
    if (n == 0) break;
    moved += static_cast<int32_t>(n);
  }
  return true;
}

int64_t FileSizeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

bool CloseFile(int fd) { return ::close(fd) == 0; }

bool CopyFileMode(const std::string& path, int fd) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // fchmod ignores the umask, so the bits arrive exactly as they are at path.
  return ::fchmod(fd, st.st_mode & 07777) == 0;
}

bool MakeDirectory(const std::string& path, uint32_t mode) { return ::mkdir(path.c_str(), mode & 07777) == 0; }

bool RemoveDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenamePath(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
  // The kernel checks for the target and renames in one step, so no other process can create the
  // target in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails on an existing target.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return false;
  // Folders cannot be hard linked, so for them the target is looked up first and then a plain
  // rename is made.
  if (S_ISDIR(st.st_mode)) {
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  // link fails with EEXIST on a taken name, which gives the no-replace rule. Until the unlink both
  // names lead to the same file, and if the unlink fails both remain.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

bool SetWritable(const std::string& path, bool writable) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // chmod would follow the link and change its target.
  if (S_ISLNK(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  // 0444 becomes 0644 when made writable, and 0664 becomes 0444 when made read-only.
  mode = writable ? (mode | S_IWUSR) : (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
  return ::chmod(path.c_str(), mode) == 0;
}

bool CurrentDirectory(std::string& path) {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      path = std::move(buffer);
      return true;
    }
    // The buffer doubles from 4096 bytes while the path does not fit; the last size tried is 2
    // MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

void* LoadLibrary(const std::string& absolutePath) {
  // dlopen searches the library directories for a name without a slash, so anything but an
  // absolute path is refused.
  if (absolutePath.empty() || absolutePath[0] != '/') {
    errno = EINVAL;
    return nullptr;
  }
  return ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibraryProc(void* module, const char* name) {
  // For dlsym a null handle means the default search through the global symbols, not an error.
  if (module == nullptr || name == nullptr) return nullptr;
  return ::dlsym(module, name);
}

bool FreeLibrary(void* module) { return module != nullptr && ::dlclose(module) == 0; }

std::string LibraryFileName(void* module) {
  link_map* map = nullptr;
  if (module == nullptr || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
    return std::string();
  return map->l_name;
}

}  // namespace zel::platform
