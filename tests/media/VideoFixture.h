/*
 * Turns a clip name into a recipe, the recipe into an encoded file, and the file into a stream or
 * a video source. ClipPath writes a file when its name is first asked for and remembers the path,
 * and both openers go through it, so tests deal in names alone. ShownIndex reads a picture number
 * back out of a decoded image, for comparison with the frame asked for.
 */
#pragma once
// The video clips of the tests, written once per run into the scratch folder,
// and helpers that open them through the binding.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "base/FileStream.h"
#include "base/kxUTF8.h"
#include "media/FFMpegDll.h"
#include "media/FFMpegVideoSource.h"
#include "support/MemoryYUVImage.h"
#include "support/VideoWriter.h"

namespace zel::test {

// Each branch sets just what differs from a default TVideoSpec, so avi-mpeg4 is the default
// itself. An unknown name fails the test without stopping it, and the default comes back.
inline TVideoSpec ClipSpec(const std::string& name) {
  TVideoSpec s;
  if (name == "avi-mpeg4") {
  } else if (name == "mp4-h264") {
    s.Container = "mp4", s.Extension = ".mp4", s.VideoCodec = "libx264", s.BFrames = 2;
  } else if (name == "ts-mpeg2-bff") {
    s.Container = "mpegts", s.Extension = ".ts", s.VideoCodec = "mpeg2video", s.Interlaced = true,
    s.TopFieldFirst = false;
  } else if (name == "mkv-itfa") {
    // The comment text is what marks this clip as interlaced: DescribesTheClip expects top field
    // first here and bottom first for avi-itfb, though neither branch sets Interlaced.
    s.Container = "matroska", s.Extension = ".mkv", s.Comment = "Quenvar_ITFA", s.Frames = 10;
  } else if (name == "avi-itfb") {
    s.Comment = "Quenvar_ITFB", s.Frames = 10;
  } else if (name == "mpg-ps") {
    s.Container = "mpeg", s.Extension = ".mpg", s.VideoCodec = "mpeg1video", s.Audio = {TAudioTrackSpec{}};
  } else if (name == "aspect-1440") {
    // H.264 without aspect information: a sample aspect of 0/1.
    s.Container = "mp4", s.Extension = ".mp4", s.VideoCodec = "libx264", s.Width = 1440, s.Height = 1080,
    s.Frames = 2;
  } else if (name == "pal-16x9") {
    // 720 * 64 / 45 = 1024, and 1024 by 576 is 16:9.
    s.Container = "matroska", s.Extension = ".mkv", s.Width = 720, s.Height = 576, s.Frames = 2,
    s.SampleAspectNum = 64, s.SampleAspectDen = 45;
  } else if (name == "mkv-2audio") {
    // The tones differ so that a test can tell which track it hears.
    s.Container = "matroska", s.Extension = ".mkv", s.Frames = 50,
    s.Audio = {TAudioTrackSpec{"mp2", 44100, 2, 440}, TAudioTrackSpec{"mp2", 44100, 2, 1000}};
  } else if (name == "mkv-51") {
    s.Container = "matroska", s.Extension = ".mkv", s.VideoCodec.clear(), s.AudioSeconds = 2,
    s.Audio = {TAudioTrackSpec{"ac3", 48000, 6, 440}};
  } else if (name == "wma") {
    s.Container = "asf", s.Extension = ".wma", s.VideoCodec.clear(), s.AudioSeconds = 2,
    s.Audio = {TAudioTrackSpec{"wmav2", 44100, 2, 440}};
  } else if (name == "ogg") {
    s.Container = "ogg", s.Extension = ".ogg", s.VideoCodec.clear(), s.AudioSeconds = 2,
    s.Audio = {TAudioTrackSpec{"libvorbis", 44100, 2, 440}};
  } else if (name == "avi-mjpeg") {
    s.VideoCodec = "mjpeg", s.FullRange = true, s.Frames = 20;
  } else if (name == "mkv-xvid") {
    s.CodecTag = "XVID", s.Frames = 10;
  } else if (name == "1080p") {
    s.Container = "mp4", s.Extension = ".mp4", s.VideoCodec = "libx264", s.Width = 1920, s.Height = 1080,
    s.Frames = 250, s.Gop = 50, s.Threads = 0;
  } else {
    ADD_FAILURE() << "no clip " << name;
  }
  return s;
}

// The clip's path, written on first use.
inline std::string ClipPath(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::string> paths;
  // Held through the writing too, so that no second thread writes the same clip or opens one half
  // written.
  std::lock_guard<std::mutex> guard(lock);
  auto it = paths.find(name);
  if (it != paths.end()) return it->second;
  const TVideoSpec spec = ClipSpec(name);
  const std::string path = ScratchFolder() + "/" + name + spec.Extension;
  WriteVideoFile(spec, path);
  paths[name] = path;
  return path;
}

// The caller owns the stream; each call gives a new one with its own position.
inline base::TStream* OpenClip(const std::string& name) {
  return new base::TFileStream(base::UTF8ToWide(ClipPath(name)), base::GENERIC_READ, base::FILE_SHARE_READ,
                               base::OPEN_EXISTING);
}

// A source over the clip (owning its stream), or none.
inline media::TWinVideoSource* OpenSource(const std::string& name) {
  const std::u16string path = base::UTF8ToWide(ClipPath(name));
  return static_cast<media::TWinVideoSource*>(
      media::CreateFFMpegVideoSource(OpenClip(name), true, path));
}

// The index the image's Y plane shows.
inline int ShownIndex(TMemoryYUVImage& image) {
  return ReadIndexPattern(image.Row(0, 0), image.PlaneWidth(0), image.Width, image.Height);
}

}  // namespace zel::test
