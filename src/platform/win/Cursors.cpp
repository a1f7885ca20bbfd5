// The program's own cursor images: 106 an open hand, 107 a splitter between
// columns, 135 a splitter between rows. 'X' is black, '.' white, blank clear.
#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/win/NullBackend.h"
#include "platform/win/WinAPI.h"

namespace zel::platform {
namespace {

constexpr std::string_view kHand[] = {
    "       XX       ",
    "   XX X..XXX    ",
    "  X..XX..X..X   ",
    "  X..XX..X..X X ",
    "   X..X..X..XX.X",
    "   X..X..X..X..X",
    " XX X..........X",
    "X..XX.........X ",
    "X...X.........X ",
    " X............X ",
    "  X...........X ",
    "  X..........X  ",
    "   X.........X  ",
    "    X.......X   ",
    "     X......X   ",
    "     X......X   ",
};

constexpr std::string_view kColumns[] = {
    "        .XX..XX.        ",
    "        .XX..XX.        ",
    "        .XX..XX.        ",
    "        .XX..XX.        ",
    "     .  .XX..XX.  .     ",
    "    .X. .XX..XX. .X.    ",
    "   .XX...XX..XX...XX.   ",
    "  .XXXXXXXX..XXXXXXXX.  ",
    " .XXXXXXXXX..XXXXXXXXX. ",
    "  .XXXXXXXX..XXXXXXXX.  ",
    "   .XX...XX..XX...XX.   ",
    "    .X. .XX..XX. .X.    ",
    "     .  .XX..XX.  .     ",
    "        .XX..XX.        ",
    "        .XX..XX.        ",
    "        .XX..XX.        ",
    "        .XX..XX.        ",
};

// Image.Pixels points into this object's own vector, so a TBuilt has to stay where it is once
// Build has filled it; a copy would still point at the first one's pixels.
struct TBuilt {
  std::vector<uint32_t> Pixels;
  TCursorImage Image{};
};

// Pixels are 0xAARRGGBB: black and white come out opaque, while a blank, or another character,
// gives 0 and is fully transparent.
uint32_t Colour(char c) {
  if (c == 'X') return 0xFF000000u;
  if (c == '.') return 0xFFFFFFFFu;
  return 0;
}

// The hot spot is the middle of the finished image. kColumns has 17 rows of 24 characters, so it
// builds as 24 x 17 with the hot spot at (12, 8); transposed it is 17 x 24 with (8, 12), which
// lets one drawing serve both splitters.
template <size_t N>
void Build(TBuilt& b, const std::string_view (&rows)[N], bool transpose) {
  int h = static_cast<int>(N);
  int w = 0;
  for (auto r : rows) w = std::max(w, static_cast<int>(r.size()));
  int outW = transpose ? h : w, outH = transpose ? w : h;
  b.Pixels.assign(static_cast<size_t>(outW) * outH, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
      int ox = transpose ? y : x, oy = transpose ? x : y;
      b.Pixels[static_cast<size_t>(oy) * outW + ox] = Colour(rows[y][x]);
    }
  b.Image = {outW, outH, outW / 2, outH / 2, b.Pixels.data()};
}

}  // namespace

const TCursorImage* OwnCursorImage(uintptr_t id) {
  static std::once_flag once;
  static std::array<TBuilt, 3> images;
  // Threads arriving during the first call wait here, so the pointers handed out below refer to
  // finished images.
  std::call_once(once, [] {
    Build(images[0], kHand, false);
    Build(images[1], kColumns, false);
    Build(images[2], kColumns, true);
  });
  switch (id) {
    case 106: return &images[0].Image;
    case 107: return &images[1].Image;
    case 135: return &images[2].Image;
    default: return nullptr;
  }
}

}  // namespace zel::platform

// ---- cursors made of images ----

namespace zel::platform {
namespace {

struct TMadeCursor {
  std::vector<uint32_t> Pixels;
  TCursorImage Image{};
};

std::mutex gMadeLock;
std::map<uintptr_t, TMadeCursor>& MadeCursors() {
  static std::map<uintptr_t, TMadeCursor> made;
  return made;
}
// Guarded by gMadeLock. It starts well above 106, 107 and 135, and counts up, so the id of a
// destroyed cursor is not given to the next one.
uintptr_t gNextMadeId = 0x100000;

}  // namespace

HCURSOR CreateColorCursor(const TCursorImage& image) {
  if (image.Width <= 0 || image.Height <= 0 || !image.Pixels || image.Width > 1024 || image.Height > 1024)
    return HCURSOR{};
  std::lock_guard<std::mutex> g(gMadeLock);
  uintptr_t id = gNextMadeId++;
  // A map entry stays in place while others come and go, so Image.Pixels and the pointers from
  // CreatedCursorImage hold until this cursor is destroyed.
  TMadeCursor& c = MadeCursors()[id];
  c.Pixels.assign(image.Pixels, image.Pixels + size_t(image.Width) * size_t(image.Height));
  // The hot spot is pulled inside the image: for a width of 32, -5 becomes 0 and 40 becomes 31.
  c.Image = {image.Width, image.Height, std::clamp(image.HotX, 0, image.Width - 1),
             std::clamp(image.HotY, 0, image.Height - 1), c.Pixels.data()};
  return HCURSOR{id};
}

bool DestroyCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> g(gMadeLock);
  // False for an id that is not in the map, such as a cursor already destroyed.
  return MadeCursors().erase(static_cast<uintptr_t>(cursor)) != 0;
}

const TCursorImage* CreatedCursorImage(HCURSOR cursor) {
  std::lock_guard<std::mutex> g(gMadeLock);
  auto it = MadeCursors().find(static_cast<uintptr_t>(cursor));
  return it == MadeCursors().end() ? nullptr : &it->second.Image;
}

int NullCreatedCursorCount() {
  std::lock_guard<std::mutex> g(gMadeLock);
  return static_cast<int>(MadeCursors().size());
}

}  // namespace zel::platform
