// libFuzzer target of the BMP loader.
#include "FuzzLoader.h"
#include "imaging/SysBitmapLoader.h"

// Starts the units once, then passes each input to RunLoader with LoadBitmapImage as the loader.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::StartUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunLoader(zel::imaging::LoadBitmapImage, u"fuzz.bmp", data, size);
  return 0;
}
