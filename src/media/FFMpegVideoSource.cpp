/*
 * Makes a frame source from a stream the outside video library can decode. The constructor opens
 * the medium, fills Params and allocates the frames; GetFrame then delivers YUV planes or grey
 * pixels, and GetFrame24 delivers colour triples. Both share FCurrent, the number last decoded,
 * while FTargetAt and FRgbAt tell for which number each conversion was made, so switching between
 * the two calls does not decode again. CreateFFMpegVideoSource turns every failure to open into a
 * null result.
 */
#include "media/FFMpegVideoSource.h"

#include <algorithm>
#include <cstring>

#include "base/ColorTypes.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "imaging/SysBitmap.h"

namespace zel::media {

namespace {

std::u16string IntText(int32_t n) { return base::IntToStrW(n); }

}  // namespace

std::u16string TWinVideoSource::CodecName(int32_t codec) {
  switch (codec) {
    case kFFCodecMpeg2:
      return u"MPEG2";
    case kFFCodecMpeg4:
      return u"MPEG4";
    case kFFCodecH264:
      return u"H264";
    case kFFCodecXvid:
      return u"XVID";
    default:
      return u"OTHER";
  }
}

// A medium that cannot be shown does not throw: the constructor closes it, leaves FMedia null and
// returns, and the factory checks Opened(). A failure to bind the library does throw.
TWinVideoSource::TWinVideoSource(base::TStream* stream, const std::u16string& name, bool ownsStream)
    : FOwnsStream(ownsStream), FStream(stream), FFileName(name) {
  base::Assert(stream != nullptr);
  FDll = AcquireFFMpegDll(FFMpegDllPath);
  FMedia = FDll->OpenMedia(base::WideToUTF8(name), stream);
  if (FMedia == nullptr) return;
  // Only a video that can be shown makes a source; the file may still play
  // its audio elsewhere.
  if (FMedia->VideoStream < 0 || !VideoStreamUsable(FMedia)) {
    FDll->CloseMedia(FMedia);
    FMedia = nullptr;
    return;
  }
  Params.Width = FMedia->Width;
  Params.Height = FMedia->Height;
  Params.FrameRate = double(FMedia->RateNum) / FMedia->RateDen;
  Params.FrameCount = uint32_t(uint64_t(FMedia->FrameCount) & 0xFFFFFFFFu);
  const int32_t aspect = FDll->AspectClass(FMedia);
  Params.Aspect = aspect == 1 ? imaging::va16x9 : aspect == 2 ? imaging::va4x3 : imaging::vaOther;
  bool topFirst = false;
  // Decodes a few pictures and resets the shown range, so it runs before the source has any
  // picture of its own. For progressive video topFirst stays false and BottomFieldFirst becomes 1.
  Params.Interlaced = FDll->DetectInterlace(FMedia, topFirst) ? 1 : 0;
  Params.BottomFieldFirst = topFirst ? 0 : 1;
  Params.CodecName = CodecName(FMedia->CodecId);
  const int32_t format = FMedia->PixelFormat;
  // Planar YUV is decoded straight into FTarget. Any other format is decoded into FSource, and
  // FTarget gets memory of its own to receive the converted picture.
  if (format != kFFPixYuv420 && format != kFFPixDirect) {
    FTarget = FDll->AllocBufferWithData(FMedia, kFFPixYuv420);
    FSource = FDll->AllocBuffer(FMedia, format);
  } else {
    FTarget = FDll->AllocBuffer(FMedia, format);
  }
  // All needed frames or none: a partial set is freed before the medium is closed, and the source
  // counts as not opened.
  if (FTarget == nullptr || (format != kFFPixYuv420 && format != kFFPixDirect && FSource == nullptr)) {
    if (FTarget) FDll->FreeBuffer(FTarget);
    if (FSource) FDll->FreeBuffer(FSource);
    FTarget = FSource = nullptr;
    FDll->CloseMedia(FMedia);
    FMedia = nullptr;
    return;
  }
  // Full range onto the studio range, as a grey 5-6-5 pixel.
  for (int i = 0; i < 256; ++i) {
    const int v = int(static_cast<long double>(i) * 219.0L / 255.0L + 16.0L);
    // Packs one grey level into 5-6-5 bits: the factor 32 places the six green bits, and 2049
    // (2048 + 1) puts the same five bits into red and blue. Input 255 gives v = 235, so 58 * 32 +
    // 29 * 2049 = 61277; input 0 gives v = 16 and 4226.
    FLuma[i] = uint16_t((v / 4) * 32 + (v / 8) * 2049);
  }
  FCurrent = -1;
}

void TWinVideoSource::Dispose() {
  if (FDll != nullptr) {
    // The frames first: they may show the decoder's pictures.
    for (TFFFrame** f : {&FTarget, &FSource, &FRgb})
      if (*f != nullptr) {
        FDll->FreeBuffer(*f);
        *f = nullptr;
      }
    // The medium closes before the stream is freed because the library reads through that stream.
    // The library reference goes last, as the calls above need FDll.
    if (FMedia != nullptr) FDll->CloseMedia(FMedia);
    FMedia = nullptr;
  }
  if (FOwnsStream) base::TObj::Free(FStream);
  FStream = nullptr;
  ReleaseFFMpegDll(FDll);
  imaging::TFrameSource::Dispose();
}

void TWinVideoSource::EnsureRgbFrame() {
  base::Assert(FDll != nullptr && FMedia != nullptr);
  // Made at the first request for colour triples, so a source used only for YUV does not pay for
  // it.
  if (FRgb == nullptr) FRgb = FDll->AllocBufferWithData(FMedia, kFFPixRgb24);
}

bool TWinVideoSource::GetFrame(int32_t n, imaging::TYUVImage* image) {
  base::Assert(FDll != nullptr && FTarget != nullptr && FMedia != nullptr && image != nullptr);
  const int32_t format = FMedia->PixelFormat;
  if (n != FCurrent) {
    const int32_t r = FDll->GotoFrame(FMedia, n, FSource != nullptr ? FSource : FTarget);
    if (r < 0) {
      base::GetLog().WriteLine(u"GetFrame " + IntText(n) + u" of file " + FFileName + u" Error= " + IntText(r));
      return false;
    }
    // Set only after success, so a failed number is tried again at the next call. Resetting both
    // marks makes each conversion run anew for the new picture.
    FCurrent = n;
    FTargetAt = FRgbAt = -1;
  }
  // The picture is converted once for each number it is asked for.
  if (FSource != nullptr && FTargetAt != FCurrent) {
    if (FSource->Planes[0] != nullptr) FDll->ConvertFrame(FMedia, FSource, kFFPixYuv420, format, FTarget);
    FTargetAt = FCurrent;
  }
  const uint8_t* y = FTarget->Planes[0];
  const uint8_t* u = FTarget->Planes[1];
  const uint8_t* v = FTarget->Planes[2];
  if (y == nullptr || u == nullptr || v == nullptr) {
    base::GetLog().WriteLine(u"YUV data not found");
    return false;
  }
  // Rows are addressed by line size, which may exceed the picture width because of padding.
  const int32_t ly = FTarget->LineSizes[0], lu = FTarget->LineSizes[1], lv = FTarget->LineSizes[2];
  // Never past the decoded picture nor the locked rows.
  const int32_t width = std::min({image->Width, FMedia->Width, FTarget->Width});
  const int32_t height = std::min({image->Height, FMedia->Height, FTarget->Height});
  if (image->LumaOnly) {
    imaging::TRefBitmap* rows = image->LockPlane(imaging::ypLuma);
    if (rows == nullptr) return false;
    const int32_t w = std::min(width, rows->Width), h = std::min(height, rows->Height);
    for (int32_t row = 0; row < h; ++row) {
      auto* out = reinterpret_cast<uint16_t*>(rows->Row(row));
      const uint8_t* in = y + int64_t(row) * ly;
      // The table has already mapped full range to studio range, so each luma byte costs one
      // lookup.
      for (int32_t x = 0; x < w; ++x) out[x] = FLuma[in[x]];
    }
    image->UnlockPlane(imaging::ypLuma, rows);
    image->FrameReady();
    return true;
  }
  imaging::TRefBitmap* planes[3] = {image->LockPlane(imaging::ypY), image->LockPlane(imaging::ypU),
                                    image->LockPlane(imaging::ypV)};
  if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr) {
    // Gives back just the planes that were locked, so a partial failure leaves none held.
    for (int i = 0; i < 3; ++i)
      if (planes[i] != nullptr) image->UnlockPlane(i, planes[i]);
    return false;
  }
  const int32_t w = std::min(width, planes[0]->Width);
  const int32_t h = std::min(height, planes[0]->Height);
  // In 4:2:0 one chroma row and half the columns serve two luma rows: rows 4 and 5 go with chroma
  // row 2.
  const int32_t cw = std::min({w / 2, planes[1]->Width, planes[2]->Width});
  const int32_t ch = std::min(planes[1]->Height, planes[2]->Height);
  // Row pairs: an odd height leaves its last row.
  for (int32_t i = 0; i + 1 < h && i / 2 < ch; i += 2) {
    std::memcpy(planes[0]->Row(i), y + int64_t(i) * ly, size_t(w));
    std::memcpy(planes[0]->Row(i + 1), y + int64_t(i + 1) * ly, size_t(w));
    std::memcpy(planes[1]->Row(i / 2), u + int64_t(i / 2) * lu, size_t(cw));
    std::memcpy(planes[2]->Row(i / 2), v + int64_t(i / 2) * lv, size_t(cw));
  }
  for (int i = 0; i < 3; ++i) image->UnlockPlane(i, planes[i]);
  image->FrameReady();
  return true;
}

bool TWinVideoSource::GetFrame24(int32_t n, imaging::TSysBitmap* bitmap) {
  base::Assert(FDll != nullptr && FTarget != nullptr && FMedia != nullptr && bitmap != nullptr);
  const int32_t format = FMedia->PixelFormat;
  TFFFrame* picture;
  if (format == kFFPixRgb24) {
    // The decoder already delivers packed RGB, and FSource exists because this format is not
    // planar YUV. No conversion frame is needed.
    picture = FSource;
  } else {
    EnsureRgbFrame();
    picture = FRgb;
  }
  TFFFrame* decoded = FSource != nullptr ? FSource : FTarget;
  if (n != FCurrent) {
    const int32_t r = FDll->GotoFrame(FMedia, n, decoded);
    if (r < 0) {
      base::GetLog().WriteLine(u"GetFrame24 Error");
      return false;
    }
    FCurrent = n;
    FTargetAt = FRgbAt = -1;
  }
  if (format != kFFPixRgb24 && FRgbAt != FCurrent && picture != nullptr) {
    // Converts from the decoder's own format, not from the YUV copy in FTarget, which may be out
    // of date and would add a second conversion.
    if (decoded->Planes[0] != nullptr) FDll->ConvertFrame(FMedia, decoded, kFFPixRgb24, format, picture);
    FRgbAt = FCurrent;
  }
  if (picture == nullptr || picture->Planes[0] == nullptr) {
    base::GetLog().WriteLine(u"RGB data not found");
    return false;
  }
  const int32_t w = std::min({bitmap->Width, FMedia->Width, picture->Width});
  const int32_t h = std::min({bitmap->Height, FMedia->Height, picture->Height});
  const uint8_t* in = picture->Planes[0];
  for (int32_t row = 0; row < h; ++row, in += picture->LineSizes[0]) {
    auto* out = reinterpret_cast<base::TColorTriple*>(bitmap->Row(row));
    // Three bytes a pixel: pixel 2 is read from bytes 6, 7 and 8.
    for (int32_t x = 0; x < w; ++x) base::RGBToTriple(in[3 * x], in[3 * x + 1], in[3 * x + 2], out[x]);
  }
  return true;
}

imaging::TFrameSource* CreateFFMpegVideoSource(base::TStream* stream, bool ownsStream, const std::u16string& name) {
  if (stream == nullptr) return nullptr;
  TWinVideoSource* source = nullptr;
  try {
    source = new TWinVideoSource(stream, name, ownsStream);
  } catch (...) {
    // A constructor that threw leaves no object whose Dispose could free an owned stream, so it is
    // freed here. A source that was built but did not open frees it through its own Dispose; the
    // caller must not use an owned stream after a null result.
    if (ownsStream) base::TObj::Free(stream);
    return nullptr;
  }
  if (!source->Opened()) {
    base::TObj::Free(source);
    return nullptr;
  }
  return source;
}

// Until this runs, the hook does not lead to this factory.
void FFMpegVideoSourceInit() { imaging::VideoSourceHook = &CreateFFMpegVideoSource; }

}  // namespace zel::media
