#pragma once
// Small project documents built in memory: sections of name=value lines.
#include <initializer_list>
#include <string>
#include <utility>

#include "base/SysObj.h"
#include "base/kxIniStorage.h"

namespace zel::test {

using TIniPairs = std::initializer_list<std::pair<const char16_t*, std::u16string>>;

inline void AddIni(base::TIniStorage& storage, const std::u16string& section, TIniPairs pairs) {
  storage.GetSection(section);
  for (const auto& [ident, value] : pairs) storage.WriteString(section, ident, value);
}

inline base::TOwned<base::TIniStorage> MakeProject(
    std::initializer_list<std::pair<std::u16string, TIniPairs>> sections) {
  auto storage = base::MakeOwned<base::TIniStorage>();
  for (const auto& [name, pairs] : sections) AddIni(*storage, name, pairs);
  return storage;
}

}  // namespace zel::test
