/*
 * Checks inflating in two forms: streams that unpack as they are read, and an inflator that
 * expands a source into a destination in one call. Deflate packs generated text in memory, a
 * string stream carries it, and the result is compared with the original. Decoding starts where
 * the source stands, so a test that puts a second stream on the same source rewinds it first. The
 * failure tests feed cut, invalid or unusable data and expect an exception.
 */
#include "imaging/qzZlibUnpack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace zel::imaging {
namespace {

using base::MakeOwned;
using base::TMemoryStream;
using base::TStringStream;

// windowBits -15 gives raw deflate, 15 the zlib format.
std::string Deflate(const std::string& data, int windowBits = -15, const std::string& dictionary = "") {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The dictionary has to be set after deflateInit2 and before the first deflate call.
  if (!dictionary.empty())
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
  // deflateBound gives the worst-case size for these settings, so a single deflate call with
  // Z_FINISH can reach Z_STREAM_END. The spare bytes are cut off by total_out below.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Text that compresses but not to nothing: lines with a counter.
std::string Sample(size_t size) {
  std::string s;
  // The numbers run 0, 7919, 5831 and so on, so neighbouring lines differ and the packed data
  // keeps some bulk. The int product overflows from i = 271182 on, at roughly 3 MB of text; the
  // largest sample here is 1 MB.
  for (int i = 0; s.size() < size; ++i) s += "line " + std::to_string(i * 7919 % 10007) + "\r\n";
  s.resize(size);
  return s;
}

std::string ReadAll(base::TStream* s) {
  auto out = MakeOwned<TStringStream>();
  out->LoadFromStream(s);
  return out->GetText();
}

TEST(InflateStream, ReadsRawDeflateWhole) {
  const std::string plain = Sample(200000);
  auto packed = MakeOwned<TStringStream>(Deflate(plain));
  {
    auto inflate = MakeOwned<TInflateStream>(packed.get());
    // Without a declared size the stream reports -1, so the copy in ReadAll has to find the end by
    // reading.
    EXPECT_EQ(inflate->GetSize(), -1);
    EXPECT_EQ(ReadAll(inflate.get()), plain);
  }
  // The first stream has moved the source past its data; without the rewind the second would find
  // nothing to inflate.
  packed->SetPosition(0);
  {
    // A declared size lets the copy go straight into the target.
    auto inflate = MakeOwned<TInflateStream>(packed.get(), static_cast<int64_t>(plain.size()));
    auto out = MakeOwned<TMemoryStream>();
    out->LoadFromStream(inflate.get());
    ASSERT_EQ(out->GetSize(), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(std::memcmp(out->Memory(), plain.data(), plain.size()), 0);
  }
}

TEST(InflateStream, SeeksBackOnlyToTheStart) {
  const std::string plain = Sample(5000);
  auto packed = MakeOwned<TStringStream>(Deflate(plain));
  auto inflate = MakeOwned<TInflateStream>(packed.get());
  std::string first(100, '\0');
  EXPECT_EQ(inflate->ReadAnsiChars(first, 1, 100), 100);
  EXPECT_EQ(inflate->GetPosition(), 100);
  inflate->SetPosition(100);  // where it is: nothing happens
  // Deflate data cannot be decoded backwards, so going to 0 means starting the inflate again from
  // the first packed byte.
  inflate->SetPosition(0);
  std::string again(100, '\0');
  EXPECT_EQ(inflate->ReadAnsiChars(again, 1, 100), 100);
  EXPECT_EQ(again, plain.substr(0, 100));
  try {
    // The position is 100 again, so 50 lies behind it and is not the start.
    inflate->SetPosition(50);
    FAIL() << "no error";
  } catch (const EZDecompressionError& e) {
    EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
  }
  // Forward seeks inflate and drop what they pass.
  packed->SetPosition(0);
  auto fresh = MakeOwned<TInflateStream>(packed.get());
  fresh->SetPosition(4000);
  EXPECT_EQ(fresh->Seek(10, TSeekOrigin::Current), 4010);
  std::string tail(10, '\0');
  EXPECT_EQ(fresh->ReadAnsiChars(tail, 1, 10), 10);
  EXPECT_EQ(tail, plain.substr(4010, 10));
  // The read above left the position at 4020, so this asks for 4019, a step back to somewhere
  // other than 0.
  EXPECT_THROW(fresh->Seek(-1, TSeekOrigin::Current), EZDecompressionError);
  EXPECT_THROW(fresh->Seek(-1, TSeekOrigin::End), EZDecompressionError);
  // Past the end of the data: a short read.
  EXPECT_THROW(fresh->SetPosition(6000), base::EStreamReadError);
}

TEST(InflateStream, SeekToEndCountsTheWholeEntry) {
  const std::string plain = Sample(1 << 20);
  auto packed = MakeOwned<TStringStream>(Deflate(plain));
  auto inflate = MakeOwned<TInflateStream>(packed.get());
  // With the size unknown, the end can only be found by inflating up to it: 1 << 20 is 1048576
  // bytes.
  EXPECT_EQ(inflate->Seek(0, TSeekOrigin::End), 1048576);
  uint8_t b;
  EXPECT_EQ(inflate->Read(&b, 1, 1, 0), 0);
}

TEST(InflateStream, WritingAndResizingRaise) {
  auto packed = MakeOwned<TStringStream>(Deflate("abc"));
  auto raw = MakeOwned<TInflateStream>(packed.get());
  packed->SetPosition(0);
  auto zlib = MakeOwned<TZDecompressionStream>(packed.get());
  const uint8_t b = 1;
  for (base::TStream* s : {static_cast<base::TStream*>(raw.get()), static_cast<base::TStream*>(zlib.get())}) {
    try {
      s->Write(&b, 1, 1, 0);
      // ADD_FAILURE records the failure and goes on, so the second stream is still checked; FAIL
      // would leave the test.
      ADD_FAILURE() << "no error";
    } catch (const EZDecompressionError& e) {
      EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
    }
  }
  EXPECT_THROW(raw->SetSize(10), EZDecompressionError);
  zlib->SetSize(10);  // ignored
  EXPECT_EQ(zlib->GetSize(), -1);
}

TEST(InflateStream, DamagedDataRaises) {
  const std::string plain = Sample(100000);
  const std::string packed = Deflate(plain);
  // Cut anywhere before the end marker: an error, not a short document.
  for (size_t cut : {size_t{0}, size_t{1}, packed.size() / 2, packed.size() - 1}) {
    // Even the cut that drops a single byte loses part of the final block, so zlib cannot report
    // the end of the stream and running out of input has to count as damage.
    auto source = MakeOwned<TStringStream>(packed.substr(0, cut));
    auto inflate = MakeOwned<TInflateStream>(source.get());
    EXPECT_THROW(ReadAll(inflate.get()), EZDecompressionError) << "cut at " << cut;
  }
  // An invalid block type is reported with zlib's own text.
  auto bad = MakeOwned<TStringStream>(std::string("\x07\x00\x00", 3));
  // The explicit length of 3 above keeps the two zero bytes, at which a plain C string would stop.
  auto inflate = MakeOwned<TInflateStream>(bad.get());
  try {
    ReadAll(inflate.get());
    FAIL() << "no error";
  } catch (const EZDecompressionError& e) {
    EXPECT_STREQ(e.what(), "invalid block type");
  }
}

TEST(InflateStream, OutputLimitStopsInflating) {
  const std::string plain(100000, 'x');
  auto packed = MakeOwned<TStringStream>(Deflate(plain));
  {
    auto inflate = MakeOwned<TInflateStream>(packed.get());
    inflate->SetOutputLimit(100000);  // exactly the size: fine
    EXPECT_EQ(ReadAll(inflate.get()).size(), 100000u);
  }
  packed->SetPosition(0);
  {
    auto inflate = MakeOwned<TInflateStream>(packed.get());
    // The limit counts inflated bytes, not packed ones: 100000 equal characters pack into very
    // little input.
    inflate->SetOutputLimit(99999);
    EXPECT_THROW(ReadAll(inflate.get()), EZDecompressionError);
  }
  // A negative size gives 0, and ten packed bytes may grow to 11000. For INT64_MAX a plain product
  // would overflow, so the cap has to hold there too; the last case lies just above the quotient.
  EXPECT_EQ(InflateCapFor(-1), 0);
  EXPECT_EQ(InflateCapFor(10), 11000);
  EXPECT_EQ(InflateCapFor(int64_t{1} << 40), base::kMaxMemoryStreamSize);
  EXPECT_EQ(InflateCapFor(INT64_MAX), base::kMaxMemoryStreamSize);
  EXPECT_EQ(InflateCapFor(base::kMaxMemoryStreamSize / kInflateRatioCap + 1), base::kMaxMemoryStreamSize);
}

TEST(InflateStream, SharedSourceIsPutBackAndLeftAfterTheData) {
  const std::string plain = Sample(300000);
  auto source = MakeOwned<TStringStream>("HEAD" + Deflate(plain) + "TAIL");
  source->SetPosition(4);
  auto inflate = MakeOwned<TInflateStream>(source.get());
  std::string part(1000, '\0');
  inflate->ReadAnsiChars(part, 1, 1000);
  source->SetPosition(0);  // another reader moves the shared source
  std::string rest(plain.size() - 1000, '\0');
  // The stream keeps its own place in the source and returns to it before reading on, so both
  // parts join up to the plain text despite the move.
  EXPECT_EQ(inflate->ReadAnsiChars(rest, 1, static_cast<int32_t>(rest.size())), static_cast<int32_t>(rest.size()));
  EXPECT_EQ(part + rest, plain);
  uint8_t b;
  // The plain bytes are out, but zlib may not have consumed the end marker yet; this read lets it
  // do so and returns 0.
  EXPECT_EQ(inflate->Read(&b, 1, 1, 0), 0);
  std::string tail(4, '\0');
  // A chunk read from the source can reach into TAIL, so the input zlib left unused has to be
  // given back.
  source->ReadAnsiChars(tail, 1, 4);
  EXPECT_EQ(tail, "TAIL");
}

TEST(InflateStream, ProgressFiresPerInputChunk) {
  std::string noisy;
  uint32_t x = 1;
  // The top byte of this generator is close to random, so the packed data stays near 200000 bytes.
  // Unsigned overflow wraps by definition, which makes the sequence the same on each run.
  for (int i = 0; i < 200000; ++i) noisy += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  auto packed = MakeOwned<TStringStream>(Deflate(noisy));
  auto inflate = MakeOwned<TInflateStream>(packed.get());
  int chunks = 0;
  inflate->OnProgress = [&](TCustomZStream* sender) {
    EXPECT_EQ(sender, inflate.get());
    ++chunks;
  };
  EXPECT_EQ(ReadAll(inflate.get()), noisy);
  // Adding 65535 rounds the division up: about 200000 packed bytes make 4 chunks of at most 65536.
  EXPECT_EQ(chunks, static_cast<int>((packed->GetSize() + 65535) / 65536));
}

TEST(ZDecompressionStream, ReadsZlibFormat) {
  const std::string plain = Sample(70000);
  auto packed = MakeOwned<TStringStream>(Deflate(plain, 15));
  auto zlib = MakeOwned<TZDecompressionStream>(packed.get());
  EXPECT_EQ(ReadAll(zlib.get()), plain);
  // Data that needs a preset dictionary fails instead of spinning.
  auto withDict = MakeOwned<TStringStream>(Deflate(plain, 15, "line 1"));
  auto needs = MakeOwned<TZDecompressionStream>(withDict.get());
  // zlib answers Z_NEED_DICT, a positive code, without making progress, so a loop that stopped
  // only at the end or at a negative code would repeat the call.
  EXPECT_THROW(ReadAll(needs.get()), EZDecompressionError);
}

TEST(Inflator, ExpandsInOneGo) {
  const std::string plain = Sample(150000);
  auto source = MakeOwned<TStringStream>("xx" + Deflate(plain));
  source->SetPosition(2);
  auto out = MakeOwned<TMemoryStream>();
  auto inflator = MakeOwned<TInflator>();
  int calls = 0;
  inflator->OnProgress = [&](TInflator*) { ++calls; };
  // Inflating starts where the source stands, here behind the two filler bytes.
  inflator->Inflate(source.get(), out.get());
  ASSERT_EQ(out->GetSize(), static_cast<int64_t>(plain.size()));
  EXPECT_EQ(std::memcmp(out->Memory(), plain.data(), plain.size()), 0);
  EXPECT_GT(calls, 1);
}

TEST(Inflator, FailuresRaise) {
  const std::string packed = Deflate(Sample(50000));
  // One inflator serves the failing calls below, so each call must start afresh and carry nothing
  // over from the failure before it.
  auto inflator = MakeOwned<TInflator>();
  {
    auto source = MakeOwned<TStringStream>(packed.substr(0, packed.size() / 2));
    auto out = MakeOwned<TMemoryStream>();
    EXPECT_THROW(inflator->Inflate(source.get(), out.get()), EZDecompressionError);
  }
  {
    auto source = MakeOwned<TStringStream>(std::string("\x07\x00\x00", 3));
    auto out = MakeOwned<TMemoryStream>();
    try {
      inflator->Inflate(source.get(), out.get());
      FAIL() << "no error";
    } catch (const EZDecompressionError& e) {
      EXPECT_STREQ(e.what(), "invalid block type");
    }
  }
  {
    // A destination that takes less than it is given stops the inflate.
    class TShort : public TMemoryStream {
     public:
      int32_t Write(const void* b, int32_t bs, int32_t count, int32_t offset) override {
        // Halving the count reports fewer bytes than were offered, so the inflator has to compare
        // the result with what it passed.
        return TMemoryStream::Write(b, bs, count / 2, offset);
      }
    };
    auto source = MakeOwned<TStringStream>(packed);
    auto out = MakeOwned<TShort>();
    EXPECT_THROW(inflator->Inflate(source.get(), out.get()), EZDecompressionError);
  }
  {
    // A failing source keeps its own error; it is not thrown through zlib.
    class TBroken : public TMemoryStream {
     public:
      // The type is the point: this error has to come out as EStreamReadError, not turned into
      // EZDecompressionError.
      int32_t Read(void*, int32_t, int32_t, int32_t) override { throw base::EStreamReadError(); }
    };
    auto source = MakeOwned<TBroken>();
    auto out = MakeOwned<TMemoryStream>();
    EXPECT_THROW(inflator->Inflate(source.get(), out.get()), base::EStreamReadError);
  }
}

}  // namespace
}  // namespace zel::imaging
