#include "media/winWavConverters.h"

#include "media/AdpcmConverter.h"
#include "media/MusicTypes.h"
#include "media/winMpegConverter.h"

namespace zel::media {

TWavConverter* CreateConverter(base::TStream*, const std::u16string&, const TAudioFormatRecord& record) {
  switch (record.TypeCode) {
    case kTypePcm:
    case kTypeFloat:
      return new TWavConverter();
    case kTypeAdpcm:
      return new TAdpcmConverter();
    case kTypeMpeg:
      return new TMpegConverter();
    case kTypeWma:
    case kTypeOgg:
    case kTypeApe:
    case kTypeAac:
    case kTypeVideoLibrary:
      // The plug-in and video-library converters are not part of this library.
      return nullptr;
    default:
      ReportAssertion("CreateConverter: unknown type code");
      return nullptr;
  }
}

void winWavConvertersInit() { ConverterFactory = &CreateConverter; }

}  // namespace zel::media
