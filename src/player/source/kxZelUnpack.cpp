/*
 * Opens a packed show: finds its trailer, inflates the index and parses it as an ini document that
 * gives the place, size and method of each entry. The constructor of TZelUnpack does this once and
 * closes the file again if a step reports failure, so callers have to check IsOpen. FindEntry then
 * looks up a window in the index, and OpenEntryStream turns such a window into a readable stream.
 * Entry positions are corrected by FPositionShift, which ReadStructure derives from the place
 * where the index was written.
 */
#include "player/source/kxZelUnpack.h"

#include <cstring>

#include "base/kxIniFile.h"
#include "base/kxStreamUtils.h"
#include "base/qzTypes.h"
#include "imaging/qzZlibUnpack.h"
#include "player/source/ZelContainerKey.h"

namespace zel::player {

using base::TObj;
using base::TOwned;
using base::TStream;

namespace {

// Moves the file position. The read count is tested first, so a short read never compares unset
// bytes.
bool MarkAt(TStream* file, int64_t position) {
  char mark[4];
  file->SetPosition(position);
  return file->Read(mark, 4, 4, 0) == 4 && std::memcmp(mark, kTrailerMark, 4) == 0;
}

const std::u16string kProtection = u"$protection$";

// A signed 64-bit decimal with optional blanks around it; nothing else.
bool ParseDecimal64(const std::u16string& text, int64_t& value) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
  while (n > i && (text[n - 1] == u' ' || text[n - 1] == u'\t')) --n;
  const bool negative = i < n && text[i] == u'-';
  if (i < n && (text[i] == u'-' || text[i] == u'+')) ++i;
  // A blank text or a lone sign is not a number. value is written only on success.
  if (i == n) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    const int digit = text[i] - u'0';
    // Digits of a negative number are subtracted as they come, so the smallest 64-bit value parses
    // without its positive counterpart, which would overflow.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, negative ? -digit : digit, &v)) return false;
  }
  value = v;
  return true;
}

}  // namespace

bool FindShowTrailer(TStream* file, TShowTrailer& trailer) {
  const int64_t size = file->GetSize();
  // The offset R needs 8 bytes before the mark in either form.
  if (size >= 12 && MarkAt(file, size - 4)) {
    // In both forms ShowEnd lies just past the mark, so the offset of the index is found 12 bytes
    // before it.
    trailer.ShowEnd = size;
    trailer.ShowStart = 0;
    return true;
  }
  if (size >= 20 && MarkAt(file, size - 12)) {
    // Here an 8-byte length follows the mark, which lets a show sit behind other data. In a file
    // of 1000 bytes with length 392, ShowEnd is 992 and ShowStart is 600.
    trailer.ShowEnd = size - 8;
    file->SetPosition(size - 8);
    const int64_t length = file->ReadInt64();
    if (__builtin_sub_overflow(trailer.ShowEnd, length, &trailer.ShowStart)) return false;
    return true;
  }
  return false;
}

// Square brackets delimit section names in an ini file, so "a[1].jpg" is filed under "a<1>.jpg".
std::u16string EntrySectionName(const std::u16string& name) {
  std::u16string section = name;
  for (char16_t& c : section) {
    if (c == u'[')
      c = u'<';
    else if (c == u']')
      c = u'>';
  }
  return section;
}

TStream* OpenEntryStream(TStream* source, uint8_t method, bool ownsSource, const std::string& key, int64_t size,
                         int64_t position, int64_t inflatedCap) {
  if (source == nullptr) return nullptr;
  // Holds an owned source until the window has taken it over, so that it is freed if creating the
  // window throws.
  TOwned<TStream> owned(ownsSource ? source : nullptr);
  TOwned<base::TPartialStream> window = base::MakeOwned<base::TPartialStream>(source, ownsSource, size, position);
  owned.release();  // the window holds it now
  if (method == kMethodDeflate) {
    window->SetPosition(0);
    // Declared after the window it reads from, so it is destroyed before it.
    auto inflate = base::MakeOwned<imaging::TInflateStream>(window.get());
    const int64_t cap = imaging::InflateCapFor(size);
    // The smaller limit wins, and a negative inflatedCap adds none of its own.
    inflate->SetOutputLimit(inflatedCap >= 0 && inflatedCap < cap ? inflatedCap : cap);
    auto memory = base::MakeOwned<base::TMemoryStream>();
    memory->LoadFromStream(inflate.get());
    memory->SetPosition(0);
    // The data is now fully in memory, so this result does not depend on the source, which goes
    // with the window if it was owned. The other methods return streams that still read from the
    // source.
    return memory.release();
  }
  if (method == kMethodCipher) {
    auto* inner = window.release();
    try {
      return new base::TCryptStream(inner, key, true);
    } catch (...) {
      // The window was released from its holder above, so it must be freed by hand if the cipher
      // stream cannot be created.
      TObj::Free(inner);
      throw;
    }
  }
  // Any other method value yields the bytes as they are stored.
  return window.release();
}

// ---- TUnpackStruc ----

TUnpackStruc::TUnpackStruc() : FIni(new base::TIniFile()) {}

void TUnpackStruc::Dispose() {
  TObj::Free(FIni);
  FIni = nullptr;
  TRefObj::Dispose();
}

// ---- TZelUnpack ----

TZelUnpack::TZelUnpack(const std::u16string& fileName) : FFileName(fileName), FKeyText(ContainerKeyText()) {
  try {
    FFile = base::MakeOwned<base::TFileStream>(fileName, base::GENERIC_READ, base::FILE_SHARE_READ,
                                               base::OPEN_EXISTING);
  } catch (const base::EFileError&) {
    // A file that cannot be opened is reported through the error text and a closed object, not
    // through an exception. Other exceptions from reading the structure do leave the constructor.
    FErrorText = kErrShowNotFound;
    return;
  }
  if (!ReadStructure()) Close();
}

void TZelUnpack::Dispose() {
  Close();
  TObj::Dispose();
}

void TZelUnpack::Close() {
  FStructure = nullptr;
  FFile.reset();
}

bool TZelUnpack::ReadStructure() {
  TShowTrailer trailer;
  if (!FindShowTrailer(FFile.get(), trailer)) return false;
  FShowEnd = trailer.ShowEnd;
  FFile->SetPosition(trailer.ShowEnd - 12);
  const int64_t offset = FFile->ReadInt64();
  int64_t block = 0, blockSize = 0;
  // The offset counts from the start of the show, and the index reaches up to the offset field.
  // With ShowStart 600, ShowEnd 992 and offset 300, the block starts at 900 and has 80 bytes.
  if (__builtin_add_overflow(trailer.ShowStart, offset, &block) ||
      __builtin_sub_overflow(trailer.ShowEnd - 12, block, &blockSize))
    throw base::EStreamError("Incorrect Position");

  auto structure = base::MakeRef<TUnpackStruc>();
  {
    base::TOwned<base::TStream> text;
    try {
      // The file is lent, not handed over, because FFile goes on using it after the index is read.
      text.reset(OpenEntryStream(FFile.get(), kMethodDeflate, false, FKeyText, blockSize, block, kMaxStructureSize));
    } catch (const imaging::EZOutputLimitError&) {
      FErrorText = kErrShowDamaged;  // no index of a show is that large
      return false;
    }
    // A parse that had to stop (nesting too deep) is no whole document.
    if (!structure->Ini()->LoadFromStream(text.get())) {
      FErrorText = kErrShowDamaged;
      return false;
    }
  }
  base::TIniFile* ini = structure->Ini();
  // Set before the position check; if that fails, the constructor's Close drops it again.
  FStructure = structure;

  const std::u16string recorded = ini->ReadString(kProtection, u"strucpos", u"");
  FPositionShift = 0;
  // A block that has moved is accepted only with "allowmodify". An empty record skips the check
  // and leaves the shift at 0.
  if (!recorded.empty() && recorded != base::Int64ToStrW(block)) {
    if (!ini->ReadBool(kProtection, u"allowmodify", false)) {
      FErrorText = kErrShowModified;
      return false;
    }
    // The block was written at a place in the file: never before its start,
    // never after where it is now.
    int64_t written = 0;
    if (!ParseDecimal64(recorded, written) || written < 0 || written > block) {
      FErrorText = kErrShowDamaged;
      return false;
    }
    // Never negative after the check above. With the block at 900 and 700 recorded, the shift is
    // 200, and an entry stored at 50 is read from 250.
    FPositionShift = block - written;
  }
  FVersion = ini->ReadString(kProtection, u"zelversion", u"");
  return true;
}

// The three results are meant for use only when true is returned.
bool TZelUnpack::FindEntry(const std::u16string& name, int64_t& position, int64_t& size, uint8_t& method) const {
  if (!IsOpen() || !FStructure) return false;
  base::TIniFile* ini = FStructure->Ini();
  const std::u16string section = EntrySectionName(name);
  if (ini->FindSection(section) == nullptr) return false;
  const int32_t ps = ini->ReadInteger(section, u"_ps", -1);
  const int32_t sz = ini->ReadInteger(section, u"_sz", -1);
  // Only -1 is the missing mark, but no negative value names a real window.
  if (ps < 0 || sz < 0) return false;
  if (__builtin_add_overflow(static_cast<int64_t>(ps), FPositionShift, &position)) return false;
  size = sz;
  method = static_cast<uint8_t>(ini->ReadInteger(section, u"_pm", 0) & 0xFF);
  return true;
}

// Gives the caller a file stream of its own to free, with its own position, so reading from it
// does not disturb FFile.
base::TFileStream* TZelUnpack::OpenContainerFile() const {
  if (!IsOpen()) return nullptr;
  try {
    return new base::TFileStream(FFileName, base::GENERIC_READ, base::FILE_SHARE_READ, base::OPEN_EXISTING);
  } catch (const base::Exception&) {
    return nullptr;
  }
}

bool GetPackedShowVersion(const std::u16string& fileName, std::u16string& version) {
  try {
    auto unpack = base::MakeOwned<TZelUnpack>(fileName);
    if (!unpack->IsOpen()) return false;
    version = unpack->Version();
    // version is assigned only for a show that opened. The catch below is needed because a broken
    // trailer or index can throw out of the constructor.
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zel::player
