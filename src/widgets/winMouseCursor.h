#pragma once
// The cursor table of the frame host: system cursors by kind, cursors loaded
// from cursor files and cursors made from images, addressed by integer ids
// (1000 + n: entry n of the table; 1..8 the sizing, text, hand and cross
// shapes; -1 none; anything else the arrow). Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "base/qzTypes.h"
#include "platform/win/WinTypes.h"

namespace zel::imaging {
class TImage;
}

namespace zel::widgets {

platform::HCURSOR GetCursorHandle(int32_t id);
// Sets the cursor only when its handle is not nil and differs from the
// current one (so -1 leaves the cursor as it is).
void ApplyCursor(int32_t id);
// A file loaded once: the same name gives the same id. 0 when it cannot be loaded.
int32_t CursorFromFile(const std::u16string& fileName);
// 0 when no cursor can be made of the image.
int32_t CursorFromImage(imaging::TImage* image, base::TPoint hotSpot);
// Destroys the cursors the table made, forgets the names and empties it.
void ClearCursors();
int32_t CursorCount();

// A cursor file (".cur": an icon directory of cursor entries with their hot
// spots, each image a PNG or a DIB with its mask): the first entry as
// $AARRGGBB rows. False for data that is not such a file; every size is
// checked against the data first.
struct TCursorPixels {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t HotX = 0;
  int32_t HotY = 0;
  std::vector<uint32_t> Pixels;
};
bool ReadCursorFile(const uint8_t* data, size_t size, TCursorPixels& out);

// Unit start (the two cursor hooks of the frame base) and finish.
void MouseCursorInit();
void MouseCursorDone();

}  // namespace zel::widgets
