// Generated pictures from show data: every value of the input's section read
// as a "Shadow: " key (made, with a shape for any source name) and as a
// "Button: " key rendered from the whole input read as a skin's "btn.ini".
// Nothing may raise.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "base/kxIniStorage.h"
#include "imaging/ImageLimits.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "player/Units.h"
#include "player/model/ButtonGenerator2.h"
#include "player/model/ShadowGenerator2.h"
#include "player/source/kxZelFileAccessor2.h"

#include "FuzzLoader.h"

using namespace zel;
using base::TOwned;
using imaging::TImage;

namespace {

TOwned<TImage> Picture(int32_t w, int32_t h) {
  auto b = imaging::CreateSysBitmap(w, h, imaging::PixelFormatA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->Row32(y)[x] = (x + y) % 3 == 0 ? 0 : 0xFF000000u | uint32_t(x * 7 + y);
  return imaging::ImageFromBitmapHook(b.release(), true, u"picture");
}

struct TWorld {
  base::TRef<player::TFileSource> Source = base::MakeRef<player::TRealFileSource>();
  TOwned<player::TFileAccessor> Accessor = base::MakeOwned<player::TFileAccessor>(Source.get());
  TOwned<player::model::TShadowGenerator> Generator = base::MakeOwned<player::model::TShadowGenerator>();
  TOwned<player::TCallbackHandle> Handle;
  base::TSize SkinSize;

  TWorld() { Handle.reset(Source->AddImageProvider(Provide, this)); }

  // Shadow keys to the generator, every other name a shape.
  static TOwned<TImage> Provide(void* data, player::TFileSource*, const std::u16string& name) {
    auto* world = static_cast<TWorld*>(data);
    if (name.rfind(player::model::ShadowPrefix, 0) == 0)
      return world->Generator->Generate(player::model::ParseShadowKey(name), world->Accessor.get());
    return Picture(64, 48);
  }
  // The skin's pictures at its own size when that is small, else one that
  // does not fit.
  TOwned<TImage> LoadPicture(const std::u16string&) {
    const base::TSize s = SkinSize;
    if (s.cx >= 1 && s.cy >= 1 && s.cx <= 512 && s.cy <= 512) return Picture(s.cx, s.cy);
    return Picture(30, 64);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartUnits();
  player::InitUnits();
  std::atexit([] { player::DoneUnits(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  auto file = base::MakeOwned<base::TIniFile>();
  auto stream = base::MakeOwned<base::TStringStream>("\xEF\xBB\xBF[S]\r\n" +
                                                     std::string(reinterpret_cast<const char*>(data), size));
  try {
    file->LoadFromStream(stream.get());
  } catch (const base::Exception&) {
    return 0;
  }
  TWorld world;
  auto host = base::MakeOwned<player::model::TButtonProducerHost>(world.Source->SerialNumber());
  host->LoadPicture = app::MethodOf<&TWorld::LoadPicture>(&world);
  player::model::TButtonProducer* skin = host->GetProducer(u"skin");
  skin->ReadSkin(file.get());
  world.SkinSize = skin->SkinSize;

  // A few of each an input: a shadow may blur up to the pixel cap, a face
  // that does not fit is a line of text to render.
  int32_t shadows = 0, faces = 0;
  if (base::TIniSection* section = file->FindSection(u"S")) {
    for (base::TCommonIniItem* item = section->First(); item; item = item->Next()) {
      auto* ident = dynamic_cast<base::TIniIdent*>(item);
      if (ident == nullptr) continue;
      const std::u16string value = ident->GetValue();
      if (shadows++ < 3) {
        TOwned<TImage> shadow = world.Accessor->LoadImage(player::model::ShadowPrefix + value);
        if (shadow == nullptr) std::abort();
      }
      if (faces++ >= 3) continue;
      const player::model::TButtonKey key = player::model::ParseButtonKey(player::model::ButtonPrefix + value);
      TOwned<TImage> face =
          skin->MakeImage(key.State, std::clamp(key.Width, -4, 600), key.Hue, key.Saturation, key.Lightness);
      if (face == nullptr) std::abort();
    }
  }
  // The normal state once (keys reach the others and the ones past them).
  if (skin->MakeImage(0, 50, 0, 0, 0) == nullptr) std::abort();
  return 0;
}
