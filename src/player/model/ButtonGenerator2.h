#pragma once
// Faces of skinned buttons: a skin is a folder of pictures with a "btn.ini"
// that cuts each state's look into nine slices; a face of any width copies the
// corners and the left and right edges, repeats one column across the top and
// bottom edges and the centre, and is shifted in hue, saturation and
// lightness. Faces are named by "Button: " keys, so the image cache shares
// equal ones.
#include <cstdint>
#include <string>
#include <vector>

#include "app/kxMethods.h"
#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "base/kxHashLists.h"
#include "base/qzTypes.h"
#include "imaging/kxImage.h"
#include "imaging/kxTextProducer2.h"

namespace zel::base {
class TIniStorage;
class TStream;
}  // namespace zel::base

namespace zel::player::model {

inline constexpr char16_t ButtonPrefix[] = u"Button: ";
// The ini file of a skin.
inline constexpr char16_t ButtonSkinFile[] = u"btn.ini";
// Face widths come from keys: 1 … this.
inline constexpr int32_t MaxButtonFaceWidth = 16384;

// A slice: a picture of the skin folder and a rectangle in it (right and
// bottom exclusive).
struct TBtnIniString {
  std::u16string FileName;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Slice order within a state.
enum : int32_t {
  bsLeftTop = 0,
  bsTop = 1,
  bsRightTop = 2,
  bsRight = 3,
  bsRightBottom = 4,
  bsBottom = 5,
  bsLeftBottom = 6,
  bsLeft = 7,
  bsCenter = 8,
  bsSliceCount = 9,
  bsStateCount = 3,
};

enum : uint8_t { bfNearest = 0, bfBilinear = 1, bfDefault = 2 };

// "Button: " skin:state:width:hue:saturation:lightness.
std::u16string MakeButtonKey(const std::u16string& skin, uint8_t state, int32_t width, int32_t hue,
                             int32_t saturation, int32_t lightness);
struct TButtonKey {
  std::u16string Skin;
  uint8_t State = 0;
  int32_t Width = 0, Hue = 0, Saturation = 0, Lightness = 0;
};
// Numbers that do not read count 0; fields after the sixth are ignored.
TButtonKey ParseButtonKey(const std::u16string& key);
// "name, left, top, right, bottom"; numbers that do not read count 0.
TBtnIniString ParseBtnIniString(const std::u16string& value);

// Loads a picture of the skin folder by name ("skin\file").
using TLoadPictureEvent = app::TMethod<base::TOwned<imaging::TImage>(const std::u16string& name)>;
// (sender, stop): asked after every copied column; may ask to stop.
using TButtonProgressEvent = app::TMethod<void(base::TObj* sender, bool& stop)>;

class TButtonProducer : public base::TObj {
 public:
  TButtonProducer();
  void Dispose() override;

  // Reads the stream into an ini document, then ReadSkin.
  void LoadSkin(base::TStream* stream, const std::u16string& skinName);
  // The 27 slices, then "TextParams"; SkinSize from the normal state's Right
  // and Bottom slices.
  void ReadSkin(base::TIniStorage* ini);
  // The face, or the "FileOpenError" picture once the pictures are gone.
  base::TOwned<imaging::TImage> MakeImage(uint8_t state, int32_t width, int32_t hue, int32_t saturation,
                                          int32_t lightness);
  base::TOwned<imaging::TImage> RenderButton(uint8_t state, int32_t width, int32_t hue, int32_t saturation,
                                             int32_t lightness);
  // The picture of one line of text, yellow on blue in the default font at
  // scale 1; its store carries the text as a missing-picture tag.
  base::TOwned<imaging::TImage> TextImage(const std::u16string& text);

  TBtnIniString Slices[bsStateCount * bsSliceCount];
  base::TColorTriple TextColor;
  float BtnOffset = 0;
  float BtnMinWidth = 0;
  uint8_t Filtering = bfDefault;
  base::TSize SkinSize;
  std::u16string SkinName;
  bool Loaded = false;
  TLoadPictureEvent LoadPicture;
  TButtonProgressEvent OnProgress;
  // The file source the skin's pictures come from: pictures are cached per source.
  int32_t SourceSerial = 0;
  imaging::TTextProducer* TextProducer() const { return FTextProducer.get(); }

 private:
  base::TOwned<imaging::TTextProducer> FTextProducer;
  // False when asked to stop.
  bool ColumnDone();
};

// The producers of one slide host, one per skin.
class TButtonProducerHost : public base::TObj {
 public:
  // Pictures cached for the source go when the last host over it goes.
  explicit TButtonProducerHost(int32_t sourceSerial = 0);
  void Dispose() override;

  // The producer of that skin (exact name, from the last made), else a new one.
  TButtonProducer* GetProducer(const std::u16string& skinName);
  int32_t Count() const { return static_cast<int32_t>(FProducers.size()); }

  TLoadPictureEvent LoadPicture;
  TButtonProgressEvent OnProgress;

 private:
  std::vector<base::TOwned<TButtonProducer>> FProducers;
  int32_t FSourceSerial;
};

// The process-wide pictures of every skin, keyed by source, skin name, "\"
// and file name; a picture that could not be loaded is kept as nil. Every
// operation runs under one process-wide lock, which a face holds from naming
// its producer to its last slice.
class THashBitmaps : public base::THashList {
 public:
  THashBitmaps() : THashList(200) {}
  void Dispose() override;

  // The cached picture, else CurrentProducer's picture of the name, cached
  // (also when nil). Owned by the list.
  imaging::TImage* GetBitmap(int32_t sourceSerial, const std::u16string& name);
  // Attaches a picture to a name not yet present; false (and the picture
  // freed) when there is one.
  bool AddBitmap(int32_t sourceSerial, const std::u16string& name, base::TOwned<imaging::TImage> image);
  // Frees the pictures of a source.
  void DropSource(int32_t sourceSerial);

  TButtonProducer* CurrentProducer = nullptr;
};

// The list; nil before the unit's start and after its end.
THashBitmaps* ButtonBitmaps();
int32_t ButtonBitmapCount(int32_t sourceSerial);

void ButtonGeneratorInit();
void ButtonGeneratorDone();

}  // namespace zel::player::model
