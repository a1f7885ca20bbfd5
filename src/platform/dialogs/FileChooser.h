#pragma once
// The save chooser, shaped after the shell's save dialog: file types, a
// folder and a name to start from, and the chosen path back. An optional hook
// follows the chooser's life and may add a preview pane. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinAPI.h"

namespace zel::platform {

struct TFileFilter {
  std::u16string Name;
  std::vector<std::u16string> Patterns;  // "*.bmp"; none shows every file
};

// A picture for a preview pane: rows of blue, green, red bytes.
struct TPreviewPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  const uint8_t* FirstRow = nullptr;  // the top row
  intptr_t RowStep = 0;               // bytes from one row to the next one down (negative bottom-up)
  uint32_t Background = 0;            // $RRGGBB of the area the picture leaves free
};

// The preview pane beside the chooser's list: a label and an image area.
class TPreviewPane {
 public:
  virtual ~TPreviewPane() = default;
  virtual void SetLabel(std::u16string_view text) = 0;
  // The image area asks OnPaint again.
  virtual void Invalidate() = 0;
  // Called with the image area's size when it paints; false paints only the
  // background it gives.
  std::function<bool(int32_t width, int32_t height, TPreviewPicture& picture)> OnPaint;
  // Called when the image area's size changes.
  std::function<void()> OnResize;
};

// Notified by a running chooser (the file dialogs' hook object).
class TFileChooserHook {
 public:
  virtual ~TFileChooserHook() = default;
  virtual void InitDone() {}
  virtual void SelectionChanged() {}
  virtual void FolderChanged() {}
  virtual void Closing() {}
};

struct TSaveChooserParams {
  HWND Owner{};
  std::u16string Title;
  bool OverwritePrompt = false;
  bool ShowHidden = false;
  bool MultiSelect = false;
  std::vector<TFileFilter> Filters;
  int32_t FilterIndex = 0;  // 0-based; out of range: the first
  std::string Folder;       // a system path; empty: the chooser's own choice
  std::u16string Name;      // the name field
  TFileChooserHook* Hook = nullptr;
  bool Preview = false;  // the hook may make a preview pane
};

struct TSaveChooserResult {
  std::vector<std::string> Paths;  // system paths
  int32_t FilterIndex = 0;
};

// True when the user confirmed a name. Runs on the current dialog host.
bool RunSaveChooser(const TSaveChooserParams& params, TSaveChooserResult& result);

// While a chooser runs: the path it has selected now (empty for none), and
// its preview pane (made on first call when the chooser was asked for one;
// nullptr otherwise).
std::string FileChooserCurrentPath();
TPreviewPane* FileChooserPreviewPane();

// The user's pictures folder (XDG), else the home folder.
std::string UserPicturesFolder();

// What a host does for the save chooser; the GTK host's unless replaced.
class TFileChooserHost {
 public:
  virtual ~TFileChooserHost() = default;
  virtual bool RunSave(const TSaveChooserParams& params, TSaveChooserResult& result) = 0;
  virtual std::string CurrentPath() = 0;
  virtual TPreviewPane* PreviewPane() = 0;
};
TFileChooserHost* SetFileChooserHost(TFileChooserHost* host);
TFileChooserHost* GtkFileChooserHost();

}  // namespace zel::platform
