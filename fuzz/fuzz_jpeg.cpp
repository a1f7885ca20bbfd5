// libFuzzer target of the JPEG loader and its level decodes.
#include "FuzzLoader.h"
#include "imaging/winJpegLoader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::StartUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunLoader(zel::imaging::LoadJpegImage, u"fuzz.jpg", data, size);
  return 0;
}
