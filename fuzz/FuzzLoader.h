#pragma once
// What every loader's fuzz target shares: the start-up of the units, and one
// run of a loader over the input at an offset inside a stream, checking the
// loader contract (a refusal leaves the stream where it was) and decoding the
// first levels of an accepted store.
#include <cstdint>
#include <cstdlib>

#include "app/Units.h"
#include "base/Streams.h"
#include "base/Units.h"
#include "imaging/Units.h"
#include "imaging/kxImage.h"
#include "imaging/winJpeg.h"
#include "platform/gdi/Gdi.h"

namespace zel::fuzz {

// fontconfig keeps its configuration behind encoded offsets the leak checker
// cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The units stop at exit, as the program's do (before the leak check runs).
// The fonts are the tests' pinned ones.
inline void StartUnits() {
  platform::GdiUseFontConfig(ZEL_TEST_FONTCONFIG);
  base::InitUnits();
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  std::atexit([] {
    imaging::DoneUnits();
    app::DoneUnits();
    base::DoneUnits();
  });
}

inline void RunLoader(imaging::TImageLoaderProc loader, const char16_t* name, const uint8_t* data, size_t size) {
  if (size > 8 * 1024 * 1024) return;
  auto* stream = new base::TMemoryStream();
  const uint8_t prefix[3] = {1, 2, 3};
  stream->WriteBuffer(prefix, 3, 3);
  if (size > 0) stream->WriteBuffer(data, static_cast<int32_t>(size), static_cast<int32_t>(size));
  stream->SetPosition(3);
  base::TRef<imaging::TBitmapStore> store = loader(stream, name, true, nullptr, nullptr);
  if (!store) {
    if (stream->GetPosition() != 3) std::abort();  // a refusal must restore the position
    base::TObj::Free(stream);
    return;
  }
  for (int32_t level = 0; level < 3; ++level) {
    try {
      imaging::TBitmap* b = store->GetMipLevel(level);
      if (b == nullptr) std::abort();
      store->GetMipLevel(level, imaging::PixelFormatA8R8G8B8);
    } catch (const imaging::EJPEG&) {
      // A level decode may fail: its error reaches the caller.
    }
  }
}

}  // namespace zel::fuzz
