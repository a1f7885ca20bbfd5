/*
 * Connects the main form to the password and print dialogs. It picks the window that owns a
 * dialog, turns the access check's refusal into a grant, and answers the print dialog's picture
 * requests. Those requests reach GetPicture through a lambda; it settles the slide and picture
 * name first, then serves the rendered frame or reads the main picture through the show's
 * accessor. A false result lets the dialog fall back to the frame.
 */
#include "player/ui/ZelMainDialogs.h"

#include "app/kxForms.h"
#include "app/winApplication.h"
#include "base/FileUtils.h"
#include "base/kxIniFile.h"
#include "base/qzStringUtils.h"
#include "player/source/kxZelLoader2.h"

namespace zel::player {

namespace {

// The full-size picture into the DIB: 32 bits when it has alpha and that is
// wanted, else 24.
bool CopyToDib(imaging::TImage* image, app::TFastDIB* dib, bool keepAlpha) {
  if (!image || !dib) return false;
  imaging::TBitmap* bitmap = imaging::ImageBitmap(image);
  if (!bitmap || bitmap->Width <= 0 || bitmap->Height <= 0) return false;
  // Only the picture file export asks to keep alpha; the pictures for printing and the saved frame
  // are 24 bits.
  bool alpha = keepAlpha && bitmap->PixelFormat && bitmap->PixelFormat->HasAlpha;
  // Size and depth are set before the view is made, so Assign fills pixels that already fit the
  // picture.
  dib->SetSize(bitmap->Width, bitmap->Height, alpha ? 32 : 24);
  auto view = dib->CreateBitmap(false);
  view->Assign(bitmap);
  return true;
}

// A relative name of a folder project names a file of the project's folder:
// the save dialog then starts there.
std::u16string OnThisMachine(TFileAccessor* accessor, const std::u16string& name) {
  auto* mapped = dynamic_cast<TMappedFileSource*>(accessor->Source());
  if (!mapped || mapped->Folder().empty() || name.empty()) return name;
  // "photos/a.png" is joined to the folder, while "/a.png", "\a.png" and "C:\a.png" stay as they
  // are.
  bool relative = name[0] != u'/' && name[0] != u'\\' && !(name.size() > 1 && name[1] == u':');
  return relative ? base::CombinePath(mapped->Folder(), name) : name;
}

bool IsJpegExtension(const std::u16string& ext) {
  // The extension must come in lower case and with its dot, as GetPicture prepares it.
  return ext == u".jpg" || ext == u".jpeg" || ext == u".jpe" || ext == u".jfif";
}

}  // namespace

bool TCallBackClass::GetPicture(int32_t mode, int32_t& slide, std::u16string& name, base::TStream* stream,
                                app::TFastDIB* dib) {
  base::TIniFile* project = Locator ? Locator->Project() : nullptr;
  // Sections count from 1, so index 0 reads "slide1". With a negative index slide and name keep
  // the caller's values; an empty name then fails both main picture modes, but the frame can still
  // be served.
  if (SlideIndex >= 0) {
    slide = SlideIndex;
    name = project ? project->ReadString(u"slide" + base::IntToStrW(SlideIndex + 1), u"picture", u"")
                   : std::u16string();
  }
  TFileAccessor* accessor = Locator ? Locator->Accessor() : nullptr;
  switch (mode) {
    case gpMainPicture: {
      if (name.empty() || !accessor || !dib) return false;
      base::TOwned<imaging::TImage> image = accessor->LoadImage(name);
      // A file that is missing or does not decode has only its placeholder.
      if (!image || !MissingImageLines(image.get()).empty()) return false;
      return CopyToDib(image.get(), dib, false);
    }
    case gpFrame:
      return Frame && CopyToDib(Frame, dib, false);
    case gpMainPictureFile: {
      if (!stream || name.empty() || !accessor) return false;
      base::TOwned<base::TStream> file(accessor->OpenStream(name));
      if (!file) return false;
      std::u16string ext = base::LowerCaseW(base::ExtractFileExt(name));
      if (IsJpegExtension(ext)) {
        // The bytes are copied without decoding, so the JPEG loses no quality. Emptying the stream
        // first keeps old content from trailing the new.
        stream->SetSize(0);
        stream->SetPosition(0);
        stream->CopyFrom(file.get(), INT64_MAX);
        stream->SetPosition(0);
        // The name is replaced only after the accessor has used it, since the accessor looks files
        // up by the project's own name.
        name = OnThisMachine(accessor, name);
        return true;
      }
      // The packed format first; a picture of any other kind decodes by its
      // own extension (a folder project's PNG, say).
      base::TOwned<imaging::TImage> image = imaging::LoadImageFromStream(file.get(), u".kxgfx");
      if (!image) {
        // The first attempt may have moved the position, so the second decoder has to start again
        // from the beginning.
        file->SetPosition(0);
        image = imaging::LoadImageFromStream(file.get(), name);
      }
      if (!image) return false;
      auto bmp = base::MakeOwned<app::TFastDIB>();
      if (!CopyToDib(image.get(), bmp.get(), true)) return false;
      stream->SetSize(0);
      stream->SetPosition(0);
      bmp->SaveToStream(stream);
      // The stream now holds a bitmap, so "a.png" becomes "a.bmp"; the save dialog takes its
      // extension and filter from this name.
      name = base::ChangeFileExt(OnThisMachine(accessor, name), u".bmp");
      stream->SetPosition(0);
      return true;
    }
    default:
      return false;
  }
}

HWND DialogOwnerOf(app::TKxForm* form) {
  if (form && form->Visible()) return form->Controller().GetHandle();
  return app::WinApplication ? app::WinApplication->GetHandle() : HWND{};
}

bool AskShowAccess(app::TKxForm* form, TZelShowLocator* locator) {
  base::Assert(locator != nullptr);
  // CheckShowAccess answers true for a refusal, hence the negation.
  return !CheckShowAccess(DialogOwnerOf(form), locator->Project());
}

void ShowPrintDialogFor(app::TKxForm* form, imaging::TImage* frame, int32_t slideIndex) {
  TZelShowLocator* locator = CurrentShowLocator();
  // Leaving here keeps a null project from reaching the assertion in ShowPrintDialog.
  if (!locator || !locator->Project()) return;
  base::TOwned<TCallBackClass> source(new TCallBackClass(locator, frame, slideIndex));
  // The lambda holds source by reference, which works because the dialog runs and is freed before
  // this call returns.
  ShowPrintDialog(DialogOwnerOf(form), locator->Project(),
                  [&source](int32_t mode, int32_t& slide, std::u16string& name, base::TStream* stream,
                            app::TFastDIB* dib) { return source->GetPicture(mode, slide, name, stream, dib); });
}

}  // namespace zel::player
