#pragma once
// The show container reader: a show packed into one file (appended to an
// executable or on its own), found from its trailer at the end of the file,
// with a raw-deflated ini structure block that lists every packed file.
#include <cstdint>
#include <string>

#include "base/FileStream.h"
#include "base/Streams.h"
#include "base/SysObj.h"

namespace zel::base {
class TIniFile;
}

namespace zel::player {

// Storage methods of packed files.
constexpr uint8_t kMethodStored = 0;
constexpr uint8_t kMethodDeflate = 1;
constexpr uint8_t kMethodCipher = 2;

// The trailer mark, the four bytes before the end (short form) or before the
// 8-byte show length (long form).
inline constexpr char kTrailerMark[4] = {'.', 'd', 'n', 'e'};

// Where the show ends (P) and starts (S). The structure block's offset R sits
// at [P - 12, P - 4), the mark at [P - 4, P).
struct TShowTrailer {
  int64_t ShowEnd = 0;
  int64_t ShowStart = 0;
};

// False when the stream ends with no mark in either place, also when it is
// too short to hold a whole trailer.
bool FindShowTrailer(base::TStream* file, TShowTrailer& trailer);

// The section name of a packed file: "[" becomes "<" and "]" becomes ">".
std::u16string EntrySectionName(const std::u16string& name);

// Inflated-size caps of the container's two texts, far below what a memory
// stream holds: the structure block is an index of the packed files, the
// project a text of options and objects. Beyond them the container is damaged.
constexpr int64_t kMaxStructureSize = int64_t{64} << 20;
constexpr int64_t kMaxProjectSize = int64_t{64} << 20;

// A stream of one packed file: the window [position, position + size) of the
// source, inflated into memory (method 1; at most InflateCapFor(size) bytes,
// and at most inflatedCap when that is not negative; more raises
// EZOutputLimitError), deciphered with the key relative to the entry's first
// byte (method 2), or as it is (any other method). Nil for a nil source. With
// ownsSource the source belongs to the call: the returned stream frees it, or
// the call does when no stream is returned or it raises.
base::TStream* OpenEntryStream(base::TStream* source, uint8_t method, bool ownsSource, const std::string& key,
                               int64_t size, int64_t position, int64_t inflatedCap = -1);

// The structure document of an opened container; shared, read-only.
class TUnpackStruc : public base::TRefObj {
 public:
  TUnpackStruc();
  void Dispose() override;
  base::TIniFile* Ini() const { return FIni; }

 private:
  base::TIniFile* FIni;
};

// Error texts of a container that does not open.
inline constexpr char16_t kErrShowNotFound[] = u"Slideshow File not Found";
inline constexpr char16_t kErrShowModified[] = u"Slide-show File Modified";
inline constexpr char16_t kErrShowDamaged[] = u"Slide-show File Damaged";

// One opened container. The constructor reads the trailer and the structure
// block; it never raises for a missing file, but a structure window outside
// the file or a block that does not inflate raises its stream or inflate
// error. After it, IsOpen tells success and ErrorText why not (possibly empty:
// no container at all).
class TZelUnpack : public base::TObj {
 public:
  explicit TZelUnpack(const std::u16string& fileName);
  void Dispose() override;

  bool IsOpen() const { return FFile != nullptr; }
  // Releases the structure and closes the file.
  void Close();

  // False when closed, when the name is not listed, or when its position or
  // size is missing, does not parse or is negative.
  bool FindEntry(const std::u16string& name, int64_t& position, int64_t& size, uint8_t& method) const;
  // A new, independent read handle on the container file; nil when closed or
  // when it does not open. Each entry gets its own, so entries can be read by
  // several threads at once.
  base::TFileStream* OpenContainerFile() const;

  const std::u16string& FileName() const { return FFileName; }
  const std::u16string& Version() const { return FVersion; }
  const std::u16string& ErrorText() const { return FErrorText; }
  const std::string& KeyText() const { return FKeyText; }
  int64_t ShowEnd() const { return FShowEnd; }
  int64_t PositionShift() const { return FPositionShift; }
  // The structure document; nil when closed.
  TUnpackStruc* Structure() const { return FStructure.get(); }

 private:
  // False with the error text set when the container is not usable.
  bool ReadStructure();

  base::TOwned<base::TFileStream> FFile;
  int64_t FShowEnd = 0;
  int64_t FPositionShift = 0;
  base::TRef<TUnpackStruc> FStructure;
  std::u16string FFileName;
  std::u16string FVersion;
  std::u16string FErrorText;
  std::string FKeyText;
};

// Whether the file opens as a container, and then its version text; any
// exception counts as false.
bool GetPackedShowVersion(const std::u16string& fileName, std::u16string& version);

}  // namespace zel::player
