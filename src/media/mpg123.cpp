/*
 * Decodes MPEG audio to 16-bit PCM, one frame per call, from input fed in pieces of any size.
 * Converters each keep their own handle but share one counted instance, whose lock runs their
 * calls one at a time. A state must be initialised before it decodes, and closed before its
 * converter gives up its use of the instance.
 */
#include "media/mpg123.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

namespace zel::media {

namespace {

std::once_flag gLibraryInit;
std::mutex gSharedLock;  // the shared instance and its user count
TMpg123* gShared = nullptr;
int32_t gUsers = 0;

}  // namespace

bool InitMP3(TMpStr& state) {
  // Without this, a second initialisation would leak the open handle.
  ExitMP3(state);
  std::call_once(gLibraryInit, [] { mpg123_init(); });
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) return false;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Clears the accepted formats first, so that the loop below leaves signed 16-bit as the sole
  // encoding.
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(h) != MPG123_OK) {
    mpg123_delete(h);
    return false;
  }
  state.Handle = h;
  return true;
}

void ExitMP3(TMpStr& state) {
  if (!state.Handle) return;
  mpg123_close(state.Handle);
  mpg123_delete(state.Handle);
  state.Handle = nullptr;
}

int decodeMP3(TMpStr& state, const uint8_t* input, int32_t inputBytes, uint8_t* output, int32_t capacity,
              int32_t& done) {
  done = 0;
  if (!state.Handle) return MP3_ERR;
  if (input && inputBytes > 0 && mpg123_feed(state.Handle, input, size_t(inputBytes)) != MPG123_OK) return MP3_ERR;
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int rc = mpg123_decode_frame(state.Handle, &frame, &audio, &bytes);
    // Announces the format and carries no audio, so the loop asks again for the frame itself.
    if (rc == MPG123_NEW_FORMAT) continue;
    if (rc == MPG123_NEED_MORE) return MP3_NEED_MORE;
    if (rc != MPG123_OK) return MP3_ERR;
    if (bytes == 0) continue;  // a frame that gave no audio (an info frame)
    // The frame is already decoded by now, so one that does not fit is lost, not kept for a retry.
    if (bytes > size_t(capacity)) return MP3_ERR;
    std::memcpy(output, audio, bytes);
    done = int32_t(bytes);
    return MP3_OK;
  }
}

TMpg123* TMpg123::AddUser() {
  std::lock_guard<std::mutex> guard(gSharedLock);
  if (!gShared) gShared = new TMpg123();
  ++gUsers;
  return gShared;
}

// Needs exactly one earlier AddUser per call; the pointer may be dangling afterwards.
void TMpg123::RemoveUser() {
  std::lock_guard<std::mutex> guard(gSharedLock);
  if (--gUsers == 0) {
    delete gShared;
    gShared = nullptr;
  }
}

void TMpg123::Init(TMpStr& state) {
  FLock.Enter();
  try {
    // The result is dropped: after a failure the handle stays null and Decode answers MP3_ERR.
    InitMP3(state);
  } catch (...) {
  }
  FLock.Leave();
}

void TMpg123::Exit(TMpStr& state) {
  FLock.Enter();
  ExitMP3(state);
  FLock.Leave();
}

int TMpg123::Decode(TMpStr& state, const uint8_t* input, int32_t inputBytes, uint8_t* output, int32_t capacity,
                    int32_t& done) {
  FLock.Enter();
  int rc;
  try {
    rc = decodeMP3(state, input, inputBytes, output, capacity, done);
  } catch (...) {
    done = 0;
    rc = MP3_ERR;
  }
  FLock.Leave();
  return rc;
}

}  // namespace zel::media
