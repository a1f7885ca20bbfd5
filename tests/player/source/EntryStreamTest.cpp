/*
 * Checks the reading side of a show container, from finding the trailer to opening a single entry.
 * The trailer tests append end marks to filler bytes by hand and compare the bounds found. The
 * entry tests put stored, deflated and enciphered bytes into a string stream and open windows of
 * it by method, size and position. Refused windows and bad data must raise from the opening call
 * itself. The ownership flag decides whether the source is freed along with the result, and the
 * last test counts those disposals.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "base/kxStreamUtils.h"
#include "imaging/qzZlibUnpack.h"
#include "player/source/ContainerFixture.h"
#include "player/source/ZelContainerKey.h"
#include "player/source/kxZelUnpack.h"

namespace zel::player {
namespace {

using base::MakeOwned;
using base::TOwned;
using base::TStream;
using base::TStringStream;
using test::Int64LE;
using test::RawDeflate;

std::string ReadAll(TStream* s) {
  auto out = MakeOwned<TStringStream>();
  out->LoadFromStream(s);
  return out->GetText();
}


TEST(ShowTrailer, ShortAndLongForms) {
  TShowTrailer t;
  {
    // 100 filler bytes, 8 of offset and 4 of mark put the end at 112; without a length after the
    // mark the show starts at 0.
    auto file = MakeOwned<TStringStream>(std::string(100, 'x') + Int64LE(40) + ".dne");
    ASSERT_TRUE(FindShowTrailer(file.get(), t));
    EXPECT_EQ(t.ShowEnd, 112);
    EXPECT_EQ(t.ShowStart, 0);
  }
  {
    // The 8 length bytes after the mark are not part of the show: the end stays 112, and the start
    // is 112 - 60 = 52.
    auto file = MakeOwned<TStringStream>(std::string(100, 'x') + Int64LE(40) + ".dne" + Int64LE(60));
    ASSERT_TRUE(FindShowTrailer(file.get(), t));
    EXPECT_EQ(t.ShowEnd, 112);
    EXPECT_EQ(t.ShowStart, 52);
  }
  // No mark, or too short to hold the offset before it: no container.
  for (const std::string& data : {std::string(), std::string(".dne"), std::string("12345678.dn"),
                                  std::string(7, 'x') + ".dne", std::string(200, 'x'),
                                  std::string(11, 'x') + ".dne" + Int64LE(0) + "x"}) {
    // Offset and mark need 12 bytes, so 7 + 4 = 11 falls one short. In the last case the extra "x"
    // shifts the mark away from both places where it may stand, counted from the end.
    auto file = MakeOwned<TStringStream>(data);
    EXPECT_FALSE(FindShowTrailer(file.get(), t)) << data.size();
  }
  // A long-form length that cannot be subtracted is no container either.
  auto file = MakeOwned<TStringStream>(std::string(100, 'x') + ".dne" + Int64LE(INT64_MIN));
  EXPECT_FALSE(FindShowTrailer(file.get(), t));
}

// Each bracket is replaced by itself, paired or not, as the lone one in "b]" shows.
TEST(EntrySection, BracketsBecomeAngles) {
  EXPECT_EQ(EntrySectionName(u"C:\\show\\[a]\\b].jpg"), u"C:\\show\\<a>\\b>.jpg");
  EXPECT_EQ(EntrySectionName(u"plain.png"), u"plain.png");
}

TEST(EntryStream, EachMethod) {
  const std::string plain = "The quick brown fox jumps over the lazy dog, again and again and again.";
  const std::string key = ContainerKeyText();
  std::string enciphered = plain;
  // XOR undoes itself, so the same key deciphers. The key index starts at the entry's first byte,
  // not at the start of the file.
  for (size_t i = 0; i < enciphered.size(); ++i) enciphered[i] ^= key[i % key.size()];
  const std::string deflated = RawDeflate(plain);
  // "HEAD" takes 4 bytes, so the entries start at 4, 4 + n and 4 + n + d; with n = 71 the deflated
  // one starts at 75.
  const std::string file = "HEAD" + plain + deflated + enciphered + "TAIL";
  auto source = MakeOwned<TStringStream>(file);
  const int64_t n = static_cast<int64_t>(plain.size());
  const int64_t d = static_cast<int64_t>(deflated.size());

  // Passing false leaves the source with the test, so one source can serve all these streams; it
  // is declared before them and therefore outlives them.
  TOwned<TStream> stored(OpenEntryStream(source.get(), kMethodStored, false, key, n, 4));
  EXPECT_EQ(stored->GetSize(), n);
  EXPECT_EQ(ReadAll(stored.get()), plain);
  // Unknown methods are read as stored.
  TOwned<TStream> unknown(OpenEntryStream(source.get(), 7, false, key, n, 4));
  EXPECT_EQ(ReadAll(unknown.get()), plain);

  TOwned<TStream> inflated(OpenEntryStream(source.get(), kMethodDeflate, false, key, d, 4 + n));
  // Inflating happens in full at opening, into memory that is handed over rewound.
  EXPECT_NE(dynamic_cast<base::TMemoryStream*>(inflated.get()), nullptr);
  EXPECT_EQ(inflated->GetPosition(), 0);
  EXPECT_EQ(ReadAll(inflated.get()), plain);

  TOwned<TStream> deciphered(OpenEntryStream(source.get(), kMethodCipher, false, key, n, 4 + n + d));
  EXPECT_EQ(ReadAll(deciphered.get()), plain);
  // Relative to the entry start, so seeking inside works.
  deciphered->SetPosition(10);
  // The string needs its size before the read, and the index into it counts from 1.
  std::string part(5, '\0');
  deciphered->ReadAnsiChars(part, 1, 5);
  EXPECT_EQ(part, plain.substr(10, 5));

  // Without a source the answer is null rather than an error, even when ownership is passed.
  EXPECT_EQ(OpenEntryStream(nullptr, kMethodStored, true, key, 1, 0), nullptr);
}

TEST(EntryStream, BadWindowsAndDataRaise) {
  const std::string key = ContainerKeyText();
  auto source = MakeOwned<TStringStream>(std::string(100, 'x'));
  try {
    // 60 + 50 = 110 runs past the 100 bytes there are.
    OpenEntryStream(source.get(), kMethodStored, false, key, 50, 60);
    FAIL() << "no error";
  } catch (const base::EStreamError& e) {
    EXPECT_EQ(e.Message(), "Insufficient Source Size");
  }
  EXPECT_THROW(OpenEntryStream(source.get(), kMethodStored, false, key, -1, 0), base::EStreamError);
  EXPECT_THROW(OpenEntryStream(source.get(), kMethodCipher, false, key, 10, -5), base::EStreamError);
  // Not deflate data, and deflate data cut short.
  EXPECT_THROW(OpenEntryStream(source.get(), kMethodDeflate, false, key, 100, 0), imaging::EZDecompressionError);
  const std::string deflated = RawDeflate(std::string(5000, 'a') + "b");
  // The source still holds the final byte; only the window is one short, so inflating must stop at
  // the given size instead of reading on.
  auto cut = MakeOwned<TStringStream>(deflated);
  EXPECT_THROW(OpenEntryStream(cut.get(), kMethodDeflate, false, key, static_cast<int64_t>(deflated.size()) - 1, 0),
               imaging::EZDecompressionError);
}

TEST(EntryStream, TheInflateCapLeavesRoomForTheBestRatio) {
  // Zeros compress about as well as deflate can (near 1032:1); the cap of
  // 1100 bytes per stored byte must still let them through whole.
  const std::string plain(4 << 20, '\0');
  const std::string deflated = RawDeflate(plain);
  // Guards the test's own input: at a lower ratio, a cap set too tight could go unnoticed.
  EXPECT_GT(plain.size() / deflated.size(), 1000u);
  auto source = MakeOwned<TStringStream>(deflated);
  TOwned<TStream> whole(
      OpenEntryStream(source.get(), kMethodDeflate, false, "k", static_cast<int64_t>(deflated.size()), 0));
  EXPECT_EQ(whole->GetSize(), int64_t{4} << 20);
}

TEST(EntryStream, OwnedSourceIsFreedOnEveryPath) {
  // The source reports its disposal through a counter it is given.
  class TWatched : public TStringStream {
   public:
    TWatched(std::string text, int* freed) : TStringStream(std::move(text)), FFreed(freed) {}
    void Dispose() override {
      ++*FFreed;
      TStringStream::Dispose();
    }
    int* FFreed;
  };
  int freed = 0;
  const std::string deflated = RawDeflate("hello");
  for (uint8_t method : {kMethodStored, kMethodDeflate, kMethodCipher}) {
    // Held by a raw pointer because the call takes ownership; freeing it here as well would be a
    // double free.
    auto* source = new TWatched(deflated, &freed);
    TOwned<TStream> s(OpenEntryStream(source, method, true, "k", static_cast<int64_t>(deflated.size()), 0));
    ASSERT_NE(s, nullptr);
    if (method == kMethodDeflate) {
      EXPECT_EQ(ReadAll(s.get()), "hello");
    }
  }
  // Each result went out of scope at the end of its turn, so the three methods give one disposal
  // apiece.
  EXPECT_EQ(freed, 3);
  // A refused window or bad data: the call frees the source itself.
  EXPECT_THROW(OpenEntryStream(new TWatched("abc", &freed), kMethodStored, true, "k", 10, 0), base::EStreamError);
  // Here the window fits all 3 bytes, so the failure comes from inflating, a later step than the
  // refused window above.
  EXPECT_THROW(OpenEntryStream(new TWatched("abc", &freed), kMethodDeflate, true, "k", 3, 0),
               imaging::EZDecompressionError);
  EXPECT_EQ(freed, 5);
}

}  // namespace
}  // namespace zel::player
