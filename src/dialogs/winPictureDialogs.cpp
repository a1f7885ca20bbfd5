/*
 * Shows the file selected in the chooser as a scaled picture in the preview pane. InitDone
 * connects the pane's callbacks, SelectionChanged loads the file and sets the label, and each
 * paint asks TImagePanel for rows from its cached copy. Closing disconnects the pane before it
 * frees the panel.
 */
#include "dialogs/winPictureDialogs.h"

#include "base/FileUtils.h"
#include "base/qzTypes.h"
#include "dialogs/winImageUtils.h"

namespace zel::dialogs {

void TImagePanel::Dispose() {
  Clear();
  base::TObj::Dispose();
}

bool TImagePanel::LoadFromFile(const std::u16string& name) {
  Clear();
  // Any failure to decode ends as no picture, so it does not leave through the chooser's
  // callbacks.
  try {
    FImage = imaging::LoadImageFile(name);
  } catch (...) {
    FImage.reset();
  }
  return FImage != nullptr;
}

void TImagePanel::Clear() {
  FDib.reset();
  FImage.reset();
}

void TImagePanel::Resized() { FDib.reset(); }

bool TImagePanel::Paint(int32_t width, int32_t height, platform::TPreviewPicture& pic) {
  pic.Background = kButtonFaceColor;
  if (!FImage || width <= 0 || height <= 0) return false;
  // A copy larger than the given room is dropped and made anew.
  if (FDib && (FDib->Width() > width || FDib->Height() > height)) FDib.reset();
  if (!FDib) FDib = ScaleBitmapToDib(FImage.get(), width, height, kButtonFaceColor, true, true);
  if (!FDib || FDib->BitCount() != 24) return false;
  bool bottomUp = FDib->Info.bmiHeader.biHeight > 0;
  pic.Width = FDib->Width();
  pic.Height = FDib->Height();
  // The receiver gets a pointer into FDib, valid only until FDib is reset. Rows go from the top
  // down: a positive biHeight means the bottom row is first in memory, so reading starts at the
  // last row and steps backwards.
  pic.FirstRow = bottomUp ? FDib->MemoryRow(FDib->Height() - 1) : FDib->MemoryRow(0);
  pic.RowStep = bottomUp ? -static_cast<intptr_t>(FDib->BytesPerRow()) : FDib->BytesPerRow();
  return true;
}

void TXPOpenPictureDialog::Dispose() {
  Closing();
  TXPFileDialog::Dispose();
}

void TXPOpenPictureDialog::InitDone() {
  LastFile.clear();
  if (!ImagePanel) ImagePanel = new TImagePanel;
  FPane = platform::FileChooserPreviewPane();
  if (!FPane) return;
  // The callbacks hold this object's pointer, so Closing must run before it is gone.
  FPane->OnPaint = [this](int32_t w, int32_t h, platform::TPreviewPicture& pic) {
    return ImagePanel && ImagePanel->Paint(w, h, pic);
  };
  FPane->OnResize = [this] {
    if (ImagePanel) ImagePanel->Resized();
    if (FPane) FPane->Invalidate();
  };
}

void TXPOpenPictureDialog::SelectionChanged() {
  std::u16string path = CurrentFilePath();
  // A repeated notice for the same path does not decode the file again.
  if (path == LastFile) return;
  LastFile = path;
  if (!ImagePanel) ImagePanel = new TImagePanel;
  // A folder, a missing file or one that does not decode leaves it empty.
  if (!path.empty() && base::FileExists(path) && ImagePanel->LoadFromFile(path)) {
    const imaging::TImageParams& p = ImagePanel->Image()->Params();
    SizeText = u"(" + base::IntToStrW(p.Width) + u"x" + base::IntToStrW(p.Height) + u")";
  } else {
    ImagePanel->Clear();
    SizeText.clear();
  }
  if (FPane) {
    FPane->SetLabel(SizeText);
    FPane->Invalidate();
  }
}

void TXPOpenPictureDialog::Closing() {
  if (FPane) {
    FPane->OnPaint = nullptr;
    FPane->OnResize = nullptr;
    FPane = nullptr;
  }
  base::TObj::Free(ImagePanel);
  ImagePanel = nullptr;
}

}  // namespace zel::dialogs
