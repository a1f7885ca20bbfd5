// libFuzzer target of the PNG loader: the library loader and the PNG module
// (the build tree's modules/kxpnglib.so, one folder up from this program,
// built with the same sanitizers).
#include "FuzzLoader.h"
#include "imaging/kxImageLib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::StartUnits();
  if (!zel::imaging::RegisterImageLibrary(u"../modules/kxpnglib.so", {u".png"})) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunLoader(zel::imaging::LoadLibraryImage, u"fuzz.png", data, size);
  return 0;
}
