#pragma once
// The converter of sources a decoder plug-in decodes (WMA, OGG): the plug-in
// reads the stream itself and hands its PCM to the converter's decode buffer.
#include <cstdint>

#include "media/DllDec.h"
#include "media/WavConverter.h"

namespace zel::media {

class TDllConverter : public TWavConverter {
 public:
  // The plug-in is not owned.
  explicit TDllConverter(TDllDec* plugin);
  void Dispose() override;

  bool Open(const TAudioFormatRecord& record) override;
  bool ReadInput() override { return true; }
  bool Convert(TLocalBuffer& source) override;
  void Seek(int32_t ms) override;

  TLocalBuffer& DecodeBuffer() { return *FDecode; }

 private:
  // The plug-in's write procedure.
  static void AppendToBuffer(void* buffer, const void* data, int32_t n);

  TDllDec* FPlugin;
  base::TOwned<TLocalBuffer> FDecode;
  void* FDecoder = nullptr;
};

}  // namespace zel::media
