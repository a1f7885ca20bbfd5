#pragma once
// Pins the fonts of a test program (or fuzz target, or benchmark) to the
// build tree's own fontconfig file, before anything matches a font.
#include <cstdio>
#include <cstdlib>

#include "platform/gdi/Gdi.h"

namespace zel::test {

// Defined beside the leak checker's suppressions, so that they are linked.
void KeepLeakSuppressions();

inline void PinTestFonts() {
  KeepLeakSuppressions();
  if (!platform::GdiUseFontConfig(ZEL_TEST_FONTCONFIG)) {
    std::fprintf(stderr, "cannot load the test fonts' configuration %s\n", ZEL_TEST_FONTCONFIG);
    std::abort();
  }
}

}  // namespace zel::test
