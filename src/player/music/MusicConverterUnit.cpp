/*
 * Turns a show's music, sound comments and video audio into text descriptions for the audio
 * engine. ReadTrack flattens the object tree into FItems, replaces tracks by null separators,
 * shuffles where asked and lays the items on a time line through ReadMusicItem. FPosition and
 * FTrackLength carry the running place from one item to the next, so the items must be read in
 * order. ReadComments writes a second description from the sound comment and the extra items,
 * which ReadExtraMusicItems collects beforehand from the videos of a slide.
 */
#include "player/music/MusicConverterUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "media/CompositeDecoder.h"
#include "player/music/VideoClipUnit.h"
#include "player/source/ZelRandom.h"
#include "player/source/kxZelSource2.h"

namespace zel::player::music {

using namespace base;
using media::TCompositeItem;
using media::TCompositeParams;
using media::TVolumeParams;

namespace {

// Types are compared in lower case, so the literals they are tested against must be lower case
// too.
std::u16string TypeOf(TIniObject* object) { return LowerCaseW(object->GetValue()); }

// Sums and differences of show values saturate: a hostile text must not
// overflow, and no sane show comes near the bounds.
int32_t Sat(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Round to nearest (ties to even), NaN as 0, limited to 32 bits.
int32_t RoundMs(double value) {
  if (std::isnan(value)) return 0;
  value = std::nearbyint(value);
  // The bounds are checked while the value is still a double, because converting one that does not
  // fit, infinity included, is undefined.
  if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(value);
}

bool ContainsText(const std::vector<std::u16string>& list, const std::u16string& text) {
  const std::u16string lower = LowerCaseW(text);
  return std::any_of(list.begin(), list.end(), [&](const std::u16string& s) { return LowerCaseW(s) == lower; });
}

// The fade and volume envelope of an item of that length, when it needs one.
void AddFadeEnvelope(TCompositeItem* item, int32_t fadeIn, int32_t fadeOut, int32_t vol, int32_t length) {
  // Volumes are in thousandths, 1000 being unchanged. Length 10000, fadeIn 2000, fadeOut 3000 and
  // vol 800 give the points (0, 0), (2000, 800), (7000, 800) and (10000, 0).
  if (fadeIn <= 0 && fadeOut <= 0 && vol == 1000) return;
  TVolumeParams* envelope = item->GetVolumeParams();
  if (fadeIn > 0) {
    envelope->AddPoint(0, 0);
    envelope->AddPoint(fadeIn, vol);
  }
  if (fadeOut > 0) {
    envelope->AddPoint(Sat(int64_t(length) - fadeOut), vol);
    envelope->AddPoint(length, 0);
  }
  // Without fades the volume still needs a flat envelope; with them their points already carry it.
  if (vol != 1000 && envelope->GetCount() == 0) {
    envelope->AddPoint(0, vol);
    envelope->AddPoint(length, vol);
  }
}

// "VolumeParams": a number that does not parse ends the envelope there; the
// points before it stay and the track is built all the same.
void AddVolumePoints(TCompositeItem* item, TIniObject* object, int32_t startTime) {
  const std::u16string text = object->ReadString(u"VolumeParams", u"");
  try {
    item->ParseVolumePoints(WideToUTF8(text), startTime);
  } catch (const EConvertError&) {
    GetLog().WriteLine(u"TMusicOptionsReader: VolumeParams of \"" + object->GetName() + u"\" (" +
                       item->FileName + u") hold a value that is no number; the envelope ends there");
  }
}

// An item without a file plays nothing but would end the description for
// the audio engine, which reads items up to the first nameless one: it goes,
// its time stays.
void DropNamelessItems(TCompositeParams& params) {
  // Runs backwards so that a deletion does not move the items still to be visited.
  for (int32_t i = params.Count() - 1; i >= 0; --i)
    if (params.Item(i)->FileName.empty()) params.DeleteItem(params.Item(i));
}

}  // namespace

// ---- clip times ----

double TClipSlideTimes::Get(const std::u16string& guid) {
  // The map is built on the first call and kept, so later changes to the storage are not seen. The
  // flag is set first, which means a missing storage or main section is not tried again.
  if (!FBuilt) {
    FBuilt = true;
    TIniSection* main = FStorage != nullptr ? FStorage->FindSection(u"main") : nullptr;
    if (main != nullptr) {
      const int32_t count = std::min(IniReadInteger(main, u"opt_slidescount", 0), kMaxSlidesCount);
      for (int32_t i = 1; i <= count; ++i) {
        TIniSection* slide = FStorage->FindSection(u"Slide" + IntToStrW(i));
        if (slide == nullptr) continue;
        // Entry i - 1 holds the start of slide i: Slide3 starts at opt_synchpos2, and the first
        // slide at 0.
        const double time = i == 1 ? 0 : IniReadFloat(main, u"opt_synchpos" + IntToStrW(i - 1), 0);
        // Every video below the slide, key points skipped, as SlideUsesClip walks.
        std::vector<TCommonIniSection*> stack{slide};
        while (!stack.empty()) {
          TCommonIniSection* at = stack.back();
          stack.pop_back();
          for (TIniObject* o = at->FirstObject(); o != nullptr; o = at->NextObject(o)) {
            const std::u16string type = TypeOf(o);
            if (type == u"keypoint") continue;
            // emplace leaves an existing entry alone, so a clip used on several slides keeps the
            // time of the lowest-numbered one.
            if (type == u"video" || type == u"mainvideo") FTimes.emplace(o->ReadString(u"ClipGUID", u""), time);
            stack.push_back(o);
          }
        }
      }
    }
  }
  // An unknown clip gives -1, which ReadClipAudio takes as earlier than a slide starting at 0 or
  // later, and so as muted.
  auto found = FTimes.find(guid);
  return found == FTimes.end() ? -1 : found->second;
}

// ---- the reader ----

TMusicOptionsReader::TMusicOptionsReader() = default;

// A key is drawn once per slot and then kept, with 0 marking an empty slot; the + 1 keeps a drawn
// 0 from looking like one. ReadTrack resets the counter but not the keys, so reading the same
// track again gives the same shuffled order. Beyond RandomKeyCount items the keys repeat.
int32_t TMusicOptionsReader::NextRandomKey() {
  int32_t& key = FRandomKeys[uint32_t(FKeyCounter) % RandomKeyCount];
  if (key == 0) key = player::Random(RandomKeyRange) + 1;
  FKeyCounter = int32_t(uint32_t(FKeyCounter) + 1);
  return key;
}

void TMusicOptionsReader::ReadTrack(TIniObject* music, const TExtraMusicItemArray& extra, bool noShuffle) {
  FKeyCounter = 0;
  FFileNames.clear();
  FTrackText.clear();
  FTrackDuration = 0;
  FCommentText.clear();
  FCommentDuration = 0;
  FRandom = false;
  FRepeat = false;
  FPosition = 0;
  FTrackLength = 0;
  FParams = MakeOwned<TCompositeParams>();
  FItems.clear();

  if (music != nullptr)
    ReadObjects(music, extra);
  else
    ReadComments(nullptr, extra);

  // Tracks become separators; a random track's items are put in key order.
  {
    TRandomLock lock;
    Randomize();
    for (size_t i = 0; i < FItems.size(); ++i) {
      TIniObject* track = FItems[i];
      if (track == nullptr || TypeOf(track) != u"tmusictrack") continue;
      // The null marks where a track begins; the loop further down restarts its time line there.
      FItems[i] = nullptr;
      FRandom = IniReadInteger(track, u"IsRandom", 0) > 0;
      if (!FRandom || noShuffle) continue;
      // Later tracks have not been replaced yet, so the next one marks the end of this track's
      // items and no null is met on the way.
      size_t end = i + 1;
      while (end < FItems.size() && TypeOf(FItems[end]) != u"tmusictrack") ++end;
      std::vector<std::pair<int32_t, TIniObject*>> sorted;
      for (size_t k = i + 1; k < end; ++k) sorted.emplace_back(NextRandomKey(), FItems[k]);
      // Equal keys keep the show order: items A, B, C with keys 7, 2, 7 come out as B, A, C.
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t k = i + 1; k < end; ++k) FItems[k] = sorted[k - i - 1].second;
    }
  }

  int32_t longest = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    TIniObject* item = FItems[i];
    if (item == nullptr) {
      // Tracks play side by side, each from position 0, so the total is the longest one: lengths
      // of 5000 and 8000 give 8000.
      longest = std::max(longest, FTrackLength);
      FPosition = 0;
      FTrackLength = 0;
      continue;
    }
    // The following entry is null at the end of a track, which keeps a cross-fade from reaching
    // into the next track.
    ReadMusicItem(item, i + 1 < FItems.size() ? FItems[i + 1] : nullptr, FTrackLength == 0);
    // Names are listed for silent items as well, although those are taken out of the description.
    FFileNames.push_back(item->ReadString(u"FileName", u""));
  }
  longest = std::max(longest, FTrackLength);
  FParams->Duration = longest;
  DropNamelessItems(*FParams);
  FParams->SaveToText(FTrackText);
  FTrackDuration = longest;
  FItems.clear();
  FParams.reset();
}

void TMusicOptionsReader::ReadObjects(TIniObject* object, const TExtraMusicItemArray& extra) {
  bool metComment = false;
  for (TIniObject* o = object->FirstObject(); o != nullptr; o = object->NextObject(o)) {
    const std::u16string type = TypeOf(o);
    if (type == u"tmusictrack") {
      if (o->ReadString(u"IsMute", u"") == u"1") continue;  // the track and all its items
      // Pushed before its items, so that in the flat list a track stands directly ahead of what
      // belongs to it.
      FItems.push_back(o);
      ReadObjects(o, extra);
    } else if (type == u"tmusicitem") {
      FItems.push_back(o);
    } else if (type == u"tmusicoptions") {
      FRepeat = IniReadInteger(o, u"IsRepeat", 0) > 0;
    } else if (type == u"tsoundcomment") {
      ReadComments(o, extra);
      metComment = true;
    }
  }
  if (!metComment) ReadComments(nullptr, extra);
}

void TMusicOptionsReader::ReadMusicItem(TIniObject* item, TIniObject* following, bool first) {
  if (TypeOf(item) != u"tmusicitem") return;
  const std::u16string fileName = item->ReadString(u"FileName", u"");
  const int32_t startTime = IniReadInteger(item, u"StartTime", 0);
  const int32_t duration = IniReadInteger(item, u"Duration", 0);
  const int32_t crossMode = IniReadInteger(item, u"CrossMode", 0);
  const int32_t cross = IniReadInteger(item, u"Cross", 0);
  const int32_t pause = IniReadInteger(item, u"Pause", 0);
  const int32_t fadeIn = IniReadInteger(item, u"FadeIn", 0);
  const int32_t fadeOut = IniReadInteger(item, u"FadeOut", 0);
  // Percent becomes thousandths: 80 gives 800.
  const int32_t vol = Sat(int64_t(IniReadInteger(item, u"Volume", 100)) * 10);

  // Mode 1 puts a gap before the item, mode 0 overlaps it with the one before.
  if (crossMode == 1 && pause > 0) {
    FPosition = Sat(int64_t(FPosition) + pause);
    FTrackLength = Sat(int64_t(FTrackLength) + pause);
  }
  TCompositeItem* composite = FParams->AddItem(fileName, FPosition);
  composite->BeginTime = startTime;
  composite->Duration = duration;
  AddFadeEnvelope(composite, fadeIn, fadeOut, vol, duration);

  TVolumeParams* crossFade = nullptr;
  // After an item of 10000, one of 8000 with a cross of 2000 is added at 10000 and moved back to
  // 8000. It rises from 0 to 1000 over its first 2000, and the track ends at 16000. A first item
  // gets the rise but no move, having nothing to overlap.
  if (crossMode == 0 && cross > 0) {
    crossFade = composite->GetVolumeParams();
    crossFade->AddPoint(0, 0);
    crossFade->AddPoint(cross, 1000);
    if (!first) {
      FPosition = Sat(int64_t(FPosition) - cross);
      FTrackLength = Sat(int64_t(FTrackLength) - cross);
      composite->TimeLine = std::max(0, Sat(int64_t(composite->TimeLine) - cross));
    }
  }
  // The overlap is stored with the next item, but the falling half belongs to this one. With a
  // duration of 10000 and a next cross of 2000, the points are (8000, 1000) and (10000, 0).
  if (following != nullptr) {
    const int32_t nextCross = IniReadInteger(following, u"Cross", 0);
    if (IniReadInteger(following, u"CrossMode", 0) == 0 && nextCross > 0) {
      if (crossFade == nullptr) crossFade = composite->GetVolumeParams();
      crossFade->AddPoint(Sat(int64_t(duration) - nextCross), 1000);
      crossFade->AddPoint(duration, 0);
    }
  }
  AddVolumePoints(composite, item, startTime);

  // Advances for silent items too, so what follows them keeps its place.
  FPosition = Sat(int64_t(FPosition) + duration);
  FTrackLength = Sat(int64_t(FTrackLength) + duration);
  // Its time stays as a silent stretch.
  if (vol == 0) FParams->DeleteItem(composite);
}

void TMusicOptionsReader::ReadComments(TIniObject* comment, const TExtraMusicItemArray& extra) {
  auto params = MakeOwned<TCompositeParams>();
  int32_t length = 0;
  if (comment != nullptr) {
    std::u16string fileName = comment->ReadString(u"FileName", u"");
    // The name "error" in any case counts as no file: the item is dropped before saving, while its
    // length still counts.
    if (LowerCaseW(fileName) == u"error") fileName.clear();
    const int32_t startTime = IniReadInteger(comment, u"StartTime", 0);
    const int32_t duration = IniReadInteger(comment, u"Duration", 0);
    const int32_t pause = std::max(0, IniReadInteger(comment, u"Pause", 0));
    const int32_t fadeIn = IniReadInteger(comment, u"FadeIn", 0);
    const int32_t fadeOut = IniReadInteger(comment, u"FadeOut", 0);
    const int32_t vol = Sat(int64_t(IniReadInteger(comment, u"Volume", 100)) * 10);
    length = Sat(int64_t(duration) + pause);
    // A limit of 0 or less means none. A duration of 5000 and a pause of 1000 make 6000, which a
    // limit of 4000 cuts to 4000.
    if (CommentLengthLimit > 0 && CommentLengthLimit < length) length = CommentLengthLimit;
    TCompositeItem* item = params->AddItem(fileName, pause);
    item->BeginTime = startTime;
    item->Duration = length;
    AddFadeEnvelope(item, fadeIn, fadeOut, vol, length);
    AddVolumePoints(item, comment, startTime);
  }
  for (const TExtraMusicItem& e : extra) {
    TCompositeItem* item = params->AddItem(e.FileName, e.Position);
    item->BeginTime = e.FileStart;
    item->Duration = e.Duration;
    // Full volume needs no envelope; 0.5 gives a flat one at 500.
    if (e.Volume != 1.0f) {
      const int32_t v = RoundMs(double(e.Volume) * 1000);
      TVolumeParams* envelope = item->GetVolumeParams();
      envelope->AddPoint(0, v);
      envelope->AddPoint(e.Duration, v);
    }
    // Extra items may extend the comment past its limit: one at 3000 lasting 7000 raises a length
    // of 4000 to 10000.
    length = std::max(length, Sat(int64_t(e.Position) + e.Duration));
  }
  params->Duration = length;
  DropNamelessItems(*params);
  params->SaveToText(FCommentText);
  FCommentDuration = length;
}

// ---- clip audio ----

void ReadExtraMusicItems(TIniStorage* storage, TIniSection* slide, TExtraMusicItemArray& items,
                         TClipSlideTimes* times) {
  items.clear();
  std::vector<std::u16string> guids;
  double slideStart = 0;
  // Stands for no limit when the slide's number or the main section is not available.
  double slideSpan = 2147483647;
  TIniObject* clips = nullptr;
  TIniSection* main = storage != nullptr ? storage->FindSection(u"main") : nullptr;
  if (main != nullptr && slide != nullptr) {
    clips = FindVideoBossObject(main);
    const std::u16string name = slide->GetName();
    int32_t n = 0;
    // A result of 0 means the text was a number. The first five characters are skipped, so Slide12
    // gives 12, and the min keeps substr from throwing on a shorter name.
    if (TryStrToIntW(name.substr(std::min<size_t>(5, name.size())), n) == 0) {
      bool effectsOff = !IniReadBool(main, u"opt_fx_enable", true);
      if (!effectsOff) {
        // Effects count as off until one opt_fx_eff entry has a value. The search ends at the
        // first missing number, so entries after a gap are not seen.
        effectsOff = true;
        for (int32_t k = 1;; ++k) {
          TIniIdent* group = main->FindIdent(u"opt_fx_eff" + IntToStrW(k));
          if (group == nullptr) break;
          if (!group->GetValue().empty()) {
            effectsOff = false;
            break;
          }
        }
      }
      // The slide stays audible while the next one comes in, so that transition is added to its
      // span. A personal effect of the next slide takes precedence over the general time; class 0
      // adds nothing, nor does class -1 while effects are off.
      double transition = 0;
      if (TIniSection* next = storage->FindSection(u"slide" + IntToStrW(Sat(int64_t(n) + 1)))) {
        if (IniReadBool(next, u"Pers_Effect", false)) {
          const int32_t effectClass = IniReadInteger(next, u"Effect_Class", 0);
          if (effectClass == -1 && effectsOff)
            transition = 0;
          else if (effectClass != 0)
            transition = IniReadInteger(next, u"EffectTime", 0);
        } else if (!effectsOff) {
          transition = IniReadInteger(main, u"opt_fx_time", 0);
        }
      }
      if (n > 1) slideStart = IniReadFloat(main, u"opt_synchpos" + IntToStrW(n - 1), 0);
      // For slide 3, with opt_synchpos2 = 10000, opt_synchpos3 = 18000 and a transition of 2000,
      // the span is 10000.
      slideSpan = IniReadFloat(main, u"opt_synchpos" + IntToStrW(n), 2147483647) - slideStart + transition;
    }
  }
  ReadClipAudio(storage, slide, clips, slideStart, slideSpan, items, guids, times);
}

// Walks the tree below the object and appends the audible videos to items. The guids list is
// shared through the recursion, so a clip met at two depths of one slide is still added once.
void ReadClipAudio(TIniStorage* storage, TCommonIniSection* object, TCommonIniSection* clips, double slideStart,
                   double slideSpan, TExtraMusicItemArray& items, std::vector<std::u16string>& guids,
                   TClipSlideTimes* times) {
  if (object == nullptr) return;
  for (TIniObject* o = object->FirstObject(); o != nullptr; o = object->NextObject(o)) {
    const std::u16string type = TypeOf(o);
    if (type == u"keypoint") continue;
    if (type == u"video" || type == u"mainvideo") {
      const std::u16string guid = o->ReadString(u"ClipGUID", u"");
      TIniObject* clip = clips != nullptr && !guid.empty() ? FindVideoClipObject(clips, guid) : nullptr;
      TExtraMusicItem item;
      bool muted;
      bool fromDisk;
      if (clip != nullptr) {
        muted = true;
        if (!IniReadBool(clip, u"Mute", false)) {
          const double firstUse = times != nullptr ? times->Get(guid) : GetVideoClipSlideTime(storage, guid);
          // A clip running over several slides sounds from the slide that uses it first: a first
          // use at 4000 is muted for a slide starting at 10000. Within that first slide, a second
          // video with the same clip is muted as well.
          if (!(firstUse < slideStart)) muted = ContainsText(guids, guid);
        }
        item.FileName = clip->ReadString(u"FileName", u"");
        item.Duration = RoundMs(IniReadFloat(clip, u"Duration", 0));
        item.FileStart = RoundMs(IniReadFloat(clip, u"StartVideoTime", 0));
        item.Position = RoundMs(IniReadFloat(clip, u"StartZURTime", 0));
        fromDisk = IniReadBool(clip, u"LoadFromDisk", false);
      } else {
        muted = IniReadBool(o, u"Mute", false);
        item.FileName = o->ReadString(u"FileName", u"");
        const double position = IniReadFloat(o, u"StartZURTime", 0);
        item.Position = RoundMs(position);
        item.FileStart = RoundMs(IniReadFloat(o, u"StartVideoTime", 0));
        // A video without a shared clip ends with its slide: span 10000, position 4000 and
        // duration 9000 give 6000. Shared clips above keep their full duration because they may
        // run on into later slides.
        item.Duration = RoundMs(std::min(slideSpan - position, IniReadFloat(o, u"Duration", 0)));
        fromDisk = IniReadBool(o, u"LoadFromDisk", false);
      }
      item.Volume = 1.0f;
      if (!muted) {
        if (fromDisk) item.FileName = LoadFromDiskPrefix + item.FileName;
        items.push_back(std::move(item));
        // Recorded for audible clips, which is what the check for repeats relies on.
        if (clip != nullptr) guids.push_back(guid);
      }
    }
    ReadClipAudio(storage, o, clips, slideStart, slideSpan, items, guids, times);
  }
}

}  // namespace zel::player::music
