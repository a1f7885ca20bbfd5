/*
 * Walks ini object trees to find where a video clip is defined and which slide first shows it.
 * Definitions are looked up among direct children, while SlideUsesClip descends through nested
 * objects, and GetVideoClipSlideTime runs it over the numbered slide sections. Nothing is kept
 * between calls.
 */
#include "player/music/VideoClipUnit.h"

#include <algorithm>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "player/source/kxZelSource2.h"

namespace zel::player::music {

using namespace base;

namespace {

// Lower-cased so that type names match in any case, whereas GUIDs and object names are compared
// exactly.
std::u16string TypeOf(TIniObject* object) { return LowerCaseW(object->GetValue()); }

bool IsVideo(const std::u16string& type) { return type == u"video" || type == u"mainvideo"; }

}  // namespace

TIniObject* FindVideoBossObject(TCommonIniSection* section) {
  if (section == nullptr) return nullptr;
  for (TIniObject* o = section->FirstObject(); o != nullptr; o = section->NextObject(o))
    if (o->GetName() == VideoBossObjectName) return o;
  return nullptr;
}

TIniObject* FindVideoClipObject(TCommonIniSection* container, const std::u16string& guid) {
  if (container == nullptr) return nullptr;
  for (TIniObject* o = container->FirstObject(); o != nullptr; o = container->NextObject(o))
    if (TypeOf(o) == u"videoclip" && o->ReadString(u"ClipGUID", u"") == guid) return o;
  return nullptr;
}

bool SlideUsesClip(TCommonIniSection* object, const std::u16string& guid) {
  if (object == nullptr) return false;
  for (TIniObject* o = object->FirstObject(); o != nullptr; o = object->NextObject(o)) {
    const std::u16string type = TypeOf(o);
    // Skips the whole subtree, so a video nested under a key point does not count.
    if (type == u"keypoint") continue;
    if (IsVideo(type) && (guid.empty() || o->ReadString(u"ClipGUID", u"") == guid)) return true;
    if (SlideUsesClip(o, guid)) return true;
  }
  return false;
}

double GetVideoClipSlideTime(TIniStorage* storage, const std::u16string& guid) {
  if (storage == nullptr) return -1;
  TIniSection* main = storage->FindSection(u"main");
  if (main == nullptr) return -1;
  // No show that opens has more slides.
  const int32_t count = std::min(IniReadInteger(main, u"opt_slidescount", 0), kMaxSlidesCount);
  for (int32_t i = 1; i <= count; ++i) {
    TIniSection* slide = storage->FindSection(u"Slide" + IntToStrW(i));
    if (slide == nullptr || !SlideUsesClip(slide, guid)) continue;
    if (i == 1) return 0;
    // A slide's start is stored under the previous slide's number: slide 3 reads "opt_synchpos2".
    return IniReadFloat(main, u"opt_synchpos" + IntToStrW(i - 1), 0);
  }
  return -1;
}

// Text "a:b" with number 7 gives "7:a:b", and ClipKeyName returns "a:b" because it cuts at the
// first colon, which is the one added here.
std::u16string MakeClipKey(const std::u16string& text, int32_t number) { return IntToStrW(number) + u":" + text; }

std::u16string ClipKeyName(const std::u16string& key) {
  const size_t colon = key.find(u':');
  return colon == std::u16string::npos ? std::u16string() : key.substr(colon + 1);
}

}  // namespace zel::player::music
