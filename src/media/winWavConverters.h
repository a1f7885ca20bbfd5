#pragma once
// The converter factory: the converter class by the record's type code.
#include <string>

#include "base/Streams.h"
#include "media/WavConverter.h"

namespace zel::media {

// 1 and 3 the base, 2 ADPCM, 4 MPEG, 5 and 6 the WMA and OGG plug-ins (none
// while their slot is empty), 7 and 8 none, 10 the outside video library;
// anything else fails an assertion. None when there is no converter.
TWavConverter* CreateConverter(base::TStream* stream, const std::u16string& name, const TAudioFormatRecord& record);

void winWavConvertersInit();

}  // namespace zel::media
