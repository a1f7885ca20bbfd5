/*
 * Plays queued answers in place of a user, for template dialogs and for save choosers. A host
 * takes over both current hosts when constructed and puts the earlier ones back when destroyed, so
 * nested hosts must go in reverse order. Run records a snapshot of the dialog, takes the next
 * script and feeds its steps to Apply; RunSave takes the next answer and calls the hook as a
 * chooser would. A dialog without a script, or still open after the last step, ends with IDCANCEL,
 * and what went wrong is kept in the run's notes.
 */
#include "platform/dialogs/ScriptedHost.h"

namespace zel::platform {

// Each of these makers fills only the fields its kind uses. The index counts edit controls alone,
// from 0.
TScriptStep TScriptStep::Type(std::u16string text, int editIndex) {
  TScriptStep s;
  s.Kind = TKind::Type;
  s.Text = std::move(text);
  s.Index = editIndex;
  return s;
}
TScriptStep TScriptStep::Check(bool checked, int index) {
  TScriptStep s;
  s.Kind = TKind::Check;
  s.Checked = checked;
  s.Index = index;
  return s;
}
TScriptStep TScriptStep::Press(int id) {
  TScriptStep s;
  s.Kind = TKind::Press;
  s.Id = id;
  return s;
}
TScriptStep TScriptStep::Click(int id) {
  TScriptStep s;
  s.Kind = TKind::Click;
  s.Id = id;
  return s;
}
TScriptStep TScriptStep::Enter() {
  TScriptStep s;
  s.Kind = TKind::Enter;
  return s;
}
TScriptStep TScriptStep::Escape() {
  TScriptStep s;
  s.Kind = TKind::Escape;
  return s;
}
TScriptStep TScriptStep::Close() {
  TScriptStep s;
  s.Kind = TKind::Close;
  return s;
}
TScriptStep TScriptStep::Call(std::function<void(HWND)> fn) {
  TScriptStep s;
  s.Kind = TKind::Call;
  s.Fn = std::move(fn);
  return s;
}

// The first item with this id, or nullptr. The pointer leads into Items and is good only while
// that list is unchanged.
const TScriptedItem* TScriptedRun::Find(int id) const {
  for (const TScriptedItem& i : Items)
    if (i.Id == id) return &i;
  return nullptr;
}

int TScriptedRun::Count(TDialogControlKind kind) const {
  int n = 0;
  for (const TScriptedItem& i : Items) n += i.Kind == kind;
  return n;
}

// Each setter returns the host it replaces, so installing this one and remembering the old one is
// a single step.
TScriptedDialogHost::TScriptedDialogHost()
    : FPreviousHost(SetDialogHost(this)), FPreviousChooser(SetFileChooserHost(this)) {}

TScriptedDialogHost::~TScriptedDialogHost() {
  SetDialogHost(FPreviousHost);
  SetFileChooserHost(FPreviousChooser);
}

// Copies what the dialog looks like now; later steps do not alter the record.
TScriptedRun TScriptedDialogHost::Snapshot(HWND dialog) {
  TScriptedRun r;
  r.Caption = GetWindowText(dialog);
  r.PointSize = DialogPointSize(dialog);
  r.FaceName = DialogFaceName(dialog);
  GetWindowRect(dialog, r.WindowRect);
  RECT c;
  GetClientRect(dialog, c);
  POINT o{0, 0};
  ClientToScreen(dialog, o);
  // In screen coordinates: a client area of 200 by 100 whose origin is at (30, 50) gives {30, 50,
  // 230, 150}.
  r.ClientRect = {o.x, o.y, o.x + c.Width(), o.y + c.Height()};
  HWND owner = GetParent(dialog);
  r.OwnerDisabled = !IsNone(owner) && !IsWindowEnabled(owner);
  for (HWND h = FindWindowEx(dialog, HWND{}); !IsNone(h); h = FindWindowEx(dialog, h)) {
    TScriptedItem i;
    i.Kind = DialogControlKind(h);
    i.Id = GetWindowLong(h, GWL_ID);
    i.Text = GetDialogItemText(h);
    GetControlRect(h, i.Bounds);
    i.Style = static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE));
    i.ExStyle = static_cast<uint32_t>(GetWindowLong(h, GWL_EXSTYLE));
    i.Checked = i.Kind == TDialogControlKind::CheckBox && DialogButtonChecked(h);
    r.Items.push_back(std::move(i));
  }
  return r;
}

namespace {
// The index drops only on controls of the right kind. With label, edit A, button, edit B and index
// 1, A lowers it to 0 and B is returned. Too large or negative an index finds nothing.
HWND NthOfKind(HWND dialog, TDialogControlKind kind, int index) {
  for (HWND h = FindWindowEx(dialog, HWND{}); !IsNone(h); h = FindWindowEx(dialog, h))
    if (DialogControlKind(h) == kind && index-- == 0) return h;
  return HWND{};
}
}  // namespace

// Performs one step on the dialog. A control that cannot be found leaves a note and the script
// goes on.
void TScriptedDialogHost::Apply(HWND dialog, const TScriptStep& step, TScriptedRun& run) {
  using K = TScriptStep::TKind;
  switch (step.Kind) {
    case K::Type: {
      HWND e = NthOfKind(dialog, TDialogControlKind::Edit, step.Index);
      if (IsNone(e)) run.Notes.push_back("no edit " + std::to_string(step.Index));
      else DialogTypeText(e, step.Text);
      break;
    }
    case K::Check: {
      // Pressed only when the state differs, so the step names the wanted state and may be
      // repeated.
      HWND b = NthOfKind(dialog, TDialogControlKind::CheckBox, step.Index);
      if (IsNone(b)) run.Notes.push_back("no check box " + std::to_string(step.Index));
      else if (DialogButtonChecked(b) != step.Checked) DialogPressButton(b);
      break;
    }
    case K::Press:
    case K::Click: {
      HWND b = GetDlgItem(dialog, step.Id);
      if (IsNone(b)) run.Notes.push_back("no control " + std::to_string(step.Id));
      else if (step.Kind == K::Press) DialogPressButton(b);
      else DialogClickButton(b);
      break;
    }
    case K::Enter: DialogEnter(dialog); break;
    case K::Escape: DialogEscape(dialog); break;
    case K::Close: DialogCloseBox(dialog); break;
    case K::Call:
      try {
        if (step.Fn) step.Fn(dialog);
      } catch (...) {
        HandleDialogException();
      }
      break;
  }
}

bool TScriptedDialogHost::Run(HWND dialog) {
  // The record is kept by index: the steps may run nested dialogs.
  size_t index = Runs.size();
  Runs.push_back(Snapshot(dialog));
  if (FScripts.empty()) {
    Runs[index].Notes.push_back("no script");
    EndDialog(dialog, IDCANCEL);
    return true;
  }
  // Taken off the queue before it is played, so a dialog opened by one of the steps gets the next
  // script.
  std::vector<TScriptStep> steps = std::move(FScripts.front());
  FScripts.pop_front();
  for (const TScriptStep& s : steps) {
    if (DialogEnded(dialog)) {
      Runs[index].Notes.push_back("steps left after the end");
      break;
    }
    // Apply writes its notes here because a nested Run may grow Runs and move its elements, which
    // would break a reference held across the call.
    TScriptedRun scratch;
    Apply(dialog, s, scratch);
    for (auto& n : scratch.Notes) Runs[index].Notes.push_back(n);
    // One entry for each step played: two steps of which the second ends the dialog give true,
    // false.
    Runs[index].OpenAfterStep.push_back(!DialogEnded(dialog));
  }
  if (!DialogEnded(dialog)) {
    Runs[index].Notes.push_back("script ran out");
    EndDialog(dialog, IDCANCEL);
  }
  return true;
}

bool TScriptedDialogHost::RunSave(const TSaveChooserParams& params, TSaveChooserResult& result) {
  SaveRuns.push_back(params);
  // The record outlives this call and the hook may not, so its pointer is not kept.
  SaveRuns.back().Hook = nullptr;
  // Without an answer the chooser counts as cancelled, and the hook hears nothing.
  if (FSaveAnswers.empty()) return false;
  TSaveAnswer a = std::move(FSaveAnswers.front());
  FSaveAnswers.pop_front();
  if (params.Hook) params.Hook->InitDone();
  // Set after InitDone and before SelectionChanged, so the hook finds the path in place when told
  // of it; an empty path is not announced.
  FCurrentPath = a.Path;
  if (params.Hook && !a.Path.empty()) params.Hook->SelectionChanged();
  if (a.WhileOpen) a.WhileOpen();
  if (params.Hook) params.Hook->Closing();
  FCurrentPath.clear();
  // Unconfirmed, the result stays as the caller passed it, though the hook has seen the whole
  // course.
  if (!a.Confirm) return false;
  result.Paths = {a.Path};
  result.FilterIndex = params.FilterIndex;
  return true;
}

}  // namespace zel::platform
