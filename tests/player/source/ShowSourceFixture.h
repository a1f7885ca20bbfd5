#pragma once
// Show sources over projects written as ini text.
#include <string>

#include "base/SysObj.h"
#include "player/source/ProjectFixture.h"
#include "player/source/kxZelSource2.h"

namespace zel::test {

// A file accessor for sources that never open a file.
inline player::TFileAccessor* AnyAccessor() {
  static int placeholder;
  return reinterpret_cast<player::TFileAccessor*>(&placeholder);
}

// The source owns the parsed project, also when its construction fails.
inline base::TOwned<player::TZelSource> SourceOf(const std::string& text) {
  return base::MakeOwned<player::TZelSource>(AnyAccessor(), true, ParseProject(text).release());
}

}  // namespace zel::test
