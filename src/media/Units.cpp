#include "media/Units.h"

#include "media/ChannelKiller.h"
#include "media/CompositeDecoder.h"
#include "media/DllDec.h"
#include "media/FFMpegDll.h"
#include "media/FFMpegVideoSource.h"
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
  FFMpegDllInit();          // the video library's count and media locks, FFMpegDllPath
  FFMpegVideoSourceInit();  // VideoSourceHook
  DllDecInit();             // MediaInfoHook
}

void DoneUnits() {
  ChannelKillerDone();  // after every channel: it may still retire instances
  DllDecDone();         // the plug-ins and the audio's library reference
  FFMpegDllDone();      // the library's creation reference, before the gate goes
  MusicTypesDone();
}

}  // namespace zel::media
