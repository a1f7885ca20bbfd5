/*
 * Writes a show container in one forward pass, never going back to patch earlier bytes. The
 * project file is found, outputs that are also inputs are refused and the folder's files are
 * gathered before the output is created. A writer then copies each file in and counts the bytes,
 * and that count gives every entry its position and size. These go into an ini text that is
 * deflated behind the last entry, and the trailer at the very end tells where that text starts.
 * Any failure once the output is open deletes it.
 */
#include "zelpack/ZelPacker.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <set>

#include "base/FileAPI.h"
#include "base/FileStream.h"
#include "base/FileUtils.h"
#include "base/kxIniFile.h"
#include "base/kxUTF8.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "player/source/ZelContainerKey.h"
#include "player/source/kxZelUnpack.h"

namespace zel::zelpack {

using base::MakeOwned;
using base::TFileStream;
using base::TOwned;

namespace {

constexpr int32_t kChunk = 65536;
// Positions and sizes are stored as signed 32-bit decimals.
constexpr int64_t kMaxContainerSize = INT32_MAX;
// The project is packed under this name whatever it is called on disk. The second name is the
// section for the container's own values, so no file may be packed under it.
const std::u16string kProjectEntry = u"Project.zel";
const std::u16string kProtection = u"$protection$";

struct TSourceFile {
  std::u16string Path;  // on disk
  std::u16string Name;  // packed name
};

bool IsDots(const std::u16string& name) { return name == u"." || name == u".."; }

// Regular files under the folder, links left out, in name order per folder.
void CollectFiles(const std::u16string& folder, const std::u16string& relative, std::vector<TSourceFile>& out) {
  base::TFindData data;
  const std::u16string here = relative.empty() ? folder : base::CombinePath(folder, relative);
  const base::THandle find = base::FileAPI().FindFirstFile(base::CombinePath(here, u"*"), data);
  // A folder that cannot be searched adds no files and raises no error.
  if (find == base::INVALID_HANDLE_VALUE) return;
  // The listing is read to its end and the search closed before going deeper, so only one search
  // is open at a time however deep the folders are.
  std::vector<base::TFindData> entries;
  do {
    entries.push_back(data);
  } while (base::FileAPI().FindNextFile(find, data));
  base::FileAPI().FindClose(find);
  for (const base::TFindData& e : entries) {
    // The dot entries would make the recursion endless, and links could lead in a circle or out of
    // the folder.
    if (IsDots(e.FileName) || (e.Attributes & base::FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    // The path keeps "/" for opening the file and only the packed name gets "\": media/a.png on
    // disk becomes media\a.png in the container.
    const std::u16string rel = relative.empty() ? e.FileName : relative + u"/" + e.FileName;
    if ((e.Attributes & base::FILE_ATTRIBUTE_DIRECTORY) != 0)
      CollectFiles(folder, rel, out);
    else
      out.push_back({base::CombinePath(folder, rel), PackedName(rel)});
  }
}

// Lowest byte first and always eight bytes: 1000 gives E8 03 and six zeros.
std::string Int64LE(int64_t value) {
  std::string s(8, '\0');
  base::StoreLE64(s.data(), static_cast<uint64_t>(value));
  return s;
}

// The container being written: an output file whose length is checked
// against what positions can express.
class TWriter {
 public:
  // The stream is borrowed and must be empty, because positions are counted from 0 and not asked
  // of the file.
  explicit TWriter(TFileStream* out) : FOut(out) {}

  int64_t Position() const { return FPosition; }

  void Put(const void* data, int32_t count) {
    // deflate often produces no output for a piece of input, and such a call ends here.
    if (count <= 0) return;
    Reserve(count);
    if (FOut->Write(data, count, count, 0) != count) throw base::EStreamWriteError();
    FPosition += count;
  }
  // Refuses what would take the container beyond what positions can express.
  void Reserve(int64_t count) const {
    // Written as a subtraction so that a huge count cannot overflow a sum. At position 2147483000
    // a count of 647 still fits and 648 is refused.
    if (count > kMaxContainerSize - FPosition)
      throw EPackError("The container would exceed " + std::to_string(kMaxContainerSize) + " bytes");
  }

  void Put(const std::string& bytes) { Put(bytes.data(), static_cast<int32_t>(bytes.size())); }

  void CopyStored(base::TStream* in) {
    // A file that is too large is refused before its first byte is copied. Put checks each piece
    // again, which covers a file that grows meanwhile.
    Reserve(in->GetSize());
    base::TDynByteArray buffer(kChunk);
    int32_t got;
    while ((got = in->Read(buffer.data(), kChunk, kChunk, 0)) > 0) Put(buffer.data(), got);
  }

  // The key runs from the entry's first byte.
  void CopyEnciphered(base::TStream* in, const std::string& key) {
    Reserve(in->GetSize());
    base::TDynByteArray buffer(kChunk);
    // Kept outside the read loop so that the key carries on across pieces. With a key of three
    // characters, bytes 0 to 3 use characters 0, 1, 2 and 0. The key must not be empty. As this is
    // an exclusive or, the same pass over the result gives the file back.
    size_t k = 0;
    int32_t got;
    while ((got = in->Read(buffer.data(), kChunk, kChunk, 0)) > 0) {
      for (int32_t i = 0; i < got; ++i) {
        buffer[static_cast<size_t>(i)] ^= static_cast<uint8_t>(key[k]);
        if (++k == key.size()) k = 0;
      }
      Put(buffer.data(), got);
    }
  }

  void CopyDeflated(base::TStream* in) {
    z_stream zs{};
    // Negative window bits give a raw deflate stream without the zlib header and checksum, so it
    // must be inflated with negative bits as well.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EPackError("deflate cannot start");
    base::TDynByteArray input(kChunk), output(kChunk);
    try {
      int flush = Z_NO_FLUSH;
      do {
        const int32_t got = in->Read(input.data(), kChunk, kChunk, 0);
        // The end of the input is only known from a read that returns nothing, so the finishing
        // call has no input of its own. An empty file takes this way at once and still gives a
        // valid stream of two bytes.
        if (got <= 0) flush = Z_FINISH;
        zs.next_in = input.data();
        zs.avail_in = got > 0 ? static_cast<uInt>(got) : 0;
        // A completely filled output buffer may mean that more is waiting, so deflate is called
        // until it leaves room. That room also shows that the input was used up.
        do {
          zs.next_out = output.data();
          zs.avail_out = kChunk;
          const int code = deflate(&zs, flush);
          // Z_BUF_ERROR is let through on purpose: it comes when the output was filled exactly and
          // the extra call finds nothing left to do.
          if (code == Z_STREAM_ERROR) throw EPackError("deflate failed");
          Put(output.data(), static_cast<int32_t>(kChunk - zs.avail_out));
        } while (zs.avail_out == 0);
      } while (flush != Z_FINISH);
    } catch (...) {
      // z_stream does not free itself, and Put can throw in the middle of the loop.
      deflateEnd(&zs);
      throw;
    }
    deflateEnd(&zs);
  }

 private:
  TFileStream* FOut;
  int64_t FPosition = 0;
};

// A file as the system knows it, whatever the name or link it is reached by.
struct TFileId {
  bool Valid = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  // An id that could not be read equals nothing, not even another such id, so an output that does
  // not exist yet matches no input.
  bool operator==(const TFileId& other) const {
    return Valid && other.Valid && Device == other.Device && Inode == other.Inode;
  }
};

TFileId FileIdOf(const std::u16string& path) {
  struct stat st {};
  // stat follows symbolic links, and hard links share an inode, so other names of one file give
  // the same id.
  if (::stat(base::WideToUTF8(path).c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino};
}

TOwned<TFileStream> OpenInput(const std::u16string& path) {
  return MakeOwned<TFileStream>(path, base::GENERIC_READ, base::FILE_SHARE_READ, base::OPEN_EXISTING);
}

// [Main] ZelVersion of the project; empty when it cannot be read.
std::u16string ProjectVersion(const std::u16string& project) {
  auto ini = MakeOwned<base::TIniFile>();
  try {
    ini->LoadFromFile(project);
  } catch (const base::Exception&) {
    return u"";
  }
  return ini->ReadString(u"Main", u"ZelVersion", u"");
}

}  // namespace

std::u16string PackedName(const std::u16string& relativePath) {
  std::u16string name = relativePath;
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return name;
}

std::u16string FindProjectFile(const std::u16string& folder) {
  base::TFindData data;
  const base::THandle find = base::FileAPI().FindFirstFile(base::CombinePath(folder, u"*.zel"), data);
  if (find == base::INVALID_HANDLE_VALUE) return u"";
  std::vector<std::u16string> names;
  do {
    if ((data.Attributes & (base::FILE_ATTRIBUTE_DIRECTORY | base::FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
      names.push_back(data.FileName);
  } while (base::FileAPI().FindNextFile(find, data));
  base::FileAPI().FindClose(find);
  // The standard name wins even among several .zel files. Without it, a.zel beside b.zel gives an
  // empty result, as neither can be preferred.
  for (const std::u16string& name : names)
    if (base::LowerCaseW(name) == u"project.zel") return base::CombinePath(folder, name);
  return names.size() == 1 ? base::CombinePath(folder, names[0]) : u"";
}

std::vector<TPackedEntry> PackFolder(const std::u16string& folder, const std::u16string& outFile,
                                     const TPackOptions& options) {
  if (!base::DirectoryExists(folder)) throw EPackError("No such folder: " + base::WideToUTF8(folder));
  const std::u16string project = FindProjectFile(folder);
  if (project.empty()) throw EPackError("No project file (Project.zel) in " + base::WideToUTF8(folder));

  // The output is written from its start: it must be none of the inputs.
  const TFileId output = FileIdOf(outFile);
  if (!options.AppendTo.empty() && output == FileIdOf(options.AppendTo))
    throw EPackError("The output is the executable to append to: " + base::WideToUTF8(outFile));
  if (output == FileIdOf(project)) throw EPackError("The output is the project file: " + base::WideToUTF8(outFile));

  std::vector<TSourceFile> files;
  CollectFiles(folder, u"", files);
  const std::u16string projectName = base::LowerCaseW(base::ExtractFileName(project));
  std::set<std::u16string> sections{base::LowerCaseW(kProjectEntry), base::LowerCaseW(kProtection)};
  std::vector<TSourceFile> media;
  for (const TSourceFile& f : files) {
    // Packed names include their folder, so this matches only at the top; sub\project.zel is
    // packed like any other file.
    if (base::LowerCaseW(f.Name) == projectName) continue;
    // A container packed into the folder before is no file of the show.
    if (output.Valid && output == FileIdOf(f.Path)) continue;
    // Sections are found without letter case and with brackets as angles.
    if (!sections.insert(base::LowerCaseW(player::EntrySectionName(f.Name))).second)
      throw EPackError("Two files would share the entry " + base::WideToUTF8(f.Name));
    media.push_back(f);
  }

  // Opened outside the try block, so a failure to open does not delete a file that was there
  // before.
  auto out = MakeOwned<TFileStream>(outFile, base::GENERIC_WRITE, 0, base::CREATE_ALWAYS);
  std::vector<TPackedEntry> entries;
  try {
    TWriter writer(out.get());
    int64_t showStart = 0;
    // Entry positions count from the start of the whole file in both trailer forms: behind an
    // executable of 5000 bytes the project is at 5000.
    if (!options.AppendTo.empty()) {
      auto exe = OpenInput(options.AppendTo);
      writer.CopyStored(exe.get());
      showStart = writer.Position();
    }
    auto pack = [&](const std::u16string& path, const std::u16string& name, TPackMethod method) {
      auto in = OpenInput(path);
      TPackedEntry entry{name, writer.Position(), 0, static_cast<uint8_t>(method)};
      switch (method) {
        case TPackMethod::Stored: writer.CopyStored(in.get()); break;
        case TPackMethod::Deflate: writer.CopyDeflated(in.get()); break;
        case TPackMethod::Cipher: writer.CopyEnciphered(in.get(), player::ContainerKeyText()); break;
      }
      // The size is what the entry takes up in the container, not the length of the source file.
      entry.Size = writer.Position() - entry.Position;
      entries.push_back(entry);
    };
    pack(project, kProjectEntry, TPackMethod::Deflate);
    for (const TSourceFile& f : media) pack(f.Path, f.Name, options.Method);

    const int64_t structurePos = writer.Position();
    auto ini = MakeOwned<base::TIniFile>();
    for (const TPackedEntry& e : entries) {
      const std::u16string section = player::EntrySectionName(e.Name);
      ini->WriteString(section, u"_ps", base::Int64ToStrW(e.Position));
      ini->WriteString(section, u"_sz", base::Int64ToStrW(e.Size));
      ini->WriteString(section, u"_pm", base::IntToStrW(e.Method));
    }
    const int allowModify = options.AllowModify >= 0 ? (options.AllowModify != 0) : options.LongForm;
    ini->WriteString(kProtection, u"strucpos", base::Int64ToStrW(structurePos));
    ini->WriteString(kProtection, u"allowmodify", base::IntToStrW(allowModify));
    ini->WriteString(kProtection, u"zelversion", options.Version.empty() ? ProjectVersion(project) : options.Version);
    auto text = MakeOwned<base::TMemoryStream>();
    if (!ini->SaveToStream(text.get())) throw EPackError("The structure block cannot be written");
    // Saving leaves the position at the end of the text, and copying from there would deflate
    // nothing.
    text->SetPosition(0);
    writer.CopyDeflated(text.get());

    // Short form: the offset counts from the file's start; long form: from the
    // show's start, whose distance from the end follows the mark.
    const int64_t offsetBase = options.LongForm ? showStart : 0;
    // With the show at 5000 and the structure at 9000, the short form stores 9000 and the long
    // form 4000.
    writer.Put(Int64LE(structurePos - offsetBase));
    writer.Put(std::string(player::kTrailerMark, 4));
    // The length is worked out before its own eight bytes are written. If the deflated structure
    // runs from 9000 to 9300, offset and mark end at 9312 and 4312 is stored, so the show starts
    // 4312 bytes before this field.
    if (options.LongForm) writer.Put(Int64LE(writer.Position() - showStart));
    // Closed inside the try block, so an error raised on closing also removes the file.
    out->Close();
  } catch (...) {
    // The stream is let go first, so the file is no longer open when it is deleted.
    out.reset();
    base::FileAPI().DeleteFile(outFile);
    throw;
  }
  return entries;
}

}  // namespace zel::zelpack
