#pragma once
// One picture on one page, fitted with its aspect kept and centred.
#include <string>

#include "app/FastDIB.h"

namespace zel::dialogs {

// Into the open document of the process-wide printer; false on any failure.
bool PrintDibFitted(app::TFastDIB* dib);
// A one-page document of that title; aborted when the picture fails.
bool PrintDib(app::TFastDIB* dib, const std::string& title);

// The fitted rectangle of a w x h picture on a pw x ph page (64-bit steps).
struct TFittedRect {
  int32_t X, Y, Width, Height;
};
TFittedRect FitDibToPage(int32_t width, int32_t height, int32_t pageWidth, int32_t pageHeight);

}  // namespace zel::dialogs
