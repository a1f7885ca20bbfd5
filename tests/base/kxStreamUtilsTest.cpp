/*
 * Exercises two streams laid over another one: a window that shows a stretch of its source as
 * positions 0 to its size, and a cipher that XORs bytes with a repeating key. The window shares
 * the source's position, so moving the source directly also moves the window, possibly out of its
 * range. Most window tests read from a source whose bytes equal their positions, so a value tells
 * where it came from. The last test chains the two layers and lets the outer one own the inner.
 */
#include "base/kxStreamUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zel::base {
namespace {

// A memory stream of bytes 0, 1, 2, ... that records the counts asked of it.
class TCountingStream : public TMemoryStream {
 public:
  // Values wrap at 256, so position 999 holds 231. The rewind is needed because writing leaves the
  // position at the end.
  explicit TCountingStream(int n) {
    for (int i = 0; i < n; ++i) WriteByte(static_cast<uint8_t>(i));
    SetPosition(0);
  }
  std::vector<int32_t> Reads, Writes;
  // Logs the count asked for, not the count delivered, which shows how an outer stream splits a
  // request.
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override {
    Reads.push_back(count);
    return TMemoryStream::Read(buffer, bufferSize, count, offset);
  }
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override {
    Writes.push_back(count);
    return TMemoryStream::Write(buffer, bufferSize, count, offset);
  }
};

// The user pointer carries the test's int counter.
void CountCalls(void* user, TPartialStream*) { ++*static_cast<int*>(user); }

TEST(PartialStream, WindowMapsPositionsAndStopsAtItsEnd) {
  auto source = MakeOwned<TCountingStream>(200);
  // Size comes before offset: this window covers source bytes 100 to 149, and creating it already
  // moves the source to 100.
  auto window = MakeOwned<TPartialStream>(source.get(), false, 50, 100);
  EXPECT_EQ(window->GetSize(), 50);
  EXPECT_EQ(window->GetPosition(), 0);
  EXPECT_EQ(source->GetPosition(), 100);

  window->SetPosition(40);
  uint8_t buf[80] = {};
  // From position 40 only 10 of the 50 bytes remain, which are source bytes 140 to 149.
  EXPECT_EQ(window->Read(buf, sizeof buf, 80, 0), 10);
  EXPECT_EQ(buf[0], 140);
  EXPECT_EQ(buf[9], 149);
  EXPECT_EQ(buf[10], 0);  // nothing past the window's end
  EXPECT_EQ(window->GetPosition(), 50);
  EXPECT_EQ(window->Read(buf, sizeof buf, 80, 0), 0);  // at the end: no bytes, no error

  // Seeking within [0, size] works, reading lands in the buffer at the offset.
  window->SetPosition(0);
  EXPECT_EQ(window->Read(buf, sizeof buf, 5, 70), 5);
  EXPECT_EQ(buf[70], 100);
  // A count beyond the caller's buffer is cut to what it holds.
  window->SetPosition(0);
  // Offset 75 leaves room for 5 bytes in the 80-byte buffer, although the window still has 50.
  EXPECT_EQ(window->Read(buf, sizeof buf, 80, 75), 5);
}

TEST(PartialStream, CreationChecksTheStretch) {
  auto source = MakeOwned<TCountingStream>(200);
  try {
    // 150 + 60 is 210, beyond the 200 bytes there are. Ownership is asked for, yet a constructor
    // that throws must leave the source to its holder, or it would be freed twice.
    TPartialStream bad(source.get(), true, 60, 150);
    FAIL() << "no error";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Insufficient Source Size");
  }
  // The refused window did not take the source: it is still ours and intact.
  EXPECT_EQ(source->GetSize(), 200);

  struct Case {
    int64_t size, offset;
  };
  // INT64_MAX + 10 does not fit in 64 bits, so the end of the stretch cannot be checked by plain
  // addition. Such values are reported as a bad position, not as a short source.
  for (Case c : {Case{-1, 0}, Case{10, -1}, Case{INT64_MAX, 10}, Case{1, INT64_MAX}}) {
    try {
      TPartialStream bad(source.get(), false, c.size, c.offset);
      ADD_FAILURE() << "no error for size " << c.size << " offset " << c.offset;
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Incorrect Position") << c.size << " " << c.offset;
    }
  }
  // A window over the whole source and an empty one at its end are fine.
  EXPECT_EQ(MakeOwned<TPartialStream>(source.get(), false, 200, 0)->GetSize(), 200);
  EXPECT_EQ(MakeOwned<TPartialStream>(source.get(), false, 0, 200)->GetSize(), 0);
}

TEST(PartialStream, PositionsOutsideTheWindowAreRefused) {
  auto source = MakeOwned<TCountingStream>(200);
  auto window = MakeOwned<TPartialStream>(source.get(), false, 50, 100);
  // 51 is the first position past the window; 50, its end, is accepted below.
  for (int64_t p : {int64_t{-1}, int64_t{51}, INT64_MIN, INT64_MAX}) {
    try {
      window->SetPosition(p);
      ADD_FAILURE() << "no error for " << p;
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Incorrect Position");
    }
  }
  window->SetPosition(50);
  EXPECT_EQ(window->GetPosition(), 50);
  // Someone else moved the shared source before the window: refused, not read.
  source->SetPosition(20);
  uint8_t buf[4];
  // Source position 20 would be -80 inside a window that starts at 100.
  EXPECT_THROW(window->Read(buf, 4, 4, 0), EStreamError);
  EXPECT_THROW(window->Write(buf, 4, 4, 0), EStreamError);
}

TEST(PartialStream, ResizingRaises) {
  auto source = MakeOwned<TCountingStream>(200);
  auto window = MakeOwned<TPartialStream>(source.get(), false, 50, 100);
  auto other = MakeOwned<TMemoryStream>();
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type.
  for (auto op : {+[](TPartialStream* w, TStream*) { w->SetSize(10); },
                  +[](TPartialStream* w, TStream*) { w->Clear(); },
                  +[](TPartialStream* w, TStream* o) { w->LoadFromStream(o); }}) {
    try {
      op(window.get(), other.get());
      ADD_FAILURE() << "no error";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Stream Cannot be resized");
    }
  }
  EXPECT_EQ(source->GetSize(), 200);
}

TEST(PartialStream, ProgressCallbackCutsReadsInto256BytePieces) {
  auto source = MakeOwned<TCountingStream>(2000);
  auto window = MakeOwned<TPartialStream>(source.get(), false, 1500, 0);
  EXPECT_EQ(window->ChunkSize(), kDefaultChunkSize);
  int calls = 0;
  // With a call-back the 32768 asked for is lowered to 256, so 1000 bytes travel as three pieces
  // of 256 and one of 232, with one call for each piece.
  window->SetProgressCallback(32768, CountCalls, &calls);
  EXPECT_EQ(window->ChunkSize(), 256);
  std::vector<uint8_t> buf(1000);
  // Drops earlier entries so that the log holds this one read alone.
  source->Reads.clear();
  EXPECT_EQ(window->Read(buf.data(), 1000, 1000, 0), 1000);
  EXPECT_EQ(source->Reads, (std::vector<int32_t>{256, 256, 256, 232}));
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(buf[999], static_cast<uint8_t>(999));

  // A smaller chunk asked with a call-back is kept; none resets to 32768.
  window->SetProgressCallback(100, CountCalls, &calls);
  EXPECT_EQ(window->ChunkSize(), 100);
  window->SetProgressCallback(100, nullptr, nullptr);
  EXPECT_EQ(window->ChunkSize(), kDefaultChunkSize);
}

TEST(PartialStream, WritesAndCopiesStayInsideTheWindow) {
  auto target = MakeOwned<TCountingStream>(100);
  auto window = MakeOwned<TPartialStream>(target.get(), false, 10, 20);
  const std::vector<uint8_t> ones(30, 0xEE);
  window->SetPosition(5);
  // Window position 5 is target byte 25, so 5 of the 30 bytes fit, in 25 to 29. Bytes 24 and 30
  // must keep their old values.
  EXPECT_EQ(window->Write(ones.data(), 30, 30, 0), 5);
  EXPECT_EQ(target->Memory()[24], 24);
  EXPECT_EQ(target->Memory()[25], 0xEE);
  EXPECT_EQ(target->Memory()[29], 0xEE);
  EXPECT_EQ(target->Memory()[30], 30);  // untouched past the window
  EXPECT_EQ(target->GetSize(), 100);

  auto from = MakeOwned<TMemoryStream>();
  const std::vector<uint8_t> twos(40, 0x22);
  from->Write(twos.data(), 40, 40, 0);
  from->SetPosition(0);
  window->SetPosition(2);
  // From window position 2 there is room for 8 bytes, target bytes 22 to 29, however many are
  // asked for.
  EXPECT_EQ(window->CopyFrom(from.get(), 40), 8);
  EXPECT_EQ(target->Memory()[22], 0x22);
  EXPECT_EQ(target->Memory()[29], 0x22);
  EXPECT_EQ(target->Memory()[30], 30);
  EXPECT_EQ(target->Memory()[21], 21);
  EXPECT_EQ(from->GetPosition(), 8);  // the source gave only what fitted
}

TEST(PartialStream, CopyRaisesWhenTheSourceTakesLess) {
  // A target that refuses to grow past its size takes fewer bytes than read.
  class TFixed : public TCountingStream {
   public:
    TFixed() : TCountingStream(10) {}
    // Takes at most three bytes per call. The copy reads 10, and without an error the bytes not
    // taken would be lost silently.
    int32_t Write(const void* b, int32_t bs, int32_t count, int32_t offset) override {
      return TCountingStream::Write(b, bs, std::min<int32_t>(count, 3), offset);
    }
  };
  auto target = MakeOwned<TFixed>();
  auto window = MakeOwned<TPartialStream>(target.get(), false, 10, 0);
  auto from = MakeOwned<TCountingStream>(10);
  EXPECT_THROW(window->CopyFrom(from.get(), 10), EStreamWriteError);
}

TEST(PartialStream, OwnedSourceIsFreedWithTheWindow) {
  // The source counts its own disposal through a flag it is given.
  class TWatched : public TMemoryStream {
   public:
    explicit TWatched(bool* freed) : FFreed(freed) {}
    void Dispose() override {
      *FFreed = true;
      TMemoryStream::Dispose();
    }
    bool* FFreed;
  };
  bool freed = false;
  // The window takes over this raw pointer. It lives in a block of its own, so that it is gone
  // before the flag is read.
  auto* source = new TWatched(&freed);
  // A window of 10 needs a source of at least 10; otherwise its constructor would throw and nobody
  // would free the source.
  source->SetSize(10);
  { auto window = MakeOwned<TPartialStream>(source, true, 10, 0); }
  EXPECT_TRUE(freed);
}

// ---- cipher ----

TEST(CryptStream, EnciphersByInnerPosition) {
  auto inner = MakeOwned<TMemoryStream>();
  auto crypt = MakeOwned<TCryptStream>(inner.get(), std::string("\x11\x22\x33", 3), false);
  const uint8_t zeros[4] = {};
  EXPECT_EQ(crypt->Write(zeros, 4, 4, 0), 4);
  // Zeros XORed with the key give the key itself, and the fourth byte starts the key again.
  const uint8_t expected[4] = {0x11, 0x22, 0x33, 0x11};
  EXPECT_EQ(std::memcmp(inner->Memory(), expected, 4), 0);
  // The caller's buffer is left as it was.
  const uint8_t plain[4] = {1, 2, 3, 4};
  uint8_t copy[4];
  std::memcpy(copy, plain, 4);
  // Enciphering must work on a copy, because callers may go on using their plain text.
  crypt->Write(copy, 4, 4, 0);
  EXPECT_EQ(std::memcmp(copy, plain, 4), 0);
}

TEST(CryptStream, DecipheringDependsOnlyOnThePosition) {
  const std::string key = "0123456789ABCDEF0123456789ABCDEF";
  auto inner = MakeOwned<TMemoryStream>();
  {
    auto writer = MakeOwned<TCryptStream>(inner.get(), key, false);
    std::vector<uint8_t> plain(100);
    for (int i = 0; i < 100; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    writer->Write(plain.data(), 100, 100, 0);
  }
  // A new stream with the same key reads what the other wrote, so nothing has to be carried over
  // from the writer.
  auto reader = MakeOwned<TCryptStream>(inner.get(), key, false);
  reader->SetPosition(0);
  uint8_t all[10];
  EXPECT_EQ(reader->Read(all, 10, 10, 0), 10);
  reader->SetPosition(5);
  uint8_t tail[5];
  EXPECT_EQ(reader->Read(tail, 5, 5, 0), 5);
  EXPECT_EQ(std::memcmp(all + 5, tail, 5), 0);
  // Plain byte i is i * 7, so position 5 holds 35.
  EXPECT_EQ(tail[0], 35);
  // Across a key wrap too.
  reader->SetPosition(40);
  // Position 40 uses key byte 8 of 32, and 280 is stored as 24.
  EXPECT_EQ(reader->ReadByte(), static_cast<uint8_t>(280));
}

TEST(CryptStream, CopiesPassThroughTheCipher) {
  const std::string key = "K";
  auto inner = MakeOwned<TMemoryStream>();
  auto crypt = MakeOwned<TCryptStream>(inner.get(), key, false);
  auto plain = MakeOwned<TStringStream>(std::string("abc"));
  crypt->LoadFromStream(plain.get());
  EXPECT_EQ(inner->GetSize(), 3);
  EXPECT_EQ(inner->Memory()[0], 'a' ^ 'K');
  auto out = MakeOwned<TStringStream>();
  // Reading from the cipher stream deciphers, so the copy gets the plain text back.
  out->LoadFromStream(crypt.get());
  EXPECT_EQ(out->GetText(), "abc");
}

TEST(CryptStream, ContractViolationsAssert) {
  auto inner = MakeOwned<TMemoryStream>();
  EXPECT_THROW(TCryptStream(nullptr, "k", false), EAbort);
  EXPECT_THROW(TCryptStream(inner.get(), "", false), EAbort);
  auto crypt = MakeOwned<TCryptStream>(inner.get(), "k", false);
  uint8_t buf[4] = {};
  // Offset 4 is already past a 4-byte buffer, even for a single byte.
  EXPECT_THROW(crypt->Read(buf, 4, 1, 4), EAbort);
  EXPECT_THROW(crypt->Write(buf, 4, 1, -1), EAbort);
}

TEST(CryptStream, OverAWindowDeciphersRelativeToTheWindow) {
  // The container's chain: file -> window -> cipher, freed from the outer end.
  const std::string key = "XYZ";
  auto file = MakeOwned<TMemoryStream>();
  const std::string pad = "0123456789";
  file->WriteAnsiString(pad);
  std::string plain = "secret";
  // The key index counts from the start of the window. Counted from the start of the file, the
  // first byte would meet key[10 % 3], a different letter.
  for (size_t i = 0; i < plain.size(); ++i) file->WriteByte(static_cast<uint8_t>(plain[i] ^ key[i % 3]));
  auto* window = new TPartialStream(file.get(), false, 6, 10);
  // The cipher frees the window, but the window does not own the file, which stays with its own
  // holder.
  auto crypt = MakeOwned<TCryptStream>(window, key, true);
  std::string text(6, '\0');
  // The 1 is a one-based index: the text is filled from its first character.
  EXPECT_EQ(crypt->ReadAnsiChars(text, 1, 6), 6);
  EXPECT_EQ(text, "secret");
}

}  // namespace
}  // namespace zel::base
