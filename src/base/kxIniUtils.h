#pragma once
// Typed readers of ini values: each finds an ident of a section or object,
// reads its value in one fixed text form and falls back to the caller's
// default. Nothing is reported. Where a reader takes no "none" section, passing
// none fails the assertion.
#include <cstdint>
#include <span>
#include <string>

#include "base/ColorTypes.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"

namespace zel::base {

class TIniIdentList;

// Section may be none.
int32_t IniReadInteger(TIniIdentList* section, const std::u16string& ident, int32_t defaultValue);
// The value, or the low 32 bits of the default.
int32_t IniReadIntegerNoNil(TIniIdentList* section, const std::u16string& ident, int64_t defaultValue);
double IniReadFloat(TIniIdentList* section, const std::u16string& ident, double defaultValue);
// Decimal only, an optional "-" right before the digits, trailing controls
// ignored: "+1" and "$1" give the default. True when not 0.
bool IniReadBool(TIniIdentList* section, const std::u16string& ident, bool defaultValue);
// Index of the first name equal to the value (exactly), else the default.
int32_t IniReadEnum(TIniIdentList* section, const std::u16string& ident, std::span<const std::u16string> names,
                    int32_t defaultIndex);
// The same, comparing lower-cased texts.
int32_t IniReadEnumText(TIniIdentList* section, const std::u16string& ident, std::span<const std::u16string> names,
                        int32_t defaultIndex);

// Comma lists: blanks before an item are skipped, blanks after it stay. The
// number of items (all counted; only as many as fit are stored); 0 for a
// missing section or ident. The number readers return -(i + 1) for the first
// item i that does not read.
int32_t IniReadStrings(TIniIdentList* section, const std::u16string& ident, std::span<std::u16string> out);
int32_t IniReadInts(TIniIdentList* section, const std::u16string& ident, std::span<int32_t> out);
int32_t IniReadFloats(TIniIdentList* section, const std::u16string& ident, std::span<double> out);

// "red, green, blue", each clamped to 0..255. The default is packed as the
// triple lies in memory: blue in the low byte, then green, then red.
void IniReadRGB(TIniIdentList* section, const std::u16string& ident, TColorTriple& out, int32_t defaultPacked);
// "red, green, blue, alpha" into $AARRGGBB.
TColorValue IniReadARGB(TIniIdentList* section, const std::u16string& ident, TColorValue defaultValue);
TPoint IniReadPoint(TIniIdentList* section, const std::u16string& ident, TPoint defaultValue);
TPointF IniReadPointF(TIniIdentList* section, const std::u16string& ident, TPointF defaultValue);
// 4 floats: the rectangle (left, top, right, bottom) and the point (-1, -1);
// 6: the rectangle and the point; otherwise the default and (0, 0).
void IniReadRectPoint(TIniIdentList* section, const std::u16string& ident, const TRectF& defaultRect, TRectF& rect,
                      TPointF& point);

}  // namespace zel::base
