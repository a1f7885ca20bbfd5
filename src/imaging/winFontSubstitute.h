#pragma once
// Font fallback: a line is cut into runs, each in a font that has its glyphs:
// the requested font where it covers the text, else the next suitable face of
// a fixed fallback list with its size matched to the requested ascent; what
// no font covers becomes a placeholder run.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "base/qzThreads2.h"
#include "imaging/kxBitUtils.h"

namespace zel::imaging {

// (data, text, start (1-based), count, run font, real-font flag, in out accepted).
struct TRunCallback {
  void (*Code)(void* data, const std::u16string& text, int32_t start, int32_t count, const base::TFontParams& font,
               bool realFont, bool& accepted) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

inline int32_t StyleIndex(uint8_t style) { return style & 3; }

class TFontItem : public base::TObj {
 public:
  void Dispose() override;
  void BuildCoverage();
  // How many code units from p (1-based) the face covers in the style.
  int32_t CountCovered(int32_t style, const std::u16string& text, int32_t p, int32_t count);
  // The point size whose ascent just exceeds the requested one.
  double MatchSize(int32_t ascent, int32_t descent, int32_t height, const base::TFontParams& requested, int32_t dpi);

  uint8_t Pitch = 0;  // bit 0 of the pitch and family: variable pitch
  TBitSet* Glyphs[4] = {};
  base::TFontParams Font;
  char16_t DefaultChar = 63;
  uint16_t MissingGlyph = 3;
  bool Initialised = false;

 private:
  uint8_t FCacheStyle = 0xFF;
  int32_t FCacheAscent = 0, FCacheDescent = 0, FCacheHeight = 0;
  double FCacheSize = 0;
};

class TFontReplacer : public base::TObj {
 public:
  TFontReplacer();
  void Dispose() override;

  TFontItem* RegisterFont(const base::TFontParams& font, bool addToFallback);
  TFontItem* FindFont(const base::TFontParams& font);
  TFontItem* CreateItem(const base::TFontParams& font, bool addToFallback);
  bool InitItem(TFontItem* item);
  // The text's characters first .. first + count - 1 (1-based) as runs.
  void SplitText(const std::u16string& text, int32_t first, int32_t count, const base::TFontParams& font,
                 TRunCallback callback);
  void SetRunCallback(TRunCallback callback);
  base::TSafeCriticalSection* GetLock() { return FLock; }
  const std::vector<TFontItem*>& FallbackList() const { return FFallback; }

 private:
  void SplitByVisualOrder(const std::u16string& text, int32_t n, TFontItem* item, const base::TFontParams& font);
  void SplitRange(const std::u16string& text, int32_t s, int32_t e, TFontItem* item, const base::TFontParams& font);
  void EmitFontRun(const std::u16string& text, int32_t s, int32_t count, TFontItem* item,
                   const base::TFontParams& font, bool& accepted);
  TFontItem* NextFallback(TFontItem* item);
  int32_t FallbackIndex(TFontItem* item) const;

  std::unordered_map<std::u16string, TFontItem*> FRegistry;  // by caseless key, owned
  std::vector<TFontItem*> FFallback;
  base::TSafeCriticalSection* FLock = nullptr;
  TRunCallback FCallback;
  int32_t FDpi = 96;
  TFontItem* FRequested = nullptr;  // during a split
};

extern const char16_t* const FallbackFontNames[14];
extern TFontReplacer* FontReplacer;

// 1 plus the marks that follow p (1-based) before the range's last position.
int32_t ClusterLength(const std::u16string& text, int32_t p, int32_t end);

// Registers the fallback faces that are installed, in order.
void FontSubstituteInit();
void FontSubstituteDone();

}  // namespace zel::imaging
