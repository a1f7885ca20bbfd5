#pragma once
// The test host: dialogs and save choosers answer from scripts, and what they
// showed is recorded. Each dialog takes the next script; a dialog whose script
// runs out ends with IDCANCEL and notes it. Nothing is shown.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/DialogBox.h"
#include "platform/dialogs/FileChooser.h"

namespace zel::platform {

struct TScriptStep {
  enum class TKind { Type, Check, Press, Click, Enter, Escape, Close, Call };
  TKind Kind = TKind::Press;
  int Id = 0;      // Press, Click: the control's id
  int Index = 0;   // Type: the n-th edit; Check: the n-th check box
  std::u16string Text;
  bool Checked = false;
  std::function<void(HWND dialog)> Fn;

  static TScriptStep Type(std::u16string text, int editIndex = 0);
  static TScriptStep Check(bool checked, int index = 0);  // clicks it when its state differs
  static TScriptStep Press(int id);                       // mouse down, up and click
  static TScriptStep Click(int id);                       // the keyboard's click
  static TScriptStep Enter();
  static TScriptStep Escape();
  static TScriptStep Close();
  static TScriptStep Call(std::function<void(HWND dialog)> fn);
};

struct TScriptedItem {
  TDialogControlKind Kind = TDialogControlKind::Other;
  int Id = 0;
  std::u16string Text;
  RECT Bounds;  // in the dialog's client pixels
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  bool Checked = false;
};

struct TScriptedRun {
  std::u16string Caption;
  uint16_t PointSize = 0;
  std::u16string FaceName;
  RECT WindowRect;  // screen
  RECT ClientRect;  // screen
  std::vector<TScriptedItem> Items;
  bool OwnerDisabled = false;
  std::vector<bool> OpenAfterStep;
  std::vector<std::string> Notes;
  const TScriptedItem* Find(int id) const;
  int Count(TDialogControlKind kind) const;
};

struct TSaveAnswer {
  TSaveAnswer(bool confirm, std::string path, std::function<void()> whileOpen = {})
      : Confirm(confirm), Path(std::move(path)), WhileOpen(std::move(whileOpen)) {}
  bool Confirm = false;
  std::string Path;
  std::function<void()> WhileOpen;  // runs while the chooser is "open" (a hook test)
};

class TScriptedDialogHost : public TDialogHost, public TFileChooserHost {
 public:
  // Installs itself as the dialog and chooser host; the previous ones return
  // when it goes.
  TScriptedDialogHost();
  ~TScriptedDialogHost() override;

  void Expect(std::vector<TScriptStep> steps) { FScripts.push_back(std::move(steps)); }
  void ExpectSave(TSaveAnswer answer) { FSaveAnswers.push_back(std::move(answer)); }

  bool Run(HWND dialog) override;
  void Ended(HWND) override {}
  void Changed(HWND) override { ++ChangeCount; }

  bool RunSave(const TSaveChooserParams& params, TSaveChooserResult& result) override;
  std::string CurrentPath() override { return FCurrentPath; }
  TPreviewPane* PreviewPane() override { return nullptr; }

  std::vector<TScriptedRun> Runs;
  std::vector<TSaveChooserParams> SaveRuns;
  int ChangeCount = 0;
  int UnusedScripts() const { return static_cast<int>(FScripts.size()); }

 private:
  static TScriptedRun Snapshot(HWND dialog);
  void Apply(HWND dialog, const TScriptStep& step, TScriptedRun& run);

  std::deque<std::vector<TScriptStep>> FScripts;
  std::deque<TSaveAnswer> FSaveAnswers;
  std::string FCurrentPath;
  TDialogHost* FPreviousHost;
  TFileChooserHost* FPreviousChooser;
};

}  // namespace zel::platform
