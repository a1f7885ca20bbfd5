/*
 * Loads ini documents through a parser that fills this object, and saves them through a UTF-8 line
 * writer. The file versions open or buffer a stream and leave the work to the stream versions.
 */
#include "base/kxIniFile.h"

#include "base/FileStream.h"

namespace zel::base {

TIniSaver::TIniSaver(TStream* stream) : FWriter(new TUTF8Writer(stream)) {}

void TIniSaver::Dispose() {
  try {
    FWriter->Close();
  } catch (...) {
    // A save that failed already; its caller reports it.
  }
  // Skipped work in Close does not matter here: the writer is freed whether or not the flush
  // succeeded.
  TObj::Free(FWriter);
  FWriter = nullptr;
  TObj::Dispose();
}

void TIniFile::ParserError(TIniParser* parser, int32_t code) {
  // An unset std::function throws when called, hence the test.
  if (OnError) OnError(this, code, parser->Column(), parser->LineIndex());
}

bool TIniFile::LoadFromStream(TStream* stream) {
  Clear();
  // Set before parsing, so that an exception leaves LastResult false.
  FLastResult = false;
  auto parser = MakeOwned<TIniParser>(stream);
  parser->OnExtraObject = OnExtraObject;
  parser->OnError = [this](TIniParser* p, int32_t code) { ParserError(p, code); };
  FLastResult = parser->Parse(this);
  return FLastResult;
}

bool TIniFile::SaveToStream(TStream* stream) {
  try {
    auto saver = MakeOwned<TIniSaver>(stream);
    WriteTo(saver.get());
    // Closed inside the try, because Dispose swallows a failed flush and the save would then
    // report success.
    saver->Close();
    return true;
  } catch (...) {
    return false;
  }
}

bool TIniFile::LoadFromFile(const std::u16string& fileName) {
  // Reset here too: if opening the file raises, LoadFromStream never runs and the old document
  // stays.
  FLastResult = false;
  auto file = MakeOwned<TFileStream>(fileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  return LoadFromStream(file.get());
}

bool TIniFile::SaveToFile(const std::u16string& fileName) {
  auto buffer = MakeOwned<TMemoryStream>();
  if (!SaveToStream(buffer.get())) return false;
  // Writing left the buffer at its end; the copy has to start from the first byte.
  buffer->SetPosition(0);
  return SaveStreamToFile(buffer.get(), fileName);
}

}  // namespace zel::base
