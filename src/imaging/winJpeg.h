#pragma once
// JPEG decoding through libjpeg-turbo: the compressed file kept in memory and
// decoded at 1/1, 1/2, 1/4 or 1/8 straight from the decoder's scaling, colour
// rows as blue, green, red bytes.
#include <cstdint>
#include <vector>

#include "app/FastDIB.h"
#include "base/Streams.h"
#include "base/qzExceptions.h"
#include "base/qzTypes.h"

namespace zel::imaging {

// "JPEG error #%d" with the decoder's message code.
class EJPEG : public base::TCommonException {
 public:
  explicit EJPEG(int code) : TCommonException(base::FormatBuf("JPEG error #%d", code)), Code(code) {}
  int Code;
};

class TJPEGData : public base::TRefObj {
 public:
  TJPEGData() : Data(base::MakeOwned<base::TMemoryStream>()) {}
  void Dispose() override;

  base::TOwned<base::TMemoryStream> Data;
  int32_t Width = 0;
  int32_t Height = 0;
  bool Grayscale = false;
};

enum : uint8_t { jpsStart = 0, jpsRunning = 1, jpsEnd = 2 };

// Stage, percent, whether at least 4 rows came since the last report, and
// those rows; false asks the decode to stop.
using TJpegProgressProc = bool (*)(void* data, uint8_t stage, int32_t percent, bool redraw,
                                   const base::TRect& rows);
struct TJpegProgressEvent {
  TJpegProgressProc Code = nullptr;
  void* Data = nullptr;
};

class TJpegImage : public base::TObj {
 public:
  void Dispose() override;
  // Fires OnProgress; true to go on.
  virtual bool Progress(uint8_t stage, int32_t percent, bool redraw, const base::TRect& rows);
  virtual void Changed() {}

  // ReadData with everything from the stream's position to its end.
  void LoadFromStream(base::TStream* stream);
  // Copies count bytes (fewer raise EStreamReadError) and reads the header.
  void ReadData(int64_t count, base::TStream* stream);
  base::TSize GetSize() const;
  // The picture at 1 / 2^scale; 24 bits, or 8 for grey and the palette option.
  // A stop asked through the progress method ends the decode and returns the
  // rows decoded so far; decoder errors raise EJPEG.
  base::TOwned<app::TFastDIB> Decode(int32_t scale);

  TJPEGData* Data() const { return FData; }
  bool IsProgressive() const { return FProgressive; }

  bool ProgressiveDisplay = false;  // scan-by-scan display: not offered
  int32_t Scale = 0;                // 0..3: 1/1, 1/2, 1/4, 1/8
  bool Smoothing = false;
  int32_t Output = 0;       // 0 24-bit, 1 8-bit palette
  int32_t Performance = 0;  // 0 best quality, 1 best speed
  TJpegProgressEvent OnProgress;
  std::vector<app::TRGBQuad> Palette;  // of an 8-bit result
  bool HasPalette = false;

 private:
  TJPEGData* FData = nullptr;
  bool FProgressive = false;
  bool FDataChanged = false;
};

}  // namespace zel::imaging
