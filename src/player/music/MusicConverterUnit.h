#pragma once
// Music object trees of the project turned into composite tracks: the music
// items of all tracks of a "music" object on one time line (cross-fades,
// pauses, fades, volumes, random order), and the sound comment of a slide
// together with the audio of the video clips the slide shows. Times are
// milliseconds; envelope volumes 0..1000, ini volumes 0..100.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/SysObj.h"

namespace zel::base {
class TCommonIniSection;
class TIniObject;
class TIniSection;
class TIniStorage;
}  // namespace zel::base

namespace zel::media {
class TCompositeItem;
class TCompositeParams;
}  // namespace zel::media

namespace zel::player::music {

// The prefix of a file name the music loader opens from disk.
inline constexpr char16_t LoadFromDiskPrefix[] = u"LoadFromDisk:";

// One piece of extra audio on a comment's time line.
struct TExtraMusicItem {
  std::u16string FileName;
  int32_t Position = 0;   // on the comment's time line
  int32_t FileStart = 0;  // into the file
  int32_t Duration = 0;
  float Volume = 1.0f;
};
using TExtraMusicItemArray = std::vector<TExtraMusicItem>;

// The first slide time of every clip, read in one pass over the slide
// sections: the answers of GetVideoClipSlideTime for clip GUIDs, without a
// walk over the slides for each question.
class TClipSlideTimes {
 public:
  explicit TClipSlideTimes(base::TIniStorage* storage) : FStorage(storage) {}
  // GetVideoClipSlideTime (storage, guid) for a GUID that is not empty.
  double Get(const std::u16string& guid);

 private:
  base::TIniStorage* FStorage;
  bool FBuilt = false;
  std::map<std::u16string, double> FTimes;
};

class TMusicOptionsReader : public base::TObj {
 public:
  static constexpr int32_t RandomKeyCount = 256;
  // The keys are 1 .. RandomKeyRange.
  static constexpr int32_t RandomKeyRange = 16776960;

  TMusicOptionsReader();

  // Fills the track, the repeat and random flags and the comment from a
  // music object (or nil: the comment of the extra items alone).
  void ReadTrack(base::TIniObject* music, const TExtraMusicItemArray& extra, bool noShuffle);

  // The key of the next slot, drawn once per slot for the reader's life.
  int32_t NextRandomKey();

  const std::u16string& TrackText() const { return FTrackText; }
  int32_t TrackDuration() const { return FTrackDuration; }
  const std::vector<std::u16string>& FileNames() const { return FFileNames; }
  bool Repeat() const { return FRepeat; }
  bool Random() const { return FRandom; }
  const std::u16string& CommentText() const { return FCommentText; }
  int32_t CommentDuration() const { return FCommentDuration; }
  // 0: none.
  int32_t CommentLengthLimit = 0;

 private:
  void ReadObjects(base::TIniObject* object, const TExtraMusicItemArray& extra);
  void ReadMusicItem(base::TIniObject* item, base::TIniObject* following, bool first);
  void ReadComments(base::TIniObject* comment, const TExtraMusicItemArray& extra);

  int32_t FRandomKeys[RandomKeyCount] = {};
  int32_t FKeyCounter = 0;
  std::u16string FTrackText;
  int32_t FTrackDuration = 0;
  std::vector<std::u16string> FFileNames;
  bool FRepeat = false;
  bool FRandom = false;
  std::u16string FCommentText;
  int32_t FCommentDuration = 0;

  // One ReadTrack.
  int32_t FPosition = 0;
  int32_t FTrackLength = 0;
  base::TOwned<media::TCompositeParams> FParams;
  std::vector<base::TIniObject*> FItems;  // tracks and items; nil marks a track's start once walked
};

// The audio of the video clips a slide shows, on the slide's comment time
// line. The cache, when given, answers the clips' first slide times.
void ReadExtraMusicItems(base::TIniStorage* storage, base::TIniSection* slide, TExtraMusicItemArray& items,
                         TClipSlideTimes* times = nullptr);
// The clip audio below an object tree, appended to the items; the GUIDs of
// the clips taken so far are in the list.
void ReadClipAudio(base::TIniStorage* storage, base::TCommonIniSection* object, base::TCommonIniSection* clips,
                   double slideStart, double slideSpan, TExtraMusicItemArray& items,
                   std::vector<std::u16string>& guids, TClipSlideTimes* times = nullptr);

}  // namespace zel::player::music
