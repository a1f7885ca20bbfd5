#pragma once
// Video clips defined once for the whole show: "videoclip" objects inside the
// "VideoBoss" object of section "Main", found by their "ClipGUID", and the
// slides whose objects show them.
#include <cstdint>
#include <string>

namespace zel::base {
class TCommonIniSection;
class TIniObject;
class TIniStorage;
}  // namespace zel::base

namespace zel::player::music {

// The name of the object that holds the clips.
inline constexpr char16_t VideoBossObjectName[] = u"VideoBoss";
// The name by which the slide production and the video objects ask for it.
inline constexpr char16_t VideoBossName[] = u"tracks";

// The first child object named exactly "VideoBoss"; nil without one (or
// without a section).
base::TIniObject* FindVideoBossObject(base::TCommonIniSection* section);
// The first "videoclip" child of the container whose "ClipGUID" is the GUID;
// nil without one (or without a container).
base::TIniObject* FindVideoClipObject(base::TCommonIniSection* container, const std::u16string& guid);
// Whether a "video" or "mainvideo" object below the object (key points
// skipped) shows the clip; an empty GUID matches every video.
bool SlideUsesClip(base::TCommonIniSection* object, const std::u16string& guid);
// The start of the first slide section (in section order, "Slide1" up to
// "opt_slidescount") that shows the clip; -1 when none does, or without the
// storage or section "main".
double GetVideoClipSlideTime(base::TIniStorage* storage, const std::u16string& guid);

// "number:text".
std::u16string MakeClipKey(const std::u16string& text, int32_t number);
// The text after the first ":" (colons included); empty without one.
std::u16string ClipKeyName(const std::u16string& key);

}  // namespace zel::player::music
