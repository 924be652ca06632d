// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Field values: from record bytes to text and back. Text forms are those of the tool's
// interface: integers in decimal, numbers in their shortest round-trip form, dates as
// YYYY-MM-DD, times as HH:MM:SS.mmm, timestamps as "YYYY-MM-DD HH:MM:SS.mmm", logicals as
// true/false, BCD with exactly the field's decimals.

#include "Bytes.h"
#include "CodePage.h"
#include "Header.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace pdx::detail {

inline bool isBlank(const FieldInfo& f, const std::uint8_t* field)
{
    // Text ends at its first NUL, so a leading NUL is an empty text. A BCD value always has
    // its sign and decimals in the first byte, so a zero there marks a field never set,
    // whatever the digits hold: fields the legacy engine never set have been seen with
    // digits left in them. That engine also blanks a field by keeping the number of decimals
    // in the first byte, sign bit clear, with every digit nibble zero; as a value those bytes
    // would be the most negative number, which no writer stores (see encodeText). Other
    // types are blank when all their bytes are zero; sizes of the numeric types are tested in
    // one load.
    if (f.type == FieldType::Alpha)
        return field[0] == 0;
    if (f.type == FieldType::Bcd)
        return field[0] == 0 || ((field[0] & 0x80) == 0 && allZero(field + 1, 16));
    switch (f.size) {
    case 1:
        return field[0] == 0;
    case 2:
        return (field[0] | field[1]) == 0;
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, field, 4);
        return v == 0;
    }
    case 8: {
        std::uint64_t v;
        std::memcpy(&v, field, 8);
        return v == 0;
    }
    default:
        return allZero(field, f.size);
    }
}

// Whether a stored value is one the engine cannot read as its type: a date, time or
// timestamp outside 0001-01-01 00:00:00.000 to 9999-12-31 23:59:59.999 (a timestamp that is
// no number at all included). Such a value reads as blank everywhere, as if never set.
bool isUnreadable(const FieldInfo& f, const std::uint8_t* field);

// Blank for every reader: never set, or unreadable.
inline bool readsAsBlank(const FieldInfo& f, const std::uint8_t* field)
{
    if (isBlank(f, field))
        return true;
    switch (f.type) {
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Timestamp:
        return isUnreadable(f, field);
    default:
        return false;
    }
}

inline bool isBlobType(FieldType t)
{
    return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::FmtMemo ||
           t == FieldType::Ole || t == FieldType::Graphic;
}

// Appends the text of a non-blob field to out; false, with nothing appended, when the
// field reads as blank. Alpha text is converted from the code page. Made for scans that
// format many values into one buffer: no allocation beyond the growth of out.
bool appendFieldText(const FieldInfo& f, const std::uint8_t* field, const CodePage& cp,
                     std::string& out);
// Text of a non-blob field ("" when it reads as blank).
inline std::string fieldText(const FieldInfo& f, const std::uint8_t* field, const CodePage& cp)
{
    std::string out;
    appendFieldText(f, field, cp, out);
    return out;
}
// Integer value of numeric fields; nullopt when the field reads as blank or for types
// without one.
inline std::optional<std::int64_t> fieldInteger(const FieldInfo& f, const std::uint8_t* field)
{
    switch (f.type) {
    case FieldType::Short:
        return decodeInt(field, 2);
    case FieldType::Long:
    case FieldType::AutoInc:
        return decodeInt(field, 4);
    case FieldType::Date:
    case FieldType::Time:
        if (isUnreadable(f, field))
            return std::nullopt;
        return decodeInt(field, 4);
    case FieldType::Logical:
        if (field[0] == 0)
            return std::nullopt;
        return (field[0] & 0x7F) != 0 ? 1 : 0;
    default:
        return std::nullopt;
    }
}

// Encodes text into the field's bytes. Throws Range (naming the field and table) when the
// text does not fit: too long, out of range, not a number, unknown date. Empty text = blank.
void encodeText(const FieldInfo& f, std::string_view text, std::uint8_t* field, const CodePage& cp,
                const std::string& fileName);
void encodeInteger(const FieldInfo& f, std::int64_t value, std::uint8_t* field,
                   const std::string& fileName);

// Calendar helpers of the format: day 1 is 0001-01-01 (proleptic Gregorian).
std::int64_t daysFromCivil(int y, int m, int d);
void civilFromDays(std::int64_t days, int& y, int& m, int& d);
// The text forms; formatDate takes days from 1 to 9999-12-31, formatTime 0 to 86399999.
std::string formatDate(std::int64_t paradoxDay);
std::string formatTime(std::int64_t msOfDay);
std::string formatDouble(double v);
std::string formatBcd(const std::uint8_t* field, int decimals);

} // namespace pdx::detail
