/*
 * Decodes 8-bit text through tables that are built once per ANSI code page. The TAnsiCodePage
 * constructor asks a platform decoder about single bytes and, behind a lead byte, about byte
 * pairs; from then on ReadChars and AnsiCharToWide only index the results. The process-wide page
 * is picked from the locale name by InitAnsiCodePage, so AnsiCharToWide answers 0 until
 * CharConvertInit has run. A converter keeps a plain pointer to its page and must not be used
 * after that page is freed.
 */
#include "base/qzCharConvert.h"

#include <algorithm>
#include <cstring>

#include "base/qzExceptions.h"
#include "platform/kernel/CodePages.h"

namespace zel::base {

namespace {

constexpr int kFallbackCodePage = 1252;
constexpr size_t kMaxLeadRanges = 5;

// Both globals are plain variables without a lock: InitAnsiCodePage sets them and CharConvertDone
// clears them, so neither may run while other threads decode.
int gAnsiCodePageNumber = 0;
TAnsiCodePage* gAnsiCodePage = nullptr;

}  // namespace

// ---- TAnsiCodePage ----

TAnsiCodePage::TAnsiCodePage(int codePage) {
  platform::TCodePageDecoder tried(codePage);
  const bool known = tried.Valid();
  platform::TCodePageDecoder fallback(known ? 0 : kFallbackCodePage);
  platform::TCodePageDecoder& decoder = known ? tried : fallback;
  FCodePage = known ? codePage : kFallbackCodePage;
  // When even 1252 cannot be opened, the tables stay zero and each byte decodes to 0, although
  // CodePage() still answers 1252.
  if (!decoder.Valid()) return;

  bool lead[256] = {};
  auto ranges = decoder.LeadByteRanges();
  // Ranges past the fifth are dropped, and their bytes are then decoded as single characters.
  if (ranges.size() > kMaxLeadRanges) ranges.resize(kMaxLeadRanges);
  for (const auto& [first, last] : ranges)
    for (int b = first; b <= last; ++b) lead[b] = true;

  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    if (!lead[b]) {
      FChars[b] = decoder.Decode(&byte, 1);
      continue;
    }
    // FChars stays 0 for a lead byte, so a lookup has to try LeadInfo before CharOf.
    auto* info = new TDBCSInfo();
    for (int t = 0; t < 256; ++t) {
      const uint8_t pair[2] = {byte, static_cast<uint8_t>(t)};
      info->Chars[t] = decoder.Decode(pair, 2);
    }
    FLead[b] = info;
  }
}

void TAnsiCodePage::Dispose() {
  for (TDBCSInfo*& info : FLead) {
    TObj::Free(info);
    info = nullptr;
  }
  TCodePage::Dispose();
}

TOwned<TCharConverter> TAnsiCodePage::CreateConverter() { return TOwned<TCharConverter>(new TAnsiConverter(this)); }

// ---- converters ----

void TCharConverter::SetPosition(int32_t offset) {
  // The inner max keeps the upper bound at 0 for empty data, as clamp needs a low bound no higher
  // than the high one. With 10 bytes an offset of 12 becomes 9.
  FOffset = std::clamp<int32_t>(offset, 0, std::max<int32_t>(static_cast<int32_t>(FData.size()) - 1, 0));
}

void TCharConverter::SetText(const std::string& text) {
  FData.assign(text.begin(), text.end());
  FOffset = 0;
}

void TCharConverter::PutBytes(const void* bytes, int32_t offset, int32_t count) {
  const uint8_t* source = static_cast<const uint8_t*>(bytes);
  // Offset -2 with count 5 skips two source bytes and copies the other three to offset 0.
  if (offset < 0) {
    source -= offset;
    count += offset;
    offset = 0;
  }
  count = std::max(count, 0);
  // The resize also cuts off older data behind the new bytes. FOffset is not touched, so a caller
  // that wants to read from elsewhere calls SetPosition.
  FData.resize(static_cast<size_t>(offset) + static_cast<size_t>(count));
  if (count > 0) std::memcpy(FData.data() + offset, source, static_cast<size_t>(count));
}

int32_t TAnsiConverter::ReadChars(std::u16string& text, int32_t start, int32_t count) {
  Assert(start >= 1 && start <= static_cast<int32_t>(text.size()) + 1);
  // The text is never grown, so the caller sizes it first: with 10 units and start 8 at most 3 are
  // written. Start may be one past the end, which leaves room for none.
  count = std::min<int32_t>(count, static_cast<int32_t>(text.size()) - (start - 1));
  const int32_t size = static_cast<int32_t>(FData.size());
  int32_t done = 0;
  while (done < count && FOffset < size) {
    const uint8_t byte = FData[static_cast<size_t>(FOffset)];
    const TDBCSInfo* info = FCodePage->LeadInfo(byte);
    if (info == nullptr) {
      text[static_cast<size_t>(start - 1 + done)] = FCodePage->CharOf(byte);
      ++FOffset;
    } else {
      // FOffset stays on the lead byte, so Position() tells the caller which byte to carry over.
      if (FOffset + 1 >= size) break;  // the trail byte comes with the next data
      text[static_cast<size_t>(start - 1 + done)] = info->Chars[FData[static_cast<size_t>(FOffset) + 1]];
      FOffset += 2;
    }
    ++done;
  }
  return done;
}

// ---- choosing the code page ----

int AnsiCodePageOfLocale(std::string_view localeName) {
  // "language_COUNTRY.encoding@modifier"
  const size_t langEnd = localeName.find_first_of("_.@");
  std::string language(localeName.substr(0, langEnd));
  // Only ASCII letters of the language are folded; country and modifier are compared as they
  // stand.
  std::transform(language.begin(), language.end(), language.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  std::string country;
  if (langEnd != std::string_view::npos && localeName[langEnd] == '_') {
    const size_t end = localeName.find_first_of(".@", langEnd);
    // For "sr_RS.UTF-8@latin" langEnd is 2 and end is 5, so the country is the two characters
    // "RS".
    country = std::string(localeName.substr(langEnd + 1, end == std::string_view::npos ? end : end - langEnd - 1));
  }
  const size_t at = localeName.find('@');
  const std::string_view modifier = at == std::string_view::npos ? std::string_view() : localeName.substr(at + 1);

  struct TEntry {
    const char* Language;
    int CodePage;
  };
  static const TEntry kTable[] = {
      {"cs", 1250}, {"hu", 1250}, {"pl", 1250},  {"ro", 1250},  {"hr", 1250},  {"sk", 1250},  {"sl", 1250},
      {"sq", 1250}, {"bs", 1250}, {"tk", 1250},  {"ru", 1251},  {"uk", 1251},  {"be", 1251},  {"bg", 1251},
      {"mk", 1251}, {"kk", 1251}, {"ky", 1251},  {"tt", 1251},  {"mn", 1251},  {"ba", 1251},  {"sah", 1251},
      {"tg", 1251}, {"el", 1253}, {"tr", 1254},  {"az", 1254},  {"uz", 1254},  {"he", 1255},  {"iw", 1255},
      {"yi", 1255}, {"ar", 1256}, {"fa", 1256},  {"ur", 1256},  {"ps", 1256},  {"ug", 1256},  {"sd", 1256},
      {"ckb", 1256}, {"et", 1257}, {"lv", 1257}, {"lt", 1257},  {"vi", 1258},  {"th", 874},   {"ja", 932},
      {"ko", 949},
  };
  // These choices depend on country or modifier and must precede the table: "uz_UZ@cyrillic" gives
  // 1251 here, while the table alone would give 1254.
  if (language == "zh") return (country == "TW" || country == "HK" || country == "MO") ? 950 : 936;
  if (language == "sr") return modifier == "latin" ? 1250 : 1251;
  if ((language == "uz" || language == "az") && modifier == "cyrillic") return 1251;
  for (const TEntry& e : kTable)
    if (language == e.Language) return e.CodePage;
  return kFallbackCodePage;
}

int LocaleAnsiCodePage() { return AnsiCodePageOfLocale(platform::CharacterLocaleName()); }

void InitAnsiCodePage() {
  if (gAnsiCodePage != nullptr) return;
  gAnsiCodePage = new TAnsiCodePage(LocaleAnsiCodePage());
  // The number comes from the page, not from the locale, because the constructor may have fallen
  // back to 1252.
  gAnsiCodePageNumber = gAnsiCodePage->CodePage();
}

int AnsiCodePageNumber() { return gAnsiCodePageNumber; }

TAnsiCodePage* AnsiCodePage() { return gAnsiCodePage; }

char16_t AnsiCharToWide(const char* bytes, int count) {
  const TAnsiCodePage* page = gAnsiCodePage;
  if (page == nullptr || bytes == nullptr || count < 1) return 0;
  const uint8_t first = static_cast<uint8_t>(bytes[0]);
  // A lead byte without its trail byte gives 0; bytes beyond the first character are ignored.
  if (const TDBCSInfo* info = page->LeadInfo(first))
    return count >= 2 ? info->Chars[static_cast<uint8_t>(bytes[1])] : 0;
  return page->CharOf(first);
}

void CharConvertInit() { InitAnsiCodePage(); }

void CharConvertDone() {
  // Pointers handed out by AnsiCodePage() die here. Clearing the global lets a later
  // InitAnsiCodePage build a new page.
  TObj::Free(gAnsiCodePage);
  gAnsiCodePage = nullptr;
  gAnsiCodePageNumber = 0;
}

}  // namespace zel::base
