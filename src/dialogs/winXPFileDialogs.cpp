/*
 * Maps the dialog's option bits, filter string and file names to the save chooser and its answer
 * back to a file list. RunFileDialog is the main path: it fills the parameters, runs the chooser
 * with a hook object that may show a preview, completes the extension and splits the result into
 * files. One table gives each option bit its dialog flag, shell flag and chooser effect, and the
 * flag functions and ApplyChooserOptions all read it.
 */
#include "dialogs/winXPFileDialogs.h"

#include "base/FileAPI.h"
#include "base/FileUtils.h"
#include "base/kxUTF8.h"
#include "dialogs/winPictureDialogs.h"

namespace zel::dialogs {



// The index is the option's bit number, not the flag's value: bit 18 of the options is the entry
// for 0x800000. Entries must keep their places, and the loops over 21 bits must follow the table's
// length.
const TFileOptionEntry kFileOptionTable[21] = {
    {0x1, 0, TChooserEffect::None},                            // read only
    {0x2, 0x2, TChooserEffect::OverwritePrompt},               // overwrite prompt
    {0x4, 0, TChooserEffect::None},                            // hide read-only
    {0x8, 0x8, TChooserEffect::None},                          // no change of folder: never changed anyway
    {0x10, 0, TChooserEffect::None},                           // help
    {0x100, 0x100, TChooserEffect::None},                      // no validation
    {0x200, 0x200, TChooserEffect::None},                      // multiple selection: a save chooser has one name
    {0x400, 0x4, TChooserEffect::None},                        // extension different
    {0x800, 0x800, TChooserEffect::None},                      // path must exist: the chooser's own rule
    {0x1000, 0x1000, TChooserEffect::None},                    // file must exist
    {0x2000, 0x2000, TChooserEffect::None},                    // create prompt
    {0x4000, 0x4000, TChooserEffect::None},                    // share aware
    {0x8000, 0x8000, TChooserEffect::None},                    // no read-only return
    {0x10000, 0x10000, TChooserEffect::None},                  // no test file create
    {0x20000, 0, TChooserEffect::None},                        // no network button
    {0x40000, 0, TChooserEffect::None},                        // no long names
    {0x100000, 0x100000, TChooserEffect::None},                // no dereferencing of links
    {0x400000, 0, TChooserEffect::None},                       // include notify
    {0x800000, 0, TChooserEffect::None},                       // sizing: the chooser always sizes
    {0x2000000, 0x2000000, TChooserEffect::None},              // not added to recent files
    {0x10000000, 0x10000000, TChooserEffect::ShowHidden},      // hidden files shown
};

namespace {
// Ors together one column of the table for the options that are set. For 0x40004, bits 2 and 18,
// the dialog column gives 0x4 | 0x800000 = 0x800004 and the shell column gives 0.
template <class F>
uint32_t Collect(uint32_t options, F field) {
  uint32_t r = 0;
  for (int bit = 0; bit < 21; ++bit)
    if (options & (1u << bit)) r |= field(kFileOptionTable[bit]);
  return r;
}
}  // namespace

uint32_t DialogFlagsOf(uint32_t options, bool preview) {
  uint32_t f = Collect(options, [](const TFileOptionEntry& e) { return e.DialogFlag; });
  // These three are set whatever the options say.
  f |= OFN_EXPLORER | OFN_NOREADONLYRETURN | OFN_ENABLEHOOK;
  if (preview) f |= OFN_ENABLETEMPLATE;
  return f;
}

uint32_t ShellOptionsOf(uint32_t options) {
  return Collect(options, [](const TFileOptionEntry& e) { return e.ShellFlag; });
}

// Sets only what the options ask for; the prompt and hidden-file members are not cleared when
// their bits are off.
void ApplyChooserOptions(uint32_t options, platform::TSaveChooserParams& p) {
  for (int bit = 0; bit < 21; ++bit) {
    if (!(options & (1u << bit))) continue;
    switch (kFileOptionTable[bit].Effect) {
      case TChooserEffect::OverwritePrompt: p.OverwritePrompt = true; break;
      case TChooserEffect::ShowHidden: p.ShowHidden = true; break;
      case TChooserEffect::None: break;
    }
  }
  // Multiple selection has no effect in the table and is passed on here, both as on and as off.
  p.MultiSelect = (options & ofAllowMultiSelect) != 0;
}

// The filter is a run of name and pattern pairs parted by bars, with semicolons between patterns:
// "Text|*.txt;*.log|All|*.*" gives Text with two patterns and All with one.
std::vector<platform::TFileFilter> SplitFilter(const std::u16string& filter) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = filter.find(u'|', start);
    parts.push_back(filter.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  std::vector<platform::TFileFilter> r;
  // The loop above yields one empty part even for an empty filter, so that case is answered apart.
  if (filter.empty()) return r;
  for (size_t i = 0; i < parts.size(); i += 2) {
    platform::TFileFilter f;
    f.Name = parts[i];
    // A last name without a partner serves as its own pattern.
    std::u16string pattern = i + 1 < parts.size() ? parts[i + 1] : parts[i];
    size_t s = 0;
    for (;;) {
      size_t semi = pattern.find(u';', s);
      std::u16string one = pattern.substr(s, semi == std::u16string::npos ? std::u16string::npos : semi - s);
      while (!one.empty() && one.front() == u' ') one.erase(0, 1);
      // Empty patterns, as between two semicolons, are left out; leading blanks are already gone.
      if (!one.empty()) f.Patterns.push_back(one);
      if (semi == std::u16string::npos) break;
      s = semi + 1;
    }
    r.push_back(std::move(f));
  }
  return r;
}

// Takes strings that each end in a zero character. With multiSelect and more than one string the
// first is the folder of the rest: "C:\a", "x.txt", "y.txt" gives C:\a\x.txt and C:\a\y.txt. A
// single string is a full path, and an empty buffer gives an empty list.
std::vector<std::u16string> SplitFileBuffer(const std::u16string& buffer, bool multiSelect) {
  std::vector<std::u16string> strings;
  size_t start = 0;
  while (start < buffer.size()) {
    size_t nul = buffer.find(u'\0', start);
    // The last string may lack its zero; the buffer's end then closes it.
    if (nul == std::u16string::npos) nul = buffer.size();
    if (nul == start) break;  // an empty string ends the list
    strings.push_back(buffer.substr(start, nul - start));
    if (!multiSelect) break;
    start = nul + 1;
  }
  if (strings.empty()) return {};
  if (!multiSelect || strings.size() == 1) return {strings[0]};
  std::u16string folder = strings[0];
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  std::vector<std::u16string> r;
  for (size_t i = 1; i < strings.size(); ++i) r.push_back(folder + strings[i]);
  return r;
}

std::u16string ChooserPathToWide(const std::string& path) { return base::UTF8ToWide(path); }

std::u16string TXPFileDialog::CurrentFilePath() {
  std::u16string p = base::UTF8ToWide(platform::FileChooserCurrentPath());
  // The path is cut to the length of a single-file buffer.
  if (p.size() > static_cast<size_t>(kFileBufferChars)) p.resize(kFileBufferChars);
  return p;
}

bool RunFileDialog(platform::HWND owner, uint32_t options, const std::u16string& filter, int32_t filterIndex,
                   const std::u16string& defaultExt, const std::u16string& initialDir, bool preview,
                   std::vector<std::u16string>& files, std::u16string& fileName) {
  files.clear();
  bool multi = (options & ofAllowMultiSelect) != 0;
  // The limit applies to the name going in and to the text coming back.
  size_t maxFile = multi ? kMultiFileBufferChars : kFileBufferChars;
  std::u16string name = fileName.size() > maxFile ? fileName.substr(0, maxFile) : fileName;

  platform::TSaveChooserParams p;
  p.Owner = owner;
  ApplyChooserOptions(options, p);
  p.Filters = SplitFilter(filter);
  p.FilterIndex = filterIndex - 1;
  std::u16string folder = !initialDir.empty() ? initialDir : base::ExtractFileDirW(name);
  std::string sys;
  // When no usable folder is found, p.Folder keeps its initial value.
  if (!folder.empty() && base::DirectoryExists(folder) && base::TFileAPI::SystemPath(folder, sys)) p.Folder = sys;
  p.Name = base::ExtractFileName(name);
  // Without a default extension the one of the proposed name is used: from "a.txt", a chosen "b"
  // becomes "b.txt". The point is removed here because it is put back when the extension is added.
  std::u16string ext = !defaultExt.empty() ? defaultExt : base::ExtractFileExt(name);
  if (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);

  base::TOwned<TXPFileDialog> hook =
      preview ? base::TOwned<TXPFileDialog>(new TXPOpenPictureDialog) : base::MakeOwned<TXPFileDialog>();
  hook->Owner = owner;
  hook->FileName = name;
  // The chooser gets a plain pointer, while hook keeps ownership and lives until this function
  // returns, after the chooser has closed.
  p.Hook = hook.get();
  p.Preview = preview;
  platform::TSaveChooserResult result;
  // On cancel files is already empty, while fileName is left as the caller gave it.
  if (!platform::RunSaveChooser(p, result) || result.Paths.empty()) return false;

  std::u16string buffer;
  if (result.Paths.size() == 1) {
    buffer = base::UTF8ToWide(result.Paths[0]);
    // Only the name part is tested, so a point in a folder's name does not count as an extension.
    if (!ext.empty() && base::ExtractFileExt(base::ExtractFileName(buffer)).empty()) buffer += u"." + ext;
  } else {
    for (const std::string& path : result.Paths) {
      buffer += base::UTF8ToWide(path);
      buffer += u'\0';
    }
  }
  // The cut comes after the extension is added, so the limit covers that too.
  if (buffer.size() > maxFile) buffer.resize(maxFile);
  files = SplitFileBuffer(buffer, multi && result.Paths.size() > 1);
  fileName = files.empty() ? std::u16string() : files[0];
  return true;
}

}  // namespace zel::dialogs
