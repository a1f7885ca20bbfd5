#pragma once
// A fresh folder under the system's temporary folder, removed with all its
// content (read-only parts included) when the object goes.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/kxUTF8.h"

namespace zel::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Folders made read-only by a test must become writable to be emptied.
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(FPath, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder as a system path, and a path inside it.
  const std::string& Path() const { return FPath; }
  std::string Sys(const std::string& relative) const { return relative.empty() ? FPath : FPath + "/" + relative; }
  // The same as wide texts for the program's own calls.
  std::u16string Wide(const std::string& relative = "") const { return base::UTF8ToWide(Sys(relative)); }

  void Write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path p = Sys(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Sys(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(Sys(relative), ec));
  }
  void MakeDir(const std::string& relative) const { std::filesystem::create_directories(Sys(relative)); }

 private:
  std::string FPath;
};

}  // namespace zel::test
