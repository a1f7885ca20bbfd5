#pragma once
// The ANSI code page as tables (one character per byte, and per lead byte of a
// double-byte code page one character per trail byte) and the converter that
// decodes 8-bit text with them. The code page is chosen once from the locale,
// by language as Windows picks it, 1252 when the language is unknown.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SysObj.h"
#include "base/qzTypes.h"

namespace zel::base {

class TCharConverter;
class TAnsiConverter;

class TCodePage : public TObj {
 public:
  virtual TOwned<TCharConverter> CreateConverter() = 0;
};

// The characters of the two-byte sequences of one lead byte.
class TDBCSInfo : public TObj {
 public:
  char16_t Chars[256] = {};
};

class TAnsiCodePage : public TCodePage {
 public:
  // Tables of the code page; a code page the system lacks gives 1252's.
  explicit TAnsiCodePage(int codePage);
  void Dispose() override;

  int CodePage() const { return FCodePage; }
  // The character of a byte that is no lead byte (0 when it has none).
  char16_t CharOf(uint8_t byte) const { return FChars[byte]; }
  // For a lead byte its trail table, else nullptr.
  const TDBCSInfo* LeadInfo(uint8_t byte) const { return FLead[byte]; }
  TOwned<TCharConverter> CreateConverter() override;

 private:
  int FCodePage = 0;
  char16_t FChars[256] = {};
  TDBCSInfo* FLead[256] = {};  // owned
};

class TCharConverter : public TObj {
 public:
  // Clamped to 0 .. length - 1.
  virtual void SetPosition(int32_t offset);
  virtual int GetCodePage() = 0;
  // The text's bytes become the data, offset 0.
  virtual void SetText(const std::string& text);
  // Copies count bytes into the data at the offset, which then ends after
  // them; a negative offset skips that many source bytes.
  virtual void PutBytes(const void* bytes, int32_t offset, int32_t count);
  // Decodes from the offset into text[start..] (start from 1), at most count
  // units; answers the units written.
  virtual int32_t ReadChars(std::u16string& text, int32_t start, int32_t count) = 0;

  int32_t Position() const { return FOffset; }
  const TDynByteArray& Data() const { return FData; }

 protected:
  TDynByteArray FData;
  int32_t FOffset = 0;
};

class TAnsiConverter : public TCharConverter {
 public:
  explicit TAnsiConverter(const TAnsiCodePage* codePage) : FCodePage(codePage) {}
  int GetCodePage() override { return FCodePage->CodePage(); }
  // A lead byte that ends the data is left for the next data.
  int32_t ReadChars(std::u16string& text, int32_t start, int32_t count) override;

 private:
  const TAnsiCodePage* FCodePage;  // not owned
};

// The code page Windows would pick for a locale name such as "ru_RU.UTF-8".
int AnsiCodePageOfLocale(std::string_view localeName);
// The process's locale's code page.
int LocaleAnsiCodePage();
// Chooses the code page once and builds AnsiCodePage.
void InitAnsiCodePage();
// The chosen code page number, and its tables.
int AnsiCodePageNumber();
TAnsiCodePage* AnsiCodePage();
// One or two bytes to one character of the chosen code page.
char16_t AnsiCharToWide(const char* bytes, int count);

// Unit initialization and finalization.
void CharConvertInit();
void CharConvertDone();

}  // namespace zel::base
