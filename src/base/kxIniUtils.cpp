/*
 * Turns the text stored under an ident into numbers, flags, name indexes, colours, points and
 * rectangles. ValueOf fetches the raw text, and the single-value readers parse it directly. List
 * readers pass it to ForEachItem, and the colour, point and rectangle readers build on those
 * lists, accepting them only when the item count is exactly right. Colour bytes and float
 * coordinates are then clamped, so a number out of range is bent to the limit while a malformed
 * one gives the default.
 */
#include "base/kxIniUtils.h"

#include <limits>
#include <vector>

#include "base/kxIniStorage.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"

namespace zel::base {

namespace {

bool ValueOf(TIniIdentList* section, const std::u16string& ident, std::u16string& value) {
  TIniIdent* found = section != nullptr ? section->FindIdent(ident) : nullptr;
  if (found == nullptr) return false;
  value = found->GetValue();
  return true;
}

TIniIdentList* Required(TIniIdentList* section) {
  if (section == nullptr) AssertFail("Assertion failure");
  return section;
}

// Calls take(index, item) for each item of the list; the number of items.
template <class Take>
int32_t ForEachItem(const std::u16string& value, Take take) {
  // The added comma closes the last item, so "1,2" gives two items. An empty value still gives one
  // empty item, and "1,2," gives three, the last one empty.
  std::u16string text = value + u",";
  size_t pos = 0;
  int32_t count = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == u'\t' || text[pos] == u' ')) ++pos;
    size_t comma = text.find(u',', pos);
    if (comma == std::u16string::npos) break;  // cannot happen: the list ends with ","
    // The + 1 keeps a failure at item 0 (-1) apart from the 0 that callers return for a missing
    // ident; a failure at item 2 gives -3.
    if (!take(count, text.substr(pos, comma - pos))) return -(count + 1);
    ++count;
    pos = comma + 1;
  }
  return count;
}

// Items are stored as they are read, so after a negative result the slots before the bad item
// already hold new values. Check the count before using out.
template <class T, class Read>
int32_t ReadNumbers(TIniIdentList* section, const std::u16string& ident, std::span<T> out, Read read) {
  std::u16string value;
  if (!ValueOf(section, ident, value)) return 0;
  return ForEachItem(value, [&](int32_t i, const std::u16string& item) {
    // Surplus items are not parsed: "1,2,x" read into two slots returns 3, not -3, and a caller
    // that needs exactly two still sees the mismatch.
    if (size_t(i) >= out.size()) return true;  // counted, not read
    return read(item, out[size_t(i)]);
  });
}

uint8_t ClampByte(int32_t v) { return uint8_t(EnsureRange(v, 0, 255)); }

// A float of the value, held to the float range: converting a double beyond
// it is undefined.
float ClampFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // NaN fails both comparisons and passes through as NaN.
  return float(v > kMax ? kMax : v < -kMax ? -kMax : v);
}

}  // namespace

int32_t IniReadInteger(TIniIdentList* section, const std::u16string& ident, int32_t defaultValue) {
  std::u16string value;
  int32_t v;
  return ValueOf(section, ident, value) && IniTextToInt(value, v) ? v : defaultValue;
}

int32_t IniReadIntegerNoNil(TIniIdentList* section, const std::u16string& ident, int64_t defaultValue) {
  std::u16string value;
  int32_t v;
  if (ValueOf(Required(section), ident, value) && IniTextToInt(value, v)) return v;
  // Going through unsigned types drops the upper half: a default of 0x100000005 comes back as 5.
  return int32_t(uint32_t(uint64_t(defaultValue)));
}

double IniReadFloat(TIniIdentList* section, const std::u16string& ident, double defaultValue) {
  std::u16string value;
  double v;
  return ValueOf(Required(section), ident, value) && IniTextToFloat(value, v) ? v : defaultValue;
}

bool IniReadBool(TIniIdentList* section, const std::u16string& ident, bool defaultValue) {
  std::u16string value;
  int32_t v;
  // TryStrToIntW reports success as 0, the opposite sense of IniTextToInt.
  if (!ValueOf(Required(section), ident, value) || TryStrToIntW(value, v) != 0) return defaultValue;
  return v != 0;
}

int32_t IniReadEnum(TIniIdentList* section, const std::u16string& ident, std::span<const std::u16string> names,
                    int32_t defaultIndex) {
  std::u16string value;
  if (!ValueOf(Required(section), ident, value)) return defaultIndex;
  // With duplicate names the lowest index wins. defaultIndex is returned unchecked, so it may lie
  // outside names, -1 for instance.
  for (size_t k = 0; k < names.size(); ++k)
    if (names[k] == value) return int32_t(k);
  return defaultIndex;
}

int32_t IniReadEnumText(TIniIdentList* section, const std::u16string& ident, std::span<const std::u16string> names,
                        int32_t defaultIndex) {
  std::u16string value;
  if (!ValueOf(Required(section), ident, value)) return defaultIndex;
  std::u16string lower = LowerCaseW(value);
  for (size_t k = 0; k < names.size(); ++k)
    if (LowerCaseW(names[k]) == lower) return int32_t(k);
  return defaultIndex;
}

int32_t IniReadStrings(TIniIdentList* section, const std::u16string& ident, std::span<std::u16string> out) {
  std::u16string value;
  if (!ValueOf(section, ident, value)) return 0;
  // The callback accepts any text, so the result is never negative. Slots past the last item keep
  // their old contents.
  return ForEachItem(value, [&](int32_t i, const std::u16string& item) {
    if (size_t(i) < out.size()) out[size_t(i)] = item;
    return true;
  });
}

int32_t IniReadInts(TIniIdentList* section, const std::u16string& ident, std::span<int32_t> out) {
  return ReadNumbers(section, ident, out, [](const std::u16string& item, int32_t& v) { return IniTextToInt(item, v); });
}

int32_t IniReadFloats(TIniIdentList* section, const std::u16string& ident, std::span<double> out) {
  return ReadNumbers(section, ident, out,
                     [](const std::u16string& item, double& v) { return IniTextToFloat(item, v); });
}

void IniReadRGB(TIniIdentList* section, const std::u16string& ident, TColorTriple& out, int32_t defaultPacked) {
  int32_t v[3];
  // Two items, four items or one that does not parse all lead to the packed default; "300, -5, 10"
  // is accepted and becomes 255, 0, 10.
  if (IniReadInts(section, ident, v) == 3) {
    RGBToTriple(ClampByte(v[0]), ClampByte(v[1]), ClampByte(v[2]), out);
    return;
  }
  uint32_t packed = uint32_t(defaultPacked);
  // 0x112233 gives Blue 0x33, Green 0x22 and Red 0x11; the top byte is dropped.
  out.Blue = uint8_t(packed);
  out.Green = uint8_t(packed >> 8);
  out.Red = uint8_t(packed >> 16);
}

TColorValue IniReadARGB(TIniIdentList* section, const std::u16string& ident, TColorValue defaultValue) {
  int32_t v[4];
  if (IniReadInts(section, ident, v) != 4) return defaultValue;
  return MakeARGB(ClampByte(v[0]), ClampByte(v[1]), ClampByte(v[2]), ClampByte(v[3]));
}

TPoint IniReadPoint(TIniIdentList* section, const std::u16string& ident, TPoint defaultValue) {
  int32_t v[2];
  return IniReadInts(section, ident, v) == 2 ? Point(v[0], v[1]) : defaultValue;
}

TPointF IniReadPointF(TIniIdentList* section, const std::u16string& ident, TPointF defaultValue) {
  double v[2];
  return IniReadFloats(section, ident, v) == 2 ? PointF(ClampFloat(v[0]), ClampFloat(v[1])) : defaultValue;
}

void IniReadRectPoint(TIniIdentList* section, const std::u16string& ident, const TRectF& defaultRect, TRectF& rect,
                      TPointF& point) {
  double v[6];
  int32_t n = IniReadFloats(section, ident, v);
  if (n != 4 && n != 6) {
    rect = defaultRect;
    point = PointF(0, 0);
    return;
  }
  rect.left = ClampFloat(v[0]);
  rect.top = ClampFloat(v[1]);
  rect.right = ClampFloat(v[2]);
  rect.bottom = ClampFloat(v[3]);
  // With four items v[4] and v[5] were never written, so they may be read only when n is 6.
  point = n == 6 ? PointF(ClampFloat(v[4]), ClampFloat(v[5])) : PointF(-1, -1);
}

}  // namespace zel::base
