/*
 * Picks the parser for a source by its first bytes, then by its extension: a RIFF signature
 * outranks the name. The hook gets RIFF files that TRiffInfo declines and unknown extensions, but
 * not MPEG files whose analysis failed.
 */
#include "media/MediaInfoExtractor3.h"

#include <cmath>
#include <cstring>

#include "base/qzStringUtils.h"
#include "media/MpegInfo3.h"
#include "media/MusicTypes.h"
#include "media/RiffInfo.h"

namespace zel::media {

TMediaInfoHook MediaInfoHook = nullptr;

uint32_t LimitDuration(double ms) {
  // Written as a negation so that NaN also gives 0.
  if (!(ms > 0)) return 0;
  if (ms >= 2147483647.0) return 2147483647u;
  return uint32_t(ms);
}

std::u16string ExtensionOf(const std::u16string& name) {
  size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return std::u16string();
  size_t slash = name.find_last_of(u"\\/");
  // A dot before the last separator belongs to a folder name.
  if (slash != std::u16string::npos && slash > dot) return std::u16string();
  return name.substr(dot);
}

bool TMediaInfoExtractor::Extract(base::TStream* stream, const std::u16string& extension, TAudioFormatRecord& record) {
  record.Clear();
  uint8_t head[8];
  if (StreamGate()->ReadAt(stream, 0, head, 8) < 8) return false;
  if (std::memcmp(head, "RIFF", 4) == 0) {
    if (TRiffInfo().Parse(stream, record)) return true;
    if (!MediaInfoHook) return false;
    // The failed parse may have filled some fields already.
    record.Clear();
    return MediaInfoHook(stream, extension, record);
  }
  std::u16string ext = base::LowerCaseW(extension);
  if (ext == u".mp3" || ext == u".mp2" || ext == u".mp1") return TMpegInfo().Analyse(stream, record, 0);
  return MediaInfoHook ? MediaInfoHook(stream, extension, record) : false;
}

}  // namespace zel::media
