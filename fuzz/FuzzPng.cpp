// libFuzzer target of the PNG loader: the library loader and the PNG module
// (modules/kxpnglib.so beside this program, built with the same sanitizers).
#include "fuzz/FuzzCommon.h"
#include "imaging/kxImageLib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::StartUnits();
  if (!zel::imaging::RegisterPngDecoderLibrary()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunLoader(zel::imaging::LoadLibraryImage, u"fuzz.png", data, size);
  return 0;
}
