// libFuzzer target of the audio sources: media information and the
// converters over arbitrary WAV, MP3 and ADPCM bytes. The first byte picks
// the name's extension; the rest is the file.
#include <cstdint>
#include <cstdlib>

#include "base/Streams.h"
#include "base/Units.h"
#include "media/MediaInfoExtractor3.h"
#include "media/Units.h"
#include "media/WavConverter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::base::InitUnits();
  zel::media::InitUnits();
  std::atexit([] {
    zel::media::DoneUnits();
    zel::base::DoneUnits();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel;
  if (size < 1 || size > (1 << 20)) return 0;
  static const char16_t* const kExtensions[] = {u".wav", u".mp3", u".mp2", u".mp1"};
  const char16_t* ext = kExtensions[data[0] & 3];
  auto stream = base::MakeOwned<base::TMemoryStream>();
  if (size > 1) stream->WriteBuffer(data + 1, int32_t(size - 1), int32_t(size - 1));
  stream->SetPosition(0);
  media::TAudioFormatRecord record;
  if (!media::TMediaInfoExtractor().Extract(stream.get(), ext, record)) return 0;
  base::TOwned<media::TWavConverter> converter(media::ConverterFactory(stream.get(), u"fuzz", record));
  if (!converter) return 0;
  converter->SetStream(stream.get());
  if (!converter->Open(record)) return 0;
  // Read as an instance does, seek, and read again.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 64; ++i) {
      bool more = converter->Read(17640);
      converter->Output().Consume(17640);
      if (!more) break;
    }
    converter->Seek(int32_t(record.Duration / 2));
  }
  return 0;
}
