/*
 * Turns a GIF in a stream into 32-bit bitmaps, one image per call. InternalRead copies the rest of
 * the stream into memory, parses the header and global table and scans blocks for the first image;
 * ReadNextImage goes on in that same copy, so it needs an InternalRead before it. For an image the
 * descriptor and any local table come first, then the size checks and transparency, then LZW
 * decoding into an index buffer, then the palette lookup. Palette, graphic control and read
 * position carry over between calls. Running out of data raises an internal exception that ends
 * the scan quietly.
 */
#include "imaging/kxFPReadGif.h"

#include <cstring>

#include "imaging/ImageLimits.h"

namespace zel::imaging {

using base::TOwned;
using base::TStream;

// ---- LZW ----

namespace {

void CheckCodeSize(int32_t minCodeSize) {
  // 12 would put the clear code past the table.
  if (minCodeSize < 1 || minCodeSize > 11) throw EGifError("GIF: bad LZW code size");
}

// Codes are packed from the lowest bit of each byte up.
class TCodeReader {
 public:
  TCodeReader(const uint8_t* data, int64_t size) : FData(data), FBits(size * 8) {}
  // False when the data holds no whole code of this width.
  bool Next(int32_t width, int32_t& code) {
    if (FPos + width > FBits) return false;
    uint64_t v;
    // One load covers a whole code: at most 7 bits of offset plus 12 of width is 19 of the 64
    // loaded. Taking the first byte as the lowest relies on a little-endian host.
    std::memcpy(&v, FData + (FPos >> 3), 8);
    code = static_cast<int32_t>((v >> (FPos & 7)) & ((uint64_t{1} << width) - 1));
    FPos += width;
    return true;
  }
  // The plain form, byte by byte.
  bool NextPlain(int32_t width, int32_t& code) {
    if (FPos + width > FBits) return false;
    code = 0;
    for (int32_t i = 0; i < width; ++i, ++FPos)
      if ((FData[FPos >> 3] >> (FPos & 7)) & 1) code |= 1 << i;
    return true;
  }

 private:
  const uint8_t* FData;
  int64_t FBits;
  int64_t FPos = 0;
};

// Copies a string that lies wholly before the destination (bytes past len
// are scratch and may be overwritten), in 16-byte pieces.
inline void CopyBefore(uint8_t* dst, const uint8_t* src, uint32_t len) {
  // Each piece goes through a local, so a source only 16 bytes behind the destination still works:
  // every later read finds bytes that are already final. A length of 20 writes 32 bytes, which is
  // part of why the output needs slack.
  for (;;) {
    uint8_t piece[16];
    std::memcpy(piece, src, 16);
    std::memcpy(dst, piece, 16);
    if (len <= 16) return;
    len -= 16;
    src += 16;
    dst += 16;
  }
}

}  // namespace

// Every string a code stands for has been written out before, where the code
// that made it was decoded: a table entry is that place and a length, and a
// code's output is a copy of it. The one-index strings are kept in the head
// before the output, so that every code is copied alike.
int64_t DecodeGifLzw(const uint8_t* data, int64_t size, int32_t minCodeSize, uint8_t* out, int64_t count) {
  CheckCodeSize(minCodeSize);
  struct TEntry {
    uint32_t Start, Length;  // from the start of the head
  };
  uint8_t* const base = out - kGifLzwHead;
  for (int32_t i = 0; i < 256; ++i) base[i] = static_cast<uint8_t>(i);
  TEntry table[kGifMaxCodes];
  const int32_t clear = 1 << minCodeSize, end = clear + 1;
  for (int32_t c = 0; c < clear; ++c) table[c] = {static_cast<uint32_t>(c & 0xFF), 1};
  int32_t width = minCodeSize + 1, next = clear + 2;
  uint32_t prevStart = 0, prevLength = 0;  // no previous code: length 0
  int64_t written = 0;
  TCodeReader codes(data, size);
  int32_t code;
  // In the test below the subtraction is unsigned, so codes below clear wrap to huge values and
  // one comparison catches both clear and end.
  while (written < count && codes.Next(width, code)) {
    // Clear, end, and codes at or past the next free one: rare.
    if (static_cast<uint32_t>(code - clear) <= 1 || code >= next) {
      if (code == clear) {
        width = minCodeSize + 1;
        next = clear + 2;
        prevLength = 0;
        continue;
      }
      // A code equal to next is legal only with a previous string to extend. Skipped codes write
      // nothing, so the previous string still ends where the next output starts, as a new table
      // entry requires.
      if (code == end || code > next || prevLength == 0) continue;
    }
    // The first code after a clear makes no entry. With a code size of 2, clear is 4, end 5 and
    // the first free code 6, so codes stay 3 bits wide until entries 6 and 7 exist and next
    // reaches 8.
    if (prevLength != 0 && next < kGifMaxCodes) {
      // The previous string and the first index of this one, which the copy
      // below puts right after it.
      table[next] = {prevStart, prevLength + 1};
      ++next;
    }
    // Checked after every data code, the first after a clear too (it matters
    // for a code size of 1), as giflib does.
    if (next == (1 << width) && width < 12) ++width;
    const TEntry e = table[code];
    uint8_t* dst = out + written;
    const uint8_t* src = base + e.Start;
    const uint32_t distance = static_cast<uint32_t>(dst - src);
    // The entry just made starts one string back but is one index longer, so it overlaps its own
    // output. After the single index 7, its length is 2 and the distance 1: the byte loop writes
    // 7, then reads that very byte for the second.
    if (distance >= e.Length || distance >= 16) {
      CopyBefore(dst, src, e.Length);
    } else {
      // The entry just made: its last index is its own first.
      for (uint32_t i = 0; i < e.Length; ++i) dst[i] = src[i];
    }
    prevStart = static_cast<uint32_t>(written + kGifLzwHead);
    prevLength = e.Length;
    written += e.Length;
  }
  return written < count ? written : count;
}

// Follows the same code rules as DecodeGifLzw, but an entry is a link to its prefix plus a last
// index. A string is collected from its end back to a one-index code and written out reversed,
// stopping exactly at count, so no room around the buffer is needed.
int64_t DecodeGifLzwPlain(const uint8_t* data, int64_t size, int32_t minCodeSize, uint8_t* out, int64_t count) {
  CheckCodeSize(minCodeSize);
  std::vector<int32_t> prefix(kGifMaxCodes, -1);
  std::vector<uint8_t> suffix(kGifMaxCodes), first(kGifMaxCodes), stack;
  const int32_t clear = 1 << minCodeSize, end = clear + 1;
  for (int32_t c = 0; c < clear; ++c) suffix[size_t(c)] = first[size_t(c)] = static_cast<uint8_t>(c);
  int32_t width = minCodeSize + 1, next = clear + 2, prev = -1;
  int64_t written = 0;
  TCodeReader codes(data, size);
  int32_t code;
  while (written < count && codes.NextPlain(width, code)) {
    if (code == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end || code > next || (code == next && prev < 0)) continue;
    if (prev >= 0 && next < kGifMaxCodes) {
      prefix[size_t(next)] = prev;
      first[size_t(next)] = first[size_t(prev)];
      suffix[size_t(next)] = code == next ? first[size_t(prev)] : first[size_t(code)];
      ++next;
    }
    if (next == (1 << width) && width < 12) ++width;
    stack.clear();
    for (int32_t c = code; c >= 0; c = c < clear ? -1 : prefix[size_t(c)]) stack.push_back(suffix[size_t(c)]);
    for (size_t i = stack.size(); i-- > 0 && written < count;) out[written++] = stack[i];
    prev = code;
  }
  return written;
}

// ---- TFPPalette ----

void TFPPalette::Dispose() {
  FColors.clear();
  TObj::Dispose();
}

void TFPPalette::Clear() { FCount = 0; }

// Growing may move the array, so a pointer from Colors() must be fetched again after an Add.
int32_t TFPPalette::Add(uint32_t color) {
  base::Assert(FCount < INT32_MAX / 2);
  if (static_cast<size_t>(FCount) >= FColors.size()) FColors.resize(FColors.empty() ? 16 : FColors.size() * 2);
  FColors[static_cast<size_t>(FCount)] = color;
  return FCount++;
}

// ---- TFPCustomImageReader ----

bool TFPCustomImageReader::Progress(uint8_t stage, uint8_t percent, const TRect& rect, const std::string& message) {
  bool cont = true;
  if (OnProgress) OnProgress(this, stage, percent, 0, rect, message, cont);
  return cont;
}

// ---- TFPReaderGif ----

namespace {
constexpr uint8_t kExtension = '!';
constexpr uint8_t kImageSeparator = ',';
constexpr uint8_t kTrailer = ';';
constexpr int32_t kPaletteSize = 256;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool IsGifSignature(const uint8_t* head) {
  return std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0;
}
}  // namespace

TFPReaderGif::TFPReaderGif() : FPalette(new TFPPalette()) {}

void TFPReaderGif::Dispose() {
  TObj::Free(FPalette);
  FPalette = nullptr;
  FIndexes.reset();
  TFPCustomImageReader::Dispose();
}

bool TFPReaderGif::InternalCheck(TStream* stream) {
  const int64_t position = stream->GetPosition();
  bool ok = false;
  try {
    uint8_t head[13];
    ok = stream->ReadBuffer(head, 13, 13) == 13 && IsGifSignature(head);
  } catch (...) {
    ok = false;
  }
  stream->SetPosition(position);
  return ok;
}

void TFPReaderGif::ReadFrom(TStream* stream) {
  FStart = stream->GetPosition();
  FPos = 0;
  FData.clear();
  // In one piece when the size is known, else in pieces until a short read.
  const int64_t size = stream->GetSize();
  int32_t piece = 65536;
  if (size > FStart) piece = static_cast<int32_t>(std::min<int64_t>(size - FStart, base::kMaxMemoryStreamSize));
  // With a known size the first piece takes all that is left, and one more read comes back short
  // to end the loop. The second resize trims the buffer to the bytes received, so FData.size() is
  // the true end of the data.
  for (;;) {
    const size_t at = FData.size();
    if (static_cast<int64_t>(at) + piece > base::kMaxMemoryStreamSize) throw EGifError("GIF: file too large");
    FData.resize(at + static_cast<size_t>(piece));
    const int32_t got = stream->ReadBuffer(FData.data() + at, piece, piece);
    FData.resize(at + static_cast<size_t>(got > 0 ? got : 0));
    if (got < piece) break;
    piece = 65536;
  }
}

// The data was read ahead, so this sets the stream back to just after the last byte consumed: a
// start of 100 with 13 bytes parsed gives 113.
void TFPReaderGif::LeaveStream(TStream* stream) { stream->SetPosition(FStart + FPos); }

uint8_t TFPReaderGif::NextByte() {
  if (FPos >= static_cast<int64_t>(FData.size())) throw TEndOfData{};
  return FData[static_cast<size_t>(FPos++)];
}

void TFPReaderGif::ReadBytes(void* out, int64_t count) {
  // The position moves to the end before the throw, so a later call finds nothing left instead of
  // parsing the tail of a cut block.
  if (count > static_cast<int64_t>(FData.size()) - FPos) {
    FPos = static_cast<int64_t>(FData.size());
    throw TEndOfData{};
  }
  std::memcpy(out, FData.data() + FPos, static_cast<size_t>(count));
  FPos += count;
}

void TFPReaderGif::SkipSubBlocks() {
  for (;;) {
    const uint8_t size = NextByte();
    if (size == 0) return;
    if (size > static_cast<int64_t>(FData.size()) - FPos) {
      FPos = static_cast<int64_t>(FData.size());
      throw TEndOfData{};
    }
    FPos += size;
  }
}

// Padding to 256 entries keeps a lookup by any index byte in range, however short the file's table
// is. The bytes 255, 128, 0 become 0xFFFF8000.
void TFPReaderGif::ReadPalette(int32_t count) {
  FPalette->Clear();
  for (int32_t i = 0; i < count; ++i) {
    uint8_t rgb[3];
    ReadBytes(rgb, 3);
    FPalette->Add(0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]);
  }
  while (FPalette->Count() < kPaletteSize) FPalette->Add(0);
}

void TFPReaderGif::ReadApplicationExtension() {
  for (;;) {
    const uint8_t size = NextByte();
    if (size == 0) return;
    if (size != 11) {
      if (size > static_cast<int64_t>(FData.size()) - FPos) {
        FPos = static_cast<int64_t>(FData.size());
        throw TEndOfData{};
      }
      FPos += size;
      continue;
    }
    char id[11];
    ReadBytes(id, 11);
    if (std::memcmp(id, "NETSCAPE2.0", 11) != 0) continue;
    HasLoopExtension = true;
    const uint8_t sub = NextByte();
    if (sub == 0) return;
    uint8_t block[255];
    ReadBytes(block, sub);
    // The count is stored low byte first: a sub-block of 1, 5, 0 gives 5 loops, and 65535 is
    // turned into 0.
    if (sub == 3 && block[0] == 1) {
      MoreFrames = true;
      const uint16_t loops = Le16(block + 1);
      LoopCount = loops == 65535 ? 0 : loops;
    }
  }
}

// Handles at most one extension per call. The introducer it returns is neither a separator nor a
// trailer, so ReadImages just calls again.
uint8_t TFPReaderGif::ReadExtensions() {
  const uint8_t b = NextByte();
  if (b != kExtension) return b;
  switch (NextByte()) {
    case 1:  // plain text: its header block and data
    case 254:  // comment
      SkipSubBlocks();
      break;
    case 249: {
      uint8_t g[6];
      ReadBytes(g, 6);
      GraphicsControl.BlockSize = g[0];
      GraphicsControl.Packed = g[1];
      GraphicsControl.Delay = Le16(g + 2);
      GraphicsControl.TransparentIndex = g[4];
      GraphicsControl.Terminator = g[5];
      HasGraphicsControl = true;
      break;
    }
    case 255:
      ReadApplicationExtension();
      break;
    default:
      // Nothing more: the bytes that follow are scanned as blocks.
      break;
  }
  return kExtension;
}

// Undoes the alpha change made for the previous image, since later images share the palette. It
// has to run before a local table is read, or the old colour would land in the new table.
void TFPReaderGif::RestoreTransparentEntry() {
  if (FSavedIndex >= 0) FPalette->Colors()[FSavedIndex] = FSavedColor;
  FSavedIndex = -1;
}

void TFPReaderGif::AnalyzeHeader() {
  if (std::memcmp(Header.Signature + 3, "87a", 3) != 0 && std::memcmp(Header.Signature + 3, "89a", 3) != 0)
    base::AssertFail("Unknown/Unsupported GIF image type");
  BitsPerPixel = (Header.Packed & 7) + 1;
  FWidth = Descriptor.Width;
  FHeight = Descriptor.Height;
  Interlace = (Descriptor.Packed & 0x40) != 0;
  // 64-bit, as the product of two 16-bit sides can pass the signed 32-bit range. Both limits are
  // tested before the index buffer and the bitmap are allocated.
  const int64_t pixels = int64_t{FWidth} * FHeight;
  if (!ImageSizeAllowed(FWidth, FHeight)) throw EGifError("GIF: bad image size");
  if (PixelBudget >= 0 && pixels > PixelBudget) throw EGifError("GIF: image over the pixel budget");
  if (HasGraphicsControl) {
    Transparent = (GraphicsControl.Packed & 1) != 0;
    TransparentIndex = GraphicsControl.TransparentIndex;
  } else {
    Transparent = Header.Background != 0;
    TransparentIndex = Header.Background;
  }
  // Kept apart because the scan after this image may already read the next image's control block
  // into GraphicsControl. With the flag cleared, only a block read from here on counts for the
  // next image.
  ImageControl = GraphicsControl;
  HasGraphicsControl = false;
  // Without any colour table every index is transparent black.
  while (FPalette->Count() < kPaletteSize) FPalette->Add(0);
  // A 640 × 480 image needs 320 + 307200 + 4160 = 311680 bytes. Later images that fit reuse the
  // buffer.
  const int64_t needed = kGifLzwHead + pixels + kGifLzwSlack;
  if (needed > FIndexCapacity) {
    FIndexes.reset();
    FIndexes.reset(new uint8_t[static_cast<size_t>(needed)]);
    FIndexCapacity = needed;
  }
  if (Transparent) {
    FSavedIndex = TransparentIndex;
    FSavedColor = FPalette->Colors()[TransparentIndex];
    FPalette->Colors()[TransparentIndex] = FSavedColor & 0x00FFFFFFu;
  }
}

bool TFPReaderGif::ReadScanLine() {
  const int64_t count = int64_t{FWidth} * FHeight;
  int64_t written = 0;
  // The data ending anywhere here ends the image with what was decoded.
  if (FPos < static_cast<int64_t>(FData.size())) {
    const int32_t codeSize = NextByte();
    CheckCodeSize(codeSize);
    FCodes.clear();
    const int64_t total = static_cast<int64_t>(FData.size());
    FCodes.reserve(static_cast<size_t>(total - FPos + 8));
    // The sub-blocks are joined because a code may straddle two of them. Reading up to the empty
    // block first also leaves FPos behind the image when the decoder stops early.
    while (FPos < total) {
      const int64_t size = FData[static_cast<size_t>(FPos++)];
      if (size == 0) break;
      const int64_t take = std::min(size, total - FPos);
      FCodes.insert(FCodes.end(), FData.begin() + FPos, FData.begin() + FPos + take);
      FPos += take;
    }
    const int64_t codeBytes = static_cast<int64_t>(FCodes.size());
    FCodes.resize(FCodes.size() + 8, 0);
    written = DecodeGifLzw(FCodes.data(), codeBytes, codeSize, Indexes(), count);
  }
  // Pixels without data get index 0; the buffer is not initialised and may still hold the previous
  // image.
  if (written < count) std::memset(Indexes() + written, 0, static_cast<size_t>(count - written));
  return Progress(1, 100, Rect(0, 0, FWidth, FHeight), "");
}

void TFPReaderGif::WriteScanLine(TDirectBitmap* bitmap) {
  const uint32_t* palette = FPalette->Colors();
  const uint8_t* indexes = Indexes();
  auto writeRow = [&](int32_t y) {
    uint32_t* row = bitmap->Row32(y);
    for (int32_t x = 0; x < FWidth; ++x) row[x] = palette[indexes[x]];
    indexes += FWidth;
  };
  if (!Interlace) {
    for (int32_t y = 0; y < FHeight; ++y) writeRow(y);
    return;
  }
  // Stored rows run through four passes. For a height of 10 they land on rows 0, 8, then 4, then
  // 2, 6, then 1, 3, 5, 7, 9.
  static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int32_t pass = 0; pass < 4; ++pass)
    for (int32_t y = kStart[pass]; y < FHeight; y += kStep[pass]) writeRow(y);
}

bool TFPReaderGif::ReadImage(TOwned<TDirectBitmap>& bitmap) {
  RestoreTransparentEntry();
  uint8_t d[9];
  ReadBytes(d, 9);
  Descriptor.Left = Le16(d);
  Descriptor.Top = Le16(d + 2);
  Descriptor.Width = Le16(d + 4);
  Descriptor.Height = Le16(d + 6);
  Descriptor.Packed = d[8];
  if (Descriptor.Packed & 0x80) ReadPalette(1 << ((Descriptor.Packed & 7) + 1));
  AnalyzeHeader();
  auto image = base::MakeOwned<TDirectBitmap>(FWidth, FHeight, PixelFormatA8R8G8B8);
  if (!ReadScanLine()) throw EGifError("GIF: read stopped");
  WriteScanLine(image.get());
  // Handed over only when complete, so an exception on the way leaves the caller's bitmap as it
  // was.
  bitmap = std::move(image);
  return true;
}

bool TFPReaderGif::ReadImages(TOwned<TDirectBitmap>& bitmap) {
  bool got = false;
  try {
    for (;;) {
      const uint8_t b = ReadExtensions();
      if (b == kImageSeparator) {
        // Scanning on past the image tells whether another follows. The separator is stepped back
        // over so that ReadNextImage meets it again; the trailer below likewise, so further calls
        // keep returning false.
        if (got) {
          MoreFrames = true;
          --FPos;
          break;
        }
        got = ReadImage(bitmap);
      } else if (b == kTrailer) {
        --FPos;
        break;
      }
      // Any other byte is passed over.
    }
  } catch (const TEndOfData&) {
    // The data ended: what was read stands.
  }
  return got;
}

bool TFPReaderGif::InternalRead(TStream* stream, TOwned<TDirectBitmap>& bitmap) {
  bitmap.reset();
  MoreFrames = false;
  HasLoopExtension = false;
  HasGraphicsControl = false;
  GraphicsControl = {};
  LoopCount = 1;
  FPalette->Clear();
  FSavedIndex = -1;
  FIndexes.reset();
  FIndexCapacity = 0;
  if (!Progress(0, 0, Rect(0, 0, 0, 0), "")) return false;
  ReadFrom(stream);
  bool got = false;
  try {
    uint8_t h[13];
    ReadBytes(h, 13);
    std::memcpy(Header.Signature, h, 6);
    Header.ScreenWidth = Le16(h + 6);
    Header.ScreenHeight = Le16(h + 8);
    Header.Packed = h[10];
    Header.Background = h[11];
    Header.Aspect = h[12];
    const int64_t size = static_cast<int64_t>(FData.size());
    if (!Progress(1, static_cast<uint8_t>(size > 0 ? FPos * 100 / size : 100), Rect(0, 0, 0, 0), "")) {
      LeaveStream(stream);
      return false;
    }
    if (Header.Packed & 0x80) ReadPalette(1 << ((Header.Packed & 7) + 1));
    got = ReadImages(bitmap);
  } catch (const TEndOfData&) {
    // Only a cut header or global table gets here, as ReadImages handles the end of the data
    // itself.
    got = false;
  } catch (...) {
    LeaveStream(stream);
    throw;
  }
  LeaveStream(stream);
  Progress(2, 100, Rect(0, 0, 0, 0), "");
  return got;
}

// The stream is only repositioned here; the bytes come from the copy InternalRead made.
bool TFPReaderGif::ReadNextImage(TStream* stream, TOwned<TDirectBitmap>& bitmap) {
  bitmap.reset();
  MoreFrames = false;
  bool got = false;
  try {
    got = ReadImages(bitmap);
  } catch (...) {
    LeaveStream(stream);
    throw;
  }
  LeaveStream(stream);
  return got;
}

}  // namespace zel::imaging
