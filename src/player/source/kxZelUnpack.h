#pragma once
// The show container reader: a show packed into one file (appended to an
// executable or on its own), found from its trailer at the end of the file,
// with a raw-deflated ini structure block that lists every packed file.
#include <cstdint>
#include <string>

#include "base/Streams.h"

namespace zel::player {

// Storage methods of packed files.
constexpr uint8_t kMethodStored = 0;
constexpr uint8_t kMethodDeflate = 1;
constexpr uint8_t kMethodCipher = 2;

// The trailer mark, the four bytes before the end (short form) or before the
// 8-byte show length (long form).
inline constexpr char kTrailerMark[4] = {'.', 'd', 'n', 'e'};

// Where the show ends (P) and starts (S). The structure block's offset R sits
// at [P - 12, P - 4), the mark at [P - 4, P).
struct TShowTrailer {
  int64_t ShowEnd = 0;
  int64_t ShowStart = 0;
};

// False when the stream ends with no mark in either place, also when it is
// too short to hold a whole trailer.
bool FindShowTrailer(base::TStream* file, TShowTrailer& trailer);

// The section name of a packed file: "[" becomes "<" and "]" becomes ">".
std::u16string EntrySectionName(const std::u16string& name);

// A stream of one packed file: the window [position, position + size) of the
// source, inflated into memory (method 1; at most InflateCapFor(size) bytes),
// deciphered with the key relative to the entry's first byte (method 2), or
// as it is (any other method). Nil for a nil source. With ownsSource the
// source belongs to the call: the returned stream frees it, or the call does
// when no stream is returned or it raises.
base::TStream* OpenEntryStream(base::TStream* source, uint8_t method, bool ownsSource, const std::string& key,
                               int64_t size, int64_t position);

}  // namespace zel::player
