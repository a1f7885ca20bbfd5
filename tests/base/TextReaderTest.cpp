/*
 * Checks text decoding, line splitting and encoding by passing hand-written bytes through memory
 * streams. StreamOf prepares the input, FindTextReader picks a reader from the bytes at the stream
 * position, and ReadAll drains it in steps small enough to make state carry over between calls.
 * Encode goes the other way through the writers, and Lines walks a TTextParser from Start to the
 * end of input. Readers, writers and parsers work on raw stream pointers, so a stream must outlive
 * them unless ownership is handed over.
 */
#include "base/kxTextReader.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "base/kxAnsiReader.h"
#include "base/kxParser.h"
#include "base/kxTextWriter.h"
#include "base/kxUTF8.h"
#include "base/qzCharConvert.h"

namespace zel::base {
namespace {

using namespace std::string_literals;

TOwned<TMemoryStream> StreamOf(const std::string& bytes) {
  auto s = MakeOwned<TMemoryStream>();
  s->WriteAnsiString(bytes);
  // Writing leaves the position at the end, so without this a reader would find no input.
  s->SetPosition(0);
  return s;
}

std::string BytesOf(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.GetSize()));
}

// Everything the reader delivers, asking for `step` units at a time.
std::u16string ReadAll(TTextReader& reader, int step = 1000) {
  std::u16string all, piece(static_cast<size_t>(step), u'\0');
  for (;;) {
    // Read takes a 1-based index into the target string, so 1 means its first unit.
    const int32_t n = reader.Read(piece, 1, step);
    all.append(piece, 0, static_cast<size_t>(n));
    // A short count means the end of input. Text that is an exact multiple of step takes one more
    // call, which returns 0: two units at step 2 give 2, then 0.
    if (n < step) return all;
  }
}

// Spells out code units, so lone surrogates stay readable in a failure message; U+D83D becomes
// "D83D ".
std::string Hex(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += FormatBuf("%04X ", static_cast<unsigned>(c));
  return out;
}

// ---- detection ----

TEST(TextReaders, ChosenByByteOrderMark) {
  struct Case {
    std::string Bytes;
    const char* Reader;
    int64_t PositionAfter;
    std::optional<std::u16string> Text;  // none: depends on the locale's code page
  };
  // The s suffix keeps the zero bytes, which a plain literal would cut off. A complete mark is
  // consumed, leaving the position at 2 or 3; a partial one such as EF BB is ordinary text and the
  // position returns to 0.
  const Case cases[] = {
      {"\xFF\xFE\x41\x00"s, "TUnicodeReader", 2, u"A"},
      {"\xFE\xFF\x00\x41"s, "TUnicodeBEReader", 2, u"A"},
      {"\xEF\xBB\xBF\x41", "TUTF8Reader", 3, u"A"},
      {"\xEF\xBB\xBF", "TUTF8Reader", 3, u""},
      {"\xFF", "TAnsiReader", 0, std::nullopt},
      {"\xEF\xBB", "TAnsiReader", 0, std::nullopt},
      {"\xFE\x41", "TAnsiReader", 0, std::nullopt},
      {"plain", "TAnsiReader", 0, u"plain"},
      {"", "TAnsiReader", 0, u""},
  };
  for (const Case& c : cases) {
    auto s = StreamOf(c.Bytes);
    TOwned<TTextReader> reader = FindTextReader(s.get());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->ClassName(), c.Reader);
    EXPECT_EQ(s->GetPosition(), c.PositionAfter) << c.Reader;
    const std::u16string text = ReadAll(*reader);
    // Where the text depends on the code page, only its length is compared, one unit per byte.
    if (c.Text)
      EXPECT_EQ(text, *c.Text) << c.Reader;
    else
      EXPECT_EQ(text.size(), c.Bytes.size());
  }
}

TEST(TextReaders, DetectionStartsAtTheStreamPosition) {
  auto s = StreamOf("xx\xFF\xFE\x42\x00"s);
  // The two bytes before the position must neither hide the mark nor appear in the text.
  s->SetPosition(2);
  TOwned<TTextReader> reader = FindTextReader(s.get());
  EXPECT_EQ(reader->ClassName(), "TUnicodeReader");
  EXPECT_EQ(ReadAll(*reader), u"B");
}

// ---- decoding ----

TEST(TextReaders, UTF8Sequences) {
  struct Case {
    std::string Bytes;
    std::u16string Text;
  };
  const Case cases[] = {
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"a\xC3\xA9\xE2\x82\xAC", u"a\x00E9\x20AC"},
      {"\xC3", u""},               // cut at the end: nothing more
      {"ab\xE2\x82", u"ab"},
      {"\xC0\x80", std::u16string(1, u'\0')},  // overlong forms are taken
      {"\xED\xA0\xBD", u"\xD83D"},  // a surrogate passes
  };
  // At step 1 the pair D83D DE00 from the first case is delivered over two calls, so the reader
  // has to hold the second half in between.
  for (const Case& c : cases)
    for (int step : {1, 2, 1000}) {
      auto s = StreamOf("\xEF\xBB\xBF" + c.Bytes);
      TOwned<TTextReader> reader = FindTextReader(s.get());
      EXPECT_EQ(Hex(ReadAll(*reader, step)), Hex(c.Text)) << "step " << step;
    }

  // Unlike a sequence cut off by the end of input, these raise: C3 is followed by a byte that does
  // not continue it, 80 continues nothing, FE and FF start nothing, and 28 breaks a sequence in
  // the middle.
  for (const char* bad : {"\xC3\x41", "\x80", "\xFE", "\xFF", "x\xE2\x28\xA1"}) {
    auto s = StreamOf(std::string("\xEF\xBB\xBF") + bad);
    TOwned<TTextReader> reader = FindTextReader(s.get());
    EXPECT_THROW(ReadAll(*reader), EInvalidChar) << bad;
  }
  // Beyond U+10FFFF there is no surrogate pair.
  auto s = StreamOf("\xEF\xBB\xBF\xF7\xBF\xBF\xBF");
  // F7 BF BF BF carries the value 0x1FFFFF, well above 0x10FFFF.
  TOwned<TTextReader> reader = FindTextReader(s.get());
  EXPECT_THROW(ReadAll(*reader), EAbort);
}

TEST(TextReaders, SequencesAcrossBufferRefills) {
  // Multi-byte sequences straddle the 32768-byte buffer at every offset.
  std::string bytes = "\xEF\xBB\xBF";
  std::u16string expected;
  // Each round adds 3 + 4 + 1 = 8 bytes and 1 + 2 + 1 = 4 units, so the 96000 bytes need more than
  // two full buffers.
  for (int i = 0; i < 12000; ++i) {
    bytes += "\xE2\x82\xAC" "\xF0\x9F\x98\x80" "z";
    expected += u"\x20AC\xD83D\xDE00z";
  }
  for (int step : {1, 7, 4096}) {
    auto s = StreamOf(bytes);
    TOwned<TTextReader> reader = FindTextReader(s.get());
    const std::u16string text = ReadAll(*reader, step);
    // The sizes are compared first, and the texts inside EXPECT_TRUE, so a failure does not print
    // 48000 units.
    ASSERT_EQ(text.size(), expected.size()) << step;
    EXPECT_TRUE(text == expected) << step;
  }
  // UTF-16: an odd last byte is dropped.
  std::string wide = "\xFF\xFE";
  // Low byte first, so 41 04 is U+0441.
  for (int i = 0; i < 20000; ++i) wide += "\x41\x04";
  wide += "\x42";
  auto w = StreamOf(wide);
  TOwned<TTextReader> reader = FindTextReader(w.get());
  EXPECT_EQ(ReadAll(*reader, 333), std::u16string(20000, u'\x0441'));
}

TEST(TextReaders, PositionsAndSkips) {
  auto s = StreamOf("\xEF\xBB\xBF\xF0\x9F\x98\x80xyz");
  TOwned<TTextReader> reader = FindTextReader(s.get());
  // Taken before any read, so it marks the place just after the byte order mark.
  TOwned<TTextPosition> start = reader->GetPosition();
  std::u16string one(1, u'\0');
  ASSERT_EQ(reader->Read(one, 1, 1), 1);
  EXPECT_EQ(one[0], u'\xD83D');
  // Taken between the two halves of the pair.
  TOwned<TTextPosition> middle = reader->GetPosition();
  EXPECT_EQ(ReadAll(*reader), u"\xDE00xyz");
  // All four bytes of the sequence were already consumed when this position was taken, so it has
  // to remember the pending DE00 as well as a place in the stream.
  reader->SetPosition(middle.get());
  EXPECT_EQ(ReadAll(*reader), u"\xDE00xyz");
  reader->SetPosition(start.get());
  // Skip counts UTF-16 units, not characters: D83D, DE00 and x make 3.
  EXPECT_EQ(reader->Skip(3), 3);
  EXPECT_EQ(ReadAll(*reader), u"yz");
  EXPECT_EQ(reader->Skip(0), 0);
  // At the end of input Skip returns how many units it really passed, here 0.
  EXPECT_EQ(reader->Skip(5), 0);

  // A position of another reader is refused.
  auto other = StreamOf("\xFF\xFE\x41\x00"s);
  TOwned<TTextReader> second = FindTextReader(other.get());
  EXPECT_THROW(second->SetPosition(start.get()), EIncorrectPositionValue);
  auto ansiStream = StreamOf("abc");
  auto ansi = MakeOwned<TAnsiReader>(ansiStream.get());
  TOwned<TTextPosition> ansiStart = ansi->GetPosition();
  EXPECT_THROW(reader->SetPosition(ansiStart.get()), EIncorrectPositionValue);
  EXPECT_THROW(ansi->SetPosition(start.get()), EIncorrectPositionValue);
}

// ---- the line splitter ----

struct Line {
  std::u16string Text;
  // One of the le constants; leNone marks a last line that the input ends without a line end.
  int End;
  bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(TTextParser& parser) {
  std::vector<Line> lines;
  // Start already reads the first line, so the body runs before the first ReadLine. Calling
  // ReadLine right after Start would lose that line.
  for (bool more = parser.Start(); more; more = parser.ReadLine()) {
    EXPECT_EQ(parser.LineIndex(), static_cast<int>(lines.size()));
    EXPECT_EQ(parser.LineLength(), static_cast<int>(parser.Line().size()));
    lines.push_back({parser.Line(), parser.LineEnd()});
  }
  EXPECT_EQ(parser.LineLength(), 0);
  return lines;
}

std::string Encode(const std::u16string& text, bool utf16) {
  auto s = MakeOwned<TMemoryStream>();
  {
    // The inner block destroys the writer before BytesOf runs, because the mark and the text may
    // still sit in its buffer.
    TOwned<TUnicodeWriter> w(utf16 ? new TUnicodeWriter(s.get()) : new TUTF8Writer(s.get()));
    w->Write(text, leNone);
  }
  return BytesOf(*s);
}

TEST(TextParser, SplitsLinesByEveryKindOfLineEnd) {
  // Both CR LF and LF CR count as one line end, so these four letters give four lines with no
  // empty one between.
  const std::u16string text = u"a\r\nb\rc\n\rd";
  const std::vector<Line> expected{{u"a", leCRLF}, {u"b", leCR}, {u"c", leLFCR}, {u"d", leNone}};
  for (bool utf16 : {false, true}) {
    auto s = StreamOf(Encode(text, utf16));
    auto parserOwner = MakeOwned<TTextParser>(s.get());
    TTextParser& parser = *parserOwner;
    EXPECT_EQ(Lines(parser), expected) << utf16;
  }
  struct Case {
    std::string Bytes;
    std::vector<Line> Lines;
  };
  // Pairs are matched from the left: LF CR CR LF is an LF CR followed by a CR LF, giving two empty
  // lines. A line end at the very end of the input does not open another line, and empty input has
  // no lines at all.
  const Case cases[] = {
      {"a\n\n", {{u"a", leLF}, {u"", leLF}}},
      {"a\n", {{u"a", leLF}}},
      {"\r\n", {{u"", leCRLF}}},
      {"\n\r\r\n", {{u"", leLFCR}, {u"", leCRLF}}},
      {"x", {{u"x", leNone}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto s = StreamOf(c.Bytes);
    auto parserOwner = MakeOwned<TTextParser>(s.get());
    TTextParser& parser = *parserOwner;
    EXPECT_EQ(Lines(parser), c.Lines) << c.Bytes;
  }
}

TEST(TextParser, LongLinesAndLineEndsAcrossBuffers) {
  // A CR LF split between two 4096-unit buffers stays one line end.
  const std::u16string first(TTextParser::kBufferSize - 1, u'p');
  const std::u16string second(10000, u'q');
  // With kBufferSize - 1 units before it, the CR takes the last place of the first buffer and the
  // LF the first place of the next. The second line, at 10000 units, is longer than two buffers.
  auto s = StreamOf(Encode(first + u"\r\n" + second + u"\n", false));
  auto parserOwner = MakeOwned<TTextParser>(s.get());
    TTextParser& parser = *parserOwner;
  const std::vector<Line> lines = Lines(parser);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (Line{first, leCRLF}));
  EXPECT_EQ(lines[1], (Line{second, leLF}));
}

TEST(TextParser, LinesOfManyBuffersComeWhole) {
  const int32_t b = TTextParser::kBufferSize;
  // Lengths just below, at and just above a buffer edge, then several buffers. Each is tried as
  // the whole input and also with other lines after it, which shows that nothing is left over from
  // a long line.
  for (int32_t length : {b - 1, b, b + 1, 2 * b, 3 * b + 17, 100000}) {
    for (bool ended : {false, true}) {
      std::u16string line;
      // Cycling through 26 letters, which do not divide 4096 evenly, makes a swapped or repeated
      // buffer visible; a single repeated letter would hide it.
      for (int32_t i = 0; i < length; ++i) line += static_cast<char16_t>(u'a' + i % 26);
      const std::u16string text = ended ? line + u"\r\nshort\n" + line : line;
      auto s = StreamOf(Encode(text, false));
      auto parserOwner = MakeOwned<TTextParser>(s.get());
      const std::vector<Line> lines = Lines(*parserOwner);
      const std::vector<Line> expected =
          ended ? std::vector<Line>{{line, leCRLF}, {u"short", leLF}, {line, leNone}} : std::vector<Line>{{line, leNone}};
      EXPECT_EQ(lines, expected) << length << " " << ended;
    }
  }
}

TEST(TextParser, StartRewindsBehindTheMark) {
  auto s = StreamOf("\xEF\xBB\xBFone\r\ntwo");
  auto parserOwner = MakeOwned<TTextParser>(s.get());
    TTextParser& parser = *parserOwner;
  ASSERT_TRUE(parser.Start());
  EXPECT_EQ(parser.Line(), u"one");
  ASSERT_TRUE(parser.ReadLine());
  EXPECT_FALSE(parser.ReadLine());
  // Asking again after the end keeps returning false.
  EXPECT_FALSE(parser.ReadLine());
  ASSERT_TRUE(parser.Start());
  EXPECT_EQ(parser.Line(), u"one");
  EXPECT_EQ(parser.LineIndex(), 0);
  // NextChar consumes the unit it returns, so the next line begins after it. LineStart counts from
  // 0 behind the mark: three letters, CR, LF and the t make 6.
  EXPECT_EQ(parser.NextChar(), u't');
  ASSERT_TRUE(parser.ReadLine());
  EXPECT_EQ(parser.Line(), u"wo");
  EXPECT_EQ(parser.LineStart(), 6);

  // Without a reader, each call must report the end of input instead of failing.
  auto emptyOwner = MakeOwned<TTextParser>();
  TTextParser& empty = *emptyOwner;
  EXPECT_FALSE(empty.ReadLine());
  EXPECT_FALSE(empty.Start());
  EXPECT_EQ(empty.NextChar(), 0);
}

TEST(TextParser, OwnershipAndExtraction) {
  {
    // A raw new, because the parser takes ownership here; a TOwned from StreamOf would free the
    // stream a second time.
    auto* s = new TMemoryStream();
    s->WriteAnsiString("x\ny");
    s->SetPosition(0);
    auto parser = MakeOwned<TTextParser>();
    parser->SetStream(s, true);  // freed with the parser
    EXPECT_EQ(Lines(*parser).size(), 2u);
  }
  auto s = StreamOf("k\n");
  auto parser = MakeOwned<TTextParser>();
  parser->SetReader(new TUnicodeReader(s.get()), true, false);
  // Extraction hands the reader over to the caller, so it survives the parser's reset and is freed
  // by hand below.
  TTextReader* reader = parser->ExtractReader();
  EXPECT_FALSE(parser->Start());  // no reader any more
  parser.reset();
  TObj::Free(reader);

  // A reader on a given code page, attached by hand.
  auto cp1251 = MakeOwned<TAnsiCodePage>(1251);
  auto cyr = StreamOf("\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0");
  auto p2 = MakeOwned<TTextParser>();
  p2->SetReader(new TAnsiReader(cyr.get(), cp1251.get()), true, false);
  EXPECT_EQ(Lines(*p2), (std::vector<Line>{{u"Привет", leCRLF}, {u"мир", leNone}}));
  // Only the address is compared, since cyr still owns the stream. The parser and its reader are
  // then destroyed before the stream and the code page.
  EXPECT_EQ(p2->ExtractStream(), cyr.get());
  p2.reset();
}

// ---- ANSI code pages ----

std::u16string DecodeAnsi(const std::string& bytes, const TAnsiCodePage& page, int step = 1000) {
  auto s = StreamOf(bytes);
  auto reader = MakeOwned<TAnsiReader>(s.get(), &page);
  return ReadAll(*reader, step);
}

TEST(AnsiCodePages, SingleByteTables) {
  auto cp1252 = MakeOwned<TAnsiCodePage>(1252);
  auto cp1251 = MakeOwned<TAnsiCodePage>(1251);
  EXPECT_EQ(cp1252->CodePage(), 1252);
  // Bytes 80, 93 and 94 tell 1252 apart from Latin-1, where they are control codes.
  EXPECT_EQ(DecodeAnsi("caf\xE9 \x80 \x93x\x94", *cp1252), u"café € “x”");
  EXPECT_EQ(DecodeAnsi("\xC0\xE1\xE2 \xFF\xB8", *cp1251), u"Абв яё");
  EXPECT_EQ(cp1251->CharOf(0xC0), u'\x0410');
  // A null result means the byte stands alone and does not start a two-byte character.
  EXPECT_EQ(cp1251->LeadInfo(0xC0), nullptr);
  // A code page the system lacks falls back to 1252.
  auto unknown = MakeOwned<TAnsiCodePage>(12345);
  // CodePage reports the page really in use, not the number that was asked for.
  EXPECT_EQ(unknown->CodePage(), 1252);
  EXPECT_EQ(unknown->CharOf(0xE9), u'\x00E9');
}

TEST(AnsiCodePages, DoubleByteCodePages) {
  struct Case {
    int CodePage;
    std::string Bytes;
    std::u16string Text;
  };
  // In 932 the second character ends in 7B, an ASCII value, so a trail byte must not be read on
  // its own, while B1 is a complete one-byte character. Literals are split before a and b because
  // those letters would extend the hex escape.
  const Case cases[] = {
      {932, "\x93\xFA\x96\x7B" "a\xB1", u"日本aｱ"},
      {936, "\xD6\xD0\xCE\xC4" "b", u"中文b"},
      {949, "\xC7\xD1\xB1\xDB", u"한글"},
      {950, "\xA4\xA4\xA4\xE5", u"中文"},
  };
  for (const Case& c : cases) {
    auto page = MakeOwned<TAnsiCodePage>(c.CodePage);
    EXPECT_EQ(page->CodePage(), c.CodePage);
    EXPECT_NE(page->LeadInfo(static_cast<uint8_t>(c.Bytes[0])), nullptr) << c.CodePage;
    for (int step : {1, 1000}) EXPECT_EQ(DecodeAnsi(c.Bytes, *page, step), c.Text) << c.CodePage;
  }
  // A lead byte ending a 4096-byte block waits for its trail byte.
  auto sjis = MakeOwned<TAnsiCodePage>(932);
  // The block size less one puts 93 in the last byte of the first block and its trail byte FA at
  // the start of the second.
  const std::string bytes = std::string(TAnsiReader::kBlockSize - 1, 'a') + "\x93\xFA" + "z";
  const std::u16string text = DecodeAnsi(bytes, *sjis);
  EXPECT_EQ(text, std::u16string(TAnsiReader::kBlockSize - 1, u'a') + u"日z");
  // A lead byte with nothing after it yields nothing.
  EXPECT_EQ(DecodeAnsi("x\x93", *sjis), u"x");
}

TEST(AnsiCodePages, ChosenFromTheLocale) {
  struct Case {
    const char* Locale;
    int CodePage;
  };
  // The encoding after the dot is ignored, so ja_JP.eucJP still gives 932. The modifier can change
  // the result: sr_RS is 1251 but sr_RS@latin is 1250. Chinese is decided by region, letter case
  // does not matter, and the empty, C and POSIX locales give 1252.
  const Case cases[] = {
      {"", 1252},           {"C", 1252},           {"POSIX", 1252},        {"en_US.UTF-8", 1252},
      {"de_DE@euro", 1252}, {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},        {"sr_RS", 1251},
      {"sr_RS@latin", 1250}, {"pl_PL.ISO-8859-2", 1250}, {"cs_CZ", 1250},  {"el_GR", 1253},
      {"tr_TR.UTF-8", 1254}, {"uz_UZ@cyrillic", 1251}, {"he_IL", 1255},    {"ar_EG", 1256},
      {"lt_LT", 1257},      {"vi_VN", 1258},       {"th_TH", 874},         {"ja_JP.eucJP", 932},
      {"zh_CN.GB18030", 936}, {"zh_SG", 936},      {"zh_TW.UTF-8", 950},   {"zh_HK", 950},
      {"ko_KR.UTF-8", 949}, {"RU_ru", 1251},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiCodePageOfLocale(c.Locale), c.CodePage) << c.Locale;

  // The process's locale, LC_ALL first.
  const char* saved = getenv("LC_ALL");
  // Copied because setenv may overwrite or release the text that getenv points to. Afterwards
  // saved is used only to tell whether the variable was set.
  const std::string keep = saved ? saved : "";
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  EXPECT_EQ(LocaleAnsiCodePage(), 932);
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");

  // The chosen page serves the single-character conversion.
  ASSERT_NE(AnsiCodePage(), nullptr);
  // The expected value is looked up, not fixed, because it depends on the locale the tests run
  // under.
  EXPECT_EQ(AnsiCodePage()->CodePage(), AnsiCodePageNumber());
  EXPECT_EQ(AnsiCharToWide("A", 1), u'A');
  EXPECT_EQ(AnsiCharToWide("\xE9", 1), AnsiCodePage()->CharOf(0xE9));
  EXPECT_EQ(AnsiCharToWide(nullptr, 1), 0);
}

TEST(AnsiCodePages, ConverterData) {
  auto page = MakeOwned<TAnsiCodePage>(1252);
  TOwned<TCharConverter> conv = page->CreateConverter();
  EXPECT_EQ(conv->GetCodePage(), 1252);
  conv->SetText("abc");
  std::u16string out(5, u'.');
  // Ten units are asked for but only three exist, so the count is 3. The target index is 1-based,
  // and the dots on both sides show that nothing else was written.
  EXPECT_EQ(conv->ReadChars(out, 2, 10), 3);
  EXPECT_EQ(out, u".abc.");
  conv->PutBytes("xyz", -1, 3);  // skips the first source byte
  conv->SetPosition(0);
  EXPECT_EQ(conv->ReadChars(out, 1, 5), 2);
  EXPECT_EQ(out.substr(0, 2), u"yz");
  conv->SetPosition(99);
  // Positions are clamped to the bytes held: with y and z the highest is 1, the index of the last
  // byte and not the length.
  EXPECT_EQ(conv->Position(), 1);
  conv->SetPosition(-4);
  EXPECT_EQ(conv->Position(), 0);
}

// ---- writers ----

TEST(TextWriters, MarksAndLineEnds) {
  struct Case {
    int Kind;
    std::string UTF8, UTF16;
  };
  // The explicit lengths keep the zero high bytes of the UTF-16 line ends, which a plain literal
  // would lose.
  const Case cases[] = {
      {leLF, "\n", std::string("\n\0", 2)},
      {leCR, "\r", std::string("\r\0", 2)},
      {leLFCR, "\n\r", std::string("\n\0\r\0", 4)},
      {leCRLF, "\r\n", std::string("\r\0\n\0", 4)},
      {leNone, "", ""},
  };
  for (const Case& c : cases) {
    auto s8 = MakeOwned<TMemoryStream>();
    auto w8 = MakeOwned<TUTF8Writer>(s8.get());
    w8->Write(u"é", c.Kind);
    // Destroying the writer pushes its buffer into the stream; compared earlier, the bytes would
    // be missing.
    w8.reset();
    EXPECT_EQ(BytesOf(*s8), "\xEF\xBB\xBF\xC3\xA9" + c.UTF8) << c.Kind;

    auto s16 = MakeOwned<TMemoryStream>();
    auto w16 = MakeOwned<TUnicodeWriter>(s16.get());
    w16->Write(u"é", c.Kind);
    w16.reset();
    EXPECT_EQ(BytesOf(*s16), std::string("\xFF\xFE\xE9\x00", 4) + c.UTF16) << c.Kind;
  }
  auto s = MakeOwned<TMemoryStream>();
  auto w = MakeOwned<TUTF8Writer>(s.get());
  EXPECT_EQ(w->Buffered(), 3);  // the mark waits in the buffer
  EXPECT_EQ(s->GetSize(), 0);
  w->WriteLine(u"a");
  w->NewLine();
  w->Close();
  // WriteLine and NewLine each end with CR LF by default. The literal is split because the letter
  // a would otherwise be read as part of the BF escape.
  EXPECT_EQ(BytesOf(*s), "\xEF\xBB\xBF" "a\r\n\r\n");
  EXPECT_EQ(w->Stream(), nullptr);

  // Freed without any text: just the mark.
  auto s2 = MakeOwned<TMemoryStream>();
  MakeOwned<TUnicodeWriter>(s2.get()).reset();
  EXPECT_EQ(BytesOf(*s2), "\xFF\xFE");
}

TEST(TextWriters, UTF8Surrogates) {
  struct Case {
    std::u16string Text;
    std::string Bytes;
  };
  // A full pair becomes one four-byte sequence, while a lone half is written as three bytes. 07FF
  // is the last value that fits in two bytes and 0800 the first that needs three.
  const Case cases[] = {
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"\xD83D", "\xED\xA0\xBD"},
      {u"\xDE00x", "\xED\xB8\x80x"},
      {u"\x07FF\x0800", "\xDF\xBF\xE0\xA0\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.Text, false), "\xEF\xBB\xBF" + c.Bytes);
  auto s = MakeOwned<TMemoryStream>();
  auto w = MakeOwned<TUTF8Writer>(s.get());
  // A high surrogate may end the text, as in the cases above, but another character after it that
  // is not a low surrogate raises.
  EXPECT_THROW(w->Write(u"\xD83D" u"A", leNone), EInvalidChar);
}

TEST(TextWriters, LargeTextsRoundTrip) {
  std::u16string text;
  // Every three rounds add 2 + 1 + 1 units, or 4 + 2 + 1 bytes in UTF-8, for 40000 units and 70000
  // bytes in all.
  for (int i = 0; i < 30000; ++i) text += (i % 3 == 0) ? u"\xD83D\xDE00" : (i % 3 == 1 ? u"é" : u"a");
  for (bool utf16 : {false, true}) {
    auto s = StreamOf(Encode(text, utf16));
    TOwned<TTextReader> reader = FindTextReader(s.get());
    EXPECT_TRUE(ReadAll(*reader) == text) << utf16;
  }
}

// Takes at most two bytes per call and reports it through the return value alone, so the writer
// has to compare counts to notice.
class TLimitedStream : public TMemoryStream {
 public:
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override {
    return TMemoryStream::Write(buffer, bufferSize, count > 2 ? 2 : count, offset);
  }
};

TEST(TextWriters, ShortWritesRaise) {
  auto s = MakeOwned<TLimitedStream>();
  auto w = MakeOwned<TUTF8Writer>(s.get());
  // This only fills the buffer; the three mark bytes and three letters meet the two-byte limit in
  // Flush.
  w->Write(u"abc", leNone);
  EXPECT_THROW(w->Flush(), EStreamWriteError);
  EXPECT_THROW(w->Close(), EStreamWriteError);
  EXPECT_EQ(w->Stream(), nullptr);  // forgotten all the same
  // A writer without a stream can be built and written to; the error comes when the buffer has to
  // go somewhere.
  auto none = MakeOwned<TUnicodeWriter>(nullptr);
  EXPECT_EQ(none->Buffered(), 0);  // no stream, no mark
  none->Write(u"a", leNone);
  EXPECT_THROW(none->Flush(), EStreamWriteError);
  EXPECT_THROW(none->Close(), EStreamWriteError);
}

// ---- scanning ----

TEST(Scanning, PredicatesAndSets) {
  // Counted from 1: space, tab, a, b, space, space. A forward scan that runs out returns the last
  // index plus one, so 5 to 6 gives 7; a backward scan returns the first index less one, so 5 to 6
  // gives 4.
  const std::u16string text = u" \tab  ";
  EXPECT_EQ(SkipWhileW(text, 1, 6, IsTabOrSpace), 3);
  EXPECT_EQ(SkipWhileW(text, 5, 6, IsTabOrSpace), 7);
  EXPECT_EQ(FindCharWhereW(text, 3, 6, IsTabOrSpace), 5);
  EXPECT_EQ(FindCharWhereW(text, 3, 4, IsTabOrSpace), 5);
  EXPECT_EQ(SkipWhileBackW(text, 1, 6, IsTabOrSpace), 4);
  EXPECT_EQ(SkipWhileBackW(text, 5, 6, IsTabOrSpace), 4);
  EXPECT_EQ(SkipWhileW(text, 1, 50, IsTabOrSpace), 3);

  // The line has 8 units, with = at 3 and ; at 6. An empty set matches nothing, so the forward
  // search returns 9 and the backward one from 2 returns 1.
  auto s = StreamOf("k = v; w\n");
  auto parserOwner = MakeOwned<TTextParser>(s.get());
    TTextParser& parser = *parserOwner;
  ASSERT_TRUE(parser.Start());
  EXPECT_EQ(parser.FindCharOf(1, parser.LineLength(), u"=;"), 3);
  EXPECT_EQ(parser.FindLastCharOf(1, parser.LineLength(), u"=;"), 6);
  EXPECT_EQ(parser.FindCharOf(1, 8, u""), 9);
  EXPECT_EQ(parser.FindLastCharOf(2, 8, u""), 1);
  EXPECT_EQ(parser.FindCharOf(1, 8, u"#"), 9);
  EXPECT_EQ(parser.SkipWhile(2, 8, IsTabOrSpace), 3);
  EXPECT_EQ(parser.FindCharWhere(1, 8, IsTabOrSpace), 2);
  EXPECT_EQ(parser.SkipWhileBack(1, 4, IsTabOrSpace), 3);
}

}  // namespace
}  // namespace zel::base
