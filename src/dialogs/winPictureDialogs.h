#pragma once
// The save chooser with a picture preview: a size label and an image panel
// that shows the selected file scaled to fit. Nothing in the player asks for
// it; RunFileDialog's preview flag does.
#include <cstdint>
#include <string>

#include "app/FastDIB.h"
#include "dialogs/winXPFileDialogs.h"
#include "imaging/kxImage.h"
#include "platform/dialogs/FileChooser.h"

namespace zel::dialogs {

// The button face the panel fills around its picture ($RRGGBB).
inline constexpr uint32_t kButtonFaceColor = 0xF0F0F0;

// The picture of the preview and its scaled copy for the panel's size.
class TImagePanel : public base::TObj {
 public:
  void Dispose() override;
  // False (and nothing held) when the file does not decode; never raises.
  bool LoadFromFile(const std::u16string& name);
  void Clear();
  // The panel's size changed: the scaled copy goes.
  void Resized();
  // The picture for a panel of this size, scaled on first need; false
  // without a picture or without room.
  bool Paint(int32_t width, int32_t height, platform::TPreviewPicture& picture);

  imaging::TImage* Image() const { return FImage.get(); }
  app::TFastDIB* Dib() const { return FDib.get(); }

 private:
  base::TOwned<imaging::TImage> FImage;
  base::TOwned<app::TFastDIB> FDib;
};

class TXPOpenPictureDialog : public TXPFileDialog {
 public:
  void Dispose() override;
  void InitDone() override;
  void SelectionChanged() override;
  void Closing() override;

  std::u16string LastFile;
  std::u16string SizeText;  // what the size label shows
  TImagePanel* ImagePanel = nullptr;

 private:
  platform::TPreviewPane* FPane = nullptr;
};

}  // namespace zel::dialogs
