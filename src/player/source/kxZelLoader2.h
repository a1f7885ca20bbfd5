#pragma once
// The show locator and its file sources: a path becomes an opened show (its
// file accessor, project document and show source). A show comes from a
// container (an executable that carries it, a packed show file, a bundle's
// "slideshow.dat"), whose project is the packed file "Project.zel", or from a
// project file in a folder with its media beside it or where its file map
// says.
#include <cstdint>
#include <string>

#include "base/SysObj.h"
#include "player/source/kxZelFileAccessor2.h"

namespace zel::base {
class TIniFile;
class TIniSection;
class THashList;
}  // namespace zel::base

namespace zel::player {

class TZelSource;
class TZelUnpack;

// The project inside a container.
inline constexpr char16_t kContainerProjectName[] = u"Project.zel";
inline constexpr char16_t kErrExecutableOpen[] = u"Executable SlideShow Open Error";

// One mapped name of a file-map entry.
class TMappingStr : public base::TObj {
 public:
  explicit TMappingStr(std::u16string name) : MappedName(std::move(name)) {}
  std::u16string MappedName;
};

// Plain files, with the project's file map and per-file rotations.
class TMappedFileSource : public TFileSource {
 public:
  // Relative names of the show are files of this folder (the project's, its
  // media lying beside it); empty: they are taken as they stand.
  explicit TMappedFileSource(std::u16string folder = u"");
  void Dispose() override;

  // The file map first (a mapped name is mapped again), then the file itself;
  // a chain of mappings that comes back to a name already followed is missing.
  base::TStream* OpenFile(const std::u16string& name) override;

  // Lines ";"? "requested"="mapped"; lines that do not parse are skipped.
  // Several lines for one name: the first counts. Nil does nothing.
  void LoadFileMap(base::TIniSection* section);
  // Comment lines ;"path"=code with the orientation code 1, 3, 6 or 8; the
  // last line of a path counts. With any code stored, images of the source
  // are rotated by it. Nil does nothing.
  void LoadRotationState(base::TIniSection* section);

  // The name at the end of the file map's chain (the name itself when it is
  // not mapped); false for a chain that revisits a name.
  bool ResolveMappedName(const std::u16string& name, std::u16string& resolved) const;
  // The orientation code stored for a path, 0 for none.
  int32_t RotationCode(const std::u16string& path) const;
  // The folder relative names are taken from; empty when none.
  const std::u16string& Folder() const { return FFolder; }

 protected:
  // Opens a name the file map has already resolved.
  virtual base::TStream* OpenResolved(const std::u16string& name);

 private:
  std::u16string FFolder;
  base::THashList* FFileMap = nullptr;      // made on the first entry
  base::THashList* FRotationMap = nullptr;  // made on the first entry
};

// The packed files of a container, behind the same file map.
class TPackedFileSource : public TMappedFileSource {
 public:
  TPackedFileSource(TZelUnpack* unpack, bool ownsUnpack);
  void Dispose() override;
  TZelUnpack* Unpack() const { return FUnpack; }

 protected:
  // An unlisted name is missing: never the file on disk.
  base::TStream* OpenResolved(const std::u16string& name) override;

 private:
  TZelUnpack* FUnpack;
  bool FOwnsUnpack;
};

// An opened show.
class TZelShowLocator : public base::TObj {
 public:
  // Opens the project through the accessor (its open filter applies); a
  // missing stream or a failed parse leaves the project nil. Errors of the
  // stream itself propagate. The accessor must be given.
  TZelShowLocator(TFileAccessor* accessor, const std::u16string& projectName, bool ownsAccessor);
  void Dispose() override;

  // Created on first use over the accessor and the project, owning neither;
  // raises what the source's construction raises.
  TZelSource* GetSource();

  TFileAccessor* Accessor() const { return FAccessor; }
  base::TIniFile* Project() const { return FProject; }
  const std::u16string& ProjectName() const { return FProjectName; }
  const std::u16string& Version() const { return FVersion; }

 private:
  TFileAccessor* FAccessor;
  bool FOwnsAccessor;
  base::TIniFile* FProject = nullptr;
  std::u16string FProjectName;
  std::u16string FVersion;
  TZelSource* FSource = nullptr;
};

// An accessor over a new mapped source for the folder (its only reference).
base::TOwned<TFileAccessor> CreateFolderAccessor(const std::u16string& folder);
// An accessor over a packed source that owns a new reader of the file; nil
// with the reader's error text (possibly empty) when the container does not
// open, and with "Slide-show File Damaged" when reading it raised.
base::TOwned<TFileAccessor> CreatePackedAccessor(const std::u16string& fileName, std::u16string& errorText);

// The show of a container; nil with the error text. A project that cannot be
// read for a stream or inflate error gives "Slide-show File Damaged", a
// container without a readable project "Executable SlideShow Open Error".
base::TOwned<TZelShowLocator> OpenExecutableShow(const std::u16string& fileName, std::u16string& errorText);
// The show of a project file; nil when it cannot be opened or parsed. Raises
// what the show source's construction raises.
base::TOwned<TZelShowLocator> OpenProjectFile(const std::u16string& path);

// With the raw token "-startup": the name becomes the start-window project
// name and the accessor's open filter the start-window filter.
void InstallStartupFilter(TFileAccessor* accessor, const std::u16string& projectName);

// The executable a project file stands for and that project file: opening
// the executable opens the project instead.
void SetReplacementPair(const std::u16string& exePath, const std::u16string& projectPath);
void GetReplacementPair(std::u16string& exePath, std::u16string& projectPath);

// The current show: set by the main form, which keeps exactly one.
TZelShowLocator* CurrentShowLocator();
// Frees the previous one (an exception there is ignored) and keeps this one.
void SetCurrentShowLocator(base::TOwned<TZelShowLocator> locator);
// Frees the current one and clears it.
void PopShowLocator();

void ShowLoaderInit();
void ShowLoaderDone();

}  // namespace zel::player
