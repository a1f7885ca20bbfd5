#include "base/FileStream.h"

#include <algorithm>

#include "base/FileUtils.h"
#include "base/qzTypes.h"

namespace zel::base {

namespace {

constexpr int64_t kLargeCopy = 1048576;
constexpr int64_t kLargeCopyBuffer = 8 * 1048576;
constexpr int32_t kSmallCopyBuffer = 32768;

// File errors become the stream error E with their message; other failures
// become E with its default message. Assertions stay what they are.
template <class E, class F>
auto Translated(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const EFileError& e) {
    throw E(e.Message());
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    throw E();
  }
}

}  // namespace

TFileStream::TFileStream(const std::u16string& fileName, uint32_t access, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  Open(fileName, access, shareMode, creationDisposition, flagsAndAttributes);
}

void TFileStream::Dispose() {
  Close();
  TStream::Dispose();
}

void TFileStream::Open(const std::u16string& fileName, uint32_t access, uint32_t shareMode,
                       uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  Close();
  FHandle = FileOpenChecked(fileName, access, shareMode, creationDisposition, nullptr, flagsAndAttributes);
  FAccess = access;
  FShareMode = static_cast<uint8_t>(shareMode);
  FFileName = fileName;
}

void TFileStream::Close() {
  if (FHandle == INVALID_HANDLE_VALUE) return;
  const THandle handle = FHandle;
  FHandle = INVALID_HANDLE_VALUE;
  FFileName.clear();
  FileCloseChecked(handle);
}

int64_t TFileStream::GetPosition() {
  return Translated<EStreamError>([&] { return FileSeekChecked(FHandle, 1, 0); });
}

void TFileStream::SetPosition(int64_t position) {
  Translated<EStreamSeekError>([&] { FileSeekChecked(FHandle, 0, position); });
}

int64_t TFileStream::GetSize() {
  return Translated<EStreamError>([&] { return FileSizeChecked(FHandle); });
}

void TFileStream::SetSize(int64_t size) {
  Translated<EStreamError>([&] { FileSetSizeChecked(FHandle, size); });
}

void TFileStream::Clear() {
  if (FHandle == INVALID_HANDLE_VALUE) return;
  Translated<EStreamError>([&] { FileSetSizeAt(FHandle, 0, 0); });
}

int32_t TFileStream::Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  // The caller's buffer bounds the transfer as for memory streams.
  if (buffer == nullptr || count <= 0 || offset < 0 || offset >= bufferSize) return 0;
  count = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(bufferSize) - offset));
  return Translated<EStreamReadError>([&] { return FileReadChecked(FHandle, buffer, count, offset); });
}

int32_t TFileStream::Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  if (buffer == nullptr || count <= 0 || offset < 0 || offset >= bufferSize) return 0;
  count = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(bufferSize) - offset));
  return Translated<EStreamWriteError>([&] { return FileWriteChecked(FHandle, buffer, count, offset); });
}

int64_t TFileStream::CopyFrom(TStream* source, int64_t count) {
  if (FHandle == INVALID_HANDLE_VALUE || count <= 0) return 0;
  const int64_t size = source->GetSize();
  const int64_t amount = size == -1 ? std::max(count, kLargeCopy + 1)
                                    : std::min(count, std::max<int64_t>(size - source->GetPosition(), 0));
  const int32_t bufferSize =
      amount <= kLargeCopy ? kSmallCopyBuffer : static_cast<int32_t>(std::min(amount, kLargeCopyBuffer));
  TDynByteArray buffer(static_cast<size_t>(bufferSize));
  int64_t result = 0;
  while (count > 0) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(bufferSize, count));
    const int32_t got = source->Read(buffer.data(), bufferSize, want, 0);
    if (got <= 0) break;
    // A short write loses data: as much a failure as a raised one.
    if (Write(buffer.data(), bufferSize, got, 0) != got) throw EStreamWriteError();
    result += got;
    count -= got;
  }
  return result;
}

// ---- saving ----

namespace {

// Bytes a file name may have on Linux, and the ones the temporary name adds
// to its share of the target's name: ".", ".", the GUID and ".tmp".
constexpr size_t kNameMax = 255;
constexpr size_t kTempNameExtra = 1 + 1 + 36 + 4;

// The longest start of the name whose UTF-8 form has at most `bytes` bytes;
// a surrogate pair stays whole.
std::u16string NameStartWithin(const std::u16string& name, size_t bytes) {
  size_t used = 0, i = 0;
  while (i < name.size()) {
    const char16_t c = name[i];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
                      name[i + 1] <= 0xDFFF;
    const size_t width = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (used + width > bytes) break;
    used += width;
    i += pair ? 2 : 1;
  }
  return name.substr(0, i);
}

// A name beside the target that no file has: the target's name (cut so the
// whole stays a valid file name) hidden behind a point, with a fresh GUID.
std::u16string TempNameBeside(const std::u16string& fileName) {
  TGUID guid;
  CreateGUID(guid);
  char16_t chars[36];
  GUIDToChars(guid, chars);
  return ExtractFilePath(fileName, true) + u"." + NameStartWithin(ExtractFileName(fileName), kNameMax - kTempNameExtra) +
         u"." + std::u16string(chars, 36) + u".tmp";
}

}  // namespace

bool SaveStreamToFile(TStream* stream, const std::u16string& fileName) {
  if (stream == nullptr || ExtractFileName(fileName).empty()) return false;
  TFileAPI& api = FileAPI();
  std::u16string temp;  // set once the file is ours to remove
  try {
    const std::u16string candidate = TempNameBeside(fileName);
    auto file = MakeOwned<TFileStream>(candidate, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    temp = candidate;
    try {
      // The replacement keeps the permissions of the file it replaces, so a
      // private file does not become readable by others.
      const uint32_t old = api.GetFileAttributes(fileName);
      if (old != INVALID_FILE_ATTRIBUTES && !(old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
          !api.CopyFileMode(fileName, file->Handle()))
        throw MakeFileError<EFileWriteError>();
      file->LoadFromStream(stream);
      if (!api.FlushFileBuffers(file->Handle())) throw MakeFileError<EFileWriteError>();
      file->Close();
    } catch (...) {
      try {
        file->Close();
      } catch (...) {
      }
      throw;
    }
    if (!api.MoveFile(temp, fileName, MOVEFILE_REPLACE_EXISTING)) throw MakeFileError<EFileWriteError>();
    return true;
  } catch (...) {
    if (!temp.empty()) api.DeleteFile(temp);
    return false;
  }
}

}  // namespace zel::base
