#include "media/Units.h"

#include "media/ChannelKiller.h"
#include "media/CompositeDecoder.h"
#include "media/MusicClasses.h"
#include "media/MusicTypes.h"
#include "media/winWavConverters.h"
#include "media/winWaveOutDevice.h"

namespace zel::media {

void InitUnits() {
  MusicTypesInit();         // the stream gate, before any source is opened
  winWaveOutDeviceInit();   // WaveOutDeviceFactory
  winWavConvertersInit();   // ConverterFactory
  CompositeDecoderInit();   // CompositeNameHook, CompositeFormatHook, CompositeConverterHook
  MusicClassesInit();       // MusicPlayerFactory
  // MediaInfoHook is the decoder modules' unit's.
}

void DoneUnits() {
  ChannelKillerDone();  // after every channel: it may still retire instances
  MusicTypesDone();
}

}  // namespace zel::media
