// The image-metadata readers of the text macros on arbitrary files: the
// EXIF reader (which never raises) and the IPTC reader over the segments
// before the first scan.
#include "FuzzLoader.h"
#include "player/model/JpegExif.h"

using namespace zel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::TMemoryStream s;
  s.WriteBuffer(data, int32_t(size), int32_t(size));
  player::model::TExif exif;
  exif.LoadFromStream(&s);
  player::model::MetadataTextToWide(exif.Description);
  player::model::MetadataTextToWide(exif.Comment);
  platform::TIptcData iptc;
  player::model::ReadIptcFromStream(&s, iptc);
  return 0;
}
