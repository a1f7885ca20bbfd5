/*
 * Plays a text description of several audio files on one timeline as a single 44.1 kHz stereo
 * 16-bit stream. LoadFromText parses the description, and Open compiles the volume envelopes and
 * queues the items by start time. Each Convert mixes one chunk: items move from FPending through
 * FOpened and FPlaying to FFinished, and Seek puts them all back and sorts them anew. The item
 * lists hold bare pointers to objects owned by FParams. Times are in milliseconds in the
 * description and in output bytes while mixing.
 */
#include "media/CompositeDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/kxIniFile.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "media/MusicClasses.h"
#include "media/MusicTypes.h"
#include "media/kxIni2Str.h"
#include "media/winTimerChannel.h"

namespace zel::media {

using base::IntToStrW;

extern const char16_t CompositeMarker[] = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";

// Converts milliseconds to bytes at 176400 bytes per second, rounded down to a whole 4-byte frame
// so that positions do not split a sample pair. 10 ms is 441 frames or 1764 bytes; 1 ms is 44
// frames or 176 bytes.
int64_t BytesOf(int64_t ms) { return (ms * 176400 / 4000) * 4; }

namespace {

// For prefix "3_0" and j = 2 this is "Vol_3_0_2": item 3, its envelope 0, point 2.
std::u16string PointSection(const std::u16string& prefix, int32_t j) {
  return u"Vol_" + prefix + u"_" + IntToStrW(j);
}

bool StartsWithMarker(const std::u16string& text) {
  return text.size() >= kCompositeMarkerLength && text.compare(0, kCompositeMarkerLength, CompositeMarker) == 0;
}

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A product that cannot leave the accumulator's range.
int32_t SaturatedAdd(int32_t acc, double value) {
  double sum = double(acc) + value;
  return int32_t(std::clamp(std::nearbyint(sum), -2147483648.0, 2147483647.0));
}

}  // namespace

// ---- envelope ----

void TVolumeParams::Compile(int32_t endMs) {
  FSegments.clear();
  FCursor = 0;
  std::vector<TVolumeItem> points = FPoints;
  // Holds the last listed volume up to the end. The stable sort puts this point after others at
  // the same time, so it is the one that stays.
  if (!points.empty()) points.push_back({endMs, points.back().Volume});
  std::stable_sort(points.begin(), points.end(),
                   [](const TVolumeItem& a, const TVolumeItem& b) { return a.Time < b.Time; });
  // Of two neighbours with equal times the later one stays.
  std::vector<TVolumeItem> kept;
  for (size_t i = 0; i < points.size(); ++i)
    if (i + 1 == points.size() || points[i + 1].Time != points[i].Time) kept.push_back(points[i]);
  int32_t a = GetFirstVolume();
  int64_t previous = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    TVolumeItem2 s{};
    s.Position = BytesOf(kept[i].Time);
    // A point at position 0 has no length before it; the slope would divide by zero.
    if (s.Position == previous) {
      s.Slope = 0;
      s.Flat = true;
    } else {
      // Gain change per 4-byte frame, from volumes in thousandths. Rising from 0 to 1000 over 10
      // ms is 1000 / (1764 × 250), which is 1/441 for each of 441 frames.
      s.Slope = double(kept[i].Volume - int64_t(a)) / (double(s.Position - previous) * 250.0);
      s.Flat = kept[i].Volume == a;
    }
    s.Last = i + 1 == kept.size();
    s.Gain = kept[i].Volume / 1000.0;
    FSegments.push_back(s);
    a = kept[i].Volume;
    previous = s.Position;
  }
}

// Reads points until the volume is missing or negative. The compiled segments are dropped, so
// Compile has to follow.
void TVolumeParams::LoadFromIni(base::TIniStorage& ini, const std::u16string& prefix) {
  FPoints.clear();
  FSegments.clear();
  for (int32_t j = 0;; ++j) {
    std::u16string section = PointSection(prefix, j);
    int32_t volume = ini.ReadInteger(section, u"1", -1);
    if (volume < 0) break;
    FPoints.push_back({ini.ReadInteger(section, u"0", -1), volume});
  }
}

void TVolumeParams::SaveToIni(base::TIniStorage& ini, const std::u16string& prefix) const {
  for (size_t j = 0; j < FPoints.size(); ++j) {
    std::u16string section = PointSection(prefix, int32_t(j));
    ini.WriteInteger(section, u"0", FPoints[j].Time);
    ini.WriteInteger(section, u"1", FPoints[j].Volume);
  }
}

void TVolumeParams::SetGain(double gain) {
  FGain = gain;
  // Within 1% of full volume counts as unity, and Product then leaves this envelope out.
  FUnity = gain > 0.99 && gain < 1.01;
}

// Works back from the gain at the end of the segment around the position. In a 10 ms rise from 0
// to 1000, position 882 gives 1 - 882 / 441 / 4 = 0.5. At or past the last point the gain is 0.
void TVolumeParams::SeekTo(int64_t position) {
  for (const TVolumeItem2& s : FSegments)
    if (s.Position > position) {
      SetGain(s.Gain - double(s.Position - position) * s.Slope / 4.0);
      return;
    }
  SetGain(0);
}

// Gives the slope of the segment that holds the position and remembers it in FCursor, so the next
// frames skip the search. Before 0 it sets the first volume instead; without segments, or past the
// last one, it reports the end.
double TVolumeParams::SlopeAt(int64_t position, bool& ended, bool& flat) {
  ended = false;
  flat = false;
  if (position < 0) {
    SetGain(GetFirstVolume() / 1000.0);
    return 0;
  }
  const int32_t count = int32_t(FSegments.size());
  if (count == 0) {
    ended = true;
    return 0;
  }
  // The bound keeps the last segment out of this shortcut; the search below finds that one.
  if (FCursor >= 0 && FCursor < count - 2 && FSegments[size_t(FCursor)].Position < position &&
      position < FSegments[size_t(FCursor) + 1].Position) {
    const TVolumeItem2& s = FSegments[size_t(FCursor) + 1];
    flat = s.Flat;
    return s.Slope;
  }
  if (position > FSegments.back().Position) {
    ended = FSegments.back().Last;
    return 0;
  }
  for (int32_t j = 0; j < count; ++j)
    if (FSegments[size_t(j)].Position >= position) {
      if (j == 0) return 0;
      FCursor = j - 1;
      flat = FSegments[size_t(j)].Flat;
      return FSegments[size_t(j)].Slope;
    }
  return 0;
}

// ---- envelope list ----

TVolumeParams* TVolumeParamsList::Add() {
  FList.push_back(base::MakeOwned<TVolumeParams>());
  return FList.back().get();
}

// The generated fade belongs to one compilation. Removing it keeps it out of saved text and stops
// fades piling up when Compile runs twice.
void TVolumeParamsList::RemoveGenerated() {
  std::erase_if(FList, [](const base::TOwned<TVolumeParams>& e) { return e->Generated(); });
}

bool TVolumeParamsList::LoadFromIni(base::TIniStorage& ini, const std::u16string& prefix) {
  Clear();
  int32_t n = ini.ReadInteger(prefix, u"FadeCount", 0);
  // The count comes from the text, so it is bounded before that many envelopes are made.
  if (n < 0 || n > 1000000) return false;
  for (int32_t i = 0; i < n; ++i) Add()->LoadFromIni(ini, prefix + u"_" + IntToStrW(i));
  return true;
}

void TVolumeParamsList::SaveToIni(base::TIniStorage& ini, const std::u16string& prefix) {
  RemoveGenerated();
  ini.WriteInteger(prefix, u"FadeCount", Count());
  for (int32_t i = 0; i < Count(); ++i) Get(i)->SaveToIni(ini, prefix + u"_" + IntToStrW(i));
}

void TVolumeParamsList::Compile(int32_t endMs) {
  RemoveGenerated();
  for (auto& e : FList) e->Compile(endMs);
  if (FDefaultFade) {
    TVolumeParams* fade = Add();
    fade->SetGenerated(true);
    // A 10 ms rise and fall at the ends. If endMs is 15 the points sort to 0, 5, 10 and 15 ms with
    // volumes 0, 1000, 1000 and 0.
    fade->AddPoint(0, 0);
    fade->AddPoint(10, 1000);
    fade->AddPoint(endMs - 10, 1000);
    fade->AddPoint(endMs, 0);
    fade->Compile(endMs);
  }
}

void TVolumeParamsList::SeekTo(int64_t position) {
  for (auto& e : FList) e->SeekTo(position);
}

// Advances each envelope by one frame; ended is set when all of them have ended, and so also for
// an empty list.
void TVolumeParamsList::Step(int64_t position, bool& ended) {
  ended = true;
  for (auto& e : FList) {
    bool done = false, flat = false;
    // The extra byte makes a frame lying exactly on a point belong to the next segment: at 1764
    // the lookup uses 1765. On the last point it reports the end.
    double slope = e->SlopeAt(position + 1, done, flat);
    // A flat segment leaves the gain untouched, so no rounding builds up.
    if (!flat) e->SetGain(e->Gain() + slope);
    ended = ended && done;
  }
}

// Multiplies the gains of the envelopes not at unity. allUnity tells the mixer that samples can be
// used unchanged.
double TVolumeParamsList::Product(bool& allUnity) const {
  double product = 1.0;
  allUnity = true;
  for (const auto& e : FList)
    if (!e->Unity()) {
      product *= e->Gain();
      allUnity = false;
    }
  return product;
}

// ---- item ----

void TCompositeItem::ParseVolumePoints(const std::string& text, int32_t offsetMs) {
  TVolumeParams* envelope = nullptr;
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    std::string pair = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? text.size() + 1 : comma + 1;
    size_t colon = pair.find(':');
    if (colon == std::string::npos) continue;
    if (!envelope) envelope = GetVolumeParams();
    std::u16string frames = base::TrimW(base::UTF8ToWide(pair.substr(0, colon)));
    std::u16string volume = base::TrimW(base::UTF8ToWide(pair.substr(colon + 1)));
    int64_t f = base::StrToIntW(frames);
    int64_t v = base::StrToIntW(volume);
    int64_t time = int64_t(std::nearbyint(double(f) / 44100.0 * 1000.0)) - offsetMs;
    envelope->AddPoint(Clamp32(time), Clamp32(int64_t(std::nearbyint(double(v) / 65536.0 * 1000.0))));
  }
}

bool TCompositeItem::LoadFromIni(base::TIniStorage& ini, int32_t index) {
  std::u16string section = IntToStrW(index);
  FileName = ini.ReadString(section, u"FileName", u"");
  // A missing file name marks the end of the numbered items, which is how LoadFromText stops its
  // loops.
  if (FileName.empty()) return false;
  TimeLine = ini.ReadInteger(section, u"TimeLine", 0);
  BeginTime = ini.ReadInteger(section, u"BeginTime", 0);
  Duration = ini.ReadInteger(section, u"Duration", 0);
  return Envelopes->LoadFromIni(ini, section);
}

void TCompositeItem::SaveToIni(base::TIniStorage& ini, int32_t index, int32_t timeOffset) {
  std::u16string section = IntToStrW(index);
  ini.WriteString(section, u"FileName", FileName);
  ini.WriteInteger(section, u"TimeLine", Clamp32(int64_t(timeOffset) + TimeLine));
  ini.WriteInteger(section, u"BeginTime", BeginTime);
  ini.WriteInteger(section, u"Duration", Duration);
  Envelopes->SaveToIni(ini, section);
}

void TCompositeItem2::Dispose() {
  // Closing needs the player and the stream, so it comes before the base class disposes.
  CloseCompositeItem(this);
  TCompositeItem::Dispose();
}

// ---- description ----

TCompositeItem* TCompositeParams::AddItem(const std::u16string& fileName, int32_t timeLine) {
  TCompositeItem* item = NewItem();
  item->FileName = fileName;
  item->TimeLine = timeLine;
  // The list owns the item; the returned pointer is good until DeleteItem or Clear.
  FItems.emplace_back(item);
  return item;
}

void TCompositeParams::DeleteItem(TCompositeItem* item) {
  std::erase_if(FItems, [item](const base::TOwned<TCompositeItem>& i) { return i.get() == item; });
}

void TCompositeParams::Clear() {
  FItems.clear();
  FMain.reset();
}

// Adds a new envelope on every call, so several main envelopes multiply.
TVolumeParams* TCompositeParams::GetMainVolumeParams() {
  if (!FMain) FMain = base::MakeOwned<TVolumeParamsList>(false);
  return FMain->Add();
}

void TCompositeParams::SaveToText(std::u16string& text) {
  auto ini = base::MakeOwned<base::TIniFile>();
  ini->WriteInteger(u"Main", u"Duration", Duration);
  for (int32_t i = 0; i < Count(); ++i) Item(i)->SaveToIni(*ini, i, 0);
  if (FMain && FMain->Count() > 0) FMain->SaveToIni(*ini, u"MainVolume");
  std::u16string line;
  if (IniToOneLine(*ini, line))
    text = std::u16string(CompositeMarker) + line;
  else
    text.clear();
}

// The text may hold several descriptions in a row, each behind its own marker, and they are joined
// end to end. After a first part of 3000 ms with two items, an item at 500 ms in the second
// becomes item 2 at 3500 ms. The joined result is then loaded through NewItem, so items get the
// type this class uses. Fails without a positive duration or without items.
bool TCompositeParams::LoadFromText(const std::u16string& text) {
  Clear();
  auto merged = base::MakeOwned<base::TIniFile>();
  int64_t offset = 0;
  int32_t index = 0;
  size_t at = 0;
  while (text.size() - at >= kCompositeMarkerLength &&
         text.compare(at, kCompositeMarkerLength, CompositeMarker) == 0) {
    at += kCompositeMarkerLength;
    size_t next = text.find(CompositeMarker, at);
    std::u16string part = text.substr(at, next == std::u16string::npos ? std::u16string::npos : next - at);
    at = next == std::u16string::npos ? text.size() : next;
    auto ini = base::MakeOwned<base::TIniFile>();
    // A part that cannot be unpacked adds neither items nor time.
    if (!OneLineToIni(part, *ini)) continue;
    for (int32_t j = 0;; ++j) {
      auto item = base::MakeOwned<TCompositeItem>();
      if (!item->LoadFromIni(*ini, j)) break;
      item->SaveToIni(*merged, index++, Clamp32(offset));
    }
    offset += ini->ReadInteger(u"Main", u"Duration", 0);
    merged->WriteInteger(u"Main", u"Duration", Clamp32(offset));
    if (ini->SectionExists(u"MainVolume")) {
      auto main = base::MakeOwned<TVolumeParamsList>(false);
      if (main->LoadFromIni(*ini, u"MainVolume")) main->SaveToIni(*merged, u"MainVolume");
    }
    if (at >= text.size()) break;
  }
  Duration = merged->ReadInteger(u"Main", u"Duration", 0);
  for (int32_t i = 0;; ++i) {
    base::TOwned<TCompositeItem> item(NewItem());
    if (!item->LoadFromIni(*merged, i)) break;
    FItems.push_back(std::move(item));
  }
  if (merged->SectionExists(u"MainVolume")) {
    FMain = base::MakeOwned<TVolumeParamsList>(false);
    if (!FMain->LoadFromIni(*merged, u"MainVolume")) FMain.reset();
  }
  return Duration > 0 && !FItems.empty();
}

void TCompositeParams::FillFormatRecord(TAudioFormatRecord& record) const {
  record.Clear();
  record.TypeCode = kTypeComposite;
  record.Duration = uint32_t(std::max(Duration, 0));
  record.Format = StandardOutputFormat;
}

// ---- items while playing ----

int64_t EndOf(const TCompositeItem2* item) {
  if (item->Duration != 0) return int64_t(item->TimeLine) + item->Duration;
  return int64_t(item->TimeLine) + item->Record.Duration + 10000;
}

// Opens the stream, identifies the format and prepares a converter. A failure or exception closes
// everything again and returns false, so one bad file does not stop the mix. An item already open
// just has its Skip and player reset.
bool OpenCompositeItem(TCompositeItem2* item, TMusicPlayer* player) {
  item->Skip = -1;
  item->Player = player;
  if (item->Opened) return true;
  TStreamWrapperClass* gate = StreamGate();
  TOpenStreamProc open = player ? player->GetOpenStreamProc() : TOpenStreamProc();
  // Always the plain file: its own header tells where MPEG audio inside RIFF starts.
  try {
    item->Stream = gate->OpenStream(player, StripStreamOffset(item->FileName), open);
  } catch (...) {
    item->Stream = nullptr;
  }
  if (!item->Stream) return false;
  item->Opened = true;
  try {
    TMediaInfoExtractor extractor;
    if (extractor.Extract(item->Stream, ExtensionOf(item->FileName), item->Record) && item->Record.TypeCode != 0 &&
        ConverterFactory) {
      // The extractor has read from the stream, so the converter needs it back at the start.
      gate->Seek(item->Stream, 0, 0);
      item->Converter.reset(ConverterFactory(item->Stream, item->FileName, item->Record));
      if (item->Converter) {
        item->Converter->SetStream(item->Stream);
        if (item->Converter->Open(item->Record)) return true;
      }
    }
  } catch (...) {
  }
  CloseCompositeItem(item);
  return false;
}

void CloseCompositeItem(TCompositeItem2* item) {
  // The converter was given the stream, so it goes before the stream is closed.
  item->Converter.reset();
  if (item->Stream) {
    TCloseStreamProc close = item->Player ? item->Player->GetCloseStreamProc() : TCloseStreamProc();
    try {
      StreamGate()->CloseStream(item->Player, item->Stream, close);
    } catch (...) {
    }
    item->Stream = nullptr;
  }
  item->Opened = false;
}

// ---- converter ----

TCompositeConverter::TCompositeConverter(TMusicPlayer* player, const std::u16string& name)
    : FText(name), FParams(base::MakeOwned<TCompositeParams2>()), FPlayer(player),
      FMix(base::MakeOwned<TLocalBuffer>()), FAccumulator(kChunkBytes / 2, 0) {}

// The lists are emptied before FParams frees the items they point to.
void TCompositeConverter::Dispose() {
  FPending.clear();
  FOpened.clear();
  FPlaying.clear();
  FFinished.clear();
  FParams.reset();
  FMain.reset();
  FMix.reset();
  TWavConverter::Dispose();
}

// Seek and MixItems stop at the first item too far ahead, which is right only while FPending is in
// start order.
void TCompositeConverter::SortPending() {
  std::stable_sort(FPending.begin(), FPending.end(),
                   [](const TCompositeItem2* a, const TCompositeItem2* b) { return a->TimeLine < b->TimeLine; });
}

bool TCompositeConverter::Open(const TAudioFormatRecord& record) {
  FInput->Format = StandardOutputFormat;
  FMix->Format = StandardOutputFormat;
  SetOutputFormat(StandardOutputFormat);
  if (!FParams->LoadFromText(FText)) return false;
  const int32_t track = FParams->Duration;
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    auto* item = static_cast<TCompositeItem2*>(FParams->Item(i));
    // A duration of 0 runs to the end of the file: the envelopes last to the track's end.
    int64_t room = int64_t(track) - item->TimeLine;
    // Envelopes end with the track at the latest. On a track of 10000 ms, an item at 8000 with
    // duration 5000 gets 2000, so its closing fade is still heard.
    int64_t end = item->Duration > 0 ? std::min<int64_t>(item->Duration, room) : room;
    item->Envelopes->Compile(Clamp32(std::max<int64_t>(end, 0)));
    FPending.push_back(item);
  }
  if (FParams->FMain) {
    FParams->FMain->Compile(track);
    FMain = std::move(FParams->FMain);
  }
  SortPending();
  TAudioFormatRecord own = record;
  own.Format = StandardOutputFormat;
  return TWavConverter::Open(own);
}

// Keeps the item so that a later Seek can bring it back. The caller removes it from the list it
// was in.
void TCompositeConverter::Finish(TCompositeItem2* item) {
  CloseCompositeItem(item);
  FFinished.push_back(item);
}

// Returns every item to FPending, then sorts out afresh which are over, playing or about to start
// at ms. Items that fail to open stay pending for MixItems to try again.
void TCompositeConverter::Seek(int32_t ms) {
  FSought = true;
  FInput->Clear();
  FOutput->Clear();
  FMix->Clear();
  for (auto* list : {&FOpened, &FPlaying, &FFinished}) {
    for (TCompositeItem2* item : *list) {
      item->Skip = -1;
      FPending.push_back(item);
    }
    list->clear();
  }
  SortPending();
  FOutputPosition = BytesOf(ms);
  std::vector<TCompositeItem2*> keep;
  size_t i = 0;
  for (; i < FPending.size(); ++i) {
    TCompositeItem2* item = FPending[i];
    const int64_t c = item->TimeLine;
    // The end of an item that runs to the end of its file is known once it was opened.
    if ((item->Duration != 0 || item->Opened) && ms >= EndOf(item)) {
      Finish(item);
      continue;
    }
    // Items starting more than 5 s ahead are left for MixItems to open.
    if (int64_t(ms) < c - 5000) break;
    if (!OpenCompositeItem(item, FPlayer)) {
      keep.push_back(item);
      continue;
    }
    // Opening may just have made the file's length known, so the end is checked again.
    if (ms >= EndOf(item)) {
      Finish(item);
      continue;
    }
    item->Envelopes->SeekTo(BytesOf(int64_t(ms) - c));
    item->Converter->SetOutputFormat(StandardOutputFormat);
    if (int64_t(ms) <= c) {
      item->Converter->Seek(item->BeginTime);
      FOpened.push_back(item);
    } else {
      // An item at 3000 with BeginTime 500, sought to 4200, continues at 1700 in its file.
      item->Converter->Seek(Clamp32(int64_t(ms) + item->BeginTime - c));
      FPlaying.push_back(item);
    }
  }
  keep.insert(keep.end(), FPending.begin() + std::ptrdiff_t(i), FPending.end());
  FPending = std::move(keep);
  if (FMain) FMain->SeekTo(BytesOf(ms));
  FCurrentTime = ms;
}

// Mixes one chunk at FOutputPosition into FMix, moves the position on and opens coming items.
// Returns false once the chunk has reached the end of the track.
bool TCompositeConverter::MixItems() {
  if (!FSought) Seek(0);
  std::fill(FAccumulator.begin(), FAccumulator.end(), 0);
  const int64_t out = FOutputPosition;
  constexpr int64_t chunk = kChunkBytes;

  for (auto it = FOpened.begin(); it != FOpened.end();) {
    // Skip becomes the byte offset of the item's start in this chunk: with out at 0, a start at 10
    // ms gives 1764, so mixing begins at frame 441.
    int64_t start = BytesOf((*it)->TimeLine);
    if (start >= out && start < out + chunk) {
      (*it)->Skip = int32_t(start - out);
      FPlaying.push_back(*it);
      it = FOpened.erase(it);
    } else {
      ++it;
    }
  }

  for (auto it = FPlaying.begin(); it != FPlaying.end();) {
    TCompositeItem2* item = *it;
    int64_t base = BytesOf(item->TimeLine);
    uint32_t want = kChunkBytes;
    uint32_t first = 0;
    if (item->Skip >= 0) {
      want = kChunkBytes - uint32_t(item->Skip);
      first = uint32_t(item->Skip) / 4;
      // The item starts inside this chunk, so its envelope counts from the first frame read, not
      // from the start of the chunk.
      base = out;
      item->Skip = -1;
    }
    bool ok = item->Converter->Read(want);
    TVolumeParamsList& env = *item->Envelopes;
    // Setting the gain from the position for each chunk keeps the rounding of the per-frame steps
    // from adding up over the item.
    env.SeekTo(out - base);
    bool ended = false;
    const uint8_t* data = item->Converter->Output().Data();
    const uint32_t frames = want / 4;
    for (uint32_t f = 0; f < frames; ++f) {
      env.Step(out + int64_t(f) * 4 - base, ended);
      if (ended) break;
      bool allUnity = false;
      double g = env.Product(allUnity);
      // A product above 10 is replaced by the gain at the start of this read, and the following
      // steps continue from there.
      if (g > 10) {
        env.SeekTo(out - base);
        env.Step(out - base, ended);
        g = env.Product(allUnity);
      }
      for (int ch = 0; ch < 2; ++ch) {
        int16_t sample;
        std::memcpy(&sample, data + size_t(f) * 4 + size_t(ch) * 2, 2);
        int32_t& acc = FAccumulator[size_t(first + f) * 2 + size_t(ch)];
        // Close to unity the sample is added as it is; at 0.00001 or less nothing is added.
        if (allUnity || (g >= 0.99 && g < 1.01))
          acc = SaturatedAdd(acc, sample);
        else if (g > 0.00001)
          acc = SaturatedAdd(acc, std::nearbyint(g * sample));
      }
    }
    item->Converter->Output().Consume(want);
    if (!ok || ended) {
      Finish(item);
      it = FPlaying.erase(it);
    } else {
      ++it;
    }
  }

  // The main envelope runs on the track's timeline and scales the 32-bit sum before it is clipped.
  // A sum of 40000 at gain 0.5 gives 20000 instead of clipping at 32767.
  if (FMain) FMain->SeekTo(out);
  FMix->Reserve(kChunkBytes);
  uint8_t* mix = FMix->Tail();
  for (uint32_t f = 0; f < kChunkBytes / 4; ++f) {
    bool allUnity = true;
    double g = 1.0;
    if (FMain) {
      bool ended = false;
      FMain->Step(out + int64_t(f) * 4, ended);
      g = FMain->Product(allUnity);
    }
    for (int ch = 0; ch < 2; ++ch) {
      double v = FAccumulator[size_t(f) * 2 + size_t(ch)];
      if (!allUnity) {
        if (g >= 1.01 || (g > 0.001 && g < 0.99))
          v = std::nearbyint(g * v);
        else if (g <= 0.001)
          v = 0;
      }
      // The narrowing to 16 bits needs the clamp, since several loud items can add up beyond that
      // range.
      auto s = int16_t(std::clamp(v, -32768.0, 32767.0));
      std::memcpy(mix + size_t(f) * 4 + size_t(ch) * 2, &s, 2);
    }
  }
  FMix->AddUsed(kChunkBytes);
  FOutputPosition += chunk;

  // Open what starts within the next 5 s; an item whose start has passed
  // while it could not be opened is given up.
  const int64_t horizon = FOutputPosition + BytesOf(5000);
  for (auto it = FPending.begin(); it != FPending.end();) {
    TCompositeItem2* item = *it;
    int64_t start = BytesOf(item->TimeLine);
    if (start < FOutputPosition) {
      Finish(item);
      it = FPending.erase(it);
      continue;
    }
    if (start > horizon) break;
    if (OpenCompositeItem(item, FPlayer)) {
      item->Converter->SetOutputFormat(StandardOutputFormat);
      // The file is opened and positioned ahead of time, so the chunk where the item starts can
      // read from it at once.
      item->Converter->Seek(item->BeginTime);
      FOpened.push_back(item);
      it = FPending.erase(it);
    } else {
      ++it;
    }
  }
  return FOutputPosition < BytesOf(FParams->Duration);
}

bool TCompositeConverter::Convert(TLocalBuffer& source) {
  (void)source;
  const int64_t end = BytesOf(FParams->Duration);
  // Before the first Seek the position is not yet set, so the end test waits for FSought.
  if (FSought && FOutputPosition >= end) return false;
  if (!MixItems()) {
    // The chunk that reaches the track's end still plays, up to the end.
    const int64_t keep = std::clamp<int64_t>(end - (FOutputPosition - kChunkBytes), 0, kChunkBytes);
    FMix->SetUsed(FMix->Used() - uint32_t(kChunkBytes - keep));
  }
  return TWavConverter::Convert(*FMix);
}

// ---- hooks ----

bool IsCompositeMusicFile(const std::u16string& name) { return !name.empty() && StartsWithMarker(name); }

// Parses the whole description but opens none of its files, so a missing file is not noticed here.
bool LoadCompositeParams(const std::string& name, TAudioFormatRecord& record) {
  std::u16string text = base::UTF8ToWide(name);
  if (!StartsWithMarker(text)) return false;
  auto params = base::MakeOwned<TCompositeParams>();
  if (!params->LoadFromText(text)) return false;
  params->FillFormatRecord(record);
  return true;
}

// The caller takes over the new converter; the text is parsed later, in Open.
TWavConverter* CreateCompositeConverter(TMusicPlayer* player, const std::u16string& name,
                                        const TAudioFormatRecord&) {
  return new TCompositeConverter(player, name);
}

// Composite names reach this decoder through these three hooks, so this has to run before such a
// name is opened.
void CompositeDecoderInit() {
  CompositeNameHook = &IsCompositeMusicFile;
  CompositeFormatHook = &LoadCompositeParams;
  CompositeConverterHook = &CreateCompositeConverter;
}

}  // namespace zel::media
