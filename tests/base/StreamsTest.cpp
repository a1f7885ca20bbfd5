/*
 * Checks the memory and string streams, the typed readers and writers built on Read and Write, and
 * copying between streams. Most tests fill a stream, set its position and compare bytes, size and
 * position afterwards; since writing moves the position, it has to be set back before reading.
 * TProbeStream stands between caller and memory to show how a transfer is split up and to force
 * short or failing ones. The failure tests also check what remains afterwards, because callers may
 * go on using both streams.
 */
#include "base/Streams.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace zel::base {
namespace {

// Copies the whole content from the start, whatever the position is, and leaves the position
// alone.
std::vector<uint8_t> Bytes(TMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.GetSize());
}

// A memory stream that records every Read and Write, can hide its size and
// can take fewer bytes than asked.
class TProbeStream : public TMemoryStream {
 public:
  // GetSize then answers -1, the sign of a source that cannot tell its size.
  bool HideSize = false;
  // Makes Read throw after the request has been recorded.
  bool ReadRaises = false;
  int32_t WriteLimit = -1;  // bytes per Write; -1 takes all
  int32_t ReadLimit = -1;   // bytes per Read
  // These hold the counts asked for, before a limit cuts them, so they show the caller's piece
  // sizes and not the bytes moved.
  std::vector<int32_t> Reads, Writes;

  int64_t GetSize() override { return HideSize ? -1 : TMemoryStream::GetSize(); }
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override {
    Reads.push_back(count);
    if (ReadRaises) throw EStreamReadError();
    if (ReadLimit >= 0 && count > ReadLimit) count = ReadLimit;
    return TMemoryStream::Read(buffer, bufferSize, count, offset);
  }
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override {
    Writes.push_back(count);
    if (WriteLimit >= 0 && count > WriteLimit) count = WriteLimit;
    return TMemoryStream::Write(buffer, bufferSize, count, offset);
  }
};

// Writes at the current position. The values repeat every 256 bytes, so a byte tells where it came
// from: index 199 holds 199, index 69999 holds 111.
void Fill(TStream& s, int n) {
  for (int i = 0; i < n; ++i) s.WriteByte(static_cast<uint8_t>(i));
}

// ---- capacity and size ----

template <class S>
std::vector<int32_t> CapacitiesWritingBytes(int n) {
  auto s = MakeOwned<S>();
  std::vector<int32_t> seen;
  for (int i = 0; i < n; ++i) {
    s->WriteByte(static_cast<uint8_t>(i));
    // Stores a capacity only when it differs from the last one, which leaves the list of growth
    // steps.
    if (seen.empty() || seen.back() != s->Capacity()) seen.push_back(s->Capacity());
  }
  return seen;
}

TEST(MemoryStreams, CapacityGrowsAsDocumented) {
  // Up to 48 the capacity grows by 16, up to 304 by 64, and from there it doubles. Byte 1217
  // therefore moves it from 1216 to 2432, which is enough for 2000.
  const std::vector<int32_t> expected{16, 32, 48, 112, 176, 240, 304, 608, 1216, 2432};
  EXPECT_EQ(CapacitiesWritingBytes<TMemoryStream>(2000), expected);
  EXPECT_EQ(CapacitiesWritingBytes<TStringStream>(2000), expected);
  // A large write grows in the same steps until it fits.
  EXPECT_EQ(GrowStreamCapacity(0, 300), 304);
  // The second argument is the size needed. One byte more than 304 already takes the doubling
  // step.
  EXPECT_EQ(GrowStreamCapacity(304, 305), 608);
  EXPECT_EQ(GrowStreamCapacity(0, 1), 16);
  // Doubling stops at the largest size a stream may hold.
  EXPECT_EQ(GrowStreamCapacity(0x13000000, 0x13000001), kMaxMemoryStreamSize);
}

// Peak resident memory of this process, in MB.
int64_t PeakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes. The value is a peak and never falls, so only growth beyond
  // earlier use can be measured.
  return usage.ru_maxrss / 1024;
}

// Writes 200 MB in 32 KB pieces (as an inflating entry does) in a child
// process; its exit code is the growth of the peak memory in MB.
int GrowthOfPeakWriting200MB() {
  const int64_t before = PeakMB();
  std::vector<uint8_t> piece(32768, 0x5A);
  {
    auto stream = MakeOwned<TMemoryStream>();
    // 200 * 32 = 6400 pieces of 32 KB make 200 MB.
    for (int i = 0; i < 200 * 32; ++i) stream->WriteBuffer(piece.data(), 32768, 32768);
    // 255 reports wrong content. The last byte is looked at because a faulty growth step would
    // most easily lose the end.
    if (stream->GetSize() != 200 << 20 || stream->Memory()[(200 << 20) - 1] != 0x5A) return 255;
  }
  // An exit code has eight bits, so the growth is capped; 254 keeps it apart from the 255 for
  // wrong content.
  return static_cast<int>(std::min<int64_t>(PeakMB() - before, 254));
}

TEST(MemoryStreams, GrowingKeepsOneCopyOfTheBytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's realloc always copies; the release build measures this";
#else
  // Doubling through a second buffer held the old 128 MB beside 256 MB of new room.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The measurement runs in a child process so that its 200 MB do not raise the peak of the test
  // program itself. The limit leaves 40 MB above the data, and 255 for wrong content exceeds it
  // too, so one comparison covers both failures.
  EXPECT_EXIT(_exit(GrowthOfPeakWriting200MB() <= 240 ? 0 : 1), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(MemoryStreams, SizeTakesInZeroBytes) {
  auto stream = MakeOwned<TMemoryStream>();
  for (int i = 0; i < 300; ++i) stream->WriteByte(0xFF);  // room beyond the size
  // Shrinking leaves the old 0xFF bytes in the buffer behind the new end. Growing again must clear
  // them, otherwise stale data would appear as content; bytes 10 to 299 test this, those from 300
  // on test bytes never written.
  stream->SetSize(10);
  stream->SetSize(400);
  EXPECT_EQ(stream->Memory()[9], 0xFF);
  for (int i = 10; i < 400; ++i) ASSERT_EQ(stream->Memory()[i], 0) << i;
}

TEST(MemoryStreams, PositionAndSizeRules) {
  auto s = MakeOwned<TMemoryStream>();
  // 50 bytes need the step after 48, which gives the capacity of 112 seen below.
  Fill(*s, 50);
  // A position outside the content is moved to the nearer end, 0 or the size, and raises nothing.
  s->SetPosition(-5);
  EXPECT_EQ(s->GetPosition(), 0);
  s->SetPosition(s->GetSize() + 10);
  EXPECT_EQ(s->GetPosition(), 50);

  s->SetSize(20);  // smaller: capacity stays, position follows
  EXPECT_EQ(s->GetSize(), 20);
  EXPECT_EQ(s->GetPosition(), 20);
  EXPECT_EQ(s->Capacity(), 112);
  s->SetSize(1000);  // larger: capacity exactly the size
  EXPECT_EQ(s->Capacity(), 1000);
  EXPECT_EQ(s->GetPosition(), 20);
  EXPECT_EQ(s->Memory()[19], 19);

  // Size 0 differs from other reductions: it gives the buffer back as well.
  s->SetSize(0);
  EXPECT_EQ(s->Capacity(), 0);
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_EQ(s->GetSize(), 0);

  EXPECT_THROW(s->SetSize(kMaxMemoryStreamSize + 1), EStreamError);
  EXPECT_THROW(s->SetSize(INT64_MAX), EStreamError);
  // A refused size must leave the stream as it was.
  EXPECT_EQ(s->GetSize(), 0);
  // Grow answers false where SetSize raises.
  EXPECT_FALSE(s->Grow(kMaxMemoryStreamSize + 1));
  // Cut to 32 bits this number is 16, which would look like a small valid request, so the limit
  // must be tested on the full 64 bits.
  EXPECT_FALSE(s->Grow(INT64_C(0x100000010)));  // would wrap in 32 bits
  // Grow takes the usual steps, hence 16 for 10 bytes, while a larger SetSize takes exactly what
  // is asked.
  EXPECT_TRUE(s->Grow(10));
  EXPECT_EQ(s->GetSize(), 10);
  EXPECT_EQ(s->Capacity(), 16);
}

TEST(MemoryStreams, ReadAndWriteStayInsideTheCallersBuffer) {
  auto s = MakeOwned<TMemoryStream>();
  uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The count is cut to what the buffer holds after the offset.
  EXPECT_EQ(s->Write(src, 8, 100, 6), 2);
  // Offset 6 in a buffer of 8 leaves two bytes, the values 7 and 8.
  EXPECT_EQ(Bytes(*s), (std::vector<uint8_t>{7, 8}));
  // An offset at the end or below zero, or a negative count, moves nothing and returns 0 instead
  // of raising.
  EXPECT_EQ(s->Write(src, 8, 1, 8), 0);
  EXPECT_EQ(s->Write(src, 8, 1, -1), 0);
  EXPECT_EQ(s->Write(src, 8, -3, 0), 0);
  EXPECT_EQ(s->GetSize(), 2);

  s->SetPosition(0);
  uint8_t dst[4] = {0, 0, 0, 0};
  EXPECT_EQ(s->Read(dst, 4, 10, 3), 1);  // room for one byte after offset 3
  EXPECT_EQ(dst[3], 7);
  EXPECT_EQ(s->Read(dst, 4, 1, 4), 0);
  EXPECT_EQ(s->Read(dst, 4, 1, -1), 0);
  // The stream holds two bytes and one has been read, so the content is the limit this time and
  // not the buffer.
  EXPECT_EQ(s->Read(dst, 4, 4, 0), 1);  // only one byte left
  EXPECT_EQ(dst[0], 8);
}

TEST(MemoryStreams, StringStreamStartsWithItsText) {
  auto s = MakeOwned<TStringStream>("hello");
  EXPECT_EQ(s->GetSize(), 5);
  // The position starts before the text, not behind it. Without the later SetPosition(5) a write
  // would replace the text instead of extending it.
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_EQ(s->ReadByte(), 'h');
  s->SetPosition(5);
  s->WriteAnsiString(" world");
  EXPECT_EQ(s->GetText(), "hello world");
  s->SetSize(3);
  EXPECT_EQ(s->GetText(), "hel");
  s->SetSize(0);
  EXPECT_EQ(s->Capacity(), 0);
  EXPECT_THROW(s->SetSize(kMaxMemoryStreamSize + 1), EStreamError);
}

// ---- typed readers and writers ----

TEST(TypedAccess, ReadersByteOrder) {
  auto s = MakeOwned<TMemoryStream>();
  // The pair 12 34 stands twice in a row, so the plain and the second reader can be compared on
  // equal bytes. The last eight bytes end in 0x80 to give a negative 64-bit value.
  const uint8_t data[] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x80};
  s->WriteBuffer(data, sizeof data, sizeof data);
  s->SetPosition(0);
  EXPECT_EQ(s->ReadWordBE(), 0x1234);
  s->SetPosition(0);
  EXPECT_EQ(s->ReadWord(), 0x3412);
  // Goes on where ReadWord stopped, at position 2, and meets the same two bytes.
  EXPECT_EQ(s->ReadWordBE2(), 0x1234);
  s->SetPosition(2);
  EXPECT_EQ(s->ReadDWordBE(), 0x12345678u);
  s->SetPosition(2);
  EXPECT_EQ(s->ReadDWord(), 0x78563412u);
  s->SetPosition(2);
  EXPECT_EQ(s->ReadInteger(), 0x78563412);
  // ReadInteger ended at position 6, so these are the last eight bytes, the lowest first.
  EXPECT_EQ(s->ReadInt64(), static_cast<int64_t>(0x8007060504030201ull));
  s->SetPosition(0);
  EXPECT_EQ(s->ReadByte(), 0x12);
  EXPECT_EQ(s->ReadByte2(), 0x34);

  // Each reader is left one byte short of what it needs: three for four, none for one, seven for
  // eight. A partial value must raise and not be returned.
  s->SetPosition(s->GetSize() - 3);
  EXPECT_THROW(s->ReadDWord(), EStreamReadError);
  s->SetPosition(s->GetSize());
  EXPECT_THROW(s->ReadByte(), EStreamReadError);
  s->SetPosition(s->GetSize() - 7);
  EXPECT_THROW(s->ReadInt64(), EStreamReadError);
}

TEST(TypedAccess, WritersAreLittleEndian) {
  auto s = MakeOwned<TMemoryStream>();
  s->WriteByte(0xAB);
  s->WriteWord(0x1234);
  EXPECT_EQ(s->WriteWord2(0x5678), 2);
  s->WriteDWord(0x01020304);
  s->WriteInteger(-2);
  s->WriteSingle(1.0f);
  // Negative two is FE FF FF FF with the low byte first, and 1.0f is 0x3F800000, stored as 00 00
  // 80 3F.
  EXPECT_EQ(Bytes(*s), (std::vector<uint8_t>{0xAB, 0x34, 0x12, 0x78, 0x56, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF,
                                              0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F}));
  // 1 + 2 + 2 + 4 + 4 = 13 bytes come before the single value.
  s->SetPosition(13);
  EXPECT_EQ(s->ReadSingle(), 1.0f);
  s->SetPosition(13);
  // This value is exactly -5/32, so it survives storage unchanged and can be compared for
  // equality.
  s->WriteSingle(-0.15625f);
  s->SetPosition(13);
  EXPECT_EQ(s->ReadSingle(), -0.15625f);
}

TEST(TypedAccess, ShortWritesRaise) {
  auto s = MakeOwned<TProbeStream>();
  // One byte per call is enough for WriteByte, but each longer value below is cut short and must
  // raise.
  s->WriteLimit = 1;
  s->WriteByte(1);
  EXPECT_THROW(s->WriteWord(1), EStreamWriteError);
  EXPECT_THROW(s->WriteDWord(1), EStreamWriteError);
  EXPECT_THROW(s->WriteSingle(1), EStreamWriteError);
  EXPECT_THROW(s->WriteAnsiString("ab"), EStreamWriteError);
  s->WriteLimit = 0;
  EXPECT_THROW(s->WriteByte(1), EStreamWriteError);
  // The buffer transfers report instead of raising.
  uint8_t b[4] = {};
  // WriteBuffer returns the count, so its callers have to compare it themselves.
  EXPECT_EQ(s->WriteBuffer(b, 4, 4), 0);
}

// ---- text transfers ----

TEST(TextTransfers, WritersChunkIn1024Bytes) {
  struct Case {
    int Length;
    bool Wide;
    std::vector<int32_t> Writes;
  };
  // The pieces are measured in bytes: 600 wide characters are 1200 bytes, written as 1024 and 176.
  // An exact multiple such as 512 wide characters must not be followed by an empty write, and
  // empty text writes nothing.
  const Case cases[] = {
      {600, true, {1024, 176}},
      {512, true, {1024}},
      {0, true, {}},
      {2500, false, {1024, 1024, 452}},
      {1024, false, {1024}},
      {5, false, {5}},
  };
  for (const Case& c : cases) {
    auto s = MakeOwned<TProbeStream>();
    if (c.Wide) {
      std::u16string text(static_cast<size_t>(c.Length), u'x');
      // The two bytes of this character differ, so the check below can tell the low byte from the
      // high one.
      if (!text.empty()) text[0] = u'\x20AC';
      s->WriteWideString(text);
      EXPECT_EQ(s->GetSize(), c.Length * 2);
      if (c.Length > 0) {
        EXPECT_EQ(s->Memory()[0], 0xAC);
        EXPECT_EQ(s->Memory()[1], 0x20);
      }
    } else {
      s->WriteAnsiString(std::string(static_cast<size_t>(c.Length), 'y'));
      EXPECT_EQ(s->GetSize(), c.Length);
    }
    EXPECT_EQ(s->Writes, c.Writes) << c.Length << (c.Wide ? " wide" : " ansi");
  }
}

TEST(TextTransfers, RangesAreChecked) {
  auto s = MakeOwned<TMemoryStream>();
  // Arguments are the first character, counted from 1, and the count: from 2, three characters
  // give bcd.
  s->WriteAnsiChars("abcdef", 2, 3);
  s->WriteWideChars(u"xyz", 3, 1);
  EXPECT_EQ(Bytes(*s), (std::vector<uint8_t>{'b', 'c', 'd', 'z', 0}));
  // Starting at 2, three characters would end at position 4 of a text of 3. Writers refuse such a
  // range and do not shorten it.
  EXPECT_THROW(s->WriteAnsiChars("abc", 2, 3), EAbort);
  // Index 0 is an error for the writers, although ReadAnsiChars accepts it as 1.
  EXPECT_THROW(s->WriteAnsiChars("abc", 0, 1), EAbort);
  EXPECT_THROW(s->WriteWideChars(u"abc", 4, 1), EAbort);
}

TEST(TextTransfers, ReadersFillInPlace) {
  auto s = MakeOwned<TProbeStream>();
  // These 250 bytes put the letters away from the start of the stream, so a read that ignored the
  // position would not return abc.
  Fill(*s, 250);
  for (int i = 0; i < 5000; ++i) s->WriteByte('a' + i % 26);
  s->SetPosition(250);

  std::string text(6000, '.');
  EXPECT_EQ(s->ReadAnsiChars(text, 0, 4500), 4500);  // index 0 counts as 1
  // 2048 + 2048 + 404 = 4500. The reader asks for no more than the rest, so the stream is not read
  // past what was wanted.
  EXPECT_EQ(s->Reads, (std::vector<int32_t>{2048, 2048, 404}));
  EXPECT_EQ(text.substr(0, 3), "abc");
  EXPECT_EQ(text[4500], '.');

  // The count is cut to the text; a short piece ends the read.
  s->Reads.clear();
  std::string small(10, '.');
  // Places 8, 9 and 10 are all that is left in the text, so 3 of 100 are read. They continue at
  // letter 4500, and 4500 modulo 26 is 2, which is c.
  EXPECT_EQ(s->ReadAnsiChars(small, 8, 100), 3);
  EXPECT_EQ(small, ".......cde");
  EXPECT_EQ(s->ReadAnsiChars(small, 11, 5), 0);
  s->SetPosition(s->GetSize() - 2);
  // Only two bytes remain in the stream. The rest of the string keeps its old characters, so the
  // caller must use the returned count.
  EXPECT_EQ(s->ReadAnsiChars(small, 1, 5), 2);
  EXPECT_EQ(small.substr(0, 3), "gh.");

  // UTF-16LE units; an odd last byte is dropped.
  auto w = MakeOwned<TMemoryStream>();
  // 41 00 is A, AC 20 is the unit 0x20AC, and 42 is half a unit.
  const uint8_t units[] = {0x41, 0x00, 0xAC, 0x20, 0x42};
  w->WriteBuffer(units, 5, 5);
  w->SetPosition(0);
  std::u16string wide(4, u'.');
  EXPECT_EQ(w->ReadWideChars(wide, 1, 4), 2);
  EXPECT_EQ(wide, u"A\x20AC..");
}

TEST(TextTransfers, WideReadsIn1024BytePieces) {
  auto s = MakeOwned<TProbeStream>();
  s->WriteWideString(std::u16string(700, u'q'));
  s->SetPosition(0);
  std::u16string text(700, u'.');
  EXPECT_EQ(s->ReadWideChars(text, 1, 700), 700);
  // The pieces are counted in bytes, 1024 + 376 = 1400, while the result counts 700 characters.
  EXPECT_EQ(s->Reads, (std::vector<int32_t>{1024, 376}));
  EXPECT_EQ(text, std::u16string(700, u'q'));
}

// ---- copying and loading ----

TEST(Copying, LoadFromStreamRestoresPositions) {
  // Runs once with a known size and once without, as the load must give the same result either
  // way.
  for (bool hide : {false, true}) {
    auto source = MakeOwned<TProbeStream>();
    Fill(*source, 200);
    // The load takes the whole source, not just what lies after position 100, and then returns the
    // source to where it was.
    source->SetPosition(100);
    source->HideSize = hide;
    auto target = MakeOwned<TMemoryStream>();
    Fill(*target, 7);
    target->LoadFromStream(source.get());
    EXPECT_EQ(source->GetPosition(), 100);
    EXPECT_EQ(target->GetPosition(), 0);
    // This one is an ASSERT because Memory()[199] may not be touched if the size is wrong.
    ASSERT_EQ(target->GetSize(), 200) << hide;
    EXPECT_EQ(target->Memory()[0], 0);
    EXPECT_EQ(target->Memory()[199], 199);
  }
}

TEST(Copying, LoadFromStreamFailureKeepsPositions) {
  auto source = MakeOwned<TProbeStream>();
  Fill(*source, 100);
  source->SetPosition(40);
  source->ReadLimit = 60;  // delivers less than its size
  auto target = MakeOwned<TStringStream>("old");
  target->SetPosition(2);
  // 60 bytes arrive where 100 were announced. The source still goes back to 40, but the target
  // ends at 0 and not at its former 2; its content is not promised here.
  EXPECT_THROW(target->LoadFromStream(source.get()), EStreamError);
  EXPECT_EQ(source->GetPosition(), 40);
  EXPECT_EQ(target->GetPosition(), 0);
}

TEST(Copying, MemoryCopyReadsStraightIntoTheBuffer) {
  auto source = MakeOwned<TProbeStream>();
  Fill(*source, 100);
  source->SetPosition(30);
  auto target = MakeOwned<TMemoryStream>();
  Fill(*target, 5);
  source->Reads.clear();
  EXPECT_EQ(target->CopyFrom(source.get(), 1000), 70);  // cut to what is left
  // A single request for the 70 remaining bytes shows that no smaller pieces and no intermediate
  // buffer are used.
  EXPECT_EQ(source->Reads, (std::vector<int32_t>{70}));
  EXPECT_EQ(target->GetSize(), 75);
  EXPECT_EQ(target->GetPosition(), 75);
  EXPECT_EQ(target->Memory()[5], 30);

  source->SetPosition(0);
  source->ReadLimit = 10;
  // Ten bytes instead of 50 are an error. Size and position go back to 75, so the partial data
  // does not become content.
  EXPECT_THROW(target->CopyFrom(source.get(), 50), EStreamReadError);
  EXPECT_EQ(target->GetSize(), 75);
  EXPECT_EQ(target->GetPosition(), 75);

  // A source that cannot tell its size goes through the 32 KB steps.
  auto unsized = MakeOwned<TProbeStream>();
  Fill(*unsized, 70000);
  unsized->SetPosition(0);
  unsized->HideSize = true;
  unsized->Reads.clear();
  auto text = MakeOwned<TStringStream>();
  // 70000 bytes are two full steps of 32768 and one of 4464. With the size hidden, only an empty
  // read can tell that the end is reached, which makes four requests.
  EXPECT_EQ(text->CopyFrom(unsized.get(), kCopyToEnd), 70000);
  // The last step finds nothing more and ends the copy.
  EXPECT_EQ(unsized->Reads, (std::vector<int32_t>{32768, 32768, 32768, 32768}));
  EXPECT_EQ(text->GetSize(), 70000);
  EXPECT_EQ(static_cast<uint8_t>(text->GetText()[69999]), static_cast<uint8_t>(69999));
}

TEST(Copying, StringCopyRaisesOnShortSource) {
  auto source = MakeOwned<TProbeStream>();
  Fill(*source, 5000);
  source->SetPosition(0);
  auto target = MakeOwned<TStringStream>("ab");
  target->SetPosition(2);
  // The copy starts behind the two characters of ab, so the size becomes 2 + 3000 = 3002.
  EXPECT_EQ(target->CopyFrom(source.get(), 3000), 3000);
  EXPECT_EQ(target->GetSize(), 3002);
  EXPECT_EQ(static_cast<uint8_t>(target->GetText()[2]), 0);
  source->SetPosition(0);
  source->ReadLimit = 100;
  EXPECT_THROW(target->CopyFrom(source.get(), 3000), EStreamReadError);
  // A short source must not leave the text enlarged by bytes that never came.
  EXPECT_EQ(target->GetSize(), 3002);
}

TEST(Copying, ACopyFromARaisingSourceLeavesTheSizeAlone) {
  auto source = MakeOwned<TProbeStream>();
  Fill(*source, 1000);
  source->SetPosition(0);
  // Unlike a short read, the error now comes out of Read itself and passes through CopyFrom. Both
  // kinds of target have to give up the room meant for the 1000 bytes on that way out too.
  source->ReadRaises = true;
  auto memory = MakeOwned<TMemoryStream>();
  Fill(*memory, 4);
  EXPECT_THROW(memory->CopyFrom(source.get(), 1000), EStreamReadError);
  EXPECT_EQ(memory->GetSize(), 4);
  EXPECT_EQ(memory->GetPosition(), 4);
  auto text = MakeOwned<TStringStream>("abcd");
  text->SetPosition(4);
  EXPECT_THROW(text->CopyFrom(source.get(), 1000), EStreamReadError);
  EXPECT_EQ(text->GetSize(), 4);
  EXPECT_EQ(text->GetText(), "abcd");
}

TEST(Copying, GeneralCopyRaisesOnShortWrite) {
  auto source = MakeOwned<TMemoryStream>();
  Fill(*source, 1000);
  source->SetPosition(0);
  auto target = MakeOwned<TProbeStream>();
  target->WriteLimit = 300;
  // TProbeStream is a memory stream; call the base copy through a plain stream.
  struct TPlain : TStream {
    // Not owned, and it must be set before the first call. TPlain forwards the basic operations
    // and does not define CopyFrom, so the inherited one runs.
    TProbeStream* Inner;
    int64_t GetPosition() override { return Inner->GetPosition(); }
    void SetPosition(int64_t p) override { Inner->SetPosition(p); }
    int64_t GetSize() override { return Inner->GetSize(); }
    void SetSize(int64_t n) override { Inner->SetSize(n); }
    int32_t Read(void* b, int32_t n, int32_t c, int32_t o) override { return Inner->Read(b, n, c, o); }
    int32_t Write(const void* b, int32_t n, int32_t c, int32_t o) override { return Inner->Write(b, n, c, o); }
  };
  auto plain = MakeOwned<TPlain>();
  plain->Inner = target.get();
  EXPECT_THROW(plain->CopyFrom(source.get(), 1000), EStreamWriteError);
  // The general copy does not undo a short write: the 300 bytes already taken stay in the target,
  // whereas a memory target goes back to its old size after a short read.
  EXPECT_EQ(target->GetSize(), 300);
  target->WriteLimit = -1;
  target->Clear();
  source->SetPosition(0);
  EXPECT_EQ(plain->CopyFrom(source.get(), 600), 600);
  EXPECT_EQ(source->GetPosition(), 600);
  // The copy starts at the source's present position, so 400 of the 1000 bytes are left after the
  // first 600.
  EXPECT_EQ(plain->CopyFrom(source.get(), kCopyToEnd), 400);
}

TEST(Errors, DefaultMessagesNameTheClass) {
  // An error created without a text names its own class, so a report still shows which kind it
  // was.
  EXPECT_EQ(std::string(EStreamReadError().what()), "Quenvar Exception: \"EStreamReadError\"");
}

}  // namespace
}  // namespace zel::base
