#pragma once
// The read-only view of one opened show: the show-wide options of section
// "Main", the transition of every slide and the timing table that places each
// slide on the show's time line (milliseconds). Built whole by the
// constructor; afterwards only the state of the random transition choice
// changes. Not thread-safe beyond that: the timing table is read from several
// threads, the choice is made on the slide loader's.
#include <cstdint>
#include <string>
#include <vector>

#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "base/qzExceptions.h"
#include "render/EffectParams.h"

namespace zel::base {
class TIniSection;
class TIniStorage;
}  // namespace zel::base

namespace zel::player {

class TFileAccessor;

using render::TEffectParams;

using base::TCommonException;
// A show refused because its options cannot make a time line.
ZEL_EXCEPTION_CLASS(EZelSourceError, TCommonException)

// Slides a show may have ("opt_slidescount").
inline constexpr int32_t kMaxSlidesCount = 100000;
// The number of effect groups ("opt_fx_eff1" ... "opt_fx_eff19"); the group of
// key number i + 1 is transition class i.
inline constexpr int32_t kEffectGroupCount = 19;
// The custom-effect transition class.
inline constexpr int32_t kCustomEffectClass = 18;

// Start and end of the time before the first slide, and of anything earlier.
inline constexpr double kPreRollStart = -1073741823.0;
inline constexpr double kBeforePreRollStart = -2147483647.0;

enum : uint8_t { rmRepeat = 0, rmClose = 1, rmStop = 2 };

struct TSlideInfo {
  double Start = 0;
  double End = 0;
  double IncomingDuration = 0;  // the transition into this slide
  double NextDuration = 0;      // the transition out of it
  double EndPlusNext = 0;
  std::u16string SlideId;
};
using TSlideInfoList = std::vector<TSlideInfo>;

// 1 .. 8 for '1' .. '8', 9 .. 16 for 'A' .. 'H' and 'a' .. 'h', 1 otherwise.
uint8_t EffectCodeFromChar(char16_t c);

// One "opt_fx_eff" text: each character is one entry of the variant list.
class TEffGroup : public base::TObj {
 public:
  explicit TEffGroup(std::u16string text);
  bool Active() const { return VariantSet != 0; }

  uint16_t VariantSet = 0;  // bit code - 1 for every code that occurs
  int32_t EntryCount = 0;
  std::u16string Text;
};

// Reseeds the generator and shuffles the first n entries in place: for
// i = 0 .. n-2, entry i swaps with entry Random(n - i).
void ShuffleGroups(int32_t* entries, int32_t n);

// Random(4096) x 4096 + Random(4096).
int32_t RandomEffectSeed();

class TZelSource : public base::TObj {
 public:
  // Both pointers must be given (assertions). Raises EZelSourceError for a
  // slide count outside 1 .. kMaxSlidesCount and for a show of length 0, and
  // fails the assertion "Incorrect time" for a decreasing "opt_synchpos"; an
  // owned storage is freed then.
  TZelSource(TFileAccessor* accessor, bool ownsStorage, base::TIniStorage* storage);
  // Frees the groups, the storage when OwnsStorage and the accessor when
  // OwnsAccessor.
  void Dispose() override;

  // The transition into the slide of that index (reduced modulo the slide
  // count); class 0 means none.
  void GetSlideEffect(int32_t index, int32_t& effectClass, double& duration, TEffectParams& params,
                      uint32_t& variant);
  // Its duration; 0 when there is none, and past the last slide of a show
  // that does not repeat. Runs the whole choice, a random step included.
  double GetEffectDuration(int32_t index);
  // One step of the random choice.
  void NextRandomEffect(int32_t& effectClass, uint32_t& variant);

  // The five times (the slide id is not copied); the number of whole
  // repetitions in the index, -1 for negative indexes.
  int32_t GetTiming(int32_t index, TSlideInfo& info) const;
  // The slide showing at a time: a boundary belongs to the earlier slide,
  // times after the show's end give repeated indexes, times at or before 0
  // (and NaN) give -1.
  int32_t SlideIndexAt(double time) const;
  // Whether the slide's end pauses (loop length 0) or loops back to the end of
  // its incoming transition (loop length > 0).
  bool GetEndAction(int32_t index, double& loopLength);
  // The application the slide starts at its time.
  bool GetRunApp(int32_t index, std::u16string& fileName);

  base::TIniStorage* Storage() const { return FStorage; }
  base::TIniSection* MainSection() const { return FMain; }
  TFileAccessor* FileAccessor() const { return FFileAccessor; }

  bool OwnsStorage = false;
  bool OwnsAccessor = false;  // set by the creator after construction

  TSlideInfoList Timings;
  int32_t SlideCount = 0;
  uint8_t RepeatMode = rmRepeat;
  double ShowLength = 0;
  bool EffectsEnabled = false;
  TEffectParams DefaultEffectParams;
  double DefaultEffectTime = 0;
  int32_t ActiveGroups[kEffectGroupCount] = {};
  int32_t ActiveCount = 0;
  uint32_t EffectCounter = 0;
  bool VariantParity = false;
  base::TColorTriple HiderColor;
  float UnsharpAmount = 0;
  uint8_t UnsharpThreshold = 0;
  bool IsScreenSaver = false;
  bool PauseWhenInactive = true;

  const TEffGroup* Group(int32_t effectClass) const;

 private:
  void ReadOptions();
  void LoadEffectOptions();
  void BuildTimings();
  void FreeOwned();

  base::TIniStorage* FStorage = nullptr;
  TFileAccessor* FFileAccessor = nullptr;
  base::TIniSection* FMain = nullptr;
  base::TOwned<TEffGroup> FGroups[kEffectGroupCount];
  bool FRandomRollSide = false;  // "opt_fx_rollvariants" is "3"
  bool FManualShow = false;
};

}  // namespace zel::player
