// zelfx: every transition of the catalogue drawn headless through the
// player's drawer, as one PNG per class, variant and progress point and one
// contact sheet of them all, with a text file naming the sheet's rows.
//
//   zelfx OUT [OLD NEW] [--size WxH]
//
// Without pictures the two slides are made up: the old one red 200 and the
// new one red 40, with the source x in green and y in blue.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/Units.h"
#include "app/winApplication.h"
#include "base/Units.h"
#include "base/kxUTF8.h"
#include "imaging/SysImage.h"
#include "imaging/Units.h"
#include "imaging/kxImage.h"
#include "platform/win/WinAPI.h"
#include "render/DXDev3D.h"
#include "render/DrawManager3D2.h"
#include "render/Units.h"
#include "support/ImageWriter.h"

namespace zel::tools {
namespace {

struct TEffect {
  int32_t Class;
  int32_t Variant;
  const char* Name;
};

// Each class is spread into one entry per variant, with variants counted from 1. The table gives
// 79 entries, and their order decides the rows of the sheet and of rows.txt, so a class put in the
// middle moves every later row.
std::vector<TEffect> Catalogue() {
  struct TClass {
    int32_t C, Variants;
    const char* Name;
  } classes[] = {{1, 1, "mosaic"},   {2, 1, "fade"},    {3, 2, "clock"},    {4, 2, "circle"},  {5, 2, "rhomb"},
                 {6, 2, "square"},   {7, 4, "lines"},   {8, 4, "diagonal"}, {9, 4, "wipe"},    {10, 4, "corner"},
                 {11, 16, "broom"},  {12, 4, "push"},   {13, 4, "slide"},   {14, 8, "roll"},   {15, 8, "roll diagonal"},
                 {16, 8, "overturn"}, {17, 4, "swap"}, {18, 1, "custom"}};
  std::vector<TEffect> all;
  for (const TClass& c : classes)
    for (int32_t v = 1; v <= c.Variants; ++v) all.push_back({c.C, v, c.Name});
  return all;
}

// One fixed set of values serves every effect, so two pictures differ only by class, variant,
// progress and the slides themselves.
render::TEffectParams Params() {
  render::TEffectParams p;
  p.SmoothLineWidth = 0.02f;
  p.BroomOffset = 0.2f;
  p.RollDiameter = 0.1f;
  p.FlipCurving = 1;
  p.SwapDepth = 1;
  p.SwapWidth = 0.5f;
  p.SwapMaxAngle = 30;
  p.CenterX = p.CenterY = 50;
  p.MosaicDX = 8;
  p.MosaicDY = 6;
  p.MosaicScale = 40;
  p.Seed = 1;
  return p;
}

// Each pixel carries its own source position, so a drawn frame shows where a pixel came from and,
// by its red, from which slide. For w = 320 the green runs from 0 at x = 0 over 127 at x = 160 to
// 255 at x = 319. The divisor is held at 1 or more, so a side of one pixel does not divide by
// zero.
base::TOwned<imaging::TImage> Known(int w, int h, int red) {
  auto b = imaging::CreateSysBitmap(w, h, imaging::PixelFormatA8R8G8B8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->Row32(y)[x] = 0xFF000000u | uint32_t(red) << 16 | uint32_t(x * 255 / std::max(w - 1, 1)) << 8 |
                       uint32_t(y * 255 / std::max(h - 1, 1));
  return imaging::CreateImageFromBitmap(b.release(), true, u"slide");
}

// Borrows the image, which must outlive the slide. Drawing stretches it to exactly FW by FH
// without keeping its proportions.
class TPictureSlide : public render::TDrawItem {
 public:
  TPictureSlide(imaging::TImage* image, int w, int h) : FImage(image), FW(w), FH(h) {}
  void Draw(render::TDeviceDrawer* d) override {
    const auto& p = FImage->Params();
    // Frame pixels per picture pixel: a picture 640 wide in a frame of 320 gives kx = 0.5. The two
    // factors become the lengths of the x and y axes passed to DrawImage.
    const float kx = float(FW) / float(std::max(p.Width, 1)), ky = float(FH) / float(std::max(p.Height, 1));
    d->DrawImage(FImage, {0, 0, 0}, {0, 0}, {kx, 0, 0}, {0, ky, 0}, render::DefaultImageDrawParams);
  }

 private:
  imaging::TImage* FImage;
  int FW, FH;
};

// Lets a lambda stand as the drawer's root item. Fn must be set before Draw, as calling an empty
// std::function throws.
class TBody : public render::TDrawItem {
 public:
  std::function<void(render::TDeviceDrawer*)> Fn;
  void Draw(render::TDeviceDrawer* d) override { Fn(d); }
};

// Rows of red, green, blue bytes, top row first.
using TRgb = std::vector<uint8_t>;

// Takes w * h * 3 bytes and returns false when the file could not be opened or written. A stream
// that failed to open stays failed through the write, so the one test at the end covers both.
bool WritePng(const std::filesystem::path& path, const TRgb& rgb, int w, int h) {
  test::PngFile png;
  png.Width = w;
  png.Height = h;
  // Colour type 2 is plain RGB without alpha, which matches the three bytes per pixel of TRgb.
  png.ColorType = 2;
  // The offsets are multiplied as size_t because a sheet of 4096x4096 frames has 20480 * 323584
  // pixels, far beyond an int.
  for (int y = 0; y < h; ++y)
    png.Rows.emplace_back(rgb.begin() + size_t(y) * size_t(w) * 3, rgb.begin() + size_t(y + 1) * size_t(w) * 3);
  const test::Bytes bytes = test::EncodePng(png);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

int Usage() {
  std::fprintf(stderr, "usage: zelfx OUT [OLD NEW] [--size WxH]\n");
  return 2;
}

// Returns the exit status: 0 when everything was written, 1 for a failure at work and 2 for bad
// arguments.
int Run(int argc, char** argv) {
  std::vector<std::string> args;
  int w = 320, h = 240;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Without a value after it, --size is taken as a path, so "OUT --size" counts as two paths and
    // ends in the usage text.
    if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096) return Usage();
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 1 && args.size() != 3) return Usage();
  const std::filesystem::path out = args[0];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "zelfx: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }

  base::TOwned<imaging::TImage> oldPic, newPic;
  if (args.size() == 3) {
    oldPic = imaging::LoadImageFile(base::UTF8ToWide(args[1]));
    newPic = imaging::LoadImageFile(base::UTF8ToWide(args[2]));
    if (!oldPic || !newPic) {
      // When both pictures fail, the old one is named.
      std::fprintf(stderr, "zelfx: cannot read %s\n", (!oldPic ? args[1] : args[2]).c_str());
      return 1;
    }
  } else {
    // Made at the frame's size, so they are drawn at scale 1 and their colour ramps are not
    // resampled by the slide.
    oldPic = Known(w, h, 200);
    newPic = Known(w, h, 40);
  }

  platform::WNDCLASS c{};
  c.lpszClassName = u"TZelFxForm";
  c.lpfnWndProc = {[](void*, platform::HWND hw, platform::UINT m, platform::WPARAM wp, platform::LPARAM lp) {
                     return platform::DefWindowProc(hw, m, wp, lp);
                   },
                   nullptr};
  platform::RegisterClass(c);
  platform::HWND window = platform::CreateWindowEx(0, u"TZelFxForm", u"zelfx", platform::WS_POPUP, 0, 0, w, h,
                                                   platform::HWND{}, nullptr);
  platform::ShowWindow(window, platform::SW_SHOW);
  auto device = base::MakeOwned<app::TDrawDevice>(window);
  device->SetBounds(platform::RECT{0, 0, w, h}, platform::POINT{0, 0}, 0);
  auto drawer = base::MakeOwned<render::T3DDrawer>();
  // The callback draws nothing, since each picture is given to Draw as a body of its own further
  // down.
  drawer->OnDraw = {[](void*, render::TDeviceDrawer*, render::TDrawItem*, int32_t) {}, nullptr};
  render::PresentPacing = false;
  drawer->Init(device.get());
  if (!drawer->Ready) {
    std::fprintf(stderr, "zelfx: no OpenGL 3.3 renderer\n");
    return 1;
  }
  TPictureSlide oldSlide(oldPic.get(), w, h), newSlide(newPic.get(), w, h);

  const double points[5] = {0, 0.25, 0.5, 0.75, 1};
  const std::vector<TEffect> all = Catalogue();
  // Five progress points across and one row per effect: at 320x240 the sheet is 1600 by 18960, or
  // 91,008,000 bytes held in memory until the end.
  const int sw = 5 * w, sh = int(all.size()) * h;
  TRgb sheet(size_t(sw) * size_t(sh) * 3, 0);
  std::ofstream rows(out / "rows.txt");
  rows << "columns: progress 0, 0.25, 0.5, 0.75, 1\n";
  for (size_t r = 0; r < all.size(); ++r) {
    const TEffect& e = all[r];
    rows << "row " << r + 1 << ": class " << e.Class << " variant " << e.Variant << " (" << e.Name << ")\n";
    render::TZelFilter holder;
    holder.EffectClass = e.Class;
    holder.Variant = uint32_t(e.Variant);
    holder.Duration = 1000;
    holder.Params = Params();
    for (int k = 0; k < 5; ++k) {
      // Progress is set through the time: point 0.25 of a duration of 1000 gives 250.
      holder.Time = points[k] * holder.Duration;
      TBody body;
      // The lambda refers to the holder and the slides instead of copying them, so the body must
      // not be drawn after this pass of the loop.
      body.Fn = [&](render::TDeviceDrawer* d) {
        d->Clear(0xFF000000, false);
        d->DrawTransition(&oldSlide, &newSlide, &holder);
      };
      // Capturing is on for both the drawing and the reading back, and off again before the frame
      // is tested, so a missing frame does not leave it on.
      drawer->Capturing = true;
      drawer->Draw(&body);
      base::TOwned<imaging::TImage> frame = drawer->CaptureFrame();
      drawer->Capturing = false;
      if (!frame) {
        std::fprintf(stderr, "zelfx: no frame read back\n");
        return 1;
      }
      // The loops below read w by h pixels of three bytes each, so the bitmap must be in a 24-bit
      // format and at least as large as the frame.
      auto* b = static_cast<imaging::TSysBitmap*>(imaging::ImageBitmap(frame.get()));
      TRgb rgb(size_t(w) * size_t(h) * 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = b->Row(y) + 3 * x;
          uint8_t* q = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
          // The bitmap holds blue first and TRgb wants red first, so the outer bytes change
          // places.
          q[0] = p[2], q[1] = p[1], q[2] = p[0];
          std::copy_n(q, 3, &sheet[((r * size_t(h) + size_t(y)) * size_t(sw) + size_t(k) * size_t(w) + size_t(x)) * 3]);
        }
      char name[64];
      // Class 11, variant 3 at 0.25 becomes c11_v03_p025.png; the padding makes the names sort in
      // sheet order.
      std::snprintf(name, sizeof name, "c%02d_v%02d_p%03d.png", e.Class, e.Variant, int(points[k] * 100));
      if (!WritePng(out / name, rgb, w, h)) {
        std::fprintf(stderr, "zelfx: cannot write %s\n", (out / name).c_str());
        return 1;
      }
    }
  }
  if (!WritePng(out / "sheet.png", sheet, sw, sh)) {
    std::fprintf(stderr, "zelfx: cannot write the sheet\n");
    return 1;
  }
  std::printf("zelfx: %zu transitions, %zu pictures and sheet.png in %s\n", all.size(), all.size() * 5, out.c_str());
  // Taken down from user to used: the drawer was started on the device, and the device was made on
  // the window.
  drawer.reset();
  device.reset();
  platform::DestroyWindow(window);
  return 0;
}

}  // namespace
}  // namespace zel::tools

int main(int argc, char** argv) {
  // The final 0 keeps a driver the user has already chosen. It must come before the SDL start-up,
  // which reads the variable.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  zel::base::InitUnits();
  zel::imaging::InitUnits();
  if (!zel::app::InitUnits(zel::platform::TWindowBackend::Sdl)) {
    std::fprintf(stderr, "zelfx: no SDL video\n");
    return 1;
  }
  zel::app::CreateApplication()->Initialize();
  zel::render::InitUnits();
  int result;
  // Exceptions end here, so the shutdown calls below run after a failed drawing too.
  try {
    result = zel::tools::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelfx: %s\n", e.what());
    result = 1;
  }
  // The units are shut down in the reverse order of their start.
  zel::render::DoneUnits();
  zel::app::WinApplication->Finalize();
  zel::app::DoneUnits();
  zel::imaging::DoneUnits();
  zel::base::DoneUnits();
  return result;
}
