/*
 * Expands macros in a text by running one replacement pass per macro name. Expand keeps the text
 * together with a lower-case copy: Replace searches the copy and edits both at the same offsets,
 * which is what makes the search ignore case. Each pass names the base value to ask OnValue for
 * and a function that derives the wanted part from it. The file-name and folder macros thus all
 * come from the one path value.
 */
#include "player/model/Zel_MacrosToTextParser.h"

#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"

namespace zel::player::model {

namespace {

// These are asked for under their own names and inserted as they come; the derived macros are
// handled one by one in Expand.
const char16_t* const kBaseMacros[] = {
    u"<%SlideIndex%>", u"<%SlidesCount%>", u"<%MainImg.Width%>", u"<%MainImg.Height%>",
    u"<%MainImg.Exif.Comment%>", u"<%MainImg.Exif.Description%>", u"<%MainImg.PathNameExt%>",
    u"<%MainImg.IPTC.DocumentTitle%>", u"<%MainImg.IPTC.SpecialInstructions%>", u"<%MainImg.IPTC.AuthorByline%>",
    u"<%MainImg.IPTC.AuthorTitle%>", u"<%MainImg.IPTC.City%>", u"<%MainImg.IPTC.Sublocation%>",
    u"<%MainImg.IPTC.ProvinceState%>", u"<%MainImg.IPTC.Country%>", u"<%MainImg.IPTC.OTR%>",
    u"<%MainImg.IPTC.Headline%>", u"<%MainImg.IPTC.Credits%>", u"<%MainImg.IPTC.Source%>",
    u"<%MainImg.IPTC.Copyright%>", u"<%MainImg.IPTC.CaptionDescription%>", u"<%MainImg.IPTC.CaptionWriter%>"};

constexpr char16_t kPath[] = u"<%MainImg.PathNameExt%>";
constexpr char16_t kDate[] = u"<%MainImg.Exif.Date%>";

size_t LastSeparator(const std::u16string& path) { return path.find_last_of(u"\\/"); }

std::u16string LastComponent(const std::u16string& path) {
  const size_t at = LastSeparator(path);
  return at == std::u16string::npos ? path : path.substr(at + 1);
}

// A dot before the last separator belongs to a folder: "a.b/c" stays whole, while "a.b/c.jpg"
// becomes "a.b/c".
std::u16string WithoutExtension(const std::u16string& path) {
  const size_t dot = path.find_last_of(u'.');
  const size_t sep = LastSeparator(path);
  return dot == std::u16string::npos || (sep != std::u16string::npos && dot < sep) ? path : path.substr(0, dot);
}

// The closing separator is kept; a bare file name gives an empty path.
std::u16string FolderPath(const std::u16string& path) {
  const size_t at = LastSeparator(path);
  return at == std::u16string::npos ? std::u16string() : path.substr(0, at + 1);
}

// For "C:\Pics\Rome\a.jpg" the last two separators are at 12 and 7, so 4 characters from 8 on are
// taken: "Rome". With fewer than two separators, as in "C:\a.jpg", the result is empty.
std::u16string FolderName(const std::u16string& path) {
  const size_t last = LastSeparator(path);
  if (last == std::u16string::npos || last == 0) return std::u16string();
  const size_t before = path.find_last_of(u"\\/", last - 1);
  if (before == std::u16string::npos) return std::u16string();
  return path.substr(before + 1, last - before - 1);
}

}  // namespace

template <class TDerive>
void TMTParser::Replace(std::u16string& text, std::u16string& lower, const std::u16string& macro,
                        const std::u16string& base, TDerive derive) {
  // text and lower must stay equally long, as an offset found in one is used in the other.
  // Lower-casing must therefore keep the length.
  const std::u16string key = base::LowerCaseW(macro);
  size_t at = lower.find(key);
  while (at != std::u16string::npos) {
    text.erase(at, key.size());
    lower.erase(at, key.size());
    const std::u16string value = derive(OnValue(ValueData, this, base));
    text.insert(at, value);
    lower.insert(at, base::LowerCaseW(value));
    // The search goes on behind the inserted value, so a value that contains its own macro cannot
    // loop.
    at = lower.find(key, at + value.size());
  }
}

std::u16string TMTParser::Expand(const std::u16string& source) {
  base::Assert(OnValue != nullptr, "TMTParser: no value callback");
  std::u16string text = source, lower = base::LowerCaseW(source);
  auto same = [](const std::u16string& v) { return v; };
  for (const char16_t* macro : kBaseMacros) Replace(text, lower, macro, macro, same);
  Replace(text, lower, u"<%MainImg.FileName%>", kPath,
          [](const std::u16string& v) { return WithoutExtension(LastComponent(v)); });
  Replace(text, lower, u"<%MainImg.PathName%>", kPath, [](const std::u16string& v) { return WithoutExtension(v); });
  Replace(text, lower, u"<%MainImg.FileNameExt%>", kPath, [](const std::u16string& v) { return LastComponent(v); });
  Replace(text, lower, u"<%MainImg.FolderPath%>", kPath, [](const std::u16string& v) { return FolderPath(v); });
  Replace(text, lower, u"<%MainImg.FolderName%>", kPath, [](const std::u16string& v) { return FolderName(v); });
  Replace(text, lower, u"<%MainImg.Exif.Date%>", kDate, [](const std::u16string& v) {
    // Without a blank, find gives npos and the whole value is taken as the date.
    return v.substr(0, v.find(u' '));
  });
  // The time is asked for under its own name, not the date's, and is empty when the value has no
  // blank.
  Replace(text, lower, u"<%MainImg.Exif.Time%>", u"<%MainImg.Exif.Time%>", [](const std::u16string& v) {
    const size_t blank = v.find(u' ');
    return blank == std::u16string::npos ? std::u16string() : v.substr(blank + 1);
  });
  return text.empty() ? u" " : text;
}

}  // namespace zel::player::model
