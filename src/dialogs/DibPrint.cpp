/*
 * Scales a bitmap onto the current printer's page and can wrap that in a document of its own.
 * PrintDib opens the document before PrintDibFitted draws, then ends it on success or aborts it on
 * failure.
 */
#include "dialogs/DibPrint.h"

#include "dialogs/portPrinters.h"

namespace zel::dialogs {

TFittedRect FitDibToPage(int32_t w, int32_t h, int32_t pw, int32_t ph) {
  // Tries the full page height first and falls back to the full width. A 400 x 100 picture on a
  // 200 x 300 page gives dw 1200, so it becomes 200 x 50 at (0, 125). w and h must not be 0.
  int64_t dw = int64_t{w} * ph / h;
  int64_t dh;
  if (dw < pw) {
    dh = ph;
  } else {
    dw = pw;
    dh = int64_t{h} * pw / w;
  }
  return {static_cast<int32_t>((pw - dw) / 2), static_cast<int32_t>((ph - dh) / 2), static_cast<int32_t>(dw),
          static_cast<int32_t>(dh)};
}

bool PrintDibFitted(app::TFastDIB* dib) {
  try {
    if (!dib || dib->Width() <= 0 || dib->Height() <= 0 || !dib->Bits()) return false;
    TPrinter* p = GetPrinter();
    int32_t pw = p->PageWidthPixels(), ph = p->PageHeightPixels();
    if (pw <= 0 || ph <= 0) return false;
    int32_t w = dib->Width(), h = dib->Height();
    TFittedRect r = FitDibToPage(w, h, pw, ph);
    platform::TDibSource src;
    src.Width = w;
    src.Height = h;
    src.BitCount = dib->BitCount();
    src.Bits = dib->Bits();
    src.BytesPerRow = dib->BytesPerRow();
    // A positive biHeight means the rows are stored bottom-up.
    src.BottomUp = dib->Info.bmiHeader.biHeight > 0;
    platform::TPrintDC* dc = p->GetCanvas()->GetHandle();
    if (dc->StretchDIBits(r.X, r.Y, r.Width, r.Height, 0, 0, w, h, src) > 0) return true;
    // Second attempt, made when StretchDIBits reports no rows.
    return dc->StretchBlt(r.X, r.Y, r.Width, r.Height, 0, 0, w, h, src);
  } catch (...) {
    return false;
  }
}

bool PrintDib(app::TFastDIB* dib, const std::string& title) {
  TPrinter* p = GetPrinter();
  p->Title = title;
  p->BeginDocument();
  if (PrintDibFitted(dib)) return p->EndDocument();
  p->AbortDocument();
  return false;
}

}  // namespace zel::dialogs
