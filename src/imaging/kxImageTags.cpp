/*
 * Hangs a TTilesTag on an image store's own tag list and finds the first one again by run-time
 * type.
 */
#include "imaging/kxImageTags.h"

#include "base/kxLists.h"
#include "imaging/kxImage.h"

namespace zel::imaging {

TTilesTag::TTilesTag(TBitmapStore* store) { store->Tags().Add(this); }

TTilesTag* FindTilesTag(TBitmapStore* store) {
  base::TList& tags = store->Tags();
  for (int32_t i = 0; i < tags.Count(); ++i)
    if (auto* tag = dynamic_cast<TTilesTag*>(tags.Get(i))) return tag;
  return nullptr;
}

}  // namespace zel::imaging
