#pragma once
// Re-chooses the ANSI code page from a locale name for the life of the scope,
// so tests get the same code page whatever the machine's locale.
#include <cstdlib>
#include <string>

#include "base/qzCharConvert.h"

namespace zel::test {

class LocaleScope {
 public:
  explicit LocaleScope(const char* locale) {
    const char* old = std::getenv("LC_ALL");
    FHad = old != nullptr;
    if (FHad) FOld = old;
    setenv("LC_ALL", locale, 1);
    base::CharConvertDone();
    base::CharConvertInit();
  }
  ~LocaleScope() {
    if (FHad) setenv("LC_ALL", FOld.c_str(), 1);
    else unsetenv("LC_ALL");
    base::CharConvertDone();
    base::CharConvertInit();
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  bool FHad = false;
  std::string FOld;
};

}  // namespace zel::test
