#pragma once
// Packing a project folder into a show container: the project file as the
// deflated entry "Project.zel", every other file under its path relative to
// the folder with "\" separators, then the structure block and the trailer.
#include <cstdint>
#include <string>
#include <vector>

#include "base/qzExceptions.h"

namespace zel::zelpack {

using base::TCommonException;
ZEL_EXCEPTION_CLASS(EPackError, TCommonException)

enum class TPackMethod : uint8_t { Stored = 0, Deflate = 1, Cipher = 2 };

struct TPackOptions {
  // The long trailer (with the show's length) lets the container be found
  // again after it moved inside a larger file.
  bool LongForm = false;
  // For every file but the project, which is always deflated.
  TPackMethod Method = TPackMethod::Deflate;
  // An executable written in front of the show; empty: none.
  std::u16string AppendTo;
  // -1: 1 for the long form, 0 for the short one.
  int AllowModify = -1;
  // The "zelversion" text; empty: the project's [Main] ZelVersion.
  std::u16string Version;
};

struct TPackedEntry {
  std::u16string Name;  // as the project uses it
  int64_t Position = 0;
  int64_t Size = 0;
  uint8_t Method = 0;
};

// The name of a packed file for a path relative to the folder: "\" separators.
std::u16string PackedName(const std::u16string& relativePath);

// The project file of a folder: "Project.zel" at its top in any letter case,
// else its only top-level file with the extension ".zel"; empty when none.
std::u16string FindProjectFile(const std::u16string& folder);

// Writes the container of the folder to the output file (replacing it) and
// returns its entries in file order. An output that is the executable or the
// project file (by any name or link) is refused; one inside the folder is not
// packed. Raises EPackError (or a file or stream error) and leaves no output
// file behind on failure.
std::vector<TPackedEntry> PackFolder(const std::u16string& folder, const std::u16string& outFile,
                                     const TPackOptions& options);

}  // namespace zel::zelpack
