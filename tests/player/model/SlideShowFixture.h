#pragma once
// Shows held in memory for the tests of slides and their objects: a file
// source over named byte strings, picture files made on the fly, a stand-in
// caption for buttons, and a producer over a project written as ini text.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "base/kxIniFile.h"
#include "base/kxIniUtils.h"
#include "base/kxUTF8.h"
#include "base/qzStringUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxImage.h"
#include "player/model/ZelButton.h"
#include "player/model/ZelSlide.h"
#include "player/model/ZelSlideHost.h"
#include "player/model/kxZelSlideUtils3.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSource2.h"
#include "player/source/kxZelTimings2.h"
#include "base/qzLog.h"
#include "support/ImageWriter.h"
#include "support/RecordingDrawer.h"

namespace zel::test {

// The log's lines while it lives.
class LogLines {
 public:
  LogLines() {
    auto* log = new base::TLog();
    log->SetSink([this](const std::u16string& line) { Lines.push_back(line); });
    base::SetLog(log);
  }
  ~LogLines() { base::SetLog(nullptr); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  std::vector<std::u16string> Lines;
};

// A recording drawer with a presentation rectangle, by default the one of a
// 4:3 show on a 1920 x 1080 screen.
class PresentingDrawer : public RecordingDrawer {
 public:
  explicit PresentingDrawer(base::TRect rect = base::Rect(240, 0, 1680, 1080)) { FPresentationRect = rect; }
};

// Files by name, compared without letter case as a show compares them.
class MemorySource : public player::TFileSource {
 public:
  void Add(const std::u16string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(FLock);
    FFiles[base::UpperCaseW(name)] = bytes;
  }
  void Add(const std::u16string& name, const Bytes& bytes) { Add(name, std::string(bytes.begin(), bytes.end())); }
  int Opens(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(FLock);
    return FOpens[base::UpperCaseW(name)];
  }
  base::TStream* OpenFile(const std::u16string& name) override {
    std::lock_guard<std::mutex> lock(FLock);
    const std::u16string key = base::UpperCaseW(name);
    ++FOpens[key];
    auto it = FFiles.find(key);
    if (it == FFiles.end()) return nullptr;
    return new base::TStringStream(it->second);
  }

 private:
  std::mutex FLock;
  std::map<std::u16string, std::string> FFiles;
  std::map<std::u16string, int> FOpens;
};

// $00RRGGBB (24 bits) or $AARRGGBB (32 bits) of each pixel, top row first.
using PixelFn = std::function<uint32_t(int32_t x, int32_t y)>;

inline Bytes BmpOf(int32_t w, int32_t h, int bits, const PixelFn& pixel) {
  BmpFile f;
  f.Width = w;
  f.Height = -h;
  f.Bits = static_cast<uint16_t>(bits);
  const int32_t bpp = bits / 8, rowBytes = w * bpp;
  Bytes rows(size_t(rowBytes) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = pixel(x, y);
      for (int32_t b = 0; b < bpp; ++b) rows[size_t(y) * rowBytes + size_t(x) * bpp + b] = uint8_t(v >> (8 * b));
    }
  f.Pixels = PadBmpRows(rows, rowBytes, h, BmpStride(w, bits));
  return WriteBmp(f);
}
inline Bytes Bmp24(int32_t w, int32_t h, uint32_t rgb) {
  return BmpOf(w, h, 24, [rgb](int32_t, int32_t) { return rgb; });
}

// A skin of the button folder "Buttons\": one 30 x 64 picture whose thirds
// are the slices of every look, and its "btn.ini".
inline void AddSkin(MemorySource* files, const std::string& name, const std::string& textParams) {
  const std::u16string folder = u"Buttons\\" + base::UTF8ToWide(name) + u"\\";
  files->Add(folder + u"face.bmp", BmpOf(30, 64, 32, [](int32_t x, int32_t y) {
               return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 4) << 8 | 0x40u;
             }));
  const std::string f = "face.bmp";
  const std::string slices = "LeftTop=" + f + ",0,0,10,20\r\nTop=" + f + ",10,0,20,20\r\nRightTop=" + f +
                             ",20,0,30,20\r\nRight=" + f + ",20,20,30,44\r\nRightBottom=" + f +
                             ",20,44,30,64\r\nBottom=" + f + ",10,44,20,64\r\nLeftBottom=" + f +
                             ",0,44,10,64\r\nLeft=" + f + ",0,20,10,44\r\nCenter=" + f + ",10,20,20,44\r\n";
  files->Add(folder + u"btn.ini", "[NormalState]\r\n" + slices + "[HoverState]\r\n" + slices + "[ClickState]\r\n" +
                                      slices + "[TextParams]\r\n" + textParams);
}

// A picture of its own, not from a show.
inline base::TOwned<imaging::TImage> BlankImage(int32_t w = 8, int32_t h = 8) {
  auto bitmap = imaging::CreateSysBitmap(w, h, imaging::GetPixelFormat("A8R8G8B8"));
  bitmap->FillRect(base::Rect(0, 0, w, h), 0);
  return imaging::ImageFromBitmapHook(bitmap.release(), true, u"blank");
}

// A caption: lays out at the size its block gives ("LayoutWidth",
// "LayoutHeight") and records what the button asks of it.
class TestCaption : public player::model::TZelObject, public player::model::ICaptionText {
 public:
  using TZelObject::TZelObject;
  void LoadFromIni(base::TCommonIniSection* block, bool reload) override {
    Layout = base::PointF(static_cast<float>(base::IniReadFloat(block, u"LayoutWidth", 0)),
                          static_cast<float>(base::IniReadFloat(block, u"LayoutHeight", 1)));
    TZelObject::LoadFromIni(block, reload);
  }
  base::TPointF CaptionLayoutSize() override { return Layout; }
  void SetCaptionColors(base::TColorTriple normal, base::TColorTriple, base::TColorTriple) override {
    Color = normal;
    ++ColorSets;
  }
  void SetCaptionLook(uint8_t look) override { Look = look; }
  void MarkRenderDirty() override { ++RenderDirty; }

  base::TPointF Layout;
  base::TColorTriple Color;
  int ColorSets = 0;
  uint8_t Look = 0;
  int RenderDirty = 0;
};

// "text" makes the stand-in caption, in front of the player's links.
class CaptionFactoryScope {
 public:
  CaptionFactoryScope() : FPrevious(player::model::CreateZelObjectByType) {
    gPrevious() = FPrevious;
    player::model::CreateZelObjectByType = Create;
  }
  ~CaptionFactoryScope() { player::model::CreateZelObjectByType = FPrevious; }
  CaptionFactoryScope(const CaptionFactoryScope&) = delete;
  CaptionFactoryScope& operator=(const CaptionFactoryScope&) = delete;

 private:
  static player::model::TZelObjectCreator& gPrevious() {
    static player::model::TZelObjectCreator previous = nullptr;
    return previous;
  }
  static player::model::TZelObject* Create(const std::u16string& type, player::model::TZelObject* parent,
                                           const std::u16string& guid) {
    if (type == u"text") return player::model::TZelObject::Create<TestCaption>(parent, guid);
    return gPrevious() ? gPrevious()(type, parent, guid) : nullptr;
  }
  player::model::TZelObjectCreator FPrevious;
};

// A project over a memory source, produced for a screen.
struct SlideShow {
  base::TRef<MemorySource> Files = base::MakeRef<MemorySource>();
  base::TOwned<player::TFileAccessor> Accessor = base::MakeOwned<player::TFileAccessor>(Files.get());
  base::TOwned<player::TZelSource> Source;
  base::TOwned<player::model::TSlideProducer> Producer;
  base::TRef<player::TTiming> Timing = base::MakeRef<player::TTiming>();

  ~SlideShow() { Close(); }
  void Close() {
    Producer.reset();
    Source.reset();
  }
  // Parses the project (UTF-8) and produces it for the screen.
  void Open(const std::string& project, base::TSize screen = base::Size(1920, 1080), bool cover = false) {
    Close();
    auto ini = base::MakeOwned<base::TIniFile>();
    auto stream = base::MakeOwned<base::TStringStream>("\xEF\xBB\xBF" + project);
    ini->LoadFromStream(stream.get());
    Source = base::MakeOwned<player::TZelSource>(Accessor.get(), true, ini.release());
    Producer = base::MakeOwned<player::model::TSlideProducer>(Source.get(), false);
    Producer->CurrentTiming = Timing.get();
    Producer->SetScreenSize(screen, cover, 100, 100);
  }
  player::model::TZelSlideHost* Host() { return Producer->Host(); }
};

// "[Main]" with the slide count, the ends and the design size, then the
// extra lines; a section per slide with its lines.
inline std::string ProjectText(const std::vector<int>& ends, const std::string& mainLines = "",
                               const std::vector<std::string>& slideLines = {}, int designWidth = 800,
                               int designHeight = 600) {
  std::string text = "[Main]\r\nopt_slidescount=" + std::to_string(ends.size()) + "\r\n";
  for (size_t i = 0; i < ends.size(); ++i)
    text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends[i]) + "\r\n";
  text += "opt_scr_width=" + std::to_string(designWidth) + "\r\nopt_scr_height=" + std::to_string(designHeight) +
          "\r\n" + mainLines;
  for (size_t i = 0; i < ends.size(); ++i) {
    text += "[Slide" + std::to_string(i + 1) + "]\r\n";
    if (i < slideLines.size()) text += slideLines[i];
  }
  return text;
}

// The fixture show: design 800 x 600; slide 1 holds a bordered, cropped,
// shadowed photo, a 4 x 2 sprite sheet, a box, a frame, a button with an
// action on the fixture skin and a viewport showing a picture through a
// mask; slide 2 has a picture background. The pictures are JPEGs, `scale`
// times their base size (a photo of 600 x 400 at 1).
inline void AddFixtureFiles(MemorySource* files, int32_t scale = 1) {
  auto jpeg = [&](const char16_t* name, int32_t w, int32_t h, int channels, uint32_t seed) {
    files->Add(name, EncodeJpeg(MakeTestPicture(w * scale, h * scale, channels, seed)));
  };
  jpeg(u"photo.jpg", 600, 400, 3, 1);
  jpeg(u"sprites.jpg", 400, 200, 3, 2);
  jpeg(u"inside.jpg", 400, 300, 3, 3);
  jpeg(u"shape.jpg", 200, 150, 1, 4);
  jpeg(u"back.jpg", 800, 600, 3, 5);
  AddSkin(files, "fixture", "Color=255,255,255\r\nBtnOffset=30\r\nBtnMinWidth=150\r\n");
}

inline std::string FixtureShowText() {
  auto keyPoint = [](const std::string& lines) {
    return "  object K:KeyPoint\r\n" + lines + "  end\r\n";
  };
  const std::string slide1 =
      "object Photo:Image\r\n  ImageName=photo.jpg\r\n  EnableBorder=1\r\n  BorderWidth=5\r\n  EnableCrop=1\r\n"
      "  CropRect=10,0,10,0\r\n  ShadowEnable=1\r\n  ShadowSize=8\r\n" +
      keyPoint("    Position=-50,-40\r\n    ScaleX=40\r\n    ScaleY=40\r\n") + "end\r\n" +
      "object Sprite:Image\r\n  ImageName=sprites.jpg\r\n  AnimColumns=4\r\n  AnimRows=2\r\n  AnimCount=8\r\n"
      "  AnimInterval=250\r\n" +
      keyPoint("    Position=50,-40\r\n    ScaleX=20\r\n    ScaleY=20\r\n") + "end\r\n" +
      "object Panel:Box\r\n  Size=200,100\r\n  FillMode=HGradient\r\n  Color1=255,0,0\r\n  Color2=0,0,255\r\n"
      "  Alpha2=128\r\n" +
      keyPoint("    Position=-50,50\r\n    ScaleX=30\r\n    ScaleY=30\r\n") + "end\r\n" +
      "object Outline:Frame\r\n  Size=100,50\r\n" +
      keyPoint("    Position=0,60\r\n    ScaleX=10\r\n    ScaleY=10\r\n") + "end\r\n" +
      "object Next:Button\r\n  Theme=fixture\r\n  Action=nextslide\r\n" +
      keyPoint("    Position=50,50\r\n    ScaleX=10\r\n    ScaleY=10\r\n") +
      "  object Caption:Text\r\n    LayoutWidth=200\r\n    LayoutHeight=50\r\n" +
      keyPoint("      ScaleX=70\r\n      ScaleY=70\r\n") + "  end\r\nend\r\n" +
      "object Window:ViewPort\r\n  Size=400,300\r\n" +
      keyPoint("    Position=0,10\r\n    ScaleX=30\r\n    ScaleY=30\r\n    Opacity=50\r\n") +
      "  object Shape:Mask\r\n    ImageName=shape.jpg\r\n" + keyPoint("      Opacity=50\r\n") + "  end\r\n" +
      "  object Inside:Image\r\n    ImageName=inside.jpg\r\n  end\r\nend\r\n";
  const std::string slide2 = "UsePersonal=1\r\nPers_Fon=1\r\nbstyle=2\r\nbname=back.jpg\r\n";
  return ProjectText({4000, 8000}, "PathToButtons=Buttons\\\r\n", {slide1, slide2});
}

}  // namespace zel::test
