#pragma once
// The file dialog's options and the classic path to the save chooser:
// RunFileDialog with its hook object, which a picture preview extends.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "platform/dialogs/FileChooser.h"
#include "platform/win/WinAPI.h"

namespace zel::dialogs {

// Option bits (a set of 21).
enum : uint32_t {
  ofReadOnly = 1u << 0,
  ofOverwritePrompt = 1u << 1,
  ofHideReadOnly = 1u << 2,
  ofNoChangeDir = 1u << 3,
  ofShowHelp = 1u << 4,
  ofNoValidate = 1u << 5,
  ofAllowMultiSelect = 1u << 6,
  ofExtensionDifferent = 1u << 7,
  ofPathMustExist = 1u << 8,
  ofFileMustExist = 1u << 9,
  ofCreatePrompt = 1u << 10,
  ofShareAware = 1u << 11,
  ofNoReadOnlyReturn = 1u << 12,
  ofNoTestFileCreate = 1u << 13,
  ofNoNetworkButton = 1u << 14,
  ofNoLongNames = 1u << 15,
  ofNoDereferenceLinks = 1u << 16,
  ofEnableIncludeNotify = 1u << 17,
  ofEnableSizing = 1u << 18,
  ofDontAddToRecent = 1u << 19,
  ofForceShowHidden = 1u << 20,
};

// What GTK's save chooser makes of a bit.
enum class TChooserEffect { None, OverwritePrompt, ShowHidden };

struct TFileOptionEntry {
  uint32_t DialogFlag;  // the classic dialog's flag
  uint32_t ShellFlag;   // the shell dialog's option; 0 for none
  TChooserEffect Effect;
};
extern const TFileOptionEntry kFileOptionTable[21];

inline constexpr uint32_t OFN_EXPLORER = 0x80000;
inline constexpr uint32_t OFN_NOREADONLYRETURN = 0x8000;
inline constexpr uint32_t OFN_ENABLEHOOK = 0x20;
inline constexpr uint32_t OFN_ENABLETEMPLATE = 0x40;
inline constexpr int32_t kFileBufferChars = 260;
inline constexpr int32_t kMultiFileBufferChars = 65519;

uint32_t DialogFlagsOf(uint32_t options, bool preview);
uint32_t ShellOptionsOf(uint32_t options);
// The chooser's counterparts of the options.
void ApplyChooserOptions(uint32_t options, platform::TSaveChooserParams& params);

// Description and pattern pairs, parts joined by "|"; a pattern holds
// patterns joined by ";". A last description without a pattern is its own
// pattern (a lone "*.bmp" shows the .bmp files).
std::vector<platform::TFileFilter> SplitFilter(const std::u16string& filter);

// A result buffer of the classic dialog into paths: one file, or a folder
// followed by names when several are chosen.
std::vector<std::u16string> SplitFileBuffer(const std::u16string& buffer, bool multiSelect);

// The hook object of a running file dialog.
class TXPFileDialog : public base::TObj, public platform::TFileChooserHook {
 public:
  // The path the chooser has selected now (at most 260 characters).
  std::u16string CurrentFilePath();

  platform::HWND Owner{};
  std::u16string FileName;
};

// The classic file dialog: true when the user confirmed; Files and FileName
// then hold the choice. With the preview flag the hook shows the selected
// picture.
bool RunFileDialog(platform::HWND owner, uint32_t options, const std::u16string& filter, int32_t filterIndex,
                   const std::u16string& defaultExt, const std::u16string& initialDir, bool preview,
                   std::vector<std::u16string>& files, std::u16string& fileName);

// The chooser's path as the program's text, and back.
std::u16string ChooserPathToWide(const std::string& path);

}  // namespace zel::dialogs
