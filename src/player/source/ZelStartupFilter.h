#pragma once
// The start-window filter: while the player runs as a start-window child, the
// project read through the show's accessor is rewritten into a one-slide
// project that shows the show's start window ([dialog_startup]) in a small
// window without music, and stops.
#include <string>

namespace zel::base {
class TStream;
}

namespace zel::player {

// The name the filter rewrites (case-sensitive); empty: none.
void SetStartupProjectName(const std::u16string& name);
std::u16string StartupProjectName();

// The accessor's open filter. Any other name, a stream that does not parse,
// and a project without [dialog_startup], [main] or [FileMap] pass unchanged
// (at the position they had); otherwise the stream is freed and replaced by a
// memory stream of the start-window project (UTF-8 with a mark, CR LF) at 0.
void StartupProjectFilter(const std::u16string& fileName, base::TStream*& stream);

}  // namespace zel::player
