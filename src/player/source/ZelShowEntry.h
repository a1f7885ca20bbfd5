#pragma once
// Finding and opening the show at start-up: the path from the command line,
// the bundle's "slideshow.dat", the ".VqShow" retry and the messages of a
// show that does not open. The main form calls these and shows the message.
#include <string>

#include "base/SysObj.h"
#include "player/source/kxZelLoader2.h"

namespace zel::player {

inline constexpr char16_t kErrCantLoadShow[] = u"Can`t Load Show";
inline constexpr char16_t kErrCantLoadProject[] = u"Can`t Load .zel File";

// An exact, case-sensitive match among the command-line tokens.
bool HasRawParam(const std::u16string& token);

// The path the player opens: the first parameter of "filename" (a project
// file: project mode), else of "exename", else the player's own executable;
// a relative path is taken from the player's folder.
std::u16string ShowPathFromCommandLine(bool& projectMode);

// A path whose extension is exactly ".app" stands for the file
// "Contents/Resources/slideshow.dat" inside it when that file exists; any
// other path, and the executable of the replacement pair, stay as they are.
std::u16string FindBundleShowFile(const std::u16string& path);

// Opens the show of a path with its show source. Exe mode: the container of
// the path (through FindBundleShowFile), else of the same name with the
// extension ".VqShow"; project mode: the project file. On failure nil and the
// message text: the opener's error (or "Can`t Load Show") and both tried
// names, or "Can`t Load .zel File" and the path, or the reason the show
// source refused the show. Assertions of the source stay silent (EAbort).
base::TOwned<TZelShowLocator> LocateShow(const std::u16string& path, bool exeMode, std::u16string& message);

}  // namespace zel::player
