#pragma once
// Tags that decoders attach to an image store for its users: the frame-strip
// tag of an animated picture laid out as one row of tiles.
#include <cstdint>
#include <string>

#include "base/SysObj.h"

namespace zel::imaging {

class TBitmapStore;

class TTilesTag : public base::TObj {
 public:
  // Adds the tag to the store's tags, which free it with the store.
  explicit TTilesTag(TBitmapStore* store);

  int32_t TileCount = 0;
  int32_t TileColumns = 0;
  int32_t TileRows = 0;
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;
  int32_t TotalTime = 0;      // sum of the frame delays, ms
  int32_t MeanFrameTime = 0;  // TotalTime div TileCount
  std::string FrameDelays;    // the delays in ms, "50,100,200"
  int32_t LoopCount = 0;      // 0: without end
};

// The store's frame-strip tag, or nil.
TTilesTag* FindTilesTag(TBitmapStore* store);

}  // namespace zel::imaging
