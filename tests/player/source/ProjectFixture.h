#pragma once
// Small project documents built in memory: parsed from ini text, or made of
// sections of name=value lines.
#include <initializer_list>
#include <string>
#include <utility>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "base/kxIniFile.h"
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

// The text as UTF-8 with a byte-order mark, as the authoring side writes it.
inline base::TOwned<base::TIniFile> ParseProject(const std::string& text) {
  auto file = base::MakeOwned<base::TIniFile>();
  auto stream = base::MakeOwned<base::TStringStream>("\xEF\xBB\xBF" + text);
  file->LoadFromStream(stream.get());
  return file;
}

}  // namespace zel::test
