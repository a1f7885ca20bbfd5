/*
 * Turns the ini options of an opened show into a timing table and answers, for a slide index,
 * which transition, end action and application apply. The constructor writes the screen-saver
 * options first, then reads the general options, the transition defaults and groups, and last the
 * timings; the later stages use what the earlier ones left, so the order matters. A slide's
 * section is found through FindSlideSection, and its own settings count only with "UsePersonal"
 * on. The random choice keeps its state in ActiveGroups, EffectCounter and VariantParity, and
 * building the timings can already advance it.
 */
#include "player/source/kxZelSource2.h"

#include <cmath>
#include <set>
#include <utility>

#include "base/FileUtils.h"
#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "player/source/ZelRandom.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSlideRandom.h"

namespace zel::player {

using namespace zel::base;

namespace {

// Readers of a section that may be missing; booleans are integers not 0.
int32_t ReadInt(TIniIdentList* section, const std::u16string& ident, int32_t defaultValue) {
  return IniReadInteger(section, ident, defaultValue);
}

double ReadFloat(TIniIdentList* section, const std::u16string& ident, double defaultValue) {
  return section != nullptr ? IniReadFloat(section, ident, defaultValue) : defaultValue;
}

bool ReadBool(TIniIdentList* section, const std::u16string& ident, bool defaultValue) {
  return IniReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

std::u16string ReadText(TIniSection* section, const std::u16string& ident, const std::u16string& defaultValue) {
  return section != nullptr ? section->ReadString(ident, defaultValue) : defaultValue;
}

bool TextIs(TIniSection* section, const std::u16string& ident, const std::u16string& defaultValue,
            const std::u16string& text) {
  return ReadText(section, ident, defaultValue) == text;
}

TColorTriple ReadColorRef(TIniIdentList* section, const std::u16string& ident, int32_t defaultValue) {
  TColorTriple color;
  ColorRefToTriple(static_cast<TColorRef>(ReadInt(section, ident, defaultValue)), color);
  return color;
}

// A transition never runs backwards.
double EffectTime(int32_t ms) { return ms > 0 ? double(ms) : 0.0; }

// A custom-effect selection: 0-based indexes separated by ",", each possibly
// after blanks or tabs; anything else is skipped.
std::set<int32_t> ParseSelection(const std::u16string& text, int32_t count) {
  // The set sorts the indexes and drops duplicates: "2,0,2" with count 3 gives 0 and 2. The order
  // written in the text is lost.
  std::set<int32_t> selected;
  size_t start = 0;
  // The <= gives an empty text one pass, whose empty item is skipped. After the last item start is
  // size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(u',', start);
    if (end == std::u16string::npos) end = text.size();
    size_t first = start;
    while (first < end && (text[first] == u' ' || text[first] == u'\t')) ++first;
    const std::u16string item = text.substr(first, end - first);
    const int32_t index = StrToIntDefW(item, -1);
    if (!item.empty() && index >= 0 && index < count) selected.insert(index);
    start = end + 1;
  }
  return selected;
}

// A slide without "slideid" takes the file name of its picture, cut at the extension, so two
// slides with the same picture can share an id.
std::u16string SlideIdOf(TIniSection* section) {
  if (section == nullptr) return u"";
  std::u16string id = section->ReadString(u"slideid", u"");
  if (!id.empty()) return id;
  const std::u16string picture = ExtractFileName(section->ReadString(u"picture", u""));
  return picture.substr(0, size_t(ExtFilePos(picture) - 1));
}

}  // namespace

uint8_t EffectCodeFromChar(char16_t c) {
  if (c >= u'1' && c <= u'8') return uint8_t(c - u'0');
  if (c >= u'A' && c <= u'H') return uint8_t(9 + (c - u'A'));
  if (c >= u'a' && c <= u'h') return uint8_t(9 + (c - u'a'));
  return 1;
}

// EntryCount is declared before Text and so is initialized before the text is moved away. Codes
// run from 1 to 16, which fits the 16 bits of VariantSet: "1A" has codes 1 and 9 and gives 0x0101.
TEffGroup::TEffGroup(std::u16string text) : EntryCount(int32_t(text.size())), Text(std::move(text)) {
  for (char16_t c : Text) VariantSet |= uint16_t(1u << (EffectCodeFromChar(c) - 1));
}

void ShuffleGroups(int32_t* entries, int32_t n) {
  // Held from the reseeding to the last draw, so that no other user of the lock draws in between.
  // NextRandomEffect calls this while it holds its own TRandomLock, so the lock has to be
  // re-entrant.
  TRandomLock lock;
  Randomize();
  for (int32_t i = 0; i + 1 < n; ++i) {
    const int32_t j = Random(n - i);
    if (j != i) std::swap(entries[i], entries[j]);
  }
}

int32_t RandomEffectSeed() {
  TRandomLock lock;
  // Drawn in a statement of its own because C++ does not fix which operand of a sum is evaluated
  // first. The result lies in 0 .. 16777215 (4095 x 4096 + 4095).
  const int32_t high = Random(4096);
  return high * 4096 + Random(4096);
}

// ---- construction ----

TZelSource::TZelSource(TFileAccessor* accessor, bool ownsStorage, TIniStorage* storage) {
  // These checks stand before the members are set and outside the try block, so a failure here
  // frees neither argument.
  Assert(accessor != nullptr, "TZelSource: no file accessor");
  Assert(storage != nullptr, "TZelSource: no storage");
  FFileAccessor = accessor;
  FStorage = storage;
  OwnsStorage = ownsStorage;
  try {
    FMain = FStorage->FindSection(u"Main");
    IsScreenSaver = LowerCaseW(ExtractFileExt(ExePath)) == u".scr";
    if (IsScreenSaver) {
      // The options are overwritten in the storage before ReadOptions runs, so a screen saver gets
      // RepeatMode rmRepeat whatever the show's own "opt_repeat" says.
      FStorage->WriteString(u"Main", u"opt_ssaver", u"1");
      FStorage->WriteString(u"Main", u"opt_fcp", u"0");
      FStorage->WriteString(u"Main", u"opt_hidecursor", u"1");
      FStorage->WriteString(u"Main", u"opt_scr_full", u"1");
      FStorage->WriteString(u"Main", u"opt_repeat", u"repeat");
    } else {
      FStorage->WriteString(u"Main", u"opt_ssaver", u"0");
    }
    // Looked up again after the writes: section "Main" may not have existed at the first lookup.
    FMain = FStorage->FindSection(u"Main");
    ReadOptions();
    LoadEffectOptions();
    BuildTimings();
  } catch (...) {
    // OwnsAccessor is still false at this point, so a failed construction leaves the accessor to
    // the caller and frees the storage only if it was handed over.
    FreeOwned();
    throw;
  }
}

void TZelSource::Dispose() {
  FreeOwned();
  TObj::Dispose();
}

// FMain points into the storage, so it is cleared together with it. The pointers are set to null
// so that later code cannot reach freed objects through them.
void TZelSource::FreeOwned() {
  for (auto& group : FGroups) group.reset();
  if (OwnsStorage) TObj::Free(FStorage);
  FStorage = nullptr;
  FMain = nullptr;
  if (OwnsAccessor) TObj::Free(FFileAccessor);
  FFileAccessor = nullptr;
}

void TZelSource::ReadOptions() {
  // The position of a name is the value stored in RepeatMode, so this order must match rmRepeat,
  // rmClose, rmStop.
  static const std::u16string kRepeatNames[] = {u"repeat", u"close", u"stop"};
  RepeatMode = uint8_t(FMain != nullptr ? IniReadEnum(FMain, u"opt_repeat", kRepeatNames, rmRepeat) : rmRepeat);
  PauseWhenInactive = ReadBool(FMain, u"opt_pausewheninactive", true);
  SlideCount = ReadInt(FMain, u"opt_slidescount", 0);
  // Checked before Timings is sized below, which bounds the allocation by kMaxSlidesCount.
  if (SlideCount < 0 || SlideCount > kMaxSlidesCount)
    throw EZelSourceError(FormatBuf("Incorrect Slides Count: %d (a show has 1 to %d slides)", SlideCount,
                                    kMaxSlidesCount));
  if (SlideCount == 0) throw EZelSourceError("No Slides in Presentation");
  HiderColor = ReadColorRef(FMain, u"opt_scr_hidercolor", 0);
  UnsharpAmount = float(ReadFloat(FMain, u"opt_scr_unsharpamount", 0));
  // Only the low byte is kept: 256 becomes 0 and -1 becomes 255.
  UnsharpThreshold = uint8_t(ReadInt(FMain, u"opt_scr_unsharpthreshold", 0) & 0xFF);
  FManualShow = TextIs(FMain, u"opt_manualshow", u"", u"1");
  Timings.assign(size_t(SlideCount), TSlideInfo());
}

void TZelSource::LoadEffectOptions() {
  EffectsEnabled = ReadBool(FMain, u"opt_fx_enable", false);
  if (EffectsEnabled) {
    DefaultEffectTime = EffectTime(ReadInt(FMain, u"opt_fx_time", 0));
    // A missing, zero or negative "opt_fx_time" switches the show-wide transitions off even when
    // "opt_fx_enable" is on.
    if (DefaultEffectTime == 0) EffectsEnabled = false;
  } else {
    DefaultEffectTime = 0;
  }
  TEffectParams& p = DefaultEffectParams;
  // Read before the early return because a slide with a transition class of its own still starts
  // from DefaultEffectParams when the show-wide transitions are off. The option counts
  // thousandths: 25 gives 0.025.
  p.SmoothLineWidth = float(ReadInt(FMain, u"opt_fx_smoothline", 0) * 0.001);
  if (!EffectsEnabled) return;

  p.BroomOffset = float(ReadInt(FMain, u"opt_fx_broomoffset", 0) * 0.01);
  p.RollDiameter = float(ReadInt(FMain, u"opt_fx_rolldiameter", 0) * 0.001);
  p.RollVariants = TextIs(FMain, u"opt_fx_rollvariants", u"1", u"1");
  // The value "3" leaves RollVariants false here; GetSlideEffect then draws the side anew on each
  // call.
  FRandomRollSide = TextIs(FMain, u"opt_fx_rollvariants", u"1", u"3");
  p.RollUseBackColor = TextIs(FMain, u"opt_fx_rollusebackcolor", u"0", u"1");
  if (p.RollUseBackColor) p.RollBackColor = ReadColorRef(FMain, u"opt_fx_rollbackcolor", 0);
  p.Roll3D = TextIs(FMain, u"opt_fx_roll3d", u"0", u"1");
  p.RollCurving = float(ReadFloat(FMain, u"opt_fx_rollcurving", 0.125));
  p.FlipCenter = TextIs(FMain, u"opt_fx_flipcenter", u"0", u"1");
  p.FlipCurving = float(ReadFloat(FMain, u"opt_fx_flipcurving", 0.5));
  p.FlipSmooth = TextIs(FMain, u"opt_fx_flipsmooth", u"1", u"1");
  p.SwapDepth = float(ReadFloat(FMain, u"opt_fx_swapdepth", 4));
  p.SwapWidth = float(ReadFloat(FMain, u"opt_fx_swapwidth", 1));
  p.SwapMaxAngle = float(ReadFloat(FMain, u"opt_fx_swapmaxangle", 60));
  p.CenterX = ReadInt(FMain, u"opt_fx_center_x", 50);
  p.CenterY = ReadInt(FMain, u"opt_fx_center_y", 50);
  p.MosaicDX = ReadInt(FMain, u"opt_fx_mosaic_dx", 1);
  p.MosaicDY = ReadInt(FMain, u"opt_fx_mosaic_dy", 1);
  p.MosaicScale = ReadInt(FMain, u"opt_fx_mosaic_sc", 0);

  ActiveCount = 0;
  for (int32_t i = 0; i < kEffectGroupCount; ++i) {
    FGroups[i] = MakeOwned<TEffGroup>(ReadText(FMain, u"opt_fx_eff" + IntToStrW(i + 1), u""));
    // ActiveGroups is a dense list of the classes with a non-empty text, so a class picked from it
    // has at least one entry to draw from.
    if (FGroups[i]->Active()) ActiveGroups[ActiveCount++] = i;
  }

  // The custom-effect group's text also selects the effect projects. Only the
  // indexes that occur are kept, so a huge count allocates nothing.
  const int32_t customCount = ReadInt(FMain, u"opt_fx_custom_count", 0);
  std::u16string custom;
  bool first = true;
  for (int32_t index : ParseSelection(FGroups[kEffectGroupCount - 1]->Text, customCount)) {
    if (!first) custom += u",";
    custom += ReadText(FMain, u"opt_fx_custom" + IntToStrW(index), u"");
    first = false;
  }
  p.CustomEffects = custom;

  // From here on EffectsEnabled implies at least one active group, which NextRandomEffect needs
  // for its modulo.
  if (ActiveCount == 0) {
    DefaultEffectTime = 0;
    EffectsEnabled = false;
  } else {
    ShuffleGroups(ActiveGroups, ActiveCount);
  }
}

// Also null for a valid class when the transitions were off at loading, since the groups are not
// created then.
const TEffGroup* TZelSource::Group(int32_t effectClass) const {
  return effectClass >= 0 && effectClass < kEffectGroupCount ? FGroups[effectClass].get() : nullptr;
}

// ---- the transition of a slide ----

void TZelSource::NextRandomEffect(int32_t& effectClass, uint32_t& variant) {
  effectClass = 0;
  variant = 0;
  if (!EffectsEnabled || ActiveCount == 0) return;
  TRandomLock lock;
  // The counter modulo the number of active groups walks through the list, so each active group
  // has one turn per cycle. With 3 groups, calls 0, 3 and 6 start a cycle and shuffle first.
  const int32_t position = int32_t(EffectCounter % uint32_t(ActiveCount));
  ++EffectCounter;
  // Every full cycle goes through the groups in a new order.
  if (position == 0) ShuffleGroups(ActiveGroups, ActiveCount);
  effectClass = ActiveGroups[position];
  const TEffGroup& group = *FGroups[effectClass];
  int32_t v = Random(group.EntryCount);
  // Successive calls aim alternately at odd and even entries; a draw of the wrong parity moves on
  // by one and wraps at the end. With 4 entries and VariantParity false, draw 2 becomes 3; on the
  // next call draw 3 becomes 4 and wraps to 0. With a single entry the result is 0 either way.
  if (((v % 2) == 0) != VariantParity) {
    ++v;
    if (v == group.EntryCount) v = 0;
  }
  VariantParity = !VariantParity;
  variant = EffectCodeFromChar(group.Text[size_t(v)]);
}

void TZelSource::GetSlideEffect(int32_t index, int32_t& effectClass, double& duration, TEffectParams& params,
                                uint32_t& variant) {
  effectClass = 0;
  variant = 0;
  duration = DefaultEffectTime;
  params = DefaultEffectParams;
  // Repetitions use the settings of the first pass. Negative indexes are not reduced; they find no
  // section and so take the random choice.
  if (index >= SlideCount) {
    Assert(SlideCount > 0, "No Slides in Presentation");
    index %= SlideCount;
  }
  if (FRandomRollSide) {
    TRandomLock lock;
    // Draws 501 .. 999 count as true, and VariantParity inverts the outcome. A slide that reads
    // its own parameters replaces this value below.
    params.RollVariants = (Random(1000) > 500) != VariantParity;
  }
  TIniSection* section = FindSlideSection(FStorage, index);
  const bool personal =
      section != nullptr && ReadBool(section, u"UsePersonal", false) && ReadBool(section, u"Pers_Effect", false);
  const bool personalSmoothLine = personal && ReadBool(section, u"EffectUseSmoothline", false);

  bool readPersonalParams = false;
  if (!personal) {
    NextRandomEffect(effectClass, variant);
  } else {
    effectClass = ReadInt(section, u"Effect_Class", 0);
    // -1 asks for the random choice but with the slide's own time. The slide's other parameters
    // are not read in this case, except for its smooth line.
    if (effectClass == -1) {
      NextRandomEffect(effectClass, variant);
      if (effectClass != 0) duration = EffectTime(ReadInt(section, u"EffectTime", 0));
    } else if (effectClass == kCustomEffectClass) {
      variant = 0;
      // "Effect_Type" is a number suffix here, not a variant character: "3" reads "opt_fx_custom3"
      // from the show's options.
      params.CustomEffects = ReadText(FMain, u"opt_fx_custom" + ReadText(section, u"Effect_Type", u""), u"");
      duration = EffectTime(ReadInt(section, u"EffectTime", 0));
      readPersonalParams = true;
    } else if (effectClass != 0) {
      const std::u16string type = ReadText(section, u"Effect_Type", u"");
      // Only the first character counts, and a missing type gives variant 1.
      variant = type.empty() ? 1 : EffectCodeFromChar(type[0]);
      duration = EffectTime(ReadInt(section, u"EffectTime", 0));
      readPersonalParams = true;
    }
  }
  // Class 0 can come from the slide itself, from switched-off transitions, or from the random
  // choice when group 0 is active. The parameters then stay at the defaults and no seed is drawn.
  if (effectClass == 0) {
    duration = 0;
    variant = 0;
    return;
  }
  if (personalSmoothLine) params.SmoothLineWidth = float(ReadInt(section, u"EffectSmoothline", 0) * 0.001);

  if (readPersonalParams) {
    // A missing "EffectRollVariants" or "EffectRollDiameter" means off or 0, whereas most of the
    // settings below fall back to the show-wide value.
    params.RollVariants = TextIs(section, u"EffectRollVariants", u"", u"1");
    params.RollDiameter = float(ReadInt(section, u"EffectRollDiameter", 0) * 0.001);
    params.Roll3D = ReadBool(section, u"EffectRoll3D", params.Roll3D != 0);
    params.RollCurving = float(ReadFloat(section, u"EffectRollCurving", params.RollCurving));
    params.FlipCenter = ReadBool(section, u"EffectFlipCenter", params.FlipCenter != 0);
    params.FlipCurving = float(ReadFloat(section, u"EffectFlipCurving", params.FlipCurving));
    params.FlipSmooth = ReadBool(section, u"EffectFlipSmooth", params.FlipSmooth != 0);
    params.SwapDepth = float(ReadFloat(section, u"EffectSwapDepth", params.SwapDepth));
    params.SwapWidth = float(ReadFloat(section, u"EffectSwapWidth", params.SwapWidth));
    params.SwapMaxAngle = float(ReadFloat(section, u"EffectSwapMaxAngle", params.SwapMaxAngle));
    params.RollUseBackColor = ReadBool(section, u"EffectRollUseBackColor", params.RollUseBackColor != 0);
    if (params.RollUseBackColor) params.RollBackColor = ReadColorRef(section, u"EffectRollBackColor", 0);
    params.MosaicDX = ReadInt(section, u"EffectMosaicDX", params.MosaicDX);
    params.MosaicDY = ReadInt(section, u"EffectMosaicDY", params.MosaicDY);
    params.MosaicScale = ReadInt(section, u"EffectMosaicSC", params.MosaicScale);
    params.CenterX = ReadInt(section, u"EffectCenterX", params.CenterX);
    params.CenterY = ReadInt(section, u"EffectCenterY", params.CenterY);
    // The default is turned back into whole hundredths by rounding. 0.35 stored as a float gives
    // 34.9999994 after the multiplication, which truncation would make 34 instead of 35.
    const int32_t broom = ReadInt(section, u"EffectBroomOffset", int32_t(std::lround(params.BroomOffset * 100.0)));
    params.BroomOffset = float(broom * 0.01);
  }
  params.Seed = RandomEffectSeed();
}

double TZelSource::GetEffectDuration(int32_t index) {
  // Returns before the choice is made, so an index past the end of a show that does not repeat
  // uses up no random step.
  if (RepeatMode != rmRepeat && index >= SlideCount) return 0;
  int32_t effectClass;
  double duration;
  TEffectParams params;
  uint32_t variant;
  GetSlideEffect(index, effectClass, duration, params, variant);
  // A slide may carry a negative class other than -1, which GetSlideEffect passes through; it
  // counts as no transition here.
  return effectClass > 0 ? duration : 0;
}

// ---- the timing table ----

void TZelSource::BuildTimings() {
  ShowLength = 0;
  double previous = 0;
  for (int32_t i = 0; i < SlideCount; ++i) {
    TSlideInfo& info = Timings[size_t(i)];
    info.End = ReadInt(FMain, u"opt_synchpos" + IntToStrW(i + 1), 0);
    // Equal ends are allowed and give a slide of length 0. As previous starts at 0, a negative
    // first position fails too.
    if (info.End < previous) AssertFail("Incorrect time");
    info.IncomingDuration = GetEffectDuration(i);
    // For the last slide, i + 1 wraps to the first slide in a repeating show and gives 0 in the
    // other modes.
    info.NextDuration = GetEffectDuration(i + 1);
    info.Start = previous;
    // The transition into a slide may not outlast the slide: from 3000 to 3500 ms, a transition of
    // 800 is cut to 500.
    if (info.End - info.Start < info.IncomingDuration) info.IncomingDuration = info.End - info.Start;
    info.EndPlusNext = info.End + info.NextDuration;
    ShowLength = info.End;
    info.SlideId = SlideIdOf(FindSlideSection(FStorage, i));
    previous = info.End;
  }
  // A show of length 0 has no time line: its repetitions would all fall on 0.
  if (ShowLength <= 0) throw EZelSourceError("Zero Show Length: every slide ends at 0 ms");
}

int32_t TZelSource::GetTiming(int32_t index, TSlideInfo& info) const {
  if (index == -1 || SlideCount <= 0) {
    info.Start = kPreRollStart;
    info.End = 0;
    info.IncomingDuration = 0;
    // The slot before the show leads into slide 0, so its outgoing transition is the incoming one
    // of that slide.
    info.NextDuration = SlideCount > 0 ? Timings[0].IncomingDuration : 0;
    info.EndPlusNext = info.NextDuration;
    return -1;
  }
  if (index < -1) {
    info.Start = kBeforePreRollStart;
    info.End = kPreRollStart;
    info.IncomingDuration = 0;
    info.NextDuration = 0;
    info.EndPlusNext = kPreRollStart;
    return -1;
  }
  // With 3 slides and a show of 9000 ms, index 7 is slide 1 in repetition 2, and its times are
  // shifted by 18000.
  const int32_t loops = index / SlideCount;
  const TSlideInfo& stored = Timings[size_t(index % SlideCount)];
  const double shift = double(loops) * ShowLength;
  info.Start = stored.Start + shift;
  info.End = stored.End + shift;
  info.IncomingDuration = stored.IncomingDuration;
  info.NextDuration = stored.NextDuration;
  info.EndPlusNext = stored.EndPlusNext + shift;
  return loops;
}

int32_t TZelSource::SlideIndexAt(double time) const {
  // The pre-roll slot ends at 0 and takes everything before it.
  if (!(time > 0) || SlideCount <= 0 || ShowLength <= 0) return -1;
  // Only the repetition of the time and the one before it can hold it, so the
  // search starts two repetitions early instead of at -1.
  const double loops = std::floor(time / ShowLength);
  // Keeps the products below within range: an index this large would not fit 32 bits. An infinite
  // time also ends here.
  if (loops >= double(INT32_MAX) / SlideCount) return INT32_MAX;
  // With 3 slides and loops = 10, the search covers indexes 24 .. 38. The time belongs to
  // repetition 10, or to the end of 9 when it lies on the boundary, and both are inside.
  const int64_t first = std::max<int64_t>(0, int64_t(loops) - 2) * SlideCount;
  const int64_t last = first + 5 * int64_t(SlideCount);
  for (int64_t i = first; i < last && i <= INT32_MAX; ++i) {
    TSlideInfo info;
    GetTiming(int32_t(i), info);
    // Both ends are inclusive and the search ascends, so the first match on a boundary is the
    // earlier slide.
    if (info.Start <= time && time <= info.End) return int32_t(i);
  }
  return int32_t(std::min<int64_t>(last, INT32_MAX));
}

// ---- end actions and timed applications ----

bool TZelSource::GetEndAction(int32_t index, double& loopLength) {
  loopLength = 0;
  enum { kNone = -1, kPause = 0, kLoop = 1, kShowWide = 2 };
  int action = kShowWide;
  TIniSection* section = FindSlideSection(FStorage, index);
  if (section != nullptr && ReadBool(section, u"UsePersonal", false)) {
    // With personal settings on, a missing or unknown "Pers_EndAction" means no action, while an
    // empty one returns to the show-wide choice.
    action = kNone;
    if (section->FindIdent(u"Pers_EndAction") != nullptr) {
      const std::u16string value = section->ReadString(u"Pers_EndAction", u"");
      if (value == u"pause")
        action = kPause;
      else if (value == u"loop")
        action = kLoop;
      else if (value.empty())
        action = kShowWide;
    }
  }
  // The show-wide choice is a pause in a manual show and nothing otherwise.
  if (action == kShowWide) action = FManualShow ? kPause : kNone;
  if (action == kLoop) {
    TSlideInfo info;
    GetTiming(index, info);
    // A slide from 1000 to 4000 ms with a transition of 800 loops over 2200 ms. BuildTimings
    // limits the transition to the slide's length, so this does not go negative.
    loopLength = info.End - info.Start - info.IncomingDuration;
  }
  return action == kPause || action == kLoop;
}

bool TZelSource::GetRunApp(int32_t index, std::u16string& fileName) {
  TIniSection* section = FindSlideSection(FStorage, index);
  if (section == nullptr || !ReadBool(section, u"UsePersonal", false) || !ReadBool(section, u"Pers_RunApp", false))
    return false;
  const std::u16string name = section->ReadString(u"RunAppFN", u"");
  // fileName is written only when true is returned; otherwise the caller's text stays as it was.
  if (name.empty()) return false;
  fileName = name;
  return true;
}

}  // namespace zel::player
