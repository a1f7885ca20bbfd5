#pragma once
// The base of every audio converter, itself the converter of plain PCM WAV
// data: it turns a source stream into PCM bytes on demand, resampling float,
// 24-bit, 32-bit and 6-channel data to the standard output format.
#include <cstdint>
#include <memory>
#include <string>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "media/LocalBuffer.h"
#include "media/MediaInfoExtractor3.h"
#include "media/PcmResample.h"

namespace zel::media {

class TWavConverter : public base::TObj {
 public:
  TWavConverter();
  void Dispose() override;

  // Empties the buffers and positions the source at the frame for p ms.
  virtual void Seek(int32_t ms);
  // Source bytes into the output buffer; false when they gave nothing (the end).
  virtual bool Convert(TLocalBuffer& source);
  // The next block of source bytes into the input buffer; whether any came.
  virtual bool ReadInput();
  virtual bool Open(const TAudioFormatRecord& record);
  // Makes at least n bytes available in the output buffer, padding with
  // silence at the end: false once what it returns is only that filler.
  virtual bool Read(uint32_t n);

  void SetOutputFormat(const platform::WAVEFORMATEX& format);
  void SeekStream(int64_t offset, int32_t origin);

  void SetStream(base::TStream* stream) { FStream = stream; }
  base::TStream* Stream() const { return FStream; }
  TLocalBuffer& Output() { return *FOutput; }
  TLocalBuffer& Input() { return *FInput; }
  double CurrentTime() const { return FCurrentTime; }
  const TAudioFormatRecord& Record() const { return FRecord; }
  bool Resamples() const { return FResampler != nullptr; }
  const platform::WAVEFORMATEX& OutputFormat() const { return FOutputFormat; }
  uint32_t BlockSize() const { return FBlockSize; }

  // True for sources the base resamples to the standard output format.
  static bool NeedsResampling(const TAudioFormatRecord& record);

 protected:
  TAudioFormatRecord FRecord;
  std::unique_ptr<TPcmResampler> FResampler;
  platform::WAVEFORMATEX FOutputFormat{};
  double FCurrentTime = 0;
  base::TStream* FStream = nullptr;
  base::TOwned<TLocalBuffer> FInput;
  base::TOwned<TLocalBuffer> FOutput;
  uint32_t FBlockSize = 4096;
};

// 16-bit PCM of that many channels at that rate.
platform::WAVEFORMATEX Pcm16Format(uint16_t channels, uint32_t rate);

// (stream, name, record) -> the converter for the record's type, or none.
using TConverterFactory = TWavConverter* (*)(base::TStream* stream, const std::u16string& name,
                                            const TAudioFormatRecord& record);
extern TConverterFactory ConverterFactory;

}  // namespace zel::media
