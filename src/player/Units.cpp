#include "player/Units.h"

#include "player/model/ButtonGenerator2.h"
#include "player/model/ZelSlide.h"
#include "player/model/ZelSlideEffect.h"
#include "player/model/ZelViewPort.h"
#include "player/music/kxZelMusicLoader2.h"
#include "player/source/kxTempManager.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelLoader2.h"
#include "player/source/kxZelSlideRandom.h"

namespace zel::player {

void InitUnits() {
  ShellInit();         // COM for the main thread
  FileAccessorInit();  // the image cache and the default accessor
  TempManagerInit();   // temporary folders
  SlideRandomInit();   // the slide orders and their lock
  ShowLoaderInit();    // the current show
  model::ButtonGeneratorInit();  // the skins' pictures
  // The object factory's links, each in front of the one before: the image,
  // box, frame and button kinds with the main-image links, then viewports
  // and masks.
  model::ZelSlideInit();
  model::ZelViewPortInit();
  model::ZelSlideEffectInit();  // the custom-effect hook
}

void DoneUnits() {
  music::MusicLoaderDone();      // the decoder modules loaded for shows
  model::ZelSlideEffectDone();
  model::ZelViewPortDone();
  model::ZelSlideDone();
  model::ButtonGeneratorDone();  // the skins' pictures, while the image cache is there
  ShowLoaderDone();  // the current show goes while its sources can still go
  SlideRandomDone();
  TempManagerDone();  // the folders go with their content
  FileAccessorDone();
  ShellDone();
}

}  // namespace zel::player
