#pragma once
// The frame source over the outside video library: a video file opened
// through the binding, described in its TVideoParams, whose frames come by
// number into the planes of a YUV image or into a 24-bit bitmap.
#include <cstdint>
#include <string>

#include "imaging/kxVideoSource.h"
#include "media/FFMpegDll.h"

namespace zel::media {

class TWinVideoSource : public imaging::TFrameSource {
 public:
  // A source is required. Raises EFFMpegDll when the library cannot be bound.
  TWinVideoSource(base::TStream* stream, const std::u16string& name, bool ownsStream);
  void Dispose() override;

  bool GetFrame(int32_t index, imaging::TYUVImage* image) override;
  bool GetFrame24(int32_t index, imaging::TSysBitmap* bitmap) override;

  // The medium opened and its video can be shown.
  bool Opened() const { return FMedia != nullptr; }
  TFFMediaRecord* Media() const { return FMedia; }
  const uint16_t* LumaTable() const { return FLuma; }
  void EnsureRgbFrame();

  // The codec's name for TVideoParams.
  static std::u16string CodecName(int32_t codec);

 private:
  bool FOwnsStream = false;
  base::TStream* FStream = nullptr;
  std::u16string FFileName;
  TFFFrame* FTarget = nullptr;  // planar 4:2:0, the picture handed out
  TFFFrame* FSource = nullptr;  // in the file's format, when that needs conversion
  TFFFrame* FRgb = nullptr;     // packed 24-bit, made on the first GetFrame24
  TFFMpegDll* FDll = nullptr;
  TFFMediaRecord* FMedia = nullptr;
  int32_t FCurrent = -1;
  // The numbers the target and the RGB frame were last converted for.
  int32_t FTargetAt = -1, FRgbAt = -1;
  uint16_t FLuma[256] = {};
};

// None without a stream or when the medium does not open (an owned stream is
// freed then).
imaging::TFrameSource* CreateFFMpegVideoSource(base::TStream* stream, bool ownsStream, const std::u16string& name);

// Installs the source in VideoSourceHook.
void FFMpegVideoSourceInit();

}  // namespace zel::media
