#include "player/music/MusicConverterUnit.h"

#include "base/kxIniStorage.h"

namespace zel::player::music {

base::TIniObject* FindVideoBossObject(base::TCommonIniSection* section) {
  if (section == nullptr) return nullptr;
  for (base::TIniObject* object = section->FirstObject(); object; object = section->NextObject(object))
    if (object->GetName() == u"VideoBoss") return object;
  return nullptr;
}

}  // namespace zel::player::music
