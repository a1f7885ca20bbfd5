#pragma once
// MPEG audio (Layers I to III, also Layer 3 inside WAV) through the decoder
// core, with frame resynchronisation on read and frame-accurate seeking
// after a short pre-roll.
#include <memory>

#include "media/MpegInfo3.h"
#include "media/WavConverter.h"
#include "media/mpg123.h"

namespace zel::media {

class TMpegConverter : public TWavConverter {
 public:
  TMpegConverter();
  void Dispose() override;

  bool Open(const TAudioFormatRecord& record) override;
  bool ReadInput() override;
  bool Convert(TLocalBuffer& source) override;
  void Seek(int32_t ms) override;

  TLocalBuffer& DecodeBuffer() { return *FDecode; }
  int32_t Remainder() const { return FRemainder; }

 private:
  bool DecodeInput();
  // Drops what lies between frames in the n new bytes of the input buffer.
  void Resync(uint32_t n);

  TMpg123* FMpg;
  base::TOwned<TLocalBuffer> FDecode;
  TMpStr FState;
  std::unique_ptr<TMpegInfo> FInfo;
  int32_t FRemainder = 0;
};

}  // namespace zel::media
