/*
 * Builds and runs two modal dialogs whose words come from the project's options, each with an
 * English fallback. The constructors lay out the controls; the functions after them create a
 * dialog, run it and free it on return. The password half compares the typed text with the
 * expected one and answers whether access is refused. In the print half a button's id goes through
 * EndModal to Command, which prints, saves or opens the printer setup, with pictures taken from
 * the caller's callback.
 */
#include "player/ui/ZelDialogs.h"

#include "base/FileStream.h"
#include "base/FileUtils.h"
#include "base/kxIniStorage.h"
#include "dialogs/DibPrint.h"
#include "dialogs/portPrinters.h"
#include "dialogs/qzDialogs.h"
#include "dialogs/winDialogUtils.h"
#include "platform/dialogs/DialogBox.h"
#include "player/ui/ZelShowPassword.h"

namespace zel::player {

using dialogs::ScaleByScreenDpi;
using namespace dialogs;

namespace {

constexpr char16_t kMain[] = u"Main";

std::u16string Option(base::TIniStorage* project, const char16_t* key, const char16_t* fallback) {
  return project->ReadString(kMain, key, fallback);
}

// Design pixels at 96 per inch, scaled to the screen.
void Place(TCustomDialogItem* item, int32_t x, int32_t y, int32_t w, int32_t h) {
  // At 144 pixels per inch, for instance, 12 design pixels become 18.
  item->X = ScaleByScreenDpi(x);
  item->Y = ScaleByScreenDpi(y);
  item->Width = ScaleByScreenDpi(w);
  item->Height = ScaleByScreenDpi(h);
}

// Letters compared in constant time, so the time taken tells nothing.
bool SameText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  uint32_t diff = 0;
  // Each pair's differing bits are gathered into diff, so the loop runs to the end wherever the
  // first mismatch lies.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint32_t>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// ---- the password dialog ----

TZelPasswordDialog::TZelPasswordDialog(base::TIniStorage* project) : Project(project) {
  Text = Option(project, u"opt_lng_password_caption", u"Password required");
  Position = 0;
  Width = ScaleByScreenDpi(260);
  Height = ScaleByScreenDpi(98);
  Label = new TDialogStatic(this);
  Label->Text = Option(project, u"opt_lng_password_label", u"Enter password:");
  Place(Label, 12, 12, 244, 16);
  Edit = new TDialogEdit(this);
  Edit->Password = true;
  Place(Edit, 12, 32, 236, 21);
  OkButton = new TDialogButton(this);
  OkButton->Text = Option(project, u"opt_lng_button_ok", u"OK");
  OkButton->Default = true;
  // CheckShowPassword accepts only IDOK, the value 1 in Windows; Cancel's id 2 therefore counts as
  // a refusal.
  OkButton->Id = 1;
  // The button pair is centred: 52 to 127 and 133 to 208 leave 52 free on both sides of the 260
  // width.
  Place(OkButton, 52, 62, 75, 25);
  CancelButton = new TDialogButton(this);
  CancelButton->Text = Option(project, u"opt_lng_button_cancel", u"Cancel");
  CancelButton->Id = 2;
  Place(CancelButton, 133, 62, 75, 25);
}

bool CheckShowPassword(HWND owner, base::TIniStorage* project) {
  // A show without opt_usepass is not refused and no dialog appears.
  if (!project->ReadBool(kMain, u"opt_usepass", false)) return false;
  base::TOwned<TZelPasswordDialog> d(new TZelPasswordDialog(project));
  intptr_t result = d->Execute(owner);
  std::u16string typed = d->Edit->Text;
  // The text has to be copied out first, as this clears the edit's own copy.
  platform::WipeText(d->Edit->Text);
  // The key's presence is tested apart from its value. A stored but empty opt_pass matches an
  // empty entry; a missing key falls back to the default password, and if that is empty too, the
  // check refuses whatever was typed.
  base::TIniSection* main = project->FindSection(kMain);
  bool stored = main && main->FindIdent(u"opt_pass");
  std::u16string expected = stored ? project->ReadString(kMain, u"opt_pass", u"") : DefaultShowPassword();
  // A show that stores no password of its own, in a build without a default
  // one, opens with no text at all.
  bool refused = result != platform::IDOK || (!stored && expected.empty()) || !SameText(typed, expected);
  // Both texts are wiped only now because the comparison above still reads them.
  platform::WipeText(typed);
  platform::WipeText(expected);
  return refused;
}

bool CheckShowAccess(HWND owner, base::TIniStorage* project) {
  // This stands outside the try, so a null project is not turned into an ordinary refusal.
  base::Assert(project != nullptr);
  try {
    return CheckShowPassword(owner, project);
  } catch (...) {
    return true;
  }
}

// ---- the print dialog ----

TZelPrintDialog::TZelPrintDialog(base::TIniStorage* project, TGetPictureProc callback)
    : Project(project), Callback(std::move(callback)) {
  Text = Option(project, u"opt_lng_print_caption", u"Print");
  Position = 0;
  Width = ScaleByScreenDpi(282);
  Height = ScaleByScreenDpi(86);
  PrintButton = new TDialogButton(this);
  PrintButton->Text = Option(project, u"opt_lng_print_button5", u"Print");
  PrintButton->Id = kPrintCommand;
  Place(PrintButton, 12, 12, 125, 25);
  // Without CanRestore the button is not created and SaveButton stays null, so test it before use.
  if (project->ReadBool(kMain, u"CanRestore", false)) {
    SaveButton = new TDialogButton(this);
    SaveButton->Text = Option(project, u"opt_lng_print_button6", u"Save");
    SaveButton->Id = kSaveCommand;
    Place(SaveButton, 145, 12, 125, 25);
  }
  MainImageOnly = new TDialogCheckBox(this);
  MainImageOnly->Text = Option(project, u"opt_lng_print_button7", u"Only Main Image");
  Place(MainImageOnly, 145, 49, 125, 21);
  SetupButton = new TDialogButton(this);
  SetupButton->Text = Option(project, u"opt_lng_print_label", u"Change Printer");
  SetupButton->Id = kPrintSetupCommand;
  Place(SetupButton, 12, 49, 125, 25);
}

// Button ids arrive here as results. Command must end the dialog through the qualified
// TDialog::EndModal, since a plain EndModal would come back to Command without end for an ordinary
// id.
void TZelPrintDialog::EndModal(int32_t result) { Command(result); }

void TZelPrintDialog::Command(int32_t id) {
  switch (id) {
    case kPrintSetupCommand: Setup(); break;
    case kPrintCommand: Print(); break;
    case kSaveCommand:
      // Save calls the callback without testing it, and an empty std::function throws when called;
      // Print makes its own test.
      if (Callback) Save();
      break;
    default: TDialog::EndModal(id); break;
  }
}

void TZelPrintDialog::Print() {
  auto dib = base::MakeOwned<app::TFastDIB>();
  int32_t slide = -1;
  std::u16string name;
  bool have = false;
  if (MainImageOnly->GetChecked()) have = Callback && Callback(gpMainPicture, slide, name, nullptr, dib.get());
  // Reached with the box unchecked, or when the main picture could not be had: the rendered frame
  // is then printed instead.
  if (!have) have = Callback && Callback(gpFrame, slide, name, nullptr, dib.get());
  if (have && dib->Width() > 0 && dib->Height() > 0) {
    TPrinter* printer = GetPrinter();
    // A 1600 by 1200 picture gets 1; a square or upright one gets 0.
    printer->SetOrientation(dib->Width() > dib->Height() ? 1 : 0);
    PrintDib(dib.get(), "Slideshow");
  }
  TDialog::EndModal(1);
}

void TZelPrintDialog::Save() {
  base::TOwned<TSaveDialog> save(new TSaveDialog(Handle));
  save->Options |= 2;
  int32_t slide = -1;
  std::u16string name;
  if (MainImageOnly->GetChecked()) {
    auto stream = base::MakeOwned<base::TMemoryStream>();
    // The file is fetched before the save dialog opens, because its name supplies the suggested
    // name and extension. A failure or an empty name falls through to saving the frame as a
    // bitmap.
    if (Callback(gpMainPictureFile, slide, name, stream.get(), nullptr) && !name.empty()) {
      std::u16string ext = base::ExtractFileExt(name);
      // "a.jpg" gives the default extension "jpg" and the filter "*.jpg"; a name without an
      // extension gives "*.*".
      if (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);
      save->FileName = name;
      save->DefaultExt = ext;
      save->Filter = u"*." + (ext.empty() ? std::u16string(u"*") : ext);
      if (save->Execute()) {
        base::TFileStream out(save->FileName, base::GENERIC_WRITE, base::FILE_SHARE_READ, base::CREATE_ALWAYS);
        stream->SetPosition(0);
        out.CopyFrom(stream.get(), stream->GetSize());
        TDialog::EndModal(1);
      }
      // Cancelling the save dialog on this path leaves the print dialog open.
      return;
    }
  }
  auto dib = base::MakeOwned<app::TFastDIB>();
  if (Callback(gpFrame, slide, name, nullptr, dib.get()) && dib->Width() > 0 && dib->Height() > 0) {
    // The slide index counts from 0 and the file name from 1, so slide 0 is offered as
    // "Slide1.bmp".
    save->FileName = u"Slide" + base::IntToStrW(slide + 1) + u".bmp";
    save->DefaultExt = u"bmp";
    save->Filter = u"*.bmp";
    if (save->Execute()) dib->SaveToFile(save->FileName);
  }
  TDialog::EndModal(1);
}

void TZelPrintDialog::Setup() {
  // The print dialog is not ended here, so the user can still print after changing the printer.
  base::TOwned<TPrintDialog> d(new TPrintDialog(Handle));
  d->Execute();
}

void ShowPrintDialog(HWND owner, base::TIniStorage* project, const TGetPictureProc& callback) {
  base::Assert(project != nullptr);
  base::Assert(static_cast<bool>(callback));
  // The dialog keeps its own copy of the callback, but whatever the callback refers to must live
  // until Execute returns.
  base::TOwned<TZelPrintDialog> d(new TZelPrintDialog(project, callback));
  d->Execute(owner);
}

}  // namespace zel::player
