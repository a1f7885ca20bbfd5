#pragma once
// The stream over a file of the file gate, and saving a stream into a file.
#include <cstdint>
#include <string>

#include "base/FileAPI.h"
#include "base/Streams.h"

namespace zel::base {

class TFileStream : public TStream {
 public:
  // No file (handle -1).
  TFileStream() = default;
  // Creates and opens; raises EFileOpenError (message: the file name). The
  // flags go to the gate's CreateFile.
  TFileStream(const std::u16string& fileName, uint32_t access, uint32_t shareMode, uint32_t creationDisposition,
              uint32_t flagsAndAttributes = FILE_ATTRIBUTE_NORMAL);
  void Dispose() override;

  // Closes any open file, then opens; on failure the stream stays closed.
  void Open(const std::u16string& fileName, uint32_t access, uint32_t shareMode, uint32_t creationDisposition,
            uint32_t flagsAndAttributes = FILE_ATTRIBUTE_NORMAL);
  // A failing close raises EFileAccessError.
  void Close();

  int64_t GetPosition() override;
  // Positions beyond the end are allowed.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;
  void Clear() override;
  int64_t CopyFrom(TStream* source, int64_t count) override;
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;

  THandle Handle() const { return FHandle; }
  uint32_t Access() const { return FAccess; }
  uint8_t ShareMode() const { return FShareMode; }
  const std::u16string& FileName() const { return FFileName; }

 protected:
  THandle FHandle = INVALID_HANDLE_VALUE;
  uint32_t FAccess = 0;
  uint8_t FShareMode = 0;
  std::u16string FFileName;
};

// Writes the whole stream into the file and answers whether that worked. The
// data goes to a new file made beside the target, which takes the old file's
// permissions and is renamed over the target (a link there is replaced, never
// written through); on failure the target stays as it was.
bool SaveStreamToFile(TStream* stream, const std::u16string& fileName);

}  // namespace zel::base
