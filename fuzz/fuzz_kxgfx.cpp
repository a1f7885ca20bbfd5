// libFuzzer target of the packed picture loader and its expansion.
#include "FuzzLoader.h"
#include "imaging/SysGfxLoader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::StartUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunLoader(zel::imaging::LoadGfxImage, u"fuzz.kxgfx", data, size);
  return 0;
}
