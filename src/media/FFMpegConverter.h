#pragma once
// The converter of sources of type 10: any audio or video file the outside
// video library knows, its audio track chosen by the name's "?N" suffix,
// resampled to the standard output format when it comes in another.
#include <cstdint>
#include <memory>
#include <string>

#include "media/FFMpegDll.h"
#include "media/WavConverter.h"

namespace zel::media {

class TFFMpegConverter : public TWavConverter {
 public:
  explicit TFFMpegConverter(const std::u16string& name);
  void Dispose() override;

  bool Open(const TAudioFormatRecord& record) override;
  // The library reads for itself.
  bool ReadInput() override { return true; }
  bool Convert(TLocalBuffer& source) override;
  void Seek(int32_t ms) override;

  int32_t StreamNumber() const { return FStreamNumber; }
  bool Resampling() const { return FAudioResampler != nullptr; }
  const platform::WAVEFORMATEX& SourceFormat() const { return FSourceFormat; }

 private:
  bool DecodeInput();

  std::u16string FFileName;
  base::TOwned<TLocalBuffer> FDecode;
  TFFMpegDll* FDll = nullptr;
  int32_t FStreamNumber = 0;
  TFFMediaRecord* FMedia = nullptr;
  std::unique_ptr<TPcmResampler> FAudioResampler;
  platform::WAVEFORMATEX FSourceFormat{};
};

}  // namespace zel::media
