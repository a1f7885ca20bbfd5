#pragma once
// The MPEG audio decoder core, in the shape of mpglib's three calls, on
// libmpg123's feed API; and TMpg123, the one process-wide lock that every
// call into the core passes.
#include <cstdint>

#include "base/qzThreads2.h"

typedef struct mpg123_handle_struct mpg123_handle;

namespace zel::media {

// The decoder state of one converter.
struct TMpStr {
  mpg123_handle* Handle = nullptr;
};

// mpglib's results.
constexpr int MP3_OK = 0;
constexpr int MP3_NEED_MORE = 1;
constexpr int MP3_ERR = -1;

// 16-bit output at every rate, mono or stereo as the stream is. Reinitialises
// a state that is already open.
bool InitMP3(TMpStr& state);
void ExitMP3(TMpStr& state);
// Feeds the input (none: nothing) and decodes at most one frame into the
// output: MP3_OK with done bytes written, MP3_NEED_MORE, or MP3_ERR. A new
// output format is taken inside.
int decodeMP3(TMpStr& state, const uint8_t* input, int32_t inputBytes, uint8_t* output, int32_t capacity,
              int32_t& done);

class TMpg123 {
 public:
  // The shared instance gets a user, made on first use; RemoveUser frees it
  // with its last user.
  static TMpg123* AddUser();
  static void RemoveUser();

  void Init(TMpStr& state);
  void Exit(TMpStr& state);
  // An exception inside the core counts as an error.
  int Decode(TMpStr& state, const uint8_t* input, int32_t inputBytes, uint8_t* output, int32_t capacity,
             int32_t& done);

 private:
  base::TCriticalSection FLock;
};

}  // namespace zel::media
