#pragma once
// Helpers of the audio engine's tests: sources in memory, converters over
// them, and reading a converter to its end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "media/MediaInfoExtractor3.h"
#include "media/WavConverter.h"
#include "support/AudioWriter.h"

namespace zel::test {

inline base::TOwned<base::TMemoryStream> MemStream(const TBytes& bytes) {
  auto s = base::MakeOwned<base::TMemoryStream>();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), int32_t(bytes.size()), int32_t(bytes.size()));
  s->SetPosition(0);
  return s;
}

inline media::TAudioFormatRecord InfoOf(base::TStream* stream, const std::u16string& ext, bool* ok = nullptr) {
  media::TAudioFormatRecord r;
  bool done = media::TMediaInfoExtractor().Extract(stream, ext, r);
  if (ok) *ok = done;
  return r;
}

// A source in memory with its converter, opened.
struct TSource {
  base::TOwned<base::TMemoryStream> Stream;
  media::TAudioFormatRecord Record;
  base::TOwned<media::TWavConverter> Converter;
  bool Opened = false;

  TSource(const TBytes& bytes, const std::u16string& ext) : Stream(MemStream(bytes)) {
    bool ok = false;
    Record = InfoOf(Stream.get(), ext, &ok);
    if (!ok) return;
    Converter.reset(media::ConverterFactory(Stream.get(), u"test" + ext, Record));
    if (!Converter) return;
    Converter->SetStream(Stream.get());
    Opened = Converter->Open(Record);
  }

  // Reads in chunks until Read reports the end; the real data only (the
  // filler of the last call is dropped).
  std::vector<int16_t> ReadAll(uint32_t chunk = 8192) {
    std::vector<uint8_t> bytes;
    for (int guard = 0; guard < 100000; ++guard) {
      uint32_t before = Converter->Output().Used();
      bool more = Converter->Read(chunk);
      (void)before;
      const uint8_t* d = Converter->Output().Data();
      bytes.insert(bytes.end(), d, d + chunk);
      Converter->Output().Consume(chunk);
      if (!more) break;
    }
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }
};

// The first n samples of a, compared with b.
inline ::testing::AssertionResult SamePrefix(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n) {
  if (a.size() < n || b.size() < n)
    return ::testing::AssertionFailure() << "too short: " << a.size() << " and " << b.size() << " for " << n;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " != " << b[i];
  return ::testing::AssertionSuccess();
}

}  // namespace zel::test
