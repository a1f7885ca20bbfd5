#pragma once
// The music plan of a show: the main playlist that runs along the show, a
// sound per slide and the personal playlists slides start, with the switches
// for sync mode, repeat, random order and cut sounds. Read from the current
// form (a "music" object tree) or from the older plain keys. Built once by the
// music player; read only afterwards. Times in milliseconds.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "player/source/kxZelSource2.h"

namespace zel::base {
class TIniSection;
class TIniStorage;
}  // namespace zel::base

namespace zel::player::music {

// At most this many entries are read from a count of the older form.
inline constexpr int32_t kMaxMusicListCount = 100000;

struct TMusicItemInfo {
  std::u16string Name;  // a file of the show, or a composite track text
  double Start = 0;     // on the playlist's time line
  double FileOffset = 0;
  double Length = 0;
};

class TPlayList : public base::TObj {
 public:
  explicit TPlayList(bool repeat = false) : Repeat(repeat) {}

  // The entries go; the total length stays.
  void Clear() { FEntries.clear(); }
  int32_t Add(const TMusicItemInfo& entry);
  // At the current total length.
  int32_t AddEntry(const std::u16string& name, double length);
  // The other list's entries one after another, in a new random order per pass.
  void FillShuffled(const TPlayList& other, int32_t passes);
  // An index past the count is a repetition, shifted by whole total lengths;
  // without entries an empty entry. A negative index fails an assertion.
  void GetEntry(int32_t index, TMusicItemInfo& entry) const;

  int32_t Count() const { return int32_t(FEntries.size()); }
  double TotalLength() const { return FTotalLength; }
  const TMusicItemInfo& Entry(int32_t index) const { return FEntries[size_t(index)]; }

  bool Repeat;

 private:
  std::vector<TMusicItemInfo> FEntries;
  double FTotalLength = 0;
};

class TSlideMusicInfo : public base::TObj {
 public:
  TSlideInfo Times;
  int32_t NextSlide = 0;  // index + 1, 0 after the last slide
  TMusicItemInfo Sound;   // empty name: none
  base::TOwned<TPlayList> Personal;  // none without one
};

class TClipSlideTimes;

class TZelMusicSource : public base::TObj {
 public:
  // The source must be given (assertion); it is not owned and must outlive the plan.
  explicit TZelMusicSource(TZelSource* source);
  void Dispose() override;

  int32_t GetSlideCount() const { return int32_t(FSlides.size()); }
  TSlideMusicInfo* GetSlideInfo(int32_t index) const { return FSlides[size_t(index)].get(); }
  double GetShowLength() const { return FSource->ShowLength; }
  TPlayList* MainPlayList() const { return FMainPlayList.get(); }
  TZelSource* Source() const { return FSource; }

  bool UseMusic = false;
  bool SyncMode = false;
  bool Repeat = false;
  bool Random = false;
  bool CutSound = false;
  bool RandomDisabled = false;

 private:
  enum class TForm { Current, Older };
  void ReadSlideSounds(TForm form);
  void ReadOldMusicList();
  // The times of the slide before the next one with a sound comment.
  const TSlideInfo& NextSoundSpan(int32_t index, const std::vector<int32_t>& nextSound) const;

  TZelSource* FSource;
  base::TIniStorage* FStorage;
  std::vector<base::TOwned<TSlideMusicInfo>> FSlides;
  base::TOwned<TPlayList> FMainPlayList;
};

// The personal playlist of a slide in the older form ("MusicCount",
// "SubMusic"N, "SubMusicLength"N).
base::TOwned<TPlayList> ReadSlideMusicList(base::TIniSection* slide, bool repeat);
// The personal playlist of a slide's "music" object: one composite entry.
base::TOwned<TPlayList> ReadSlideMusicObject(base::TIniSection* slide, bool randomDisabled);

}  // namespace zel::player::music
