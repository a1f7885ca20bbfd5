/*
 * Reads, copies and fills pixels through a table of row pointers, so the same code serves whole
 * bitmaps, cut-out views and wrapped direct bitmaps. The constructors differ just in how they
 * gather the pointers; InitRows then stores them with size and format, and the pixel methods rely
 * on that state. Views and wrappers may also hold the object behind the memory, which Dispose
 * frees when it is owned. New bitmaps come from a chain of factories: SysBitmapInit must have run
 * before CreateSysBitmap can reach the link defined here.
 */
#include "imaging/SysBitmap.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/qzExceptions.h"

namespace zel::imaging {

using base::AssertFail;
using base::TColorTriple;
using base::TOwned;

ZEL_BITMAP_CLASS_IMPL(TSysBitmap, TBitmap::StaticClass())
ZEL_BITMAP_CLASS_IMPL(TRefBitmap, TSysBitmap::StaticClass())
ZEL_BITMAP_CLASS_IMPL(TCropBitmap, TRefBitmap::StaticClass())
ZEL_BITMAP_CLASS_IMPL(TSysDirectWrapper, TSysBitmap::StaticClass())

// ---- TSysBitmap ----

TSysBitmap::TSysBitmap(TSize size, TPixelFormat* format, TScanLines rows) { InitRows(size, format, std::move(rows)); }

// The pointers are stored, not the pixels, so the memory behind them must outlive this bitmap. One
// pointer per row is required because Row indexes the table without a check of its own.
void TSysBitmap::InitRows(TSize size, TPixelFormat* format, TScanLines rows) {
  base::Assert(size.cx >= 0);
  base::Assert(size.cy >= 0 && rows.size() == static_cast<size_t>(size.cy));
  Width = size.cx;
  Height = size.cy;
  PixelFormat = format;
  ScanLines = std::move(rows);
}

int32_t TSysBitmap::GetPixels(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) {
  // Outside the bitmap nothing is copied.
  if (x < 0 || y < 0 || x >= Width || y >= Height || offset < 0) return 0;
  const int32_t bpp = BytesPerPixel();
  // high is the last usable index of buffer, hence the + 1. With high 11, offset 0 and 4 bytes a
  // pixel, 12 / 4 lets 3 pixels through even when more are asked for. The 64-bit sums cannot
  // overflow, and a negative count ends at the test below.
  int64_t n = std::min<int64_t>({count, (int64_t{high} - offset + 1) / bpp, int64_t{Width} - x});
  if (n <= 0) return 0;
  const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(bpp);
  std::memcpy(buffer + offset, Row(y) + static_cast<size_t>(x) * bpp, bytes);
  return static_cast<int32_t>(bytes);
}

void TSysBitmap::GetPixels8(uint8_t* buffer, int32_t, int32_t offset, int32_t x, int32_t y, int32_t count) {
  base::Assert(BytesPerPixel() == 1);
  GetPixels(buffer, INT32_MAX, offset, x, y, count);
}
// offset counts 16-bit elements here, while GetPixels counts bytes. The pointer is therefore moved
// before the cast and 0 passed on; the 24- and 32-bit readers do the same.
void TSysBitmap::GetPixels16(uint16_t* buffer, int32_t, int32_t offset, int32_t x, int32_t y, int32_t count) {
  base::Assert(BytesPerPixel() == 2);
  GetPixels(reinterpret_cast<uint8_t*>(buffer + offset), INT32_MAX, 0, x, y, count);
}
void TSysBitmap::GetPixels24(TColorTriple* buffer, int32_t, int32_t offset, int32_t x, int32_t y, int32_t count) {
  base::Assert(BytesPerPixel() == 3);
  GetPixels(reinterpret_cast<uint8_t*>(buffer + offset), INT32_MAX, 0, x, y, count);
}
void TSysBitmap::GetPixels32(uint32_t* buffer, int32_t, int32_t offset, int32_t x, int32_t y, int32_t count) {
  base::Assert(BytesPerPixel() == 4);
  GetPixels(reinterpret_cast<uint8_t*>(buffer + offset), INT32_MAX, 0, x, y, count);
}

void TSysBitmap::CopyRect(const TRect& dest, TBitmap* source, TPoint sourcePoint) {
  int32_t dl, dt, w, h, sl, st;
  if (!ClipCopyRects(dest, sourcePoint, Size(Width, Height), Size(source->Width, source->Height), dl, dt, w, h, sl, st))
    return;

  const int32_t bpp = BytesPerPixel();
  const int32_t sbpp = source->PixelFormat->BytesPerPixel;
  // Formats are compared by pointer, so equal layouts in two descriptors still go through a
  // converter.
  const bool same = source->PixelFormat == PixelFormat;
  auto* sys = dynamic_cast<TSysBitmap*>(source);
  TPixelConverter* converter = same ? nullptr : ConverterByFormats(PixelFormat, source->PixelFormat);
  std::unique_ptr<uint8_t[]> buffer;
  const int32_t bufferBytes = sbpp * w;
  // Just one of the four paths needs a buffer: a source without row pointers in another format.
  // The others read straight from rows or write straight into the target.
  if (!same && sys == nullptr) buffer.reset(new uint8_t[static_cast<size_t>(bufferBytes)]);

  float fraction = 0;
  // With h = 4 the reports before the rows are 0, 0.25, 0.5 and 0.75.
  const float step = 1.0f / static_cast<float>(h);
  for (int32_t j = 0; j < h; ++j) {
    if (!Progress(fraction)) break;
    fraction += step;
    uint8_t* target = Row(dt + j) + static_cast<size_t>(dl) * bpp;
    if (sys != nullptr) {
      const uint8_t* from = sys->Row(st + j) + static_cast<size_t>(sl) * sbpp;
      // Two bitmaps can be views of the same memory, so the ranges within a row may overlap;
      // memcpy would not allow that.
      if (same) std::memmove(target, from, static_cast<size_t>(w) * bpp);
      else converter->ConvertRow8(target, INT32_MAX, from, INT32_MAX, 0, 0, w);
    } else if (same) {
      source->GetPixels(target, w * bpp - 1, 0, sl, st + j, w);
    } else {
      source->GetPixels(buffer.get(), bufferBytes - 1, 0, sl, st + j, w);
      converter->ConvertRow8(target, INT32_MAX, buffer.get(), bufferBytes - 1, 0, 0, w);
    }
  }
  Progress(1);
}

// The bitmap keeps its own size and format: a larger source is cut, and a smaller one leaves the
// remaining pixels as they were.
void TSysBitmap::Assign(TBitmap* source) { CopyRect(Rect(0, 0, Width, Height), source, Point(0, 0)); }

bool TSysBitmap::FillRect(const TRect& rect, base::TColorValue color) {
  TRect r;
  if (!IntersectRect(r, rect, Rect(0, 0, Width, Height))) return false;
  constexpr int32_t kPatternBytes = 3072;
  const int32_t bpp = BytesPerPixel();
  const int64_t rowBytes = int64_t{r.Right - r.Left} * bpp;
  std::vector<uint8_t> pixel(static_cast<size_t>(bpp));
  TPixelConverter* converter = ConverterByFormats(PixelFormat, PixelFormatByName("A8R8G8B8"));
  // Lowest byte first, the order of an A8R8G8B8 pixel in memory: 0xFF102030 becomes 30 20 10 FF.
  // The colour is converted once and the result repeated as plain bytes.
  uint8_t source[4] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                       static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 24)};
  converter->ConvertRow8(pixel.data(), bpp - 1, source, 3, 0, 0, 1);
  // The pattern holds whole pixels: at most the row and at most 3072 bytes.
  int64_t patternBytes = std::min<int64_t>(rowBytes, (kPatternBytes / bpp) * int64_t{bpp});
  // A pixel wider than 3072 bytes makes the division above give 0; a single pixel then serves as
  // the pattern, and the loops below still advance.
  if (patternBytes < bpp) patternBytes = std::min<int64_t>(rowBytes, bpp);
  std::vector<uint8_t> pattern(static_cast<size_t>(patternBytes));
  int64_t filled = std::min<int64_t>(bpp, patternBytes);
  std::memcpy(pattern.data(), pixel.data(), static_cast<size_t>(filled));
  // The filled part doubles each time. For ten 3-byte pixels it grows 3, 6, 12, 24 and then by the
  // last 6 to 30 bytes, so each copy starts and ends on a pixel border.
  while (filled < patternBytes) {
    int64_t n = std::min(filled, patternBytes - filled);
    std::memcpy(pattern.data() + filled, pattern.data(), static_cast<size_t>(n));
    filled += n;
  }
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* target = Row(y) + static_cast<size_t>(r.Left) * bpp;
    // A row of 1000 32-bit pixels takes 3072 bytes and then 928. As the pattern holds whole
    // pixels, the next piece starts in step.
    for (int64_t done = 0; done < rowBytes;) {
      int64_t n = std::min(patternBytes, rowBytes - done);
      std::memmove(target + done, pattern.data(), static_cast<size_t>(n));
      done += n;
    }
  }
  return Progress(1);
}

// ---- views ----

TRefBitmap::TRefBitmap(const TRect& rect, TSysBitmap* source, bool owns) {
  TRect r;
  // The null test must come first, since the intersection already reads the source's size.
  if (source == nullptr || !IntersectRect(r, rect, Rect(0, 0, source->Width, source->Height)))
    AssertFail(ClassName() + ".Create - Bitmap is Empty");
  TScanLines rows;
  rows.reserve(static_cast<size_t>(r.Bottom - r.Top));
  // Each pointer is moved right by Left pixels, 40 bytes for Left = 10 at 32 bits, so column 0 of
  // the view is column Left of the source. Writing through the view changes the source.
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    rows.push_back(source->Row(y) + static_cast<size_t>(r.Left) * source->BytesPerPixel());
  InitRows(Size(r.Right - r.Left, r.Bottom - r.Top), source->PixelFormat, std::move(rows));
  Owner = source;
  Owns = owns;
}

// For rows that are already laid out: owner can be any object that keeps their memory alive, not
// just a bitmap.
TOwned<TRefBitmap> TRefBitmap::CreateFromRows(TSize size, TPixelFormat* format, TScanLines rows, base::TObj* owner,
                                              bool owns) {
  TOwned<TRefBitmap> bitmap(new TRefBitmap());
  bitmap->InitRows(size, format, std::move(rows));
  bitmap->Owner = owner;
  bitmap->Owns = owns;
  return bitmap;
}

void TRefBitmap::Dispose() {
  // Once an owned owner is freed, the row pointers lead nowhere, so no pixel may be touched after
  // this.
  if (Owns) base::TObj::Free(Owner);
  Owner = nullptr;
  TSysBitmap::Dispose();
}

TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap* bitmap, bool owns) {
  if (bitmap == nullptr) AssertFail(ClassName() + ".Create - Bitmap not Assigned");
  if (bitmap->Width <= 0 || bitmap->Height <= 0) AssertFail(ClassName() + ".Create - Bitmap is Empty");
  TScanLines rows;
  rows.reserve(static_cast<size_t>(bitmap->Height));
  for (int32_t y = 0; y < bitmap->Height; ++y) rows.push_back(bitmap->Row(y));
  InitRows(Size(bitmap->Width, bitmap->Height), bitmap->PixelFormat, std::move(rows));
  Bitmap = bitmap;
  Owns = owns;
}

void TSysDirectWrapper::Dispose() {
  if (Owns) base::TObj::Free(Bitmap);
  Bitmap = nullptr;
  TSysBitmap::Dispose();
}

// ---- factory ----

namespace {
TBitmapFactoryProc PreviousFactory = nullptr;
}

TOwned<TBitmap> SysBitmapFactory(int32_t width, int32_t height, TPixelFormat* format, const TBitmapClass* cls,
                                 TBitmap* source, TProgressEvent progress) {
  // The wrapper answers for its own class and for those it descends from, such as the TSysBitmap
  // that CreateSysBitmap asks for.
  if (cls == nullptr || InheritsFrom(TSysDirectWrapper::StaticClass(), cls)) {
    auto direct = base::MakeOwned<TDirectBitmap>(width, height, format);
    auto wrapper = base::MakeOwned<TSysDirectWrapper>(direct.get(), true);
    // Released only after the wrapper exists: if its constructor throws, direct still frees the
    // bitmap. Without the release both would free it.
    direct.release();
    // Set before Assign, so that the copy of the source reports its progress too.
    wrapper->OnProgress = progress;
    if (source != nullptr) wrapper->Assign(source);
    return wrapper;
  }
  return PreviousFactory ? PreviousFactory(width, height, format, cls, source, progress) : nullptr;
}

TOwned<TSysBitmap> CreateSysBitmap(int32_t width, int32_t height, TPixelFormat* format) {
  TOwned<TBitmap> bitmap = BitmapFactory(width, height, format, TSysBitmap::StaticClass(), nullptr, {});
  // The chain may answer with another kind of bitmap. That one stays in the owning pointer and is
  // freed on return, and the caller gets null.
  if (auto* sys = dynamic_cast<TSysBitmap*>(bitmap.get())) {
    bitmap.release();
    return TOwned<TSysBitmap>(sys);
  }
  return nullptr;
}

TOwned<TSysBitmap> CreateSysBitmapOfSize(TSize size, TPixelFormat* format) {
  return CreateSysBitmap(size.cx, size.cy, format);
}

void SysBitmapInit() {
  // Must run once per SysBitmapDone. A second call would store SysBitmapFactory as its own
  // predecessor, and a class it does not handle would recurse without end.
  PreviousFactory = BitmapFactory;
  BitmapFactory = SysBitmapFactory;
}

void SysBitmapDone() {
  // A factory installed after this one is dropped as well, so links have to be removed in reverse
  // order.
  BitmapFactory = PreviousFactory;
  PreviousFactory = nullptr;
}

}  // namespace zel::imaging
