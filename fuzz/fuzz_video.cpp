// libFuzzer target of the video library: arbitrary bytes opened through the
// binding and the module (the build tree's modules/ffmpeg.so, one folder up
// from this program, built with the same sanitizers), as a video source asked
// for frames in and out of order, and as a medium whose first audio track is
// read, sought and read again. The first byte picks the name's extension; the
// rest is the file.
#include <cstdint>
#include <cstdlib>

#include "FuzzLoader.h"
#include "app/Units.h"
#include "base/Streams.h"
#include "base/Units.h"
#include "base/kxUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/Units.h"
#include "media/FFMpegDll.h"
#include "media/FFMpegVideoSource.h"
#include "media/Units.h"
#include "support/MemoryYUVImage.h"

namespace {
zel::media::TFFMpegDll* gDll = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace zel;
  fuzz::StartUnits();
  media::InitUnits();
  media::FFMpegDllPath = u"../modules/ffmpeg.so";
  gDll = media::AcquireFFMpegDll();
  // Registered after the units' own: runs first.
  std::atexit([] {
    media::ReleaseFFMpegDll(gDll);
    media::DoneUnits();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel;
  if (size < 1 || size > (1 << 20)) return 0;
  static const char16_t* const kNames[] = {u"f.avi", u"f.mp4", u"f.mkv", u"f.mpg",
                                           u"f.ts",  u"f.wma", u"f.ogg", u"f"};
  const std::u16string name = kNames[data[0] & 7];
  auto bytes = [&] {
    auto* s = new base::TMemoryStream();
    if (size > 1) s->WriteBuffer(data + 1, int32_t(size - 1), int32_t(size - 1));
    s->SetPosition(0);
    return s;
  };

  // As a video.
  if (imaging::TFrameSource* source = media::CreateFFMpegVideoSource(bytes(), true, name)) {
    const imaging::TVideoParams p = source->Params;
    auto image = base::MakeRef<test::TMemoryYUVImage>(p.Width, p.Height, (data[0] & 8) != 0);
    for (int32_t n : {0, 1, 40, 2, 1000000, 3}) source->GetFrame(n, image.get());
    std::vector<uint8_t> rgb(size_t(p.Width) * size_t(p.Height) * 3);
    imaging::TScanLines rows;
    for (int y = 0; y < p.Height; ++y) rows.push_back(rgb.data() + size_t(y) * size_t(p.Width) * 3);
    base::TOwned<imaging::TSysBitmap> bitmap(
        new imaging::TSysBitmap({p.Width, p.Height}, imaging::GetPixelFormat("R8G8B8"), rows));
    source->GetFrame24(5, bitmap.get());
    base::TObj::Free(source);
  }

  // As audio.
  base::TOwned<base::TStream> stream(bytes());
  TFFMediaRecord* media = gDll->OpenMedia(base::WideToUTF8(name), stream.get());
  if (media == nullptr) return 0;
  if (media->AudioStreamCount > 0) {
    TFFAudioInfo info;
    gDll->GetAudioInfo(media, 0, info);
    if (gDll->OpenAudio(media, 0) > 0) {
      for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 32 && gDll->NextAudio(media) > 0; ++i) {
        }
        gDll->SeekAudio(media, 500);
      }
      gDll->CloseAudio(media);
    }
  }
  gDll->CloseMedia(media);
  return 0;
}
