#pragma once
// The records and entry points exchanged with the outside video library (the
// module modules/ffmpeg.so). Plain C, defined by meaning. The library reads
// every byte through the stream call-back table it is given at open; the
// numbers of codecs, pixel formats and seek flags are those the player has
// always used, which the library translates to and from its own.
#include <stdint.h>

#include "media/MusicTypes.h"

extern "C" {

// Codec numbers of TFFMediaRecord::CodecId. Every other codec gets a number
// outside this set.
enum : int32_t {
  kFFCodecMpeg1 = 1,
  kFFCodecMpeg2 = 2,
  kFFCodecMpeg4 = 13,
  kFFCodecMsMpeg4v1 = 15,
  kFFCodecMsMpeg4v2 = 16,
  kFFCodecMsMpeg4v3 = 17,
  kFFCodecH264 = 28,
  kFFCodecMsVideo1 = 47,
  kFFCodecXvid = 63,  // MPEG-4 Visual tagged XVID
};

// Pixel formats: 0 planar YUV 4:2:0 in studio range, 2 packed red, green,
// blue bytes. 39 is never given; every other format is a number outside
// these, and frames of it are converted with ConvertFrame.
enum : int32_t { kFFPixYuv420 = 0, kFFPixRgb24 = 2, kFFPixDirect = 39 };

// Seek flags: 1 lands at or before the target, 4 on any picture (not only a
// key picture); 8 is accepted and ignored.
enum : int32_t { kFFSeekBackward = 1, kFFSeekAny = 4, kFFSeekFrame = 8 };

// The 64-bit minimum: no timestamp.
#define ZEL_FF_NO_TIME INT64_MIN

// At most this many bytes of audio come back from one GetNextAudioFrame.
enum : int32_t { kFFAudioBufferSize = 192000 };

struct TFFMediaRecord {
  int32_t CurrentFrame;       // the program's
  int32_t RateNum, RateDen;   // frames per second; the program may correct them
  int64_t StartTime;          // microseconds, ZEL_FF_NO_TIME when unknown
  int32_t VideoStream;        // stream index, -1 without video
  int32_t AudioStream;        // stream index of the open (else the first) audio stream, -1 without
  int64_t Duration;           // microseconds
  int32_t CodecId;            // above
  int32_t Width, Height;
  int32_t AspectNum, AspectDen;  // sample aspect; 0/1 when unknown
  int64_t FrameCount;         // the program's
  int32_t PixelFormat;        // above
  int32_t TicksPerFrame;      // codec ticks of one picture (2 for field-coded codecs)
  int32_t TimeBaseNum, TimeBaseDen;          // of the video stream's timestamps
  int32_t GuessedRateNum, GuessedRateDen;    // the codec's tick rate (frames per second x ticks per frame)
  int32_t AudioStreamCount;
  uint8_t* AudioBuffer;       // the program's: kFFAudioBufferSize bytes while an audio stream is open
  int32_t AudioTimeBaseNum, AudioTimeBaseDen;  // of the audio stream's timestamps
  const char* TextTag;        // the container's "comment", or none
  void* ProgramData;          // the program's
  void* LibraryData;          // the library's own
};

// A picture. Frames made by AllocBuffer show the decoder's memory until the
// next decode; those of AllocBufferWithData own theirs.
struct TFFFrame {
  int32_t Interlaced;       // set by GetFrameInfo
  int32_t TopFieldFirst;    // set by GetFrameInfo
  int32_t PixelFormat;      // above
  int32_t Width, Height;
  uint8_t* Planes[4];
  int32_t LineSizes[4];
  void* LibraryData;
};

struct TFFAudioInfo {
  int32_t SampleRate;
  int32_t Channels;       // of the decoded PCM: 1, 2 or 6
  int32_t BitsPerSample;  // 0 means 16
};

typedef TFFMediaRecord* (*TOpenMediaFileProc)(const char* name, void* stream,
                                               const zel::media::TStreamCallbackTable* table);
typedef void* (*TOpenMediaFile2Proc)(const char* name);
typedef void (*TCloseMediaFileProc)(TFFMediaRecord* media);
// The container's name; call with no buffer first for its length.
typedef int32_t (*TGetFormatNameProc)(TFFMediaRecord* media, char* buffer, int32_t size, int32_t flags);
typedef TFFFrame* (*TAllocBufferProc)(TFFMediaRecord* media, int32_t pixelFormat);
typedef void (*TFreeBufferProc)(TFFFrame* frame);
// The next picture into the frame; the timestamp (video time base) at which
// it ends, ZEL_FF_NO_TIME when there is none.
typedef int64_t (*TGetNextVideoFrameProc)(TFFMediaRecord* media, TFFFrame* frame, int32_t flags);
typedef void (*TGetFrameInfoProc)(TFFFrame* frame);
// Negative on failure.
typedef int32_t (*TConvertFrameProc)(TFFMediaRecord* media, TFFFrame* source, int32_t targetFormat,
                                     int32_t sourceFormat, TFFFrame* target);
// Stream -1: the default stream, the timestamp in microseconds. Negative on failure.
typedef int32_t (*TSeekFileProc)(TFFMediaRecord* media, int32_t stream, int64_t timestamp, int32_t flags);
typedef void (*TFlushProc)(TFFMediaRecord* media);
// The timestamp of the stream's next packet, ZEL_FF_NO_TIME when none.
typedef int64_t (*TGetCurrentPtsProc)(TFFMediaRecord* media, int32_t stream);
typedef int64_t (*TGetDtsPtsProc)(TFFMediaRecord* media);
typedef void (*TGetAudioInfoProc)(TFFMediaRecord* media, int32_t number, TFFAudioInfo* info);
// Positive when the numbered audio stream is open.
typedef int32_t (*TOpenAudioStreamProc)(TFFMediaRecord* media, int32_t number);
typedef void (*TCloseAudioStreamProc)(TFFMediaRecord* media);
// Interleaved 16-bit PCM into the buffer (kFFAudioBufferSize bytes); the
// byte count, 0 at the end.
typedef int32_t (*TGetNextAudioFrameProc)(TFFMediaRecord* media, uint8_t* buffer, int32_t* count);
// 0: starts decoding afresh at the last seek's target; 1: also drops the next audio packet.
typedef void (*TAfterAudioSeekProc)(TFFMediaRecord* media, int32_t mode);
typedef void* (*TCreateFileProc)(const char* name);

}  // extern "C"
