#pragma once
// Straight colours and alpha from pictures rendered without alpha (once on
// black, once on white) or premultiplied, and the process-wide row blend.
#include <cstdint>

#include "imaging/SysBitmap.h"

namespace zel::imaging {

// 256 entries: 0 → 256, a → 65280 div a. Built once, safe from any thread.
extern int32_t AlphaDivTable[256];
void InitAlphaDivTable();

// black: "A8R8G8B8", white: "R8G8B8"; rewrites the black render over the
// top-left width × height pixels (cut to both bitmaps).
void AlphaFromBlackWhite(TSysBitmap* black, TSysBitmap* white, int32_t width, int32_t height, uint32_t fill);
void AlphaFromBlackWhiteBitmaps(TSysBitmap* black, TSysBitmap* white, uint32_t fill);
void UnpremultiplyAlpha(TSysBitmap* bitmap, uint32_t fill);
// True when some pixel has a non-zero alpha; allZero tells whether every
// pixel seen was 0.
bool ScanAlpha(TSysBitmap* bitmap, bool& allZero);
bool NormalizeAlphaBitmap(TSysBitmap* bitmap, uint32_t fill);

// dest[k] = base[k] + floor((source[k] - base[k]) × factor / 256), factor 0 … 256.
using TBlendRowProc = void (*)(uint8_t* dest, const uint8_t* source, const uint8_t* base, int32_t count,
                               int32_t factor);
extern TBlendRowProc BlendRowHook;
// The plain form: two lanes in a 32-bit word.
void BlendRow(uint8_t* dest, const uint8_t* source, const uint8_t* base, int32_t count, int32_t factor);
// The vector form (SSE2 lanes on x86-64), chosen when the processor has it.
void BlendRowMMX(uint8_t* dest, const uint8_t* source, const uint8_t* base, int32_t count, int32_t factor);

// Whether the processor offers the multimedia extensions the vector form needs.
bool ProcessorHasMMX();

// Lifecycle: picks BlendRowHook by the processor.
void SysBitmapAlphaUtilsInit();

}  // namespace zel::imaging
