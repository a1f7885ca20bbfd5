#pragma once
// Show sources over projects written as ini text.
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "player/source/ProjectFixture.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSource2.h"

namespace zel::test {

// The accessor of sources that open no file.
inline player::TFileAccessor* AnyAccessor() { return player::DefaultFileAccessor(); }

// A show of slides ending at the given times, with the lines added to Main
// and to the slide sections.
inline std::string SlidesText(const std::vector<int>& ends, const std::string& mainLines = "",
                              const std::vector<std::string>& slideLines = {}) {
  std::string text = "[Main]\nopt_slidescount=" + std::to_string(ends.size()) + "\n";
  for (size_t i = 0; i < ends.size(); ++i)
    text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends[i]) + "\n";
  text += mainLines;
  for (size_t i = 0; i < ends.size(); ++i) {
    text += "[Slide" + std::to_string(i + 1) + "]\n";
    if (i < slideLines.size()) text += slideLines[i];
  }
  return text;
}

// The source owns the parsed project, also when its construction fails.
inline base::TOwned<player::TZelSource> SourceOf(const std::string& text) {
  return base::MakeOwned<player::TZelSource>(AnyAccessor(), true, ParseProject(text).release());
}

}  // namespace zel::test
