/*
 * Writes debug text to standard error and answers questions about the running thread, a code
 * address and the program's file. The functions share no state, and only the program's name is
 * kept between calls.
 */
#include "platform/kernel/Debug.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zel::platform {

void OutputDebugText(std::string_view utf8) {
  // One write per text, so lines from several threads do not interleave.
  std::string line(utf8);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    // The kernel may take only part of the text, so the loop goes on from done; a failed write
    // ends it and drops the rest.
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

bool ModuleOfAddress(const void* address, std::string& fileName, uintptr_t& relative) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  fileName = info.dli_fname;
  // The offset does not depend on where the module was loaded: base 0x7000 and address 0x7123 give
  // 0x123.
  relative = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
  return true;
}

std::string_view ProgramFileName() {
  // Read once, on the first call; the static string keeps the returned view valid afterwards.
  static const std::string name = [] {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return std::string();
    // readlink adds no terminator, so its count sets the length.
    buf.resize(static_cast<size_t>(n));
    return buf;
  }();
  return name;
}

}  // namespace zel::platform
