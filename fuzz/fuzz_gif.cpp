// libFuzzer target of the GIF loader, frame strips on as the player has them.
#include "FuzzLoader.h"
#include "imaging/SysGifLoader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::StartUnits();
  zel::imaging::AnimatedGifStrips = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunLoader(zel::imaging::LoadGifImage, u"fuzz.gif", data, size);
  return 0;
}
