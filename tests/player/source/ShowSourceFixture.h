#pragma once
// Show sources over projects written as ini text.
#include <string>

#include "base/SysObj.h"
#include "player/source/ProjectFixture.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSource2.h"

namespace zel::test {

// The accessor of sources that open no file.
inline player::TFileAccessor* AnyAccessor() { return player::DefaultFileAccessor(); }

// The source owns the parsed project, also when its construction fails.
inline base::TOwned<player::TZelSource> SourceOf(const std::string& text) {
  return base::MakeOwned<player::TZelSource>(AnyAccessor(), true, ParseProject(text).release());
}

}  // namespace zel::test
