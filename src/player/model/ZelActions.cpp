/*
 * Turns the action text of an object into a kind, a number and a text argument. GetActionCode
 * first compares the whole lowercased text with the plain keywords, then looks for a known prefix
 * and cuts out the argument by position. ParseActionText maps the resulting code to a kind through
 * a table and fills in the result.
 */
#include "player/model/ZelActions.h"

#include <limits>

#include "base/qzStringUtils.h"

namespace zel::player::model {

namespace {

struct TKeyword {
  const char16_t* Text;
  int32_t Code;
};
// Compared in this order.
const TKeyword kKeywords[] = {
    {u"exit", 1},      {u"nextslide", 2},    {u"prevslide", 3},      {u"help", 4},
    {u"gotofirstslide", 5}, {u"pause", 7},   {u"print", 11},         {u"stop", 14},
    {u"closedialog", 17}, {u"saveslide", 18}, {u"changeprinter", 19},
};

// Start and Trim follow from the prefix length: "openwebsite(" has 12 characters, so its argument
// starts at 14, after the quote, and 15 characters (prefix, two quotes, closing parenthesis) are
// not part of it.
struct TPrefixed {
  const char16_t* Prefix;
  int32_t Code;
  int32_t Start;  // 1-based
  int32_t Trim;   // the argument takes L - Trim characters
};
// Tried in this order; all but "gotoslide(" skip the double quotes around the argument.
const TPrefixed kPrefixes[] = {
    {u"gotoslide(", 6, 11, 11},
    {u"openwebsite(", 8, 14, 15},
    {u"writeemail(", 9, 13, 14},
    {u"runapp(", 10, 9, 10},
    {u"runappandexit(", 12, 16, 17},
    {u"runpresentation(", 13, 18, 19},
    {u"runpresentationandreturn(", 15, 27, 28},
    {u"opendialog(", 16, 13, 14},
};

// The kind of each code.
const uint8_t kKindOfCode[] = {akNone,        akExit,         akNextSlide,      akPrevSlide,  akHelp,
                               akGotoSlide,   akGotoSlide,    akPause,          akWebSite,    akEmail,
                               akRunApp,      akPrint,        akRunAppAndExit,  akRunPresentation,
                               akStop,        akRunPresentationAndReturn,       akOpenDialog, akCloseDialog,
                               akSaveSlide,   akChangePrinter};

// A whole decimal 32-bit integer, an optional sign first.
bool ParseDecimal(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  // The sum is 64-bit and stops once it passes 2147483648, the magnitude of the lowest int32_t, so
  // long input cannot overflow it.
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  // Written only on success; an empty text or a lone sign has already returned false.
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int32_t GetActionCode(const std::u16string& text, std::u16string& argument) {
  argument.clear();
  // Matching uses the lowercased copy, but the argument is cut from the original text and keeps
  // its letter case.
  const std::u16string lower = base::LowerCaseW(text);
  for (const TKeyword& k : kKeywords)
    if (lower == k.Text) return k.Code;
  const int32_t length = static_cast<int32_t>(text.size());
  for (const TPrefixed& p : kPrefixes) {
    if (lower.rfind(p.Prefix, 0) != 0) continue;
    const int32_t count = length - p.Trim;
    // A start past the text or a count below 1 leaves the argument empty.
    if (p.Start <= length && count >= 1) argument = text.substr(size_t(p.Start - 1), size_t(count));
    return p.Code;
  }
  return 0;
}

void MakeActionInfo(uint8_t kind, int32_t number, const std::u16string& text, TZelActionInfo& out) {
  out.Kind = kind;
  out.Number = number;
  out.Text = text;
}

void ParseActionText(const std::u16string& text, TZelActionInfo& out) {
  std::u16string argument;
  const int32_t code = GetActionCode(text, argument);
  // Codes and kinds are numbered differently: "nextslide" is code 2 but kind 3, so a new code
  // needs its entry at the same index in kKindOfCode.
  const uint8_t kind = kKindOfCode[code];
  switch (code) {
    case 0:
      out = EmptyActionInfo;
      return;
    case 6: {
      int32_t number = 0;
      // An argument that is no whole number gives -1: "gotoslide(3)" yields 3, "gotoslide()"
      // yields -1.
      if (!ParseDecimal(base::WideSliceToAnsi(argument, 1, int(argument.size())), number)) number = -1;
      MakeActionInfo(kind, number, argument, out);
      return;
    }
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 15:
    case 16:
      MakeActionInfo(kind, 0, argument, out);
      return;
    default:
      // Code 5, "gotofirstslide", also ends here and becomes akGotoSlide with number 0.
      MakeActionInfo(kind, 0, u"", out);
  }
}

}  // namespace zel::player::model
