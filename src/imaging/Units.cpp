#include "imaging/Units.h"

#include "app/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysBitmapLoader.h"
#include "imaging/SysGfxLoader.h"
#include "imaging/SysGifLoader.h"
#include "imaging/SysImage.h"
#include "imaging/kxImage.h"
#include "imaging/kxImageLib.h"
#include "imaging/winJpegLoader.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxBiDiUtils.h"
#include "imaging/kxBitUtils.h"
#include "imaging/kxGlyphCache.h"
#include "imaging/kxUnicodeCharInfo.h"
#include "imaging/kxWideStringUtils.h"
#include "imaging/winFontSubstitute.h"
#include "imaging/winTextAPI.h"
#include "imaging/winTextVectorizer.h"

namespace zel::imaging {

void InitUnits() {
  // Formats and converters before any bitmap code.
  SysPixelFormatInit();
  // The factory chain: the link installed last is asked first.
  kxBitmapInit();
  SysBitmapInit();
  app::FastDIBInit();
  // The row blend for this processor, before any resize runs.
  SysBitmapAlphaUtilsInit();
  // Stores and the loader registry.
  kxImageInit();
  SysImageInit();
  // The loaders, tried in this order: the packed format comes first, then
  // BMP, JPEG, and GIF fourth.
  SysGfxLoaderInit();
  SysBitmapLoaderInit();
  winJpegLoaderInit();
  SysGifLoaderInit();
  // ".png" goes to the outside decoder module: the program body registers it
  // (RegisterPngDecoderLibrary), after these.
  // Text: the bit and character tables before the fonts, then the fallback
  // list, the vectorizer and the glyph cache.
  BitUtilsInit();
  BuildCharTable();
  BuildReorderBarrierFlags();
  BuildBiDiClassTable();
  TextAPIInit();
  FontSubstituteInit();
  WinVectorizerInit();
  GlyphCacheInit();
}

void DoneUnits() {
  GlyphCacheDone();
  WinVectorizerDone();
  FontSubstituteDone();
  FreeDecomposeBuffers();
  FreeCharTableArrays();
  kxImageLibDone();
  SysImageDone();
  kxImageDone();
  app::FastDIBDone();
  SysBitmapDone();
  kxBitmapDone();
  SysPixelFormatDone();
}

}  // namespace zel::imaging
