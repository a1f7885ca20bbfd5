#pragma once
// The GIF87a/89a reader: the first image and then each further one, every
// image a 32-bit bitmap at its descriptor's size. It keeps the tolerances the
// show's pictures rely on: end codes and codes past the next free one are
// skipped, one palette serves every frame (a local table replacing it for the
// frames after), and a frame without a graphic control block keeps the last
// one read.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "base/qzExceptions.h"
#include "imaging/kxBitmap.h"

namespace zel::imaging {

// A GIF that cannot be decoded (its first image, or a later one).
class EGifError : public base::TCommonException {
 public:
  using TCommonException::TCommonException;
};

// ---- LZW ----

// The table's size, and the room the fast decoder needs around the indexes
// it writes: before them (where it keeps the one-index strings) and after
// them (a code's whole string is written even past the count).
constexpr int32_t kGifMaxCodes = 4096;
constexpr int64_t kGifLzwHead = 320;
constexpr int64_t kGifLzwSlack = kGifMaxCodes + 64;

// Decodes GIF LZW codes (clear 2^size, end clear + 1, widths size + 1 to 12,
// 4096 entries) into at most count indexes; returns how many were written.
// End codes and codes past the next free one are skipped. Stops when count
// indexes are written or the data ends. The fast form uses kGifLzwHead bytes
// before out and kGifLzwSlack after count, and reads up to 8 bytes past size
// (all must be there, the data's slack zero); the plain form is the
// reference. A minimum code size outside 1 to 11 raises EGifError.
int64_t DecodeGifLzw(const uint8_t* data, int64_t size, int32_t minCodeSize, uint8_t* out, int64_t count);
int64_t DecodeGifLzwPlain(const uint8_t* data, int64_t size, int32_t minCodeSize, uint8_t* out, int64_t count);

// ---- the reader ----

class TFPPalette : public base::TObj {
 public:
  void Dispose() override;
  virtual void Clear();
  // The new entry's index; the array grows to 16 entries, then doubles.
  virtual int32_t Add(uint32_t color);

  int32_t Count() const { return FCount; }
  uint32_t* Colors() { return FColors.data(); }

 private:
  std::vector<uint32_t> FColors;  // $AARRGGBB
  int32_t FCount = 0;
};

class TFPCustomImageReader;
// (reader, stage 0 start / 1 running / 2 end, percent, redraw flag,
// rectangle, message, continue): clearing continue ends the read.
using TFPImgProgressEvent = std::function<void(TFPCustomImageReader* reader, uint8_t stage, uint8_t percent,
                                               uint8_t flag, const TRect& rect, const std::string& message,
                                               bool& continueFlag)>;

class TFPCustomImageReader : public base::TObj {
 public:
  TFPImgProgressEvent OnProgress;

  virtual bool InternalRead(base::TStream* stream, base::TOwned<TDirectBitmap>& bitmap) = 0;
  virtual bool InternalCheck(base::TStream* stream) = 0;

 protected:
  // The handler's continue answer (true without one).
  bool Progress(uint8_t stage, uint8_t percent, const TRect& rect, const std::string& message);
};

struct TGifHeader {
  char Signature[6] = {};  // "GIF" and the version
  uint16_t ScreenWidth = 0;
  uint16_t ScreenHeight = 0;
  uint8_t Packed = 0;  // bit 7 global table, bits 0-2 its size
  uint8_t Background = 0;
  uint8_t Aspect = 0;
};

struct TGifImageDescriptor {
  uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Packed = 0;  // bit 7 local table, bit 6 interlace, bits 0-2 table size
};

struct TGifGraphicsControl {
  uint8_t BlockSize = 0;
  uint8_t Packed = 0;  // bits 2-4 disposal, bit 0 transparency
  uint16_t Delay = 0;  // hundredths of a second
  uint8_t TransparentIndex = 0;
  uint8_t Terminator = 0;
};

class TFPReaderGif : public TFPCustomImageReader {
 public:
  TFPReaderGif();
  void Dispose() override;

  // True when the 13 bytes at the position start "GIF87a" or "GIF89a"; the
  // position is restored.
  bool InternalCheck(base::TStream* stream) override;
  // The first image, reading the GIF from the stream's position. False (or
  // an exception) when there is none; the stream is then where the reader
  // stopped.
  bool InternalRead(base::TStream* stream, base::TOwned<TDirectBitmap>& bitmap) override;
  // The image after the last one read; false when none follows. Errors in it
  // raise.
  bool ReadNextImage(base::TStream* stream, base::TOwned<TDirectBitmap>& bitmap);

  bool MoreFrames = false;  // another image follows (or a loop block was seen)
  int32_t LoopCount = 1;
  bool HasLoopExtension = false;
  TGifHeader Header;
  TGifImageDescriptor Descriptor;         // of the current image
  TGifGraphicsControl GraphicsControl;    // the last one read
  bool HasGraphicsControl = false;        // read for the current image
  TGifGraphicsControl ImageControl;       // what the current image used
  bool Transparent = false;
  int32_t BitsPerPixel = 0;
  int32_t TransparentIndex = 0;
  bool Interlace = false;
  // The most pixels the next image may have (besides the pixel cap); -1: no
  // further limit.
  int64_t PixelBudget = -1;

 protected:
  virtual bool ReadScanLine();
  virtual void WriteScanLine(TDirectBitmap* bitmap);

 private:
  struct TEndOfData {};

  void ReadFrom(base::TStream* stream);
  void LeaveStream(base::TStream* stream);
  uint8_t NextByte();
  void ReadBytes(void* out, int64_t count);
  void SkipSubBlocks();
  void ReadPalette(int32_t count);
  uint8_t ReadExtensions();
  void ReadApplicationExtension();
  void RestoreTransparentEntry();
  void AnalyzeHeader();
  bool ReadImage(base::TOwned<TDirectBitmap>& bitmap);
  bool ReadImages(base::TOwned<TDirectBitmap>& bitmap);

  std::vector<uint8_t> FData;  // the GIF from the stream's position on
  int64_t FStart = 0;          // that position
  int64_t FPos = 0;            // the next byte to read in FData
  TFPPalette* FPalette = nullptr;
  std::unique_ptr<uint8_t[]> FIndexes;  // the decoder's head, width × height, its slack
  uint8_t* Indexes() const { return FIndexes.get() + kGifLzwHead; }
  int64_t FIndexCapacity = 0;
  std::vector<uint8_t> FCodes;  // one image's data sub-blocks
  int32_t FWidth = 0, FHeight = 0;
  int32_t FSavedIndex = -1;  // the entry whose alpha is cleared for the image
  uint32_t FSavedColor = 0;
};

}  // namespace zel::imaging
