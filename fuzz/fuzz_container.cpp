// The show container reader on arbitrary files: the trailer, the structure
// block and every entry it lists, opened and read whole. A damaged file must
// end in the reader's result or one of the program's exceptions.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/FileStream.h"
#include "base/Units.h"
#include "base/kxIniFile.h"
#include "base/kxStrings.h"
#include "base/kxUTF8.h"
#include "player/source/kxZelUnpack.h"

using namespace zel;

namespace {

std::u16string gPath;

void ReadEntries(player::TZelUnpack& unpack) {
  auto names = base::MakeOwned<base::TStringList>();
  unpack.Structure()->Ini()->ReadSections(names.get());
  uint8_t buffer[4096];
  for (int32_t i = 0; i < names->Count() && i < 64; ++i) {
    int64_t position = 0, size = 0;
    uint8_t method = 0;
    if (!unpack.FindEntry(names->Get(i), position, size, method)) continue;
    base::TFileStream* file = unpack.OpenContainerFile();
    if (file == nullptr) continue;
    try {
      base::TOwned<base::TStream> entry(
          player::OpenEntryStream(file, method, true, unpack.KeyText(), size, position));
      while (entry->Read(buffer, sizeof buffer, sizeof buffer, 0) > 0) {
      }
    } catch (const base::Exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::InitUnits();
  const char* tmp = std::getenv("TMPDIR");
  gPath = base::UTF8ToWide(std::string(tmp && *tmp ? tmp : "/tmp") + "/zel-fuzz-container-" +
                           std::to_string(::getpid()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    auto out = base::MakeOwned<base::TFileStream>(gPath, base::GENERIC_WRITE, 0, base::CREATE_ALWAYS);
    out->Write(data, static_cast<int32_t>(size), static_cast<int32_t>(size), 0);
  }
  try {
    auto unpack = base::MakeOwned<player::TZelUnpack>(gPath);
    if (unpack->IsOpen()) ReadEntries(*unpack);
  } catch (const base::Exception&) {
  }
  return 0;
}
