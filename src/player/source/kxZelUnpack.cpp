#include "player/source/kxZelUnpack.h"

#include <cstring>

#include "base/kxStreamUtils.h"
#include "imaging/qzZlibUnpack.h"

namespace zel::player {

using base::TObj;
using base::TOwned;
using base::TStream;

namespace {

bool MarkAt(TStream* file, int64_t position) {
  char mark[4];
  file->SetPosition(position);
  return file->Read(mark, 4, 4, 0) == 4 && std::memcmp(mark, kTrailerMark, 4) == 0;
}

}  // namespace

bool FindShowTrailer(TStream* file, TShowTrailer& trailer) {
  const int64_t size = file->GetSize();
  // The offset R needs 8 bytes before the mark in either form.
  if (size >= 12 && MarkAt(file, size - 4)) {
    trailer.ShowEnd = size;
    trailer.ShowStart = 0;
    return true;
  }
  if (size >= 20 && MarkAt(file, size - 12)) {
    trailer.ShowEnd = size - 8;
    file->SetPosition(size - 8);
    const int64_t length = file->ReadInt64();
    if (__builtin_sub_overflow(trailer.ShowEnd, length, &trailer.ShowStart)) return false;
    return true;
  }
  return false;
}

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
                         int64_t position) {
  if (source == nullptr) return nullptr;
  TOwned<TStream> owned(ownsSource ? source : nullptr);
  TOwned<base::TPartialStream> window = base::MakeOwned<base::TPartialStream>(source, ownsSource, size, position);
  owned.release();  // the window holds it now
  if (method == kMethodDeflate) {
    window->SetPosition(0);
    auto inflate = base::MakeOwned<imaging::TInflateStream>(window.get());
    inflate->SetOutputLimit(imaging::InflateCapFor(size));
    auto memory = base::MakeOwned<base::TMemoryStream>();
    memory->LoadFromStream(inflate.get());
    memory->SetPosition(0);
    return memory.release();
  }
  if (method == kMethodCipher) {
    auto* window_ = window.release();
    try {
      return new base::TCryptStream(window_, key, true);
    } catch (...) {
      TObj::Free(window_);
      throw;
    }
  }
  return window.release();
}

}  // namespace zel::player
