#pragma once
// The save dialog of the shell's kind, on the save chooser.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/WinAPI.h"

namespace zel::dialogs {

// The save dialog of the shell's kind: the filters, the options' chooser
// counterparts, the first folder that exists of InitialDir and the file's
// own folder (else the user's pictures folder, else home), the default
// extension and the name part of the file name.
bool ShowVistaSaveDialog(platform::HWND owner, uint32_t options, const std::u16string& filter,
                         std::u16string& fileName, std::vector<std::u16string>& files, const std::u16string& initialDir,
                         const std::u16string& defaultExt, int32_t filterIndex);

}  // namespace zel::dialogs
