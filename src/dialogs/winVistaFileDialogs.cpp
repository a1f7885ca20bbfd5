/*
 * Translates the save dialog's settings into chooser parameters, runs the chooser and returns one
 * wide path. On cancel, files is empty and fileName keeps its value.
 */
#include "dialogs/winVistaFileDialogs.h"

#include "base/FileAPI.h"
#include "base/FileUtils.h"
#include "base/kxUTF8.h"
#include "dialogs/winXPFileDialogs.h"
#include "platform/dialogs/FileChooser.h"

namespace zel::dialogs {

bool ShowVistaSaveDialog(platform::HWND owner, uint32_t options, const std::u16string& filter,
                         std::u16string& fileName, std::vector<std::u16string>& files, const std::u16string& initialDir,
                         const std::u16string& defaultExt, int32_t filterIndex) {
  files.clear();
  platform::TSaveChooserParams p;
  p.Owner = owner;
  if (!filter.empty()) {
    p.Filters = SplitFilter(filter);
    // The caller counts filters from 1, the chooser from 0.
    p.FilterIndex = filterIndex - 1;
  }
  ApplyChooserOptions(options, p);
  // A folder of the show's that this machine has, else the user's pictures.
  std::u16string folder = !initialDir.empty() ? initialDir : base::ExtractFileDirW(fileName);
  std::string sys;
  // SystemPath fills sys with the folder in the form the chooser takes; if any of the three tests
  // fails, the pictures folder is used.
  if (!folder.empty() && base::DirectoryExists(folder) && base::TFileAPI::SystemPath(folder, sys)) p.Folder = sys;
  else p.Folder = platform::UserPicturesFolder();
  if (!fileName.empty()) p.Name = base::ExtractFileName(fileName);
  platform::TSaveChooserResult result;
  // A confirmed run without a path counts as cancelled.
  bool ok = platform::RunSaveChooser(p, result) && !result.Paths.empty();
  if (ok) {
    std::u16string path = base::UTF8ToWide(result.Paths[0]);
    // The chooser has no default extension: a name without one gets it.
    if (!defaultExt.empty() && base::ExtractFileExt(base::ExtractFileName(path)).empty()) path += u"." + defaultExt;
    files.push_back(path);
    fileName = files[0];
  }
  // The owner is made active again after a cancel too, if its window still exists.
  if (!IsNone(owner) && platform::IsWindow(owner)) platform::SetActiveWindow(owner);
  return ok;
}

}  // namespace zel::dialogs
