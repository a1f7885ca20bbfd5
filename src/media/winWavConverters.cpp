/*
 * Chooses a new converter object from a record's type code; winWavConvertersInit publishes the
 * chooser through the ConverterFactory pointer.
 */
#include "media/winWavConverters.h"

#include "media/AdpcmConverter.h"
#include "media/DllConverter.h"
#include "media/DllDec.h"
#include "media/FFMpegConverter.h"
#include "media/MusicTypes.h"
#include "media/winMpegConverter.h"

namespace zel::media {

TWavConverter* CreateConverter(base::TStream*, const std::u16string& name, const TAudioFormatRecord& record) {
  switch (record.TypeCode) {
    case kTypePcm:
    case kTypeFloat:
      return new TWavConverter();
    case kTypeAdpcm:
      return new TAdpcmConverter();
    case kTypeMpeg:
      return new TMpegConverter();
    case kTypeWma:
      // The plug-in is asked for at each call, so a slot filled later takes effect without
      // installing the factory again; an empty one gives nullptr and no assertion.
      return WmaPlugin() ? new TDllConverter(WmaPlugin()) : nullptr;
    case kTypeOgg:
      return OggPlugin() ? new TDllConverter(OggPlugin()) : nullptr;
    case kTypeApe:
    case kTypeAac:
      // Their slots are never filled.
      return nullptr;
    case kTypeVideoLibrary:
      return new TFFMpegConverter(name);
    default:
      ReportAssertion("CreateConverter: unknown type code");
      return nullptr;
  }
}

void winWavConvertersInit() { ConverterFactory = &CreateConverter; }

}  // namespace zel::media
