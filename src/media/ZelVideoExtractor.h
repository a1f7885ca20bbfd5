#pragma once
// The frame extractor of one video file: a monitor whose worker thread
// decodes the frames the player asks for into a small pool of YUV images, so
// that the engine never waits for the decoder unless it has to. The player
// takes the pooled image nearest to the frame of its time, draws it and gives
// it back; meanwhile the worker decodes the next frame into the image farthest
// from it.
#include <cstdint>
#include <vector>

#include "base/kxMonitors.h"
#include "base/qzThreads2.h"
#include "imaging/kxVideoSource.h"

namespace zel::media {

// Frame indexes: none, and the mark of an image whose contents were lost.
inline constexpr int32_t kNoFrame = -2;
inline constexpr int32_t kLostFrame = -2147483647;

struct TPoolEntry {
  imaging::TYUVImage* Image = nullptr;  // one reference
  int32_t Wanted = kNoFrame;
  int32_t Held = kNoFrame;
};

class TZelVideoExtractor : public base::TActiveMonitor {
 public:
  // The source is required; owned, it goes with the extractor.
  TZelVideoExtractor(imaging::TFrameSource* source, bool owns);
  // Stops the worker and waits for it before the source and the images go.
  void Dispose() override;

  // Adds a reference to the image and takes it into the pool.
  void AddImage(imaging::TYUVImage* image);
  void GetFrameTimes(int32_t index, double& start, double& end) const;
  int32_t FrameAtTime(double ms) const;
  // Asks for the frame of the time unless the pool holds it; with wait, until
  // it is decoded or the extractor stops.
  void RequestTime(bool wait, double ms);
  // The pool entry nearest to the time's frame, out of the pool; true when it
  // holds exactly that frame. Asks for the frame one display period ahead.
  bool TakeFrame(TPoolEntry& entry, double ms, double displayRate);
  // Back into the pool; the caller's entry is cleared.
  void ReturnImage(TPoolEntry& entry);
  // The images' frame-lost hook.
  void ImageReleased(imaging::TYUVImage* image);
  // Sets the stop flag and releases the pooled images.
  void Stop();

  const imaging::TVideoParams& Params() const { return FParams; }
  imaging::TFrameSource* Source() const { return FSource; }
  int32_t RequestedFrame();
  int32_t PoolCount();
  // The held frames of the pool, in order.
  std::vector<int32_t> PoolFrames();

  bool Finished = false;
  bool Looping = false;

  // How long Dispose waits for the worker before it waits for the body's end.
  static constexpr uint32_t kDisposeWaitMs = 3000;

 private:
  void ThreadProc();
  int32_t IndexHolding(int32_t frame) const;
  void FreeSourceAndImages();

  imaging::TFrameSource* FSource = nullptr;
  bool FOwns = false;
  imaging::TVideoParams FParams;
  std::vector<TPoolEntry> FPool;
  int32_t FRequested = kNoFrame;
  base::TOwned<base::TEvent> FWorkerDone;
  bool FRaised = false;
};

}  // namespace zel::media
