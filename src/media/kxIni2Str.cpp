/*
 * Turns an ini document into one line of text and back. Going out, the storage hands its lines to
 * a writer that escapes them into a growing buffer. Coming in, the escapes are undone into a
 * memory stream, which is then loaded as an ini file.
 */
#include "media/kxIni2Str.h"

namespace zel::media {

void TIni2Str::Append(const std::u16string& text, size_t start, size_t count) {
  size_t needed = FUsed + count;
  if (FBuffer.size() < needed) {
    // With 256 units there and 600 needed, the size goes 256, 512, 1024.
    size_t capacity = FBuffer.empty() ? 256 : FBuffer.size();
    while (capacity < needed) capacity *= 2;
    FBuffer.resize(capacity);
  }
  // Overwrites units that already exist, so the buffer keeps its size and FUsed alone marks the
  // end of the text.
  FBuffer.replace(FUsed, count, text, start, count);
  FUsed = needed;
}

// "a/b" becomes "a//b/n": each piece is copied with its slash, then a second slash follows.
void TIni2Str::WriteLine(const std::u16string& text) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'/') {
      Append(text, from, i + 1 - from);
      Append(u"/", 0, 1);
      from = i + 1;
    }
  Append(text, from, text.size() - from);
  WriteEmptyLine();
}

void TIni2Str::WriteEmptyLine() { Append(u"/n", 0, 2); }

bool IniToOneLine(base::TIniStorage& ini, std::u16string& text) {
  auto writer = base::MakeOwned<TIni2Str>();
  bool ok = ini.SaveTo(writer.get());
  if (ok) text = writer->Text();
  return ok;
}

namespace {

void WriteUnits(base::TMemoryStream& stream, const std::u16string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) stream.WriteWord(uint16_t(text[i]));
}

}  // namespace

bool OneLineToStream(const std::u16string& text, base::TMemoryStream& stream) {
  stream.WriteWord(0xFEFF);
  size_t last = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'/') continue;
    if (i + 1 >= text.size()) return false;
    if (text[i + 1] == u'/') {
      // Copies the first slash of the pair with the text before it; the second is skipped.
      WriteUnits(stream, text, last, i + 1 - last);
    } else if (text[i + 1] == u'n') {
      WriteUnits(stream, text, last, i - last);
      stream.WriteWord(13);
      stream.WriteWord(10);
    } else {
      return false;
    }
    last = i + 2;
    ++i;
  }
  return true;
}

bool OneLineToIni(const std::u16string& text, base::TIniFile& ini) {
  auto stream = base::MakeOwned<base::TMemoryStream>();
  // Malformed text fails here, before the ini is touched.
  if (!OneLineToStream(text, *stream)) return false;
  // Writing left the position at the end; loading must start at the mark.
  stream->SetPosition(0);
  return ini.LoadFromStream(stream.get());
}

}  // namespace zel::media
