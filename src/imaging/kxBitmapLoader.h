#pragma once
// The BMP/DIB decoder: 1, 4, 8, 16, 24 and 32 bits, uncompressed, RLE8, RLE4
// and bit fields, rows bottom-up or top-down.
#include <cstdint>

#include "base/Streams.h"
#include "imaging/kxBitmap.h"

namespace zel::imaging {

// Decodes from the stream's position; nil with the stream back at its entry
// position when the file is refused.
base::TOwned<TDirectBitmap> LoadBitmapFromStream(base::TStream* stream);

// The run-length decoders into an index buffer of rows × stride bytes, one
// index per pixel; false on a short read or a run that does not fit.
bool DecodeRLE8(base::TStream* stream, uint8_t* buffer, int64_t stride, int64_t rows);
bool DecodeRLE4(base::TStream* stream, uint8_t* buffer, int64_t stride, int64_t rows);

}  // namespace zel::imaging
