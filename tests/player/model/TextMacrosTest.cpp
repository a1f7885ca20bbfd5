// Text macros, the cache stream, the EXIF reader and the IPTC reader.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <fstream>
#include <map>

#include "base/Streams.h"
#include "base/qzExceptions.h"
#include "player/model/CacheStream.h"
#include "player/model/JpegExif.h"
#include "player/model/Zel_MacrosToTextParser.h"
#include "support/ImageWriter.h"
#include "support/TempFolder.h"

namespace zel::player::model {
namespace {

// Answers the parser from a map and counts how often each macro is asked for. A macro missing from
// the map yields an empty text but is still counted.
struct TValues {
  std::map<std::u16string, std::u16string> Values;
  std::map<std::u16string, int> Calls;
  // Static because the parser takes a plain function and a data pointer; Expand passes the TValues
  // through ValueData, and it comes back here as data.
  static std::u16string Get(void* data, TMTParser*, const std::u16string& macro) {
    auto* self = static_cast<TValues*>(data);
    ++self->Calls[macro];
    auto it = self->Values.find(macro);
    return it == self->Values.end() ? u"" : it->second;
  }
};

// Each call makes a new parser, so only v carries anything from one expansion to the next.
std::u16string Expand(TValues& v, const std::u16string& text) {
  auto parser = base::MakeOwned<TMTParser>();
  parser->OnValue = TValues::Get;
  parser->ValueData = &v;
  return parser->Expand(text);
}

TEST(TextMacros, StepsInOrder) {
  TValues v;
  v.Values[u"<%SlideIndex%>"] = u"3";
  v.Values[u"<%SlidesCount%>"] = u"<%SlideIndex%>";
  v.Values[u"<%MainImg.PathNameExt%>"] = u"D:\\Photos\\Trip/img01.jpg";
  v.Values[u"<%MainImg.Exif.Date%>"] = u"2020:01:02 10:11:12";
  v.Values[u"<%MainImg.Exif.Time%>"] = u"2020:01:02 10:11:12";
  // SlidesCount yields the text of another macro, which stays as it is: the SlideIndex step has
  // already run. The odd letter case in the text still finds the map's keys, so the parser asks
  // with its own spelling.
  EXPECT_EQ(Expand(v, u"<%slideindex%> of <%SLIDESCOUNT%>"), u"3 of <%SlideIndex%>");
  // The file and folder macros are all cut from PathNameExt. The path mixes both slashes to show
  // that either one separates: the folder name "Trip" lies between a backslash and a slash.
  EXPECT_EQ(Expand(v, u"<%MainImg.FileName%>|<%MainImg.FileNameExt%>|<%MainImg.PathName%>"),
            u"img01|img01.jpg|D:\\Photos\\Trip/img01");
  EXPECT_EQ(Expand(v, u"<%MainImg.FolderPath%>|<%MainImg.FolderName%>"), u"D:\\Photos\\Trip/|Trip");
  // Both macros get the whole time stamp as their value; the parser keeps the part before the
  // space for Date and the part after it for Time.
  EXPECT_EQ(Expand(v, u"<%MainImg.Exif.Date%> at <%MainImg.Exif.Time%>"), u"2020:01:02 at 10:11:12");
  v.Calls.clear();
  EXPECT_EQ(Expand(v, u"<%MainImg.FileName%><%MainImg.FileName%>"), u"img01img01");
  // Two uses in one text ask twice: the value isn't remembered between them.
  EXPECT_EQ(v.Calls[u"<%MainImg.PathNameExt%>"], 2);
  // An EXIF comment without a value becomes one space, unlike the folder name below, which becomes
  // nothing.
  EXPECT_EQ(Expand(v, u"<%MainImg.Exif.Comment%>"), u" ");
  v.Values[u"<%MainImg.PathNameExt%>"] = u"img.jpg";
  EXPECT_EQ(Expand(v, u"[<%MainImg.FolderName%>]"), u"[]");
}

// A stream that counts what is read of it.
class TCountingStream : public base::TMemoryStream {
 public:
  // Adds what the read returned rather than what was asked for, so a read cut short at the end
  // counts only its real bytes.
  int32_t Read(void* buffer, int32_t size, int32_t count, int32_t offset) override {
    const int32_t n = base::TMemoryStream::Read(buffer, size, count, offset);
    BytesRead += n;
    return n;
  }
  int64_t BytesRead = 0;
};

TEST(CacheStream, FetchesOnlyWhatIsRead) {
  TCountingStream source;
  std::vector<uint8_t> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  source.WriteBuffer(data.data(), int32_t(data.size()), int32_t(data.size()));
  TCacheStream cache(&source);
  EXPECT_EQ(cache.GetSize(), 20000);
  uint8_t b[10];
  EXPECT_EQ(cache.Read(b, 10, 10, 0), 10);
  EXPECT_EQ(cache.Fetched(), 4096);
  cache.SetPosition(8200);
  // Moving the position is enough to fetch. 8200 lies in the third block of 4096 bytes (8192 to
  // 12287), so everything up to 3 * 4096 = 12288 is now held.
  EXPECT_EQ(cache.Fetched(), 12288);
  EXPECT_EQ(cache.Read(b, 10, 10, 0), 10);
  EXPECT_EQ(b[0], uint8_t(8200));
  cache.SetPosition(19995);
  // Only 5 bytes remain from 19995 to the end at 20000, so the read is cut short without an error;
  // a position past the end does throw.
  EXPECT_EQ(cache.Read(b, 10, 10, 0), 5);
  EXPECT_THROW(cache.SetPosition(20001), base::EAbort);
  // Holds only if no byte of the source is read twice.
  EXPECT_LE(source.BytesRead, 20000);
}

void Put16(std::vector<uint8_t>& b, uint32_t v, bool big) {
  if (big) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void Put32(std::vector<uint8_t>& b, uint32_t v, bool big) {
  if (big) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// An APP1 segment: IFD0 with the description, the date and the EXIF
// directory, which holds the comment.
std::vector<uint8_t> App1(bool big, const std::string& desc, const std::string& date, const std::string& comment,
                          uint32_t descOffset = 0) {
  // The TIFF part is built on its own because its offsets count from its first byte, not from the
  // segment's marker.
  std::vector<uint8_t> t;
  t.insert(t.end(), big ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  Put16(t, 42, big);
  Put32(t, 8, big);
  // A directory is a 2-byte count, 12 bytes for each entry and a 4-byte link to the next one. So
  // the EXIF directory starts at 8 + 2 + 36 + 4 = 50, and the texts at 50 + 2 + 12 + 4 = 68.
  const uint32_t ifd0 = 8, entries = 3, exif = ifd0 + 2 + 12 * entries + 4;
  const uint32_t data = exif + 2 + 12 + 4;
  // A given descOffset changes only where the entry points. The description is still written at
  // its usual place, so the offsets of the date and the comment hold.
  const uint32_t dOff = descOffset ? descOffset : data, tOff = data + uint32_t(desc.size()) + 1;
  const uint32_t cOff = tOff + uint32_t(date.size()) + 1;
  Put16(t, entries, big);
  for (auto [tag, type, count, value] : {std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>{270, 2, uint32_t(desc.size() + 1), dOff},
                                         {306, 2, uint32_t(date.size() + 1), tOff},
                                         {0x8769, 4, 1, exif}}) {
    Put16(t, tag, big);
    Put16(t, type, big);
    Put32(t, count, big);
    Put32(t, value, big);
  }
  Put32(t, 0, big);
  // The EXIF directory must begin exactly here, at the offset computed above. Its comment has no
  // closing zero, so the count is the bare size.
  Put16(t, 1, big);
  Put16(t, 0x9286, big);
  Put16(t, 7, big);
  Put32(t, uint32_t(comment.size()), big);
  Put32(t, cOff, big);
  Put32(t, 0, big);
  t.insert(t.end(), desc.begin(), desc.end());
  t.push_back(0);
  t.insert(t.end(), date.begin(), date.end());
  t.push_back(0);
  t.insert(t.end(), comment.begin(), comment.end());
  std::vector<uint8_t> seg{0xFF, 0xE1};
  // JPEG lengths are big-endian whatever the TIFF order. This one counts itself and the 6-byte
  // "Exif" header, but not the marker.
  Put16(seg, uint32_t(2 + 6 + t.size()), true);
  seg.insert(seg.end(), {'E', 'x', 'i', 'f', 0, 0});
  seg.insert(seg.end(), t.begin(), t.end());
  return seg;
}

std::vector<uint8_t> Jfif() {
  return {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
}

TExif Load(const std::vector<uint8_t>& file, TCountingStream* counting = nullptr) {
  TCountingStream own;
  TCountingStream& s = counting ? *counting : own;
  s.WriteBuffer(file.data(), int32_t(file.size()), int32_t(file.size()));
  TExif exif;
  exif.LoadFromStream(&s);
  return exif;
}

TEST(JpegExif, FixturesInBothByteOrders) {
  // The explicit length keeps the zeros: an 8-byte character code, then 11 letters. The reader
  // must drop the code.
  const std::string comment = std::string("ASCII\0\0\0Hello there", 19);
  for (bool big : {true, false}) {
    std::vector<uint8_t> file{0xFF, 0xD8};
    auto app1 = App1(big, "A trip  ", "2020:01:02 10:11:12", comment);
    file.insert(file.end(), app1.begin(), app1.end());
    TExif e = Load(file);
    EXPECT_TRUE(e.ExifFound);
    EXPECT_EQ(e.BigEndian, big);
    EXPECT_EQ(e.Description, "A trip");
    EXPECT_EQ(e.DateTime, "2020:01:02 10:11:12");
    EXPECT_EQ(e.Comment, "Hello there");
  }
  // After a JFIF segment.
  std::vector<uint8_t> jfif{0xFF, 0xD8};
  auto j = Jfif();
  jfif.insert(jfif.end(), j.begin(), j.end());
  auto app1 = App1(true, "After JFIF", "d t", "x");
  jfif.insert(jfif.end(), app1.begin(), app1.end());
  EXPECT_EQ(Load(jfif).Description, "After JFIF");
  // Within 2000 bytes after another segment.
  std::vector<uint8_t> later{0xFF, 0xD8, 0xFF, 0xFE, 0x03, 0x00};
  // The length 0x300 includes its own two bytes, hence the - 2. The APP1 segment then starts at
  // byte 772.
  later.resize(later.size() + 0x300 - 2, 'c');
  later.insert(later.end(), app1.begin(), app1.end());
  EXPECT_EQ(Load(later).Description, "After JFIF");
  // No EXIF, or no JPEG: nothing.
  EXPECT_FALSE(Load({0x89, 'P', 'N', 'G', 13, 10, 26, 10}).ExifFound);
  std::vector<uint8_t> plain{0xFF, 0xD8};
  plain.insert(plain.end(), j.begin(), j.end());
  plain.resize(5000, 0);
  EXPECT_FALSE(Load(plain).ExifFound);
  EXPECT_EQ(Load({0xFF}).Description, "");
}

TEST(JpegExif, ReadsStayInsideTheSegment) {
  std::vector<uint8_t> file{0xFF, 0xD8};
  // Offset 2000000 is inside the file but far outside the segment, so following it would find a
  // run of 'x'. The description must stay empty while the date still reads.
  auto app1 = App1(false, "far", "d t", "c", 2000000);
  file.insert(file.end(), app1.begin(), app1.end());
  file.resize(3000000, 'x');
  TCountingStream s;
  TExif e = Load(file, &s);
  EXPECT_TRUE(e.ExifFound);
  EXPECT_EQ(e.Description, "");
  EXPECT_EQ(e.DateTime, "d t");
  EXPECT_LT(s.BytesRead, 16384);
}

TEST(JpegExif, TextsDecodeAsUtf8OrTheAnsiCodePage) {
  EXPECT_EQ(MetadataTextToWide("Caf\xC3\xA9"), u"Caf\u00E9");
  // A lone E9 is not valid UTF-8, so the text is taken in the ANSI code page instead.
  EXPECT_EQ(MetadataTextToWide("Caf\xE9"), u"Caf\u00E9");  // code page 1252 here
  EXPECT_EQ(MetadataTextToWide(""), u"");
}

TEST(IptcReader, AJpegWrittenWithExiv2) {
  test::TempFolder temp;
  test::RawImage raw;
  raw.Width = 8;
  raw.Height = 8;
  raw.Data.assign(8 * 8 * 3, 128);
  const test::Bytes jpeg = test::EncodeJpeg(raw);
  const std::string path = temp.Sys("iptc.jpg");
  // The temporary stream closes at the end of the statement, so the file is complete before Exiv2
  // opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::IptcData& iptc = image->iptcData();
    iptc["Iptc.Application2.Headline"] = "A headline";
    iptc["Iptc.Application2.City"] = "Z\xC3\xBCrich";
    iptc["Iptc.Application2.Byline"] = "First author";
    iptc["Iptc.Application2.Caption"] = "What it shows";
    image->writeMetadata();
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  base::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int32_t(bytes.size()), int32_t(bytes.size()));
  platform::TIptcData d;
  ASSERT_TRUE(ReadIptcFromStream(&s, d));
  EXPECT_TRUE(d.Found);
  EXPECT_EQ(d.Headline, "A headline");
  EXPECT_EQ(MetadataTextToWide(d.City), u"Z\u00FCrich");
  EXPECT_EQ(d.AuthorByline, "First author");
  EXPECT_EQ(d.CaptionDescription, "What it shows");
  EXPECT_EQ(d.Country, "");
  // Damaged data is no error of the caller's.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
  base::TMemoryStream c;
  c.WriteBuffer(cut.data(), int32_t(cut.size()), int32_t(cut.size()));
  // d still holds the values of the good read; the empty headline shows that a new read clears
  // them first.
  ReadIptcFromStream(&c, d);
  EXPECT_EQ(d.Headline, "");
}

}  // namespace
}  // namespace zel::player::model
