#pragma once
// Video fixtures made at test time with libavformat's muxers and libavcodec's
// encoders: each picture shows its own index as a grid of 16 light and dark
// cells, each audio track plays its own tone. Nothing here is committed media.
#include <cstdint>
#include <string>
#include <vector>

#include "support/AudioWriter.h"

namespace zel::test {

struct TAudioTrackSpec {
  std::string Codec = "mp2";  // libavcodec's encoder name
  int Rate = 44100;
  int Channels = 2;
  double Frequency = 440;
};

struct TVideoSpec {
  std::string Container = "avi";  // libavformat's muxer name
  std::string Extension = ".avi";
  std::string VideoCodec = "mpeg4";  // empty: no video
  std::string CodecTag;              // a fourcc, or empty
  int Width = 160;
  int Height = 96;
  int Frames = 60;
  int RateNum = 25, RateDen = 1;
  int Gop = 12;
  int BFrames = 0;
  int SampleAspectNum = 0, SampleAspectDen = 1;
  bool Interlaced = false;
  bool TopFieldFirst = true;
  bool FullRange = false;  // yuvj420p
  std::string Comment;     // the container's "comment"
  std::vector<TAudioTrackSpec> Audio;
  double AudioSeconds = 0;  // 0: as long as the video
  int Threads = 1;
};

// Writes the clip to the path; raises std::runtime_error on failure.
void WriteVideoFile(const TVideoSpec& spec, const std::string& path);
// The same, as bytes.
TBytes VideoBytes(const TVideoSpec& spec);

// The pattern of picture index into planes of 4:2:0 (chroma neutral).
void DrawIndexPattern(int index, int width, int height, uint8_t* y, int yStride, uint8_t* u, int uStride,
                      uint8_t* v, int vStride);
// The index a luma plane shows, -1 when a cell reads neither light nor dark.
int ReadIndexPattern(const uint8_t* y, int yStride, int width, int height);

// The dominant frequency of a stretch of one channel of interleaved PCM,
// by zero crossings.
double ToneFrequency(const std::vector<int16_t>& samples, int channels, int channel, uint32_t rate);

// A scratch folder of the test program, removed at exit.
std::string ScratchFolder();

}  // namespace zel::test
