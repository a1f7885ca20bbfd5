#pragma once
// Temporary folders for show files that an outside library must open by path
// (the show's own video library, audio plug-ins): each use gets a fresh folder
// of its own, and all of them go when the process ends, also when it ends
// through an error report (std::exit).
//
// The root is the first existing folder named by TMPDIR, TMP or TEMP, else
// /tmp; never the program's own folder. A folder is "[" GUID "]" made with
// mode 0700, so it is private and an existing name (a planted link included)
// is never taken over.
#include <cstdint>
#include <string>

namespace zel::player {

// Tries for a fresh name before CreateTempFolder gives up.
inline constexpr int32_t kTempFolderTries = 64;

// The root with or without its trailing separator; empty when no candidate
// exists.
std::u16string GetTempRoot(bool withTrailingBackslash);
// A new, empty folder, remembered for removal. No root fails the assertion
// "Temp Path not Found"; no fresh name after kTempFolderTries fails
// "Temp Folder not Created".
std::u16string CreateTempFolder(bool withTrailingBackslash);
// Deletes every remembered folder with its content (links inside are removed,
// never followed) and forgets them. Safe from any thread.
void DeleteTempFolders();
// Folders handed out and not yet deleted.
int32_t TempFolderCount();

// The last candidate of GetTempRoot ("/tmp"); returns the previous one. For
// tests of a system without any temporary folder.
std::u16string SetLastTempRoot(const std::u16string& folder);

// Unit start and finish: the finish deletes the folders and forgets the root.
void TempManagerInit();
void TempManagerDone();

// The shell unit: COM for the main thread at start-up and its end at exit
// (on Linux the thread count that shutdown waits on).
void ShellInit();
void ShellDone();

}  // namespace zel::player
