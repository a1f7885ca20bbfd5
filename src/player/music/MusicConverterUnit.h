#pragma once
// Music objects of the show ini: the lookups of the "VideoBoss" object that
// holds the show's tracks and video clips.
#include <string>

namespace zel::base {
class TCommonIniSection;
class TIniObject;
}  // namespace zel::base

namespace zel::player::music {

// The name by which the slide production and the video objects ask for the
// "VideoBoss" object.
inline constexpr char16_t VideoBossName[] = u"tracks";

// The first child object of the section named exactly "VideoBoss", or nil.
base::TIniObject* FindVideoBossObject(base::TCommonIniSection* section);

}  // namespace zel::player::music
