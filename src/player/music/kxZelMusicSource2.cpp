/*
 * Reads a show's settings into a main playlist, one music record per slide and the flags that
 * steer playback. A "music" object in the main section selects the current form with one track;
 * otherwise the older numbered keys are read. The constructor does all the reading, and the flags
 * must be set before the slide pass, which uses them to cut sounds and to decide on personal
 * lists. Playlists lay their entries end to end, so a position in the list also fixes a start
 * time.
 */
#include "player/music/kxZelMusicSource2.h"

#include <algorithm>
#include <cmath>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "player/music/MusicConverterUnit.h"
#include "player/source/kxZelSlideRandom.h"

namespace zel::player::music {

using namespace base;

namespace {

// The first match in storage order wins, compared without regard to case. A null section gives
// null, so callers may pass a failed lookup straight in.
TIniObject* FirstMusicObject(TCommonIniSection* section) {
  if (section == nullptr) return nullptr;
  for (TIniObject* o = section->FirstObject(); o != nullptr; o = section->NextObject(o))
    if (LowerCaseW(o->GetValue()) == u"music") return o;
  return nullptr;
}

// Whether the slide's "music" object holds a sound comment with a file.
bool HasSoundComment(TIniSection* section) {
  TIniObject* music = FirstMusicObject(section);
  if (music == nullptr) return false;
  for (TIniObject* o = music->FirstObject(); o != nullptr; o = music->NextObject(o))
    if (LowerCaseW(o->GetValue()) == u"tsoundcomment" && !o->ReadString(u"FileName", u"").empty()) return true;
  return false;
}

}  // namespace

// ---- playlists ----

int32_t TPlayList::Add(const TMusicItemInfo& entry) {
  // The total is the latest end of an entry, not the sum of lengths, so entries that overlap are
  // not counted twice.
  FEntries.push_back(entry);
  FTotalLength = std::max(FTotalLength, entry.Start + entry.Length);
  return int32_t(FEntries.size()) - 1;
}

// Starts the entry where the list ends so far. After lengths 3000 and 4000 the next one starts at
// 7000; a length of 0 leaves the following entry with the same start.
int32_t TPlayList::AddEntry(const std::u16string& name, double length) {
  TMusicItemInfo entry;
  entry.Name = name;
  entry.Start = FTotalLength;
  entry.FileOffset = 0;
  entry.Length = length;
  return Add(entry);
}

// Each pass holds every entry of the other list once, with starts computed anew by AddEntry. The
// other list must not be this one, because Clear runs before it is read.
void TPlayList::FillShuffled(const TPlayList& other, int32_t passes) {
  Clear();
  passes = std::max(passes, 1);
  const int32_t n = other.Count();
  std::vector<TSlideOrderEntry> order(size_t(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) order[size_t(i)].SlideNumber = i;
  for (int32_t pass = 0; pass < passes; ++pass) {
    ShuffleOrder(order.data(), n);
    for (const TSlideOrderEntry& e : order) {
      const TMusicItemInfo& source = other.Entry(e.SlideNumber);
      AddEntry(source.Name, source.Length);
    }
  }
}

// Indexes past the end continue into further repetitions, whatever the repeat flag says. With
// lengths 3000 and 4000, index 5 is repetition 2 of entry 1 and starts at 3000 + 2 * 7000 = 17000.
// An empty list gives a default entry, which also avoids dividing by zero.
void TPlayList::GetEntry(int32_t index, TMusicItemInfo& entry) const {
  Assert(index >= 0);
  if (FEntries.empty()) {
    entry = TMusicItemInfo();
    return;
  }
  const int32_t count = Count();
  int32_t repetitions = 0;
  if (index >= count) {
    repetitions = index / count;
    index %= count;
  }
  entry = FEntries[size_t(index)];
  entry.Start += double(repetitions) * FTotalLength;
}

// ---- the plan ----

TZelMusicSource::TZelMusicSource(TZelSource* source) : FSource(source) {
  Assert(source != nullptr);
  FStorage = source->Storage();
  FMainPlayList = MakeOwned<TPlayList>(false);
  TIniSection* main = FStorage->FindSection(u"Main");
  TIniObject* music = FirstMusicObject(main);
  if (music != nullptr) {
    UseMusic = true;
    Random = false;
    RandomDisabled = IniReadBool(main, u"opt_disablemusicrandom", false);
    auto reader = MakeOwned<TMusicOptionsReader>();
    reader->ReadTrack(music, {}, RandomDisabled);
    // A track without duration is left out, so the list can be empty although UseMusic is true.
    if (reader->TrackDuration() > 0) FMainPlayList->AddEntry(reader->TrackText(), reader->TrackDuration());
    Repeat = reader->Repeat();
    FMainPlayList->Repeat = Repeat;
    SyncMode = IniReadBool(main, u"opt_syncmode", false);
    CutSound = !IniReadBool(main, u"opt_fullyplaysound", false);
    ReadSlideSounds(TForm::Current);
  } else if (main != nullptr) {
    UseMusic = IniReadBool(main, u"opt_usemusic", false);
    // Without music no slide is read either: the slide records cover the whole show or there are
    // none.
    if (UseMusic) {
      SyncMode = IniReadBool(main, u"opt_syncmode", false);
      Repeat = IniReadBool(main, u"opt_repeatmusic", true);
      FMainPlayList->Repeat = Repeat;
      Random = IniReadBool(main, u"opt_rndmusic", false);
      CutSound = !IniReadBool(main, u"opt_fullyplaysound", false);
      ReadSlideSounds(TForm::Older);
      ReadOldMusicList();
    }
  }
  // Music that outlasts the show does not repeat with it (the playlist's own
  // flag stays).
  if (SyncMode && Repeat && FMainPlayList->TotalLength() + 200 > source->ShowLength) Repeat = false;
}

void TZelMusicSource::Dispose() {
  FMainPlayList.reset();
  FSlides.clear();
  TObj::Dispose();
}

void TZelMusicSource::ReadOldMusicList() {
  TIniSection* main = FStorage->FindSection(u"main");
  // The cap bounds a count taken from the file; zero or less adds nothing.
  const int32_t count = std::min(IniReadInteger(main, u"opt_music_count", 0), kMaxMusicListCount);
  for (int32_t i = 1; i <= count; ++i)
    FMainPlayList->AddEntry(main->ReadString(u"opt_music" + IntToStrW(i), u""),
                            IniReadInteger(main, u"opt_lengthlist" + IntToStrW(i), 0));
}

// The index is zero-based. The result is the slide just before the next one with a sound comment,
// or the show's last slide: from slide 1 with the next sound on slide 4 it is slide 3. The table's
// extra last element keeps index + 1 valid for the last slide.
const TSlideInfo& TZelMusicSource::NextSoundSpan(int32_t index, const std::vector<int32_t>& nextSound) const {
  const int32_t found = nextSound[size_t(index) + 1];
  if (found < 0) return FSource->Timings.back();
  return FSource->Timings[size_t(found) - 1];
}

void TZelMusicSource::ReadSlideSounds(TForm form) {
  const int32_t count = FSource->SlideCount;
  std::unique_ptr<TClipSlideTimes> clipTimes;
  auto reader = MakeOwned<TMusicOptionsReader>();
  // The first slide at or after each index with a sound comment (-1: none),
  // made on first need so that spans cost one pass over the slides.
  std::vector<int32_t> nextSound;
  for (int32_t i = 1; i <= count; ++i) {
    auto info = MakeOwned<TSlideMusicInfo>();
    info->Times = FSource->Timings[size_t(i) - 1];
    // i counts from 1, so it is already the zero-based index of the following slide; the last
    // slide wraps to 0.
    info->NextSlide = i < count ? i : 0;
    TIniSection* section = FindSlideSection(FStorage, i - 1);
    if (section == nullptr) AssertFail("Slide not Found");

    if (form == TForm::Current) {
      TIniObject* music = FirstMusicObject(section);
      if (!clipTimes) clipTimes = std::make_unique<TClipSlideTimes>(FStorage);
      TExtraMusicItemArray extra;
      ReadExtraMusicItems(FStorage, section, extra, clipTimes.get());
      if (music != nullptr || !extra.empty()) {
        const TSlideInfo* span = &info->Times;
        if (!CutSound) {
          // An empty table means not built yet; once built it has at least two elements.
          if (nextSound.empty()) {
            nextSound.assign(size_t(count) + 1, -1);
            // Runs backwards so that each element can take over its successor's answer. Four
            // slides with sounds on 1 and 3 give 1, 1, 3, 3, -1.
            for (int32_t k = count - 1; k >= 0; --k)
              nextSound[size_t(k)] = HasSoundComment(FindSlideSection(FStorage, k)) ? k : nextSound[size_t(k) + 1];
          }
          span = &NextSoundSpan(i - 1, nextSound);
        }
        // Set anew for each slide, as one reader serves them all. A slide starting at 10000 whose
        // span ends at 25000 gets 15000; the clamp keeps the conversion to int32_t in range.
        reader->CommentLengthLimit = int32_t(std::nearbyint(std::clamp(span->End - info->Times.Start, 0.0, 2147483647.0)));
        reader->ReadTrack(music, extra, RandomDisabled);
        const int32_t length = reader->CommentDuration();
        if (length < 0) AssertFail("Incorrect music time");
        if (length > 0) {
          info->Sound.Name = reader->CommentText();
          info->Sound.Length = length;
        }
      }
    } else {
      std::u16string sound = section->ReadString(u"Sound", u"");
      // A lone "@" counts as no sound.
      if (sound == u"@") sound.clear();
      if (!sound.empty()) {
        // The default of -1 makes a named sound without a length fail the check below.
        double length = IniReadInteger(section, u"SoundLength", -1);
        if (length < 0) AssertFail("Incorrect music time");
        // Cutting limits the sound to its own slide: 9000 on a slide lasting 6000 becomes 6000.
        // Uncut, the older form keeps the full length and does not look for the next sound.
        if (CutSound) length = std::min(length, info->Times.End - info->Times.Start);
        info->Sound.Name = sound;
        info->Sound.Length = length;
      }
    }

    // Personal music is read only outside sync mode, and only when both keys hold exactly these
    // values.
    if (!SyncMode && section->ReadString(u"UsePersonal", u"") == u"1" &&
        section->ReadString(u"MusicAction", u"") == u"2") {
      info->Personal =
          form == TForm::Current ? ReadSlideMusicObject(section, RandomDisabled) : ReadSlideMusicList(section, Repeat);
    }
    FSlides.push_back(std::move(info));
  }
}

// ---- personal playlists ----

TOwned<TPlayList> ReadSlideMusicList(TIniSection* slide, bool repeat) {
  // Stricter than the main list: an entry lacking its name or length fails here instead of being
  // added with defaults.
  auto list = MakeOwned<TPlayList>(repeat);
  const int32_t count = IniReadInteger(slide, u"MusicCount", 0);
  for (int32_t i = 1; i <= count; ++i) {
    const std::u16string name = slide->ReadString(u"SubMusic" + IntToStrW(i), u"");
    if (name.empty()) AssertFail("unknown name");
    const int32_t length = IniReadInteger(slide, u"SubMusicLength" + IntToStrW(i), -1);
    if (length < 0) AssertFail("incorrect music time");
    list->AddEntry(name, length);
  }
  return list;
}

TOwned<TPlayList> ReadSlideMusicObject(TIniSection* slide, bool randomDisabled) {
  TIniObject* music = FirstMusicObject(slide);
  // A slide without a music object yields an empty list that does not repeat, never null.
  if (music == nullptr) return MakeOwned<TPlayList>(false);
  auto reader = MakeOwned<TMusicOptionsReader>();
  reader->ReadTrack(music, {}, randomDisabled);
  auto list = MakeOwned<TPlayList>(reader->Repeat());
  if (reader->TrackDuration() > 0) list->AddEntry(reader->TrackText(), reader->TrackDuration());
  return list;
}

}  // namespace zel::player::music
