/*
 * Converts rows of pixels between formats described by names such as "R5G6B5". A name is parsed
 * into channels, and a registry keeps one object for each name and one converter for each pair of
 * source and target. GetConverter returns the registered converter or picks and stores a general
 * one: a plain copy, a byte shuffle, a bit repacker or, failing these, a zero fill. The 24/32-bit
 * rows use vector instructions where the processor has them. SysPixelFormatInit must run before
 * any lookup, because the registry does not exist until then, and SysPixelFormatDone frees
 * everything in it.
 */
#include "imaging/SysPixelFormat.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/qzExceptions.h"
#include "imaging/kxBitmap.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZEL_X86 1
#endif

namespace zel::imaging {

using base::TColorTriple;

// ---- the abstract operator ----

void TConvertOperator::ConvertRow8(uint8_t* row, int32_t, const uint8_t* buffer, int32_t, int32_t first,
                                   int32_t offset, int32_t count) {
  // first counts pixels of the row and offset counts bytes of the buffer; the same holds for the
  // three methods below.
  Convert(row + first, buffer + offset, count);
}
void TConvertOperator::ConvertRow16(uint16_t* row, int32_t, const uint8_t* buffer, int32_t, int32_t first,
                                    int32_t offset, int32_t count) {
  Convert(row + first, buffer + offset, count);
}
void TConvertOperator::ConvertRow24(TColorTriple* row, int32_t, const uint8_t* buffer, int32_t, int32_t first,
                                    int32_t offset, int32_t count) {
  Convert(row + first, buffer + offset, count);
}
void TConvertOperator::ConvertRow32(uint32_t* row, int32_t, const uint8_t* buffer, int32_t, int32_t first,
                                    int32_t offset, int32_t count) {
  // With first and offset both 10, writing starts at byte 40 of the row and reading at byte 10 of
  // the buffer.
  Convert(row + first, buffer + offset, count);
}

// Both hooks are set only between SysPixelFormatInit and SysPixelFormatDone.
TPixelFormatByNameProc PixelFormatByName = nullptr;
TConverterByFormatsProc ConverterByFormats = nullptr;

// ---- names ----

void ParsePixelFormatName(const std::string& name, TConvertFormat& out) {
  // A letter sets the pending code and a run of digits closes the channel. "A8R8G8B8" gives A, R,
  // G, B of 8 bits each, then the reversal at the end makes it B, G, R, A.
  out.Channels.clear();
  uint8_t code = ccX;
  size_t i = 0;
  while (i < name.size()) {
    char c = name[i];
    if (c >= '0' && c <= '9') {
      int64_t bits = 0;
      while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        // Further digits are still consumed but no longer added, so bits stays below 10,000,000
        // and fits the cast to int32_t.
        if (bits < 1000000) bits = bits * 10 + (name[i] - '0');
        ++i;
      }
      out.Channels.push_back({code, static_cast<int32_t>(bits)});
      // Digits with no letter of their own count as unused bits.
      code = ccX;
      continue;
    }
    switch (c) {
      case 'R': case 'r': code = ccR; break;
      case 'G': case 'g': code = ccG; break;
      case 'B': case 'b': code = ccB; break;
      // Y shares the code of A, so a grey format and an alpha format of the same width have equal
      // channels.
      case 'A': case 'a': case 'Y': case 'y': code = ccA; break;
      case 'X': case 'x': code = ccX; break;
      // Other characters leave the pending code as it is.
      default: break;
    }
    ++i;
  }
  // Names list the highest bits first; the converters walk from the lowest bits, or the first byte
  // in memory, upwards.
  std::vector<TConvertChannel> reversed(out.Channels.rbegin(), out.Channels.rend());
  out.Channels.swap(reversed);
}

// Derives everything else from the name. For "X1R5G5B5" this gives 16 bits, 2 bytes, NonByte set
// and ckColor; the X bit counts towards the size but not towards the flags.
void TCommonPixelFormat::Init(const std::string& name) {
  Name = name;
  ParsePixelFormatName(name, Format);
  bool color = false;
  HasAlpha = false;
  NonByte = false;
  int64_t bits = 0;
  for (const TConvertChannel& ch : Format.Channels) {
    bits += ch.Bits;
    if (ch.Code == ccX) continue;
    if (ch.Code == ccA) HasAlpha = true;
    else color = true;
    if (ch.Bits % 8 != 0) NonByte = true;
  }
  BitsPerPixel = static_cast<int32_t>(bits > 1000000 ? 1000000 : bits);
  // Rounds up to whole bytes, so 15 bits take 2. A name without any bits still gets 1, which keeps
  // the pixel step above zero.
  BytesPerPixel = BitsPerPixel <= 0 ? 1 : (BitsPerPixel - 1) / 8 + 1;
  // A format with alpha alone, such as "A8", counts as ckNoColor although HasAlpha is set.
  ColorKind = !color ? ckNoColor : (HasAlpha ? ckColorAlpha : ckColor);
  Reserved = 0;
}

// ---- registry ----

namespace {

// Owns the formats and the converters, both kinds in one map.
struct TRegistry {
  // Lookups may come from any thread, also the first ones: every access is
  // under this lock. Re-entrant because making a converter may fetch a format.
  std::recursive_mutex Lock;
  std::unordered_map<std::string, base::TObj*> Items;
};

TRegistry* Registry = nullptr;

// The arrow keeps pair keys apart from format names. The lookups rely on this, since they cast
// what they find without checking its kind.
std::string PairKey(TPixelFormat* target, TPixelFormat* source) { return source->Name + "->" + target->Name; }

// True also for a format with no channels.
bool AllChannels(const TCommonPixelFormat& f, bool (*test)(const TConvertChannel&)) {
  for (const TConvertChannel& ch : f.Format.Channels)
    if (!test(ch)) return false;
  return true;
}

// X channels must have 8 bits too, because TByteConvertor uses the channel index as a byte offset.
bool ByteChannels(const TCommonPixelFormat& f) {
  return AllChannels(f, [](const TConvertChannel& ch) { return ch.Bits == 8; });
}

// A pixel must fit the 32-bit word of ConvertPixel, and 16 bits a channel limits a lookup table to
// 65,536 entries.
bool BitPackable(const TCommonPixelFormat& f) {
  return f.BitsPerPixel <= 32 && AllChannels(f, [](const TConvertChannel& ch) { return ch.Bits <= 16; });
}

// A lone 8-bit A or Y channel.
bool IsGreyByte(const TCommonPixelFormat& f) {
  return f.Format.Count() == 1 && f.Format.Channels[0].Code == ccA && f.Format.Channels[0].Bits == 8;
}

// The tests run from the most special case to the most general, and their order matters: a grey
// source would also pass the TBitConvertor test.
TPixelConverter* MakeConverter(TPixelFormat* target, TPixelFormat* source) {
  // Comparing pointers is enough here, as the registry holds a single object for each name.
  if (target == source) return new TDirectConvertor(target->BytesPerPixel);
  auto* t = dynamic_cast<TCommonPixelFormat*>(target);
  auto* s = dynamic_cast<TCommonPixelFormat*>(source);
  if (t == nullptr || s == nullptr) return new TZeroConvertor(target->BytesPerPixel);
  // Grey carries the code of A, so matching channels by code would leave red, green and blue at 0.
  // The grey value is spread over three bytes first.
  if (t->NonByte && t->ColorKind != ckNoColor && IsGreyByte(*s) && BitPackable(*t)) {
    auto* rgb = dynamic_cast<TCommonPixelFormat*>(GetPixelFormat("R8G8B8"));
    return new TGreyToBitConvertor(*t, *rgb);
  }
  if (!t->NonByte && !s->NonByte && ByteChannels(*t) && ByteChannels(*s)) return new TByteConvertor(*t, *s);
  if (BitPackable(*t) && BitPackable(*s)) return new TBitConvertor(*t, *s);
  return new TZeroConvertor(target->BytesPerPixel);
}

}  // namespace

// An unseen name is parsed and stored, so even a meaningless one yields a format. Lookup is by
// exact spelling: "r8" and "R8" are separate objects although they parse alike.
TPixelFormat* GetPixelFormat(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(Registry->Lock);
  auto it = Registry->Items.find(name);
  if (it != Registry->Items.end()) return static_cast<TPixelFormat*>(it->second);
  auto* format = new TCommonPixelFormat();
  format->Init(name);
  Registry->Items.emplace(name, format);
  return format;
}

// The target comes first in the arguments, but the source comes first in the key. A pair with no
// known conversion gets a TZeroConvertor.
TPixelConverter* GetConverter(TPixelFormat* target, TPixelFormat* source) {
  base::Assert(target != nullptr && source != nullptr);
  std::lock_guard<std::recursive_mutex> lock(Registry->Lock);
  std::string key = PairKey(target, source);
  auto it = Registry->Items.find(key);
  if (it != Registry->Items.end()) return static_cast<TPixelConverter*>(it->second);
  TPixelConverter* converter = MakeConverter(target, source);
  // Inserted by key, not through the iterator from the search: MakeConverter may have added a
  // format to this same map meanwhile.
  Registry->Items.emplace(std::move(key), converter);
  return converter;
}

// The registry takes ownership of the converter and frees the one it replaces, so a pointer
// fetched earlier for this pair must no longer be used. Registering the same object again leaves
// it alive.
void RegisterConverter(TPixelFormat* target, TPixelFormat* source, TPixelConverter* converter) {
  std::lock_guard<std::recursive_mutex> lock(Registry->Lock);
  base::TObj*& slot = Registry->Items[PairKey(target, source)];
  if (slot != converter) base::TObj::Free(slot);
  slot = converter;
}

// ---- converters ----

void TDirectConvertor::Convert(void* dest, const void* source, int32_t count) {
  // memmove allows the rows to overlap. The test keeps a negative count from turning into a huge
  // size.
  if (count > 0) std::memmove(dest, source, static_cast<size_t>(count) * static_cast<size_t>(FBytesPerPixel));
}

// Works out once which byte goes where. For B8G8R8 to A8R8G8B8 the source bytes are R, G, B and
// the target bytes B, G, R, A, so 2, 1, 0 are copied to 0, 1, 2, and byte 3 is the constant 255.
TByteConvertor::TByteConvertor(const TCommonPixelFormat& target, const TCommonPixelFormat& source) {
  int32_t index[5] = {-1, -1, -1, -1, -1};
  for (int32_t i = 0; i < source.Format.Count(); ++i) {
    uint8_t code = source.Format.Channels[i].Code;
    if (code != ccX) index[code] = i;
  }
  for (int32_t i = 0; i < target.Format.Count(); ++i) {
    uint8_t code = target.Format.Channels[i].Code;
    if (code != ccX && index[code] >= 0) {
      FData.CopySource.push_back(index[code]);
      FData.CopyTarget.push_back(i);
    } else {
      FData.ConstTarget.push_back(i);
      // Missing alpha becomes opaque; missing colours and X bytes become 0.
      FData.ConstValue.push_back(code == ccA ? 255 : 0);
    }
  }
  // The number of channels equals the number of bytes, since MakeConverter admits only 8-bit
  // channels here.
  FData.SourceStep = source.Format.Count();
  FData.TargetStep = target.Format.Count();
}

void TByteConvertor::Convert(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  const size_t copies = FData.CopySource.size();
  const size_t consts = FData.ConstTarget.size();
  for (int32_t p = 0; p < count; ++p) {
    // The copies go one by one, so converting a row in place with a changed order would read bytes
    // already overwritten.
    for (size_t k = 0; k < copies; ++k) d[FData.CopyTarget[k]] = s[FData.CopySource[k]];
    for (size_t k = 0; k < consts; ++k) d[FData.ConstTarget[k]] = FData.ConstValue[k];
    d += FData.TargetStep;
    s += FData.SourceStep;
  }
}

namespace {
// Narrowing drops low bits, so 255 in 8 bits becomes 31 in 5. Widening fills the new low bits with
// ones: from 5 to 8 bits, 1 becomes 15 and 31 becomes 255, so full stays full.
void BuildExpansionTable(int32_t sourceBits, int32_t targetBits, uint32_t* table) {
  const uint32_t n = 1u << sourceBits;
  // Zero is set apart, because filling with ones would turn black into 7 when going from 5 to 8
  // bits.
  table[0] = 0;
  for (uint32_t v = 1; v < n; ++v) {
    if (sourceBits == targetBits) table[v] = v;
    else if (targetBits < sourceBits) table[v] = v >> (sourceBits - targetBits);
    else {
      int32_t d = targetBits - sourceBits;
      table[v] = (v << d) | ((1u << d) - 1);
    }
  }
}

// Gives 0 for an absent channel, and the last one's width if a code occurs twice.
int32_t BitsOf(const TConvertFormat& f, uint8_t code) {
  int32_t bits = 0;
  for (const TConvertChannel& ch : f.Channels)
    if (ch.Code == code) bits = ch.Bits;
  return bits;
}
}  // namespace

TBitConvertor::TBitConvertor(const TCommonPixelFormat& target, const TCommonPixelFormat& source)
    : FTarget(target.Format), FSource(source.Format) {
  // Pixels are whole bytes: a 15-bit format still takes two.
  FTargetBytes = target.BytesPerPixel;
  FSourceBytes = source.BytesPerPixel;
  int32_t sbits[5], tbits[5];
  for (uint8_t c = 0; c < 5; ++c) {
    sbits[c] = BitsOf(FSource, c);
    tbits[c] = BitsOf(FTarget, c);
  }
  FTable.reserve(256);
  for (uint8_t c = ccR; c <= ccA; ++c) {
    // With the channel absent on either side there is nothing to look up, and ConvertPixel takes
    // the constant instead.
    if (tbits[c] == 0 || sbits[c] == 0) {
      FOffset[c] = -1;
      int32_t tb = tbits[c];
      // Alpha is filled with ones over its whole width: 1 for one bit, 255 for eight, 65,535 for
      // sixteen.
      if (c == ccA) FConst[c] = tb >= 8 ? (tb >= 32 ? 0xFFFFFFFFu : (1u << tb) - 1) : (255u >> (8 - tb));
      else FConst[c] = 0;
      continue;
    }
    // Channels with equal widths on both sides share a table. From R5G6B5 to A8R8G8B8, red and
    // blue use the same 32 entries and green has 64, 96 in all.
    int32_t reuse = -1;
    for (uint8_t e = ccR; e < c; ++e)
      if (FOffset[e] >= 0 && sbits[e] == sbits[c] && tbits[e] == tbits[c]) reuse = FOffset[e];
    if (reuse >= 0) {
      FOffset[c] = reuse;
      continue;
    }
    // An offset is kept instead of a pointer, as a later resize may move the table.
    FOffset[c] = static_cast<int32_t>(FTable.size());
    FTable.resize(FTable.size() + (size_t{1} << sbits[c]));
    BuildExpansionTable(sbits[c], tbits[c], FTable.data() + FOffset[c]);
  }
}

// Takes the source channels off from the lowest bits, then packs the target the same way. From
// R5G6B5 to A8R8G8B8, 0xF800 splits into blue 0, green 0 and red 31; red becomes 255 at bit 16,
// alpha is the constant 255 at bit 24, and the result is 0xFFFF0000.
uint32_t TBitConvertor::ConvertPixel(uint32_t value) const {
  uint32_t channel[5] = {0, 0, 0, 0, 0};
  uint32_t v = value;
  for (const TConvertChannel& ch : FSource.Channels) {
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case here and in the
    // shifts below.
    uint32_t mask = ch.Bits >= 32 ? 0xFFFFFFFFu : (1u << ch.Bits) - 1;
    if (ch.Code != ccX) channel[ch.Code] = v & mask;
    v = ch.Bits >= 32 ? 0 : v >> ch.Bits;
  }
  uint32_t out = 0;
  int32_t shift = 0;
  for (const TConvertChannel& ch : FTarget.Channels) {
    uint32_t part = 0;
    if (ch.Code != ccX) part = FOffset[ch.Code] < 0 ? FConst[ch.Code] : FTable[FOffset[ch.Code] + channel[ch.Code]];
    if (shift < 32) out |= part << shift;
    shift += ch.Bits;
  }
  return out;
}

void TBitConvertor::Convert(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  for (int32_t p = 0; p < count; ++p) {
    uint32_t value = 0;
    // Assembling the value byte by byte, lowest first, works for 1 to 4 bytes, needs no alignment
    // and does not depend on the machine's byte order.
    for (int32_t b = 0; b < FSourceBytes; ++b) value |= uint32_t{s[b]} << (8 * b);
    uint32_t out = ConvertPixel(value);
    for (int32_t b = 0; b < FTargetBytes; ++b) d[b] = static_cast<uint8_t>(out >> (8 * b));
    d += FTargetBytes;
    s += FSourceBytes;
  }
}

// FColor converts from the three-byte format to the target, one pixel at a time.
TGreyToBitConvertor::TGreyToBitConvertor(const TCommonPixelFormat& target, const TCommonPixelFormat& rgb)
    : FColor(target, rgb) {}

void TGreyToBitConvertor::Convert(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  uint8_t triple[3];
  for (int32_t p = 0; p < count; ++p) {
    // Equal bytes make the channel order irrelevant. Grey 128 going to R5G6B5 gives 16, 32 and 16,
    // packed as 0x8410.
    triple[0] = triple[1] = triple[2] = s[p];
    FColor.Convert(d, triple, 1);
    d += 2;
  }
}

// Used where no conversion is known, so that the target holds defined values and not leftover
// memory.
void TZeroConvertor::Convert(void* dest, const void*, int32_t count) {
  if (count > 0) std::memset(dest, 0, static_cast<size_t>(count) * static_cast<size_t>(FBytesPerPixel));
}

// All three bytes are equal, so one class serves both R8G8B8 and B8G8R8.
void TAYtoRGBConvertor::Convert(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  for (int32_t p = 0; p < count; ++p) {
    d[0] = d[1] = d[2] = s[p];
    d += 3;
  }
}

// The order of the colour bytes is kept, so this class fits either order as long as source and
// target agree.
void TRGBToRGBA::Convert(void* dest, const void* source, int32_t count) {
  RGBToRGBARow(static_cast<uint8_t*>(dest), static_cast<const uint8_t*>(source), count);
}

void TRGBAToRGB::Convert(void* dest, const void* source, int32_t count) {
  RGBAToRGBRow(static_cast<uint8_t*>(dest), static_cast<const uint8_t*>(source), count);
}

// Plain shifts leave the low bits at 0: white, 0xFFFF, becomes 248, 252, 248, whereas the tables
// of TBitConvertor would reach 255.
void TR5G6B5ToBGR8::Convert(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  for (int32_t p = 0; p < count; ++p) {
    uint32_t v = uint32_t{s[0]} | (uint32_t{s[1]} << 8);
    d[0] = static_cast<uint8_t>((v & 31) << 3);
    d[1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
    d[2] = static_cast<uint8_t>((v >> 11) << 3);
    d += 3;
    s += 2;
  }
}

void TX1R5G5B5ToBGR8::Convert(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  for (int32_t p = 0; p < count; ++p) {
    uint32_t v = uint32_t{s[0]} | (uint32_t{s[1]} << 8);
    d[0] = static_cast<uint8_t>((v & 31) << 3);
    d[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
    // Masking drops the X bit, which would otherwise spill into red.
    d[2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
    d += 3;
    s += 2;
  }
}

// ---- 24/32-bit rows ----

void RGBToRGBARowPlain(uint8_t* dest, const uint8_t* source, int32_t count) {
  // Handles the last pixels left by the vector versions, and whole rows where those cannot run.
  for (int32_t p = 0; p < count; ++p) {
    dest[0] = source[0];
    dest[1] = source[1];
    dest[2] = source[2];
    dest[3] = 255;
    dest += 4;
    source += 3;
  }
}

// Alpha is dropped, not blended in.
void RGBAToRGBRowPlain(uint8_t* dest, const uint8_t* source, int32_t count) {
  for (int32_t p = 0; p < count; ++p) {
    dest[0] = source[0];
    dest[1] = source[1];
    dest[2] = source[2];
    dest += 3;
    source += 4;
  }
}

namespace {

#ifdef ZEL_X86
// Both directions move 16-byte pieces with overlapping loads or stores; each
// loop stops while at least two pixels remain, so no access passes the 24-bit
// side's 3 × count bytes. Four pieces a step keep the processor busy.
__attribute__((target("ssse3"))) void RGBToRGBARowSSSE3(uint8_t* dest, const uint8_t* source, int32_t count) {
  // An index of -1 yields a zero byte, into which alpha is then merged.
  const __m128i mask = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
#define ZEL_PIECE(k)                                                                            \
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16 * (k)),                                  \
                   _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 12 * (k))), mask), alpha))
  int32_t p = 0;
  // With exactly 18 pixels the fourth piece reads source bytes 36 to 51, within the 54 available.
  for (; p + 18 <= count; p += 16) {
    ZEL_PIECE(0);
    ZEL_PIECE(1);
    ZEL_PIECE(2);
    ZEL_PIECE(3);
    source += 48;
    dest += 64;
  }
  for (; p + 6 <= count; p += 4) {
    ZEL_PIECE(0);
    source += 12;
    dest += 16;
  }
#undef ZEL_PIECE
  // At most 5 pixels are left here.
  RGBToRGBARowPlain(dest, source, count - p);
}

__attribute__((target("ssse3"))) void RGBAToRGBRowSSSE3(uint8_t* dest, const uint8_t* source, int32_t count) {
  // Packs four pixels into the low 12 bytes; the top 4 bytes become zero and are stored as well.
  const __m128i mask = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
#define ZEL_PIECE(k)                                                  \
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 12 * (k)),        \
                   _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * (k))), mask))
  int32_t p = 0;
  for (; p + 18 <= count; p += 16) {
    ZEL_PIECE(0);
    ZEL_PIECE(1);
    ZEL_PIECE(2);
    ZEL_PIECE(3);
    source += 64;
    dest += 48;
  }
  // Each store spills 4 zero bytes into the next pixels, so the pieces must go upwards and the
  // tail must follow. With 6 pixels, one piece writes bytes 0 to 15 and the plain loop then
  // rewrites 12 to 17.
  for (; p + 6 <= count; p += 4) {
    ZEL_PIECE(0);
    source += 16;
    dest += 12;
  }
#undef ZEL_PIECE
  RGBAToRGBRowPlain(dest, source, count - p);
}

// 32 pixels a step, four independent pieces of 8 (the unrolling matters: one
// piece a step runs at half the speed).
__attribute__((target("avx2"))) void RGBToRGBARowAVX2(uint8_t* dest, const uint8_t* source, int32_t count) {
  // The shuffle cannot move bytes between the two 16-byte halves, so each half is loaded with its
  // own four pixels, 12 source bytes apart.
  const __m256i mask = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                        -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
#define ZEL_PIECE(k)                                                                                   \
  _mm256_storeu_si256(                                                                                  \
      reinterpret_cast<__m256i*>(dest + 32 * (k)),                                                      \
      _mm256_or_si256(                                                                                  \
          _mm256_shuffle_epi8(                                                                          \
              _mm256_inserti128_si256(                                                                  \
                  _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 24 * (k)))), \
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 24 * (k) + 12)), 1),      \
              mask),                                                                                    \
          alpha))
  int32_t p = 0;
  // The last piece reads 4 bytes past its 8 pixels: stop while 2 remain.
  for (; p + 34 <= count; p += 32) {
    ZEL_PIECE(0);
    ZEL_PIECE(1);
    ZEL_PIECE(2);
    ZEL_PIECE(3);
    source += 96;
    dest += 128;
  }
#undef ZEL_PIECE
  // Up to 33 pixels can remain, enough for the narrower version to be worthwhile.
  RGBToRGBARowSSSE3(dest, source, count - p);
}

__attribute__((target("avx2"))) void RGBAToRGBRowAVX2(uint8_t* dest, const uint8_t* source, int32_t count) {
  const __m256i mask = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                        9, 10, 12, 13, 14, -1, -1, -1, -1);
  // After the shuffle each half ends in four zero bytes, the 32-bit groups 3 and 7. This moves the
  // six useful groups to the front, giving 24 bytes in a row.
  const __m256i perm = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
#define ZEL_PIECE(k)                                                                                  \
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 24 * (k)),                                     \
                      _mm256_permutevar8x32_epi32(                                                     \
                          _mm256_shuffle_epi8(                                                         \
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32 * (k))), mask), \
                          perm))
  int32_t p = 0;
  // Each piece writes 8 bytes past its 24: stop while 3 pixels remain.
  for (; p + 35 <= count; p += 32) {
    ZEL_PIECE(0);
    ZEL_PIECE(1);
    ZEL_PIECE(2);
    ZEL_PIECE(3);
    source += 128;
    dest += 96;
  }
#undef ZEL_PIECE
  // The remaining 3 or more pixels cover at least 9 bytes, so they overwrite the 8 zero bytes
  // spilled by the last piece.
  RGBAToRGBRowSSSE3(dest, source, count - p);
}

// Set during static initialisation; a conversion that ran before it would read false and take the
// plain path.
const bool HasAVX2 = __builtin_cpu_supports("avx2");
const bool HasSSSE3 = __builtin_cpu_supports("ssse3");
#endif

}  // namespace

// The vector versions may be called only after these tests, as an older processor would stop on
// the unknown instructions. The result is the same on each path.
void RGBToRGBARow(uint8_t* dest, const uint8_t* source, int32_t count) {
#ifdef ZEL_X86
  if (HasAVX2) return RGBToRGBARowAVX2(dest, source, count);
  if (HasSSSE3) return RGBToRGBARowSSSE3(dest, source, count);
#endif
  RGBToRGBARowPlain(dest, source, count);
}

void RGBAToRGBRow(uint8_t* dest, const uint8_t* source, int32_t count) {
#ifdef ZEL_X86
  if (HasAVX2) return RGBAToRGBRowAVX2(dest, source, count);
  if (HasSSSE3) return RGBAToRGBRowSSSE3(dest, source, count);
#endif
  RGBAToRGBRowPlain(dest, source, count);
}

// ---- lifecycle ----

namespace {
// Takes the source first, as the table below reads, and swaps the two for RegisterConverter.
void RegisterSpecial(const char* source, const char* target, TPixelConverter* converter) {
  RegisterConverter(GetPixelFormat(target), GetPixelFormat(source), converter);
}
}  // namespace

void SysPixelFormatInit() {
  // Must come first: both lookups lock the registry through this pointer.
  Registry = new TRegistry();
  PixelFormatByName = GetPixelFormat;
  ConverterByFormats = GetConverter;
  CreateStandardPixelFormats();
  // Without these four the grey pairs would get a TByteConvertor, which finds no colour in the
  // source and writes black.
  RegisterSpecial("A8", "B8G8R8", new TAYtoRGBConvertor());
  RegisterSpecial("A8", "R8G8B8", new TAYtoRGBConvertor());
  RegisterSpecial("Y8", "B8G8R8", new TAYtoRGBConvertor());
  RegisterSpecial("Y8", "R8G8B8", new TAYtoRGBConvertor());
  // The pairs from here on would convert without an entry too; these classes replace the general,
  // table-driven ones.
  RegisterSpecial("B8G8R8", "A8B8G8R8", new TRGBToRGBA());
  RegisterSpecial("R8G8B8", "A8R8G8B8", new TRGBToRGBA());
  RegisterSpecial("A8B8G8R8", "B8G8R8", new TRGBAToRGB());
  RegisterSpecial("A8R8G8B8", "R8G8B8", new TRGBAToRGB());
  RegisterSpecial("R5G6B5", "R8G8B8", new TR5G6B5ToBGR8());
  RegisterSpecial("X1R5G5B5", "R8G8B8", new TX1R5G5B5ToBGR8());
}

// Does nothing if the registry is absent, so a second call is harmless. No conversion or lookup
// may still be running, because the objects and the lock itself are destroyed.
void SysPixelFormatDone() {
  if (Registry == nullptr) return;
  ClearStandardPixelFormats();
  PixelFormatByName = nullptr;
  ConverterByFormats = nullptr;
  // Formats and converters go together, in no particular order; pointers obtained from the lookups
  // end here.
  for (auto& item : Registry->Items) base::TObj::Free(item.second);
  delete Registry;
  Registry = nullptr;
}

}  // namespace zel::imaging
