#pragma once
// Show folders and containers for the tests: a project folder with media of
// several kinds, packed by zelpack's own packer, and raw containers laid out
// byte by byte for the damaged cases.
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/kxUTF8.h"
#include "support/TempFolder.h"
#include "zelpack/ZelPacker.h"

namespace zel::test {

// Bytes that do not compress, from a seed.
inline std::string NoiseBytes(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  return s;
}

inline std::string RawDeflate(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Raw deflate data of that many zero bytes, made a megabyte at a time.
inline std::string RawDeflateZeros(size_t size) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::string zeros(size_t{1} << 20, '\0');
  std::string out, chunk(size_t{1} << 16, '\0');
  for (size_t left = size;;) {
    const size_t take = std::min(left, zeros.size());
    left -= take;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int code;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
      zs.avail_out = static_cast<uInt>(chunk.size());
      code = deflate(&zs, flush);
      out.append(chunk.data(), chunk.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&zs);
  return out;
}

inline std::string Int64LE(int64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
  return s;
}

// A file of the show folder: its path below the folder ("/" separators), the
// name the show uses for it, and its bytes.
struct ShowFile {
  std::string Path;
  std::u16string Name;
  std::string Bytes;
};

// The project folder "show" inside a temporary folder.
class ShowFolder {
 public:
  ShowFolder() {
    Files.push_back({"Project.zel", u"Project.zel",
                     "\xEF\xBB\xBF[Main]\r\nZelVersion=5.6.1\r\nopt_slidescount=2\r\n\r\n[Slide1]\r\nimage=pics\\a[1].jpg\r\n"});
    Files.push_back({"pics/a[1].jpg", u"pics\\a[1].jpg", NoiseBytes(70000, 1)});
    Files.push_back({"Music/Song Two.mp3", u"Music\\Song Two.mp3", NoiseBytes(150000, 2)});
    Files.push_back({"notes.txt", u"notes.txt", std::string(20000, 'n') + "end"});
    Files.push_back({"empty.bin", u"empty.bin", ""});
    for (const ShowFile& f : Files) Temp.Write("show/" + f.Path, f.Bytes);
    Temp.Write("player.exe", "\x7F" "ELF" + NoiseBytes(30000, 3));
  }

  std::u16string Folder() const { return Temp.Wide("show"); }
  std::u16string Exe() const { return Temp.Wide("player.exe"); }
  std::u16string Out(const std::string& name) const { return Temp.Wide(name); }

  std::vector<zelpack::TPackedEntry> Pack(const std::string& out, const zelpack::TPackOptions& options) const {
    return zelpack::PackFolder(Folder(), Temp.Wide(out), options);
  }

  TempFolder Temp;
  std::vector<ShowFile> Files;
};

// A container laid out by hand: prefix bytes (an executable), payload, the
// deflated structure text (or raw bytes in its place), the offset R, the mark
// and, in the long form, the show's length from showStart.
struct RawContainer {
  std::string Prefix;
  std::string Payload;
  std::string Structure;      // ini text, deflated when written
  std::string RawStructure;   // used as is when not empty
  bool LongForm = false;
  int64_t OffsetAdjust = 0;   // added to R

  // Where the structure block will start.
  int64_t BlockPosition() const { return static_cast<int64_t>(Prefix.size() + Payload.size()); }

  std::string Bytes() const {
    const std::string block = RawStructure.empty() ? RawDeflate(Structure) : RawStructure;
    const int64_t showStart = LongForm ? static_cast<int64_t>(Prefix.size()) : 0;
    std::string s = Prefix + Payload + block + Int64LE(BlockPosition() - showStart + OffsetAdjust) + ".dne";
    if (LongForm) s += Int64LE(static_cast<int64_t>(s.size()) - showStart);
    return s;
  }
};

}  // namespace zel::test
