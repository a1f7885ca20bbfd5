#pragma once
// MS ADPCM WAV through the audio compression manager's stream calls. Input
// is read in whole blocks (the largest multiple of the block size up to 2048
// bytes, at least one block); a partial block waits for the rest.
#include "media/WavConverter.h"

namespace zel::media {

class TAdpcmConverter : public TWavConverter {
 public:
  TAdpcmConverter();
  void Dispose() override;

  bool Open(const TAudioFormatRecord& record) override;
  bool Convert(TLocalBuffer& source) override;

  TLocalBuffer& DecodeBuffer() { return *FDecode; }

 private:
  bool DecodeInput();

  base::TOwned<TLocalBuffer> FDecode;
};

}  // namespace zel::media
