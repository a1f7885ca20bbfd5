/*
 * Decodes a BMP stream into a new TDirectBitmap, or gives nil and puts the stream back where it
 * was. LoadBitmapFromStream remembers the start and turns an exception from Decode into nil.
 * Decode reads 54 header bytes, refuses what it can't handle, then reads the colour table or the
 * masks. Run-length data goes through DecodeRLE into a TBitmapSink; other data is read row by row.
 * Pictures of 1, 4 and 8 bits come out as 24-bit pixels through the colour table. DecodeRLE8 and
 * DecodeRLE4 run the same loop over a caller's index buffer.
 */
#include "imaging/kxBitmapLoader.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/qzExceptions.h"
#include "imaging/ImageLimits.h"

namespace zel::imaging {

using base::TOwned;

namespace {

// Bytes from a stream in chunks, so the run-length loops need no call per byte.
class TByteReader {
 public:
  explicit TByteReader(base::TStream* stream) : FStream(stream) {}
  bool Next(uint8_t& b) {
    if (FPos == FEnd) {
      FEnd = FStream->ReadBuffer(FChunk, sizeof FChunk, sizeof FChunk);
      FPos = 0;
      if (FEnd <= 0) {
        // With FEnd equal to FPos again, a later call tries another refill. A negative count left
        // here would make the two differ and let stale chunk bytes out.
        FEnd = 0;
        return false;
      }
    }
    b = FChunk[FPos++];
    return true;
  }
  bool Read(uint8_t* out, int64_t count) {
    for (int64_t i = 0; i < count; ++i)
      if (!Next(out[i])) return false;
    return true;
  }

 private:
  base::TStream* FStream;
  uint8_t FChunk[65536];
  int32_t FPos = 0, FEnd = 0;
};

// Where the decoded indexes go, each at its place in a buffer of rows of
// `stride` bytes, one index per pixel.
struct TBufferSink {
  uint8_t* Buffer;
  // The value is asked by k, the place within the run from 0, not by column, because the nibbles
  // of a 4-bit run alternate from the run's start. Bounds are the caller's duty: DecodeRLE checks
  // the run against the total first.
  template <class Value>
  void Put(int64_t at, int32_t count, Value value) {
    for (int32_t k = 0; k < count; ++k) Buffer[at + k] = value(k);
  }
};

// The same places, straight in the bitmap through the colour table: a place
// past the width (a row's padding) is dropped, as the buffer's would be.
struct TBitmapSink {
  TDirectBitmap* Bitmap;
  const uint8_t (*Palette)[4];
  int64_t Stride, Width, Height;
  bool TopDown;
  template <class Value>
  void Put(int64_t at, int32_t count, Value value) {
    int64_t fileRow = at / Stride, x = at - fileRow * Stride;
    uint8_t* row = RowOf(fileRow);
    for (int32_t k = 0; k < count; ++k, ++x) {
      // The step to the next row waits until another pixel needs it, so a run ending exactly at
      // the last row's end never asks for a row outside the bitmap.
      if (x == Stride) {
        x = 0;
        row = RowOf(++fileRow);
      }
      if (x >= Width) continue;
      const uint8_t* c = Palette[value(k)];
      uint8_t* out = row + 3 * x;
      out[0] = c[0];
      out[1] = c[1];
      out[2] = c[2];
    }
  }
  uint8_t* RowOf(int64_t fileRow) const {
    return Bitmap->Row(static_cast<int32_t>(TopDown ? fileRow : Height - 1 - fileRow));
  }
};

// Nibbles selects the 4-bit form. Codes come in pairs of bytes: a count above 0 repeats the second
// byte, a count of 0 makes the second byte an escape. Decoding succeeds at the end-of-bitmap code
// or once y reaches rows, and fails when the data runs out before either.
template <bool Nibbles, class Sink>
bool DecodeRLE(base::TStream* stream, Sink& sink, int64_t stride, int64_t rows) {
  // On the heap because the reader carries a 64 KB chunk.
  auto reader = std::make_unique<TByteReader>(stream);
  const int64_t total = stride * rows;
  int64_t x = 0, y = 0;
  uint8_t n, v;
  while (y < rows) {
    if (!reader->Next(n) || !reader->Next(v)) return false;
    if (n > 0) {
      const int64_t at = y * stride + x;
      // Only the end of the whole picture limits a run, not the end of its row. With stride 8, a
      // run of 4 from x = 6 in row 0 fills places 6 to 9, two of them in row 1; an end of line
      // then goes to the start of row 1.
      if (at + n > total) return false;
      // In the 4-bit form the high nibble comes first: 0x5A with a count of 3 gives 5, 10, 5.
      sink.Put(at, n, [v](int32_t k) -> uint8_t { return Nibbles ? ((k & 1) ? (v & 15) : (v >> 4)) : v; });
      x += n;
      continue;
    }
    switch (v) {
      case 0:
        x = 0;
        ++y;
        break;
      case 1:
        return true;
      case 2: {
        uint8_t dx, dy;
        if (!reader->Next(dx) || !reader->Next(dy)) return false;
        // The move writes nothing and isn't checked here: a y past the last row ends the loop, and
        // an x too far right is caught by the next run's check.
        x += dx;
        y += dy;
        break;
      }
      default: {
        const int64_t at = y * stride + x;
        // Literal data is padded to an even number of bytes, which must be consumed to stay in
        // step with the codes. Five nibbles take (5 + 3) / 4 * 2 = 4 bytes, three whole bytes also
        // take 4. The largest v, 255, needs 256 bytes, just what data holds.
        const int64_t bytes = Nibbles ? ((v + 3) / 4) * 2 : (v + 1) / 2 * 2;
        uint8_t data[256];
        if (!reader->Read(data, bytes)) return false;
        if (at + (Nibbles ? v : bytes) > total) return false;
        sink.Put(at, v, [&data](int32_t k) -> uint8_t {
          return Nibbles ? ((k & 1) ? (data[k / 2] & 15) : (data[k / 2] >> 4)) : data[k];
        });
        x += v;
        break;
      }
    }
  }
  return true;
}

// Whether run-length data of that many bytes can reach the last of the rows
// at all: no code moves further than a delta, 255 rows for 4 bytes (a run of
// 255 pixels for 2 bytes reaches at most 64 rows of a row's 4 bytes, an end
// of line 1 row for 2), so at most 64 rows a byte.
bool RunLengthCanReach(int64_t dataBytes, int64_t rows) { return dataBytes >= 0 && dataBytes * 64 >= rows - 1; }

// Sizes are held in 64 bits so that negating the lowest 32-bit height and adding offsets can't
// overflow.
struct TBmpHeader {
  int64_t FileSize, PixelOffset, InfoSize, Width, Height;
  uint32_t Planes, Bits, Compression, ColorsUsed;
};

uint32_t U16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t U32(const uint8_t* p) { return base::LoadLE32(p); }

// Reads exactly count bytes or throws.
void ReadExact(base::TStream* stream, void* buffer, int32_t count) {
  if (stream->ReadBuffer(buffer, count, count) != count) throw base::EStreamReadError();
}

// Spreads packed pixels to one index per byte, leftmost pixel in the highest bits. For 1 bit and x
// = 10 that is byte 1 shifted right by 5.
void ReadIndexRow(const uint8_t* packed, uint32_t bits, int64_t width, uint8_t* indexes) {
  for (int64_t x = 0; x < width; ++x) {
    switch (bits) {
      case 1: indexes[x] = (packed[x >> 3] >> (7 - (x & 7))) & 1; break;
      case 4: indexes[x] = (x & 1) ? (packed[x >> 1] & 15) : (packed[x >> 1] >> 4); break;
      default: indexes[x] = packed[x]; break;
    }
  }
}

// The fourth byte of each table entry is dropped; the other three keep their order, which is that
// of 24-bit pixels in the file.
void MapIndexRow(const uint8_t* indexes, int64_t width, const uint8_t (*palette)[4], uint8_t* out) {
  for (int64_t x = 0; x < width; ++x) {
    const uint8_t* c = palette[indexes[x]];
    out[3 * x] = c[0];
    out[3 * x + 1] = c[1];
    out[3 * x + 2] = c[2];
  }
}

TOwned<TDirectBitmap> Decode(base::TStream* stream, int64_t start) {
  const int64_t size = stream->GetSize();
  // -1 stands for a stream that can't tell its size. The size checks below are then skipped, and
  // short reads refuse the file instead.
  const int64_t available = size < 0 ? -1 : size - start;
  if (available >= 0 && available < 14 + 40) return nullptr;
  uint8_t h[54];
  if (stream->ReadBuffer(h, 54, 54) != 54) return nullptr;
  TBmpHeader hd{};
  // The bytes 'B' and 'M' read low byte first: 66 + 77 * 256 = 19778.
  if (U16(h) != 19778) return nullptr;
  hd.FileSize = U32(h + 2);
  hd.PixelOffset = U32(h + 10);
  hd.InfoSize = U32(h + 14);
  hd.Width = static_cast<int32_t>(U32(h + 18));
  // The cast through int32_t keeps the sign, which marks a top-down picture when negative.
  hd.Height = static_cast<int32_t>(U32(h + 22));
  hd.Planes = U16(h + 26);
  hd.Bits = U16(h + 28);
  hd.Compression = U32(h + 30);
  hd.ColorsUsed = U32(h + 46);
  if (available >= 0 && available < hd.FileSize) return nullptr;
  if (hd.InfoSize < 40 || (hd.Bits == 0 && hd.Compression != 4 && hd.Compression != 5) || hd.Width <= 0 ||
      hd.Height == 0 || hd.Planes != 1 || hd.Compression >= 6)
    return nullptr;
  const uint32_t bits = hd.Bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  if (hd.Compression > 3) return nullptr;
  const int64_t width = hd.Width;
  const bool topDown = hd.Height < 0;
  const int64_t height = topDown ? -hd.Height : hd.Height;
  // Sizes in 64 bits, checked against the cap before anything is allocated.
  if (!ImageSizeAllowed(width, height)) return nullptr;
  // File rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 =
  // 16.
  const int64_t stride = ((int64_t{bits} * width + 31) / 32) * 4;

  stream->SetPosition(start + 14 + hd.InfoSize);
  TPixelFormat* format = PixelFormatR8G8B8;
  uint8_t palette[256][4] = {};
  if (bits <= 8) {
    const int64_t entries = int64_t{1} << bits;
    // A count of 0 or one beyond the depth's limit means the full table. Entries not read stay
    // zero, so every index a pixel can hold has a colour.
    const int64_t used = hd.ColorsUsed == 0 || hd.ColorsUsed > entries ? entries : hd.ColorsUsed;
    ReadExact(stream, palette, static_cast<int32_t>(used * 4));
  } else if (bits == 16) {
    if (hd.Compression == 3) {
      // Masks follow a 40-byte header; later header versions carry them inside.
      uint8_t masks[12];
      if (hd.InfoSize >= 52) {
        stream->SetPosition(start + 14 + 40);
        ReadExact(stream, masks, 12);
      } else {
        ReadExact(stream, masks, 12);
      }
      // The green mask alone tells the layouts apart: 992 is five bits from bit 5, 2016 is six.
      const uint32_t green = U32(masks + 4);
      if (green == 992) format = PixelFormatX1R5G5B5;
      else if (green == 2016) format = PixelFormatR5G6B5;
      else return nullptr;
    } else if (hd.Compression == 0) {
      format = PixelFormatX1R5G5B5;
    } else {
      return nullptr;
    }
  } else if (bits == 32) {
    if (hd.Compression != 0 && hd.Compression != 3) return nullptr;
    format = PixelFormatA8R8G8B8;
  } else if (hd.Compression != 0 && hd.Compression != 3) {
    return nullptr;  // 24 bits: no run-length form
  }

  const bool rle = hd.Compression == 1 || hd.Compression == 2;
  if (rle) {
    if (!((hd.Compression == 1 && bits == 8) || (hd.Compression == 2 && bits == 4))) return nullptr;
    // A few bytes claiming a huge picture are refused before its memory is taken.
    if (available >= 0 && !RunLengthCanReach(available - hd.PixelOffset, height)) return nullptr;
    // One index per pixel, so the stride is that of 8-bit rows even for 4-bit data: width 5 gives
    // 8. It is never less than the width.
    const int64_t indexStride = ((8 * width + 31) / 32) * 4;
    stream->SetPosition(start + hd.PixelOffset);
    // Decoded straight into the bitmap; what the codes skip keeps index 0.
    auto bitmap = base::MakeOwned<TDirectBitmap>(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                                 PixelFormatR8G8B8);
    for (int32_t y = 0; y < bitmap->Height; ++y) {
      uint8_t* row = bitmap->Row(y);
      for (int64_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, palette[0], 3);
    }
    TBitmapSink sink{bitmap.get(), palette, indexStride, width, height, topDown};
    const bool ok = hd.Compression == 1 ? DecodeRLE<false>(stream, sink, indexStride, height)
                                        : DecodeRLE<true>(stream, sink, indexStride, height);
    if (!ok) return nullptr;
    return bitmap;
  }

  // Every row must lie inside what the stream holds.
  const int64_t rowBytes = bits <= 8 ? (int64_t{bits} * width + 7) / 8 : width * (bits / 8);
  // The last row needs no padding: two rows of 5 pixels at 24 bits need 16 + 15 = 31 bytes from
  // the pixel offset.
  if (available >= 0 && hd.PixelOffset + (height - 1) * stride + rowBytes > available) return nullptr;
  // ReadExact counts in 32 bits, so the casts below rely on this.
  if (rowBytes > INT32_MAX) return nullptr;
  auto bitmap = base::MakeOwned<TDirectBitmap>(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
  std::vector<uint8_t> packed, row;
  if (bits <= 8) {
    packed.resize(static_cast<size_t>(rowBytes));
    row.resize(static_cast<size_t>(width));
  }
  for (int64_t fr = 0; fr < height; ++fr) {
    // Seeking for each row steps over the padding, as only rowBytes are read.
    stream->SetPosition(start + hd.PixelOffset + fr * stride);
    uint8_t* target = bitmap->Row(static_cast<int32_t>(topDown ? fr : height - 1 - fr));
    if (bits <= 8) {
      ReadExact(stream, packed.data(), static_cast<int32_t>(rowBytes));
      ReadIndexRow(packed.data(), bits, width, row.data());
      MapIndexRow(row.data(), width, palette, target);
    } else {
      // These formats match the file's byte layout, so the row is read straight into place.
      ReadExact(stream, target, static_cast<int32_t>(rowBytes));
    }
  }
  return bitmap;
}

}  // namespace

// Places the codes skip are left untouched, so the caller fills the buffer beforehand with the
// index they should have.
bool DecodeRLE8(base::TStream* stream, uint8_t* buffer, int64_t stride, int64_t rows) {
  TBufferSink sink{buffer};
  return DecodeRLE<false>(stream, sink, stride, rows);
}

bool DecodeRLE4(base::TStream* stream, uint8_t* buffer, int64_t stride, int64_t rows) {
  TBufferSink sink{buffer};
  return DecodeRLE<true>(stream, sink, stride, rows);
}

TOwned<TDirectBitmap> LoadBitmapFromStream(base::TStream* stream) {
  const int64_t start = stream->GetPosition();
  TOwned<TDirectBitmap> bitmap;
  try {
    bitmap = Decode(stream, start);
  } catch (...) {
    bitmap.reset();
  }
  // Only a refusal rewinds; after success the position is wherever reading stopped, which for
  // run-length data may lie beyond the last code because of the chunks.
  if (!bitmap) stream->SetPosition(start);
  return bitmap;
}

}  // namespace zel::imaging
