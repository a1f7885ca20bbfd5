#pragma once
// Decoded video frames and the front end of video files. A TYUVImage holds
// one frame in Y, U and V planes (U and V at half width and height) or in one
// grey plane, guarded by its own re-entrant monitor: a decoder thread fills it
// while the drawer reads it. The drawing layer implements it with textures.
// Video files open as a TFrameSource, a source of frames by number, through
// the hook the video library binding fills at start-up.
#include <atomic>
#include <cstdint>
#include <string>

#include "app/kxMethods.h"
#include "base/Streams.h"
#include "base/SysObj.h"
#include "base/kxLists.h"
#include "base/kxMonitors.h"

namespace zel::imaging {

class TRefBitmap;
class TSysBitmap;
class TYUVImage;

enum : int32_t { ypY = 0, ypU = 1, ypV = 2, ypLuma = 3 };

// Called with the image whose planes lost their pixels.
using TFrameLostEvent = app::TMethod<void(TYUVImage* image)>;

class TYUVImage : public base::TMonitor {
 public:
  TYUVImage(int32_t width, int32_t height) : Width(width), Height(height) {}

  // One grey plane instead of Y, U and V; set by the implementation.
  bool LumaOnly = false;
  int32_t Width = 0;
  int32_t Height = 0;
  // Set when the planes lose their pixels, cleared by the producer after it
  // wrote a frame. Read without the monitor by the frame extractor.
  std::atomic<bool> ContentsLost{false};
  TFrameLostEvent OnFrameLost;

  // Lock is the monitor's. The rows of the plane, none when it cannot be locked. The grey plane
  // holds 5-6-5 pixels, the others bytes.
  virtual TRefBitmap* LockPlane(int32_t plane) = 0;
  // Unlocks and clears the variable; false on failure.
  virtual bool UnlockPlane(int32_t plane, TRefBitmap*& rows) = 0;
  virtual void FrameReady() = 0;

  int32_t ChromaWidth() const { return Width / 2; }
  int32_t ChromaHeight() const { return Height / 2; }
};

// Aspect codes of TVideoParams.
enum : uint8_t { vaOther = 0, va4x3 = 1, va16x9 = 2 };

struct TVideoParams {
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t Aspect = vaOther;
  uint8_t Interlaced = 0;
  uint8_t BottomFieldFirst = 0;
  double FrameRate = 0;     // frames per second
  uint32_t FrameCount = 0;
  std::u16string CodecName;
};

class TFrameSource : public base::TObj {
 public:
  void Dispose() override;

  // Owned objects, made on first use.
  base::TList* Objects();

  // True when the frame was decoded into the image.
  virtual bool GetFrame(int32_t index, TYUVImage* image) = 0;
  // True when the frame was decoded into the 24-bit bitmap of the video's size.
  virtual bool GetFrame24(int32_t index, TSysBitmap* bitmap) = 0;

  TVideoParams Params;

 private:
  base::TOwned<base::TList> FObjects;
};

// (stream, owns stream, name) -> a source or none; an owned stream goes to the source.
using TVideoSourceHook = TFrameSource* (*)(base::TStream* stream, bool ownsStream, const std::u16string& name);
extern TVideoSourceHook VideoSourceHook;

// None without a hook (the stream stays the caller's).
TFrameSource* CreateVideoSource(base::TStream* stream, bool ownsStream, const std::u16string& name);

}  // namespace zel::imaging
