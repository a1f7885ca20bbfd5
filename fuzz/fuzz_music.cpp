// The show's music on arbitrary projects: the music plan (both forms, slide
// sounds, clip audio, personal playlists) and the music player's scheduling,
// stepped without a sound device at positions of every kind. A damaged show
// may end only in an assertion or the source's refusal.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "player/Units.h"
#include "player/music/kxZelMusicPlayer2.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSource2.h"
#include "support/FakeClock.h"

#include "FuzzLoader.h"

using namespace zel;

namespace {

test::FakeClock* gClock = nullptr;

void Play(player::TZelSource* source) {
  auto music = base::MakeOwned<player::music::TZelMusicPlayer>(source, false);
  const double positions[] = {0, 2500, -1, 1e7, 3.5e9};
  for (double position : positions) {
    player::music::TTimeData time(position, position > 1e6 ? -1 : position + 4000);
    bool handled = false;
    music->ProcessEvent(music->Inbox(), player::music::evSetTime, &time, handled);
    music->SetRunning(true);
    for (int step = 0; step < 6; ++step) {
      music->Loader()->MainLoop();
      music->MainLoop();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gClock = new test::FakeClock(1000);  // steps sleep without waiting
  fuzz::StartUnits();
  player::InitUnits();
  std::atexit([] { player::DoneUnits(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  gClock->Sleeps.clear();
  auto file = base::MakeOwned<base::TIniFile>();
  auto stream = base::MakeOwned<base::TStringStream>("\xEF\xBB\xBF" + std::string(reinterpret_cast<const char*>(data), size));
  try {
    file->LoadFromStream(stream.get());
  } catch (const base::Exception&) {
    return 0;
  }
  base::TOwned<player::TZelSource> source;
  try {
    source = base::MakeOwned<player::TZelSource>(player::DefaultFileAccessor(), false, file.get());
  } catch (const base::Exception&) {
    return 0;  // refused or asserted
  }
  try {
    Play(source.get());
  } catch (const base::EAbort&) {
    // The plan's assertions ("Slide not Found", "Incorrect music time", ...).
  }
  return 0;
}
