#pragma once
// Checked file operations over the file gate, path and folder helpers, the
// program's own path and library loading.
//
// The path helpers take "\" and "/" alike as separators. A path has a drive
// when it starts with "X:", with two separators of which the first is "\"
// (\\server\share), or with "/" (a Linux absolute path, whose drive is "/" and
// whose root separator is never removed). Where a helper adds a separator it
// uses "\" for paths written with "\" or a drive letter, otherwise "/".
#include <cstdint>
#include <string>

#include "base/FileAPI.h"
#include "base/qzExceptions.h"

namespace zel::base {

// ---- file errors ----

uint32_t LastOSErrorCode();

// A file error carrying the system's message for the code.
template <class E = EFileError>
E MakeFileErrorCode(uint32_t code) {
  return E(OSErrorMessage(code), code);
}
// The same for the last OS error.
template <class E = EFileError>
E MakeFileError() {
  return MakeFileErrorCode<E>(LastOSErrorCode());
}

// ---- checked file operations (raise on failure) ----

// EFileOpenError whose message is the path.
THandle FileOpenChecked(const std::u16string& path, uint32_t access, uint32_t shareMode, uint32_t creationDisposition,
                        const void* securityAttributes = nullptr,
                        uint32_t flagsAndAttributes = FILE_ATTRIBUTE_NORMAL);
int64_t FileSeekChecked(THandle file, int origin, int64_t distance);  // EFileSeekError
int64_t FileSizeChecked(THandle file);                                 // EFileError
// Keeps the position (EFileAccessError).
void FileSetSizeChecked(THandle file, int64_t size);
// Sets the size, then moves to the position (EFileAccessError).
void FileSetSizeAt(THandle file, int64_t position, int64_t size);
int32_t FileReadChecked(THandle file, void* buffer, int32_t count, int32_t bufferOffset);         // EFileReadError
int32_t FileWriteChecked(THandle file, const void* buffer, int32_t count, int32_t bufferOffset);  // EFileWriteError
void FileCloseChecked(THandle file);                                                             // EFileAccessError

// ---- folders and paths ----

bool IsPathDelimiter(char16_t c);

void GetCurrentDirW(bool withTrailingBackslash, std::u16string& folder);
bool SetCurrentDirW(const std::u16string& folder);

// An empty path stays empty for all three.
std::u16string IncludeTrailingBackslash(const std::u16string& path);
std::u16string ExcludeTrailingBackslash(const std::u16string& path);
void SetTrailingBackslash(std::u16string& path, bool present);

std::u16string ExtractFileDrive(const std::u16string& path);
// The folder of C:\a\ is C:\; the folder of /a is /.
std::u16string ExtractFilePath(const std::u16string& path, bool withTrailingBackslash = true);
std::u16string ExtractFileDirW(const std::u16string& path, bool withTrailingBackslash = false);
// The last component; a trailing separator is ignored.
std::u16string ExtractFileName(const std::u16string& path);
std::u16string ExtractFileNameW(const std::u16string& path);
// 1-based position of the extension's point; length + 1 when there is none.
int ExtFilePos(const std::u16string& path);
std::u16string ExtractFileExt(const std::u16string& path);
std::u16string ChangeFileExt(const std::u16string& path, const std::u16string& extension);
// Exactly one separator between folder and name; an empty folder gives the name.
std::u16string CombinePath(const std::u16string& folder, const std::u16string& name);

bool DirectoryExists(const std::u16string& path);
bool FileExists(const std::u16string& path);
// Creates the folder and every missing parent.
bool ForceDirectories(const std::u16string& path);
// Deletes the folder with everything in it. Symbolic links inside are removed
// themselves, never followed; read-only folders are made writable first.
bool DeleteFolder(const std::u16string& path);
bool DeleteTree(const std::u16string& folder, uint32_t attributes);

// The file relative to the base folder; the file unchanged when either lacks
// a drive or the drives differ.
std::u16string ExtractRelativePath(const std::u16string& baseFolder, const std::u16string& file);
// A path with a drive unchanged; otherwise its leading "..\" climb the base.
void CombineRelativePath(const std::u16string& baseFolder, const std::u16string& path, std::u16string& result);
// Against ExeFolder, or the current folder.
void ExpandRelativePath(const std::u16string& path, bool relativeToProgram, std::u16string& result);

// ---- the program's own path ----

extern std::u16string ExePath;    // the executable
extern std::u16string ExeFolder;  // its folder, with a trailing separator

// ---- libraries ----

// A relative path is taken from the program's folder; only absolute paths
// reach the loader, and the current folder never changes.
TModuleHandle SafeLoadLibraryW(const std::u16string& path);
// The 8-bit path is UTF-8, as Linux paths are.
TModuleHandle SafeLoadLibraryA(const std::string& path);
TModuleHandle LoadDll(const std::u16string& path);
void* GetDllProc(TModuleHandle module, const char* name);
void FreeDll(TModuleHandle module);

// Unit initialization and finalization: the program's own path.
void FileUtilsInit();
void FileUtilsDone();

}  // namespace zel::base
