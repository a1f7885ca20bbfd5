#pragma once
// An ini document as one line of text: every line followed by "/n", every
// "/" inside a line doubled. Composite track descriptions travel this way,
// as channel names.
#include <cstdint>
#include <string>

#include "base/SysObj.h"
#include "base/kxIniFile.h"
#include "base/kxIniInterfaces.h"
#include "base/kxIniStorage.h"

namespace zel::media {

class TIni2Str : public base::TObj, public base::ILineWriter {
 public:
  void WriteLine(const std::u16string& text) override;
  void NewLine() override { WriteEmptyLine(); }
  void WriteEmptyLine();
  // Grows to 256 characters first, then doubling.
  void Append(const std::u16string& text, size_t start, size_t count);
  std::u16string Text() const { return FBuffer.substr(0, FUsed); }

 private:
  std::u16string FBuffer;
  size_t FUsed = 0;
};

bool IniToOneLine(base::TIniStorage& ini, std::u16string& text);
// UTF-16LE with its mark; false on a "/" before anything but "/" or "n", or at the end.
bool OneLineToStream(const std::u16string& text, base::TMemoryStream& stream);
bool OneLineToIni(const std::u16string& text, base::TIniFile& ini);

}  // namespace zel::media
