/*
 * Turns a path into an opened show. An opener builds a folder or container source, puts an
 * accessor in front of it and passes both to a locator, which reads the project through them and
 * then loads the project's file map and rotation lines back into that same source. From then on an
 * open first follows the map in OpenFile and then fetches the stream in OpenResolved, which the
 * packed source overrides. The current show and the replacement pair are process-wide state behind
 * one mutex.
 */
#include "player/source/kxZelLoader2.h"

#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "base/FileStream.h"
#include "base/FileUtils.h"
#include "base/kxHashLists.h"
#include "base/kxIniFile.h"
#include "base/kxIniStorage.h"
#include "base/kxStreamUtils.h"
#include "base/qzCommandLine.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "imaging/SysImage.h"
#include "imaging/qzLoadCallBack.h"
#include "player/source/ZelShowEntry.h"
#include "player/source/ZelStartupFilter.h"
#include "player/source/kxZelSource2.h"
#include "player/source/kxZelUnpack.h"

namespace zel::player {

using namespace zel::base;

namespace {

// The orientation code of one rotated image.
class TRotationCode : public TObj {
 public:
  explicit TRotationCode(int32_t code) : Code(code) {}
  // 1, 3, 6 or 8, since ParseRotationLine lets no other value through.
  int32_t Code;
};

// Guards the three variables below. The two replacement strings are written and read under one
// hold of it, so a reader can't get the executable of one pair with the project of another.
std::mutex StateLock;
TZelShowLocator* Current = nullptr;
std::u16string ReplacementExe;
std::u16string ReplacementProject;

// Strips one pair of double quotes around the whole text.
std::u16string Unquoted(std::u16string text) {
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') return text.substr(1, text.size() - 2);
  return text;
}

bool ParseFileMapLine(const std::u16string& line, std::u16string& requested, std::u16string& mapped) {
  // A leading semicolon is skipped, and an equals sign inside quotes does not split the line:
  // ;"a=b.jpg"="c.jpg" splits at index 10, not 3, and maps a=b.jpg to c.jpg.
  size_t start = !line.empty() && line[0] == u';' ? 1 : 0;
  bool quoted = false;
  size_t equals = std::u16string::npos;
  for (size_t i = start; i < line.size(); ++i) {
    if (line[i] == u'"')
      quoted = !quoted;
    else if (line[i] == u'=' && !quoted) {
      equals = i;
      break;
    }
  }
  if (equals == std::u16string::npos || equals + 1 >= line.size()) return false;
  requested = Unquoted(TrimW(line.substr(start, equals - start)));
  mapped = Unquoted(TrimW(line.substr(equals + 1)));
  return !requested.empty() && !mapped.empty();
}

bool ParseRotationLine(const std::u16string& line, std::u16string& path, int32_t& code) {
  if (line.size() < 2 || line[0] != u';' || line[1] != u'"') return false;
  // The search starts behind the opening quote. For ;"C:\a.jpg"=6 the pair is found at index 10,
  // the code is read from index 12, and the path is the 8 characters from index 2, stored in upper
  // case.
  const size_t pair = line.find(u"\"=", 2);
  if (pair == std::u16string::npos) return false;
  if (TryStrToIntW(line.substr(pair + 2), code) != 0) return false;
  if (code != 1 && code != 3 && code != 6 && code != 8) return false;
  path = UpperCaseW(line.substr(2, pair - 2));
  return !path.empty();
}

// The images of a source with rotations turn by their stored code.
imaging::TLevelTransform RotationHook(void* userData, imaging::TImageParams& params) {
  // LoadRotationState stores the source's own pointer as a TMappedFileSource, also for a packed
  // source, so this cast has to name that same class.
  const auto* source = static_cast<const TMappedFileSource*>(userData);
  switch (source->RotationCode(params.Name)) {
    case 3:
      return imaging::RotateStore180;
    case 6:
      // A quarter turn exchanges the sides, so the store must be described by its turned size: 400
      // x 300 becomes 300 x 400. The half turn above leaves the size alone.
      std::swap(params.Width, params.Height);
      return imaging::RotateStore90;
    case 8:
      std::swap(params.Width, params.Height);
      return imaging::RotateStore270;
    default:
      return nullptr;
  }
}

void PackedProgress(void* user, TPartialStream*) { imaging::CallLoadCallBack(user); }

// Judged by the drive part alone.
bool IsRelativePath(const std::u16string& name) { return ExtractFileDrive(name).empty(); }

}  // namespace

// ---- TMappedFileSource ----

TMappedFileSource::TMappedFileSource(std::u16string folder) : FFolder(std::move(folder)) {}

void TMappedFileSource::Dispose() {
  for (THashList* map : {FFileMap, FRotationMap}) {
    if (map == nullptr) continue;
    // The mapping strings and rotation codes were created by the two load methods and have no
    // other owner, so they go together with their map.
    map->ClearAll(true);
    TObj::Free(map);
  }
  FFileMap = FRotationMap = nullptr;
  TFileSource::Dispose();
}

void TMappedFileSource::LoadFileMap(TIniSection* section) {
  if (section == nullptr) return;
  for (TCommonIniItem* item = section->First(); item != nullptr; item = item->Next()) {
    const auto* line = dynamic_cast<const TIniTextLine*>(item);
    if (line == nullptr) continue;
    std::u16string requested, mapped;
    if (!ParseFileMapLine(line->Text(), requested, mapped)) continue;
    if (FFileMap == nullptr) FFileMap = new THashList(251);
    // The upper-case key makes lookups ignore case, while the mapped name keeps its spelling for
    // the open. Later lines for a name join the same entry but have no effect, because
    // ResolveMappedName takes its first item.
    FFileMap->FindOrAdd(UpperCaseW(requested))->Add(new TMappingStr(mapped));
  }
}

void TMappedFileSource::LoadRotationState(TIniSection* section) {
  if (section == nullptr) return;
  for (TCommonIniItem* item = section->First(); item != nullptr; item = item->Next()) {
    const auto* comment = dynamic_cast<const TIniComment*>(item);
    if (comment == nullptr) continue;
    std::u16string path;
    int32_t code = 0;
    if (!ParseRotationLine(comment->Text(), path, code)) continue;
    if (FRotationMap == nullptr) FRotationMap = new THashList(251);
    TKeyItem* entry = FRotationMap->FindOrAdd(path);
    // Drops the code of an earlier line for this path, so the first item, which RotationCode
    // reads, is the one from the last line.
    entry->FreeAll();
    entry->Add(new TRotationCode(code));
  }
  // The map exists only if at least one line parsed; otherwise the image loaders get no hook from
  // here.
  if (FRotationMap != nullptr) {
    ImageTransform = RotationHook;
    ImageTransformData = this;
  }
}

// With a.jpg mapped to b.jpg and b.jpg to c.jpg, a.jpg resolves to c.jpg. If c.jpg were mapped to
// a.jpg as well, the third step would come back to a followed key and give false; resolved then
// still holds c.jpg, so it counts only when the result is true. A name mapped to itself gives
// false too.
bool TMappedFileSource::ResolveMappedName(const std::u16string& name, std::u16string& resolved) const {
  resolved = name;
  if (FFileMap == nullptr) return true;
  std::set<std::u16string> followed;
  std::u16string key = UpperCaseW(name);
  // The maps are only read once filled, so the lookups that write nothing serve.
  while (TKeyItem* entry = FFileMap->FindShared(key)) {
    auto* mapping = dynamic_cast<TMappingStr*>(entry->First());
    if (mapping == nullptr) break;
    followed.insert(key);
    key = UpperCaseW(mapping->MappedName);
    // A chain back to a name already followed never ends: the file is missing.
    if (followed.count(key) != 0) return false;
    resolved = mapping->MappedName;
  }
  return true;
}

// The path is put in upper case as in ParseRotationLine. The 0 for an unknown path ends in
// RotationHook's default branch, so that image is not turned.
int32_t TMappedFileSource::RotationCode(const std::u16string& path) const {
  if (FRotationMap == nullptr) return 0;
  TKeyItem* entry = FRotationMap->FindShared(UpperCaseW(path));
  auto* code = entry != nullptr ? dynamic_cast<TRotationCode*>(entry->First()) : nullptr;
  return code != nullptr ? code->Code : 0;
}

TStream* TMappedFileSource::OpenFile(const std::u16string& name) {
  std::u16string resolved;
  if (!ResolveMappedName(name, resolved)) return nullptr;
  return OpenResolved(resolved);
}

TStream* TMappedFileSource::OpenResolved(const std::u16string& name) {
  if (name.empty()) return nullptr;
  const std::u16string path = !FFolder.empty() && IsRelativePath(name) ? CombinePath(FFolder, name) : name;
  // A missing file is answered here without an exception. The handler below is for a file that
  // exists but can't be opened, for instance one another process holds exclusively.
  if (!FileExists(path)) return nullptr;
  try {
    return new TFileStream(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  } catch (const Exception&) {
    return nullptr;
  }
}

// ---- TPackedFileSource ----

TPackedFileSource::TPackedFileSource(TZelUnpack* unpack, bool ownsUnpack) : FUnpack(unpack), FOwnsUnpack(ownsUnpack) {
  Assert(unpack != nullptr, "TPackedFileSource: no container");
}

void TPackedFileSource::Dispose() {
  if (FOwnsUnpack) TObj::Free(FUnpack);
  FUnpack = nullptr;
  TMappedFileSource::Dispose();
}

TStream* TPackedFileSource::OpenResolved(const std::u16string& name) {
  int64_t position = 0, size = 0;
  uint8_t method = 0;
  // The folder of the base class plays no part here: the name is looked up in the container as it
  // stands after mapping.
  if (!FUnpack->FindEntry(name, position, size, method)) return nullptr;
  TFileStream* handle = FUnpack->OpenContainerFile();
  if (handle == nullptr) return nullptr;
  // The entry stream owns the handle from here on, also when it raises. The
  // project is a text of its own size, whatever its packed size allows.
  const int64_t cap = CompareTextW(name, kContainerProjectName, true) == 0 ? kMaxProjectSize : -1;
  TOwned<TStream> stream(OpenEntryStream(handle, method, true, FUnpack->KeyText(), size, position, cap));
  if (!stream) return nullptr;
  // Reads report progress after every piece, through a window of their own
  // when the entry is not one already (inflated into memory, or deciphered).
  auto* window = dynamic_cast<TPartialStream*>(stream.get());
  if (window == nullptr) {
    const int64_t whole = stream->GetSize();
    window = new TPartialStream(stream.get(), true, whole, 0);
    // The window now owns the inner stream, so the old owner must let go first; a plain reset
    // would free the stream underneath the window. Until the window exists the old owner still
    // holds it, so a failed allocation leaks nothing.
    stream.release();
    stream.reset(window);
  }
  // The window keeps this source as a plain pointer and takes no reference on it.
  window->SetProgressCallback(kDefaultChunkSize, PackedProgress, this);
  return stream.release();
}

// ---- TZelShowLocator ----

TZelShowLocator::TZelShowLocator(TFileAccessor* accessor, const std::u16string& projectName, bool ownsAccessor)
    : FAccessor(accessor), FOwnsAccessor(ownsAccessor), FProjectName(projectName) {
  Assert(accessor != nullptr, "TZelShowLocator: no file accessor");
  try {
    TOwned<TStream> stream(FAccessor->OpenStream(projectName));
    if (stream) {
      auto project = MakeOwned<TIniFile>();
      bool parsed = false;
      try {
        parsed = project->LoadFromStream(stream.get());
      } catch (const Exception&) {
        parsed = false;  // text that does not decode is no project
      }
      if (parsed) FProject = project.release();
    }
  } catch (...) {
    // Dispose never runs for an object whose constructor raised, and the openers have already
    // released the accessor to this one, so an owned accessor must be freed here.
    if (FOwnsAccessor) TObj::Free(FAccessor);
    FAccessor = nullptr;
    throw;
  }
  if (FProject == nullptr) return;
  FVersion = FProject->ReadString(u"Main", u"ZelVersion", u"");
  // The maps come out of the project, so they can only be filled after it has been read. A source
  // of another kind has no maps and is left as it is.
  if (auto* mapped = dynamic_cast<TMappedFileSource*>(FAccessor->Source())) {
    mapped->LoadFileMap(FProject->FindSection(u"FileMap"));
    mapped->LoadRotationState(FProject->FindSection(u"RotationState"));
  }
}

// The show source works over the accessor and the project without owning them, so it is freed
// before both.
void TZelShowLocator::Dispose() {
  TObj::Free(FSource);
  FSource = nullptr;
  TObj::Free(FProject);
  FProject = nullptr;
  if (FOwnsAccessor) TObj::Free(FAccessor);
  FAccessor = nullptr;
  TObj::Dispose();
}

TZelSource* TZelShowLocator::GetSource() {
  // When the construction raises, FSource stays nil and the next call tries again.
  if (FSource == nullptr) FSource = new TZelSource(FAccessor, false, FProject);
  return FSource;
}

// ---- openers ----

TOwned<TFileAccessor> CreateFolderAccessor(const std::u16string& folder) {
  // Adopt takes over the reference the new object starts with. Once this local one ends, the
  // accessor's own reference keeps the source alive.
  auto source = TRef<TMappedFileSource>::Adopt(new TMappedFileSource(folder));
  return MakeOwned<TFileAccessor>(source.get());
}

TOwned<TFileAccessor> CreatePackedAccessor(const std::u16string& fileName, std::u16string& errorText) {
  errorText.clear();
  TOwned<TZelUnpack> unpack;
  try {
    unpack = MakeOwned<TZelUnpack>(fileName);
  } catch (const Exception&) {
    errorText = kErrShowDamaged;
    return nullptr;
  } catch (const std::bad_alloc&) {
    errorText = kErrShowDamaged;
    return nullptr;
  }
  if (!unpack->IsOpen()) {
    errorText = unpack->ErrorText();
    return nullptr;
  }
  auto source = TRef<TPackedFileSource>::Adopt(new TPackedFileSource(unpack.get(), true));
  // The source frees the reader from here on, so the local owner lets go of it at once; otherwise
  // both would free it.
  unpack.release();
  return MakeOwned<TFileAccessor>(source.get());
}

TOwned<TZelShowLocator> OpenExecutableShow(const std::u16string& fileName, std::u16string& errorText) {
  errorText.clear();
  std::u16string exe, project;
  GetReplacementPair(exe, project);
  // An empty project path means no pair is set. Paths are compared without regard to case, and a
  // project that does not open here gives nil with an empty error text.
  if (!project.empty() && LowerCaseW(fileName) == LowerCaseW(exe)) return OpenProjectFile(project);

  TOwned<TFileAccessor> accessor = CreatePackedAccessor(fileName, errorText);
  if (!accessor) return nullptr;
  // Lets ResolveFileName find files that lie beside the container.
  accessor->BaseFolder = ExtractFilePath(fileName, true);
  InstallStartupFilter(accessor.get(), kContainerProjectName);
  TOwned<TZelShowLocator> locator;
  try {
    locator = MakeOwned<TZelShowLocator>(accessor.release(), kContainerProjectName, true);
  } catch (const Exception&) {
    errorText = kErrShowDamaged;  // the project's entry did not read or inflate
    return nullptr;
  } catch (const std::bad_alloc&) {
    errorText = kErrShowDamaged;
    return nullptr;
  }
  // The locator is made even when no project could be read, so this has to be checked. Returning
  // nil frees the locator and with it the accessor it owns.
  if (locator->Project() == nullptr) {
    errorText = kErrExecutableOpen;
    return nullptr;
  }
  return locator;
}

TOwned<TZelShowLocator> OpenProjectFile(const std::u16string& path) {
  // The media beside the project are found from its folder, wherever the
  // current folder is.
  std::u16string project;
  ExpandRelativePath(path, false, project);
  TOwned<TFileAccessor> accessor = CreateFolderAccessor(ExtractFilePath(project, false));
  InstallStartupFilter(accessor.get(), project);
  TOwned<TZelShowLocator> locator;
  try {
    locator = MakeOwned<TZelShowLocator>(accessor.release(), project, true);
  } catch (const Exception&) {
    return nullptr;
  }
  if (locator->Project() == nullptr) return nullptr;
  // This already creates the show source, so whatever its construction raises leaves this
  // function. The base folder becomes that of the executable named in the project, not the
  // project's own.
  const std::u16string exefn = locator->GetSource()->Storage()->ReadString(u"Main", u"opt_exefn", u"");
  locator->Accessor()->BaseFolder = exefn.empty() ? std::u16string() : ExtractFilePath(exefn, true);
  return locator;
}

// Has to run before the locator is constructed, because the constructor opens the project through
// the accessor's filter. Installed later, it would miss the project.
void InstallStartupFilter(TFileAccessor* accessor, const std::u16string& projectName) {
  if (!HasRawParam(u"-startup")) return;
  SetStartupProjectName(projectName);
  accessor->OpenFilter = StartupProjectFilter;
}

void SetReplacementPair(const std::u16string& exePath, const std::u16string& projectPath) {
  std::lock_guard<std::mutex> guard(StateLock);
  ReplacementExe = exePath;
  ReplacementProject = projectPath;
}

void GetReplacementPair(std::u16string& exePath, std::u16string& projectPath) {
  std::lock_guard<std::mutex> guard(StateLock);
  exePath = ReplacementExe;
  projectPath = ReplacementProject;
}

// The lock covers reading the pointer, not the life of the show: the result is good only until the
// next SetCurrentShowLocator.
TZelShowLocator* CurrentShowLocator() {
  std::lock_guard<std::mutex> guard(StateLock);
  return Current;
}

void SetCurrentShowLocator(TOwned<TZelShowLocator> locator) {
  TZelShowLocator* previous;
  {
    std::lock_guard<std::mutex> guard(StateLock);
    // Only the exchange happens under the lock. The old show is freed after it, so code run by
    // that freeing may ask for the current show without blocking on this non-recursive mutex, and
    // gets the new one.
    previous = std::exchange(Current, locator.release());
  }
  try {
    TObj::Free(previous);
  } catch (...) {
    // The next show plays whatever the last one left behind.
  }
}

void PopShowLocator() { SetCurrentShowLocator(nullptr); }

void ShowLoaderInit() {}

// Frees the last show and empties the pair, which turns the replacement in OpenExecutableShow off.
void ShowLoaderDone() {
  PopShowLocator();
  SetReplacementPair(u"", u"");
}

}  // namespace zel::player
