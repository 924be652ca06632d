// SPDX-License-Identifier: GPL-3.0-or-later
#include "FieldCodec.h"

#include "Bytes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace pdx::detail {

namespace {

// 24 × 60 × 60 × 1000. Time fields hold milliseconds within one day, and timestamps hold day ×
// kMsPerDay + milliseconds.
constexpr std::int64_t kMsPerDay = 86400000;

// Every rejected input ends here: a Range error whose message names the field and the table, with
// fileName as the error's file.
[[noreturn]] void rangeError(const FieldInfo& f, const std::string& fileName,
                             const std::string& why)
{
    throw Error(ErrorCode::Range,
                "Der Wert für das Feld \"" + f.name + "\" der Tabelle \"" + fileName + "\" " + why,
                fileName);
}

// Strips only spaces and tabs, not other whitespace such as newlines.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The '+' is removed because std::from_chars accepts only '-'. All of the text must be consumed,
// so "12a" fails, and values beyond int64 fail through the error code.
bool parseInt(std::string_view s, std::int64_t& v)
{
    s = trim(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// "3,5" becomes 3.5. "1.234,5" keeps its comma and fails, because from_chars stops there. isfinite
// also rejects spelled-out "inf" and "nan".
bool parseDouble(std::string_view s, double& v)
{
    s = trim(s);
    std::string t(s);
    // A German decimal comma is accepted when it is the only separator.
    if (t.find('.') == std::string::npos) {
        auto c = t.find(',');
        if (c != std::string::npos && t.find(',', c + 1) == std::string::npos)
            t[c] = '.';
    }
    if (!t.empty() && t.front() == '+')
        t.erase(0, 1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && p == t.data() + t.size() && !t.empty() && std::isfinite(v);
}

// Gregorian leap rule: 2000 is a leap year, 1900 is not. Years are limited to 1..9999, which keeps
// every accepted date within 1..kLastDay.
bool validDate(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// YYYY-MM-DD or DD.MM.YYYY; returns the format's day number.
bool parseDate(std::string_view s, std::int64_t& day)
{
    s = trim(s);
    int y, m, d;
    char tail;
    std::string t(s);
    // A 4 from sscanf means a character followed the day, so only exactly three numbers count. The
    // second pattern swaps the order, so "05.01.2024" is day 5, month 1, year 2024.
    if (std::sscanf(t.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) == 3 ||
        std::sscanf(t.c_str(), "%d.%d.%d%c", &d, &m, &y, &tail) == 3) {
        if (!validDate(y, m, d))
            return false;
        day = daysFromCivil(y, m, d);
        return true;
    }
    return false;
}

// Accepts H:M, H:M:S or H:M:S.mmm. The digits after the point are read as a plain integer count of
// milliseconds.
bool parseTime(std::string_view s, std::int64_t& ms)
{
    std::string t(trim(s));
    int h = 0, mi = 0, sec = 0, milli = 0;
    char tail;
    int n = std::sscanf(t.c_str(), "%d:%d:%d.%d%c", &h, &mi, &sec, &milli, &tail);
    if (n == 4 || n == 3 || n == 2) {
        // With n == 2, a second colon means the seconds were present but unreadable, as in
        // "12:30:x", so the text is rejected rather than taken as 12:30.
        if (n == 2 && t.find(':', t.find(':') + 1) != std::string::npos)
            return false;
        if (h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59 || milli < 0 || milli > 999)
            return false;
        // Worked example: 12:30:15.250 → (12·60+30)·60+15 = 45015 s → 45015250 ms.
        ms = ((h * 60 + mi) * 60 + sec) * 1000LL + milli;
        return true;
    }
    return false;
}

// Nibble i of the BCD bytes, high half first: i = 2 is the high nibble of byte 1. putBcd and
// encodeBcd skip nibbles 0 and 1, which make up byte 0.
int bcdNibble(const std::uint8_t* f, int i)
{
    return (i % 2 == 0) ? (f[i / 2] >> 4) : (f[i / 2] & 0x0F);
}

} // namespace

// Counts from a year that starts on 1 March, so the leap day is the last day of its year. Whole
// 400-year eras of 146097 days give the bulk, and 719468 shifts the count so 1970-01-01 is 0.
// Worked example: 0001-01-01 gives -719162 + 719163 = 1.
std::int64_t daysFromCivil(int y, int m, int d)
{
    // Days since 0001-01-01, counted so that that day is 1 (the format's numbering).
    y -= m <= 2;
    // Floor division, so negative years fall into the era before.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t sinceEpoch = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
    return sinceEpoch + 719163; // 1970-01-01 is day 719163
}

// The inverse of daysFromCivil. Worked example: day 1 → z = 306 → era 0, yoe 0, doy 306, mp 10 → d
// 1, m 1, y 1, which is 0001-01-01.
void civilFromDays(std::int64_t day, int& y, int& m, int& d)
{
    std::int64_t z = day - 719163 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

namespace {

// The last day the text form can hold: 9999-12-31.
constexpr std::int64_t kLastDay = 3652059;

// Writes v with at least `width` digits, zero-padded; v < 10^9.
char* putPadded(char* p, unsigned v, int width)
{
    // Twelve places hold any unsigned below 10^9. The digits are gathered in reverse, then copied
    // out after the padding zeros.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i)
        *p++ = '0';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

// day in 1..kLastDay; writes YYYY-MM-DD.
char* putDate(char* p, std::int64_t day)
{
    int y, m, d;
    civilFromDays(day, y, m, d);
    // Years 1..9999 fill four digits, so the output is always ten characters.
    p = putPadded(p, static_cast<unsigned>(y), 4);
    *p++ = '-';
    p = putPadded(p, static_cast<unsigned>(m), 2);
    *p++ = '-';
    return putPadded(p, static_cast<unsigned>(d), 2);
}

// ms in 0..kMsPerDay-1; writes HH:MM:SS.mmm.
char* putTime(char* p, std::int64_t ms)
{
    // Worked example: 45015250 → 12, 30, 15, 250 → "12:30:15.250", always twelve characters.
    const auto v = static_cast<unsigned>(ms);
    p = putPadded(p, v / 3600000, 2);
    *p++ = ':';
    p = putPadded(p, v / 60000 % 60, 2);
    *p++ = ':';
    p = putPadded(p, v / 1000 % 60, 2);
    *p++ = '.';
    return putPadded(p, v % 1000, 3);
}

char* putDouble(char* p, char* end, double v)
{
    // std::to_chars without a format writes the shortest text that reads back to the same double.
    // On failure nothing is written, and p comes back unchanged.
    auto r = std::to_chars(p, end, v);
    return r.ec == std::errc() ? r.ptr : p;
}

// Writes the BCD value with exactly `decimals` digits after the point (at most 35 chars).
char* putBcd(char* out, const std::uint8_t* f, int decimals)
{
    // Byte 0: high bit set for positive values, bit 6 always set, the number of decimals
    // below; the 32 digit nibbles that follow are complemented for negative ones. The last
    // `decimals` digits are the fraction.
    const bool positive = (f[0] & 0x80) != 0;
    // The 32 digits are read as nibbles 2..33, complemented back for negative values. Only digits
    // of exactly zero make the value zero, and a zero prints no minus sign.
    char digits[32];
    bool zero = true;
    for (int i = 0; i < 32; ++i) {
        int n = bcdNibble(f, i + 2);
        if (!positive)
            n = 15 - n;
        if (n > 9)
            n = 9; // not a digit: clamp rather than print garbage
        digits[i] = static_cast<char>('0' + n);
        zero = zero && n == 0;
    }
    char* p = out;
    if (!positive && !zero)
        *p++ = '-';
    // Worked example: decimals 2, digits ending in 12345 → intDigits 30, leading zeros skipped up
    // to index 27 → "123" then ".45". At least one integer digit is kept, so zero prints "0.00".
    const int intDigits = 32 - decimals;
    int first = 0;
    while (first < intDigits - 1 && digits[first] == '0')
        ++first;
    // decimals 32 leaves no integer digits, so a single '0' stands before the point.
    if (intDigits == 0)
        *p++ = '0';
    for (int i = first; i < intDigits; ++i)
        *p++ = digits[i];
    if (decimals > 0) {
        *p++ = '.';
        for (int i = intDigits; i < 32; ++i)
            *p++ = digits[i];
    }
    return p;
}

// Milliseconds of a timestamp within the text form's range, or nullopt.
std::optional<std::int64_t> timestampMs(const std::uint8_t* field)
{
    // The double's value is milliseconds since the start of day 0.
    const auto v = decodeDouble(field);
    // Compared as doubles first: a NaN fails every comparison, and nothing huge reaches
    // the conversion to an integer.
    if (!v || !(*v >= 0.0) || !(*v < static_cast<double>((kLastDay + 1) * kMsPerDay)))
        return std::nullopt;
    // llround can carry a value just below the upper bound onto it, so the range is checked again
    // as integers. The lower bound, kMsPerDay, rejects anything within day 0.
    const std::int64_t ms = std::llround(*v);
    if (ms < kMsPerDay || ms >= (kLastDay + 1) * kMsPerDay)
        return std::nullopt;
    return ms;
}

} // namespace

// True only for a value that is present but lies outside what the text form can show. A Date or
// Time without a decoded value gives false, and types other than Date, Time and Timestamp always
// give false.
bool isUnreadable(const FieldInfo& f, const std::uint8_t* field)
{
    switch (f.type) {
    case FieldType::Date: {
        const auto day = decodeInt(field, 4);
        return day && (*day < 1 || *day > kLastDay);
    }
    case FieldType::Time: {
        const auto ms = decodeInt(field, 4);
        return ms && (*ms < 0 || *ms >= kMsPerDay);
    }
    case FieldType::Timestamp:
        return !allZero(field, 8) && !timestampMs(field);
    default:
        return false;
    }
}

// paradoxDay must lie in 1..kLastDay, as putDate requires; the buffer fits its ten characters.
std::string formatDate(std::int64_t paradoxDay)
{
    char buf[16];
    return std::string(buf, putDate(buf, paradoxDay));
}

std::string formatTime(std::int64_t ms)
{
    char buf[16];
    return std::string(buf, putTime(buf, ms));
}

std::string formatDouble(double v)
{
    char buf[64];
    return std::string(buf, putDouble(buf, buf + sizeof buf, v));
}

// Forty bytes cover putBcd's maximum of 35 characters.
std::string formatBcd(const std::uint8_t* f, int decimals)
{
    char buf[40];
    return std::string(buf, putBcd(buf, f, decimals));
}

// Returns false and leaves out unchanged for a blank field, for a Date, Time or Timestamp outside
// the text range, and for types it cannot show. Otherwise it appends the text and returns true.
bool appendFieldText(const FieldInfo& f, const std::uint8_t* field, const CodePage& cp,
                     std::string& out)
{
    if (isBlank(f, field))
        return false;
    char buf[64];
    char* p = buf;
    switch (f.type) {
    case FieldType::Alpha: {
        // Alpha text ends at the first zero byte, or fills the whole field when there is none.
        const void* nul = std::memchr(field, 0, static_cast<std::size_t>(f.size));
        const std::size_t n =
            nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field)
                : static_cast<std::size_t>(f.size);
        cp.appendUtf8(field, n, out);
        return true;
    }
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        // The field is not blank, checked above, so the optional from fieldInteger is dereferenced
        // directly.
        p = std::to_chars(buf, buf + sizeof buf, *fieldInteger(f, field)).ptr;
        break;
    case FieldType::Date: {
        const std::int64_t day = *decodeInt(field, 4);
        if (day < 1 || day > kLastDay)
            return false;
        p = putDate(buf, day);
        break;
    }
    case FieldType::Time: {
        const std::int64_t ms = *decodeInt(field, 4);
        if (ms < 0 || ms >= kMsPerDay)
            return false;
        p = putTime(buf, ms);
        break;
    }
    case FieldType::Number:
    case FieldType::Currency:
        p = putDouble(buf, buf + sizeof buf, *decodeDouble(field));
        break;
    case FieldType::Timestamp: {
        const auto ms = timestampMs(field);
        if (!ms)
            return false;
        // Worked example: ms = 3·86400000 + 45015250 → day 3, 45015250 ms → "0001-01-03
        // 12:30:15.250".
        p = putDate(buf, *ms / kMsPerDay);
        *p++ = ' ';
        p = putTime(p, *ms % kMsPerDay);
        break;
    }
    case FieldType::Logical:
        // Only the low seven bits count: 0x80 reads as false, 0x81 as true.
        if ((field[0] & 0x7F) != 0)
            out.append("true", 4);
        else
            out.append("false", 5);
        return true;
    case FieldType::Bcd:
        p = putBcd(buf, field, f.decimals);
        break;
    case FieldType::Bytes: {
        static const char hex[] = "0123456789abcdef";
        const std::size_t start = out.size();
        // Bytes write straight into out, two lowercase hex digits per byte, so a 4-byte field
        // always gives 8 characters.
        out.resize(start + 2 * static_cast<std::size_t>(f.size));
        char* q = out.data() + start;
        for (int i = 0; i < f.size; ++i) {
            *q++ = hex[field[i] >> 4];
            *q++ = hex[field[i] & 15];
        }
        return true;
    }
    default:
        return false;
    }
    out.append(buf, static_cast<std::size_t>(p - buf));
    return true;
}

// Checks the range of integer types here, so a value arriving through encodeText is checked the
// same way.
void encodeInteger(const FieldInfo& f, std::int64_t value, std::uint8_t* field,
                   const std::string& fileName)
{
    switch (f.type) {
    case FieldType::Short:
        // -32768 would be stored as all zero bytes, which means blank.
        if (value < -32767 || value > 32767)
            rangeError(f, fileName, "liegt außerhalb von -32767 bis 32767.");
        encodeInt(field, 2, value);
        return;
    case FieldType::Long:
    case FieldType::AutoInc:
        // Like Short, the lower bound is one above the type's minimum, so -2147483648 is rejected.
        if (value < -2147483647LL || value > 2147483647LL)
            rangeError(f, fileName, "liegt außerhalb von -2147483647 bis 2147483647.");
        encodeInt(field, 4, value);
        return;
    case FieldType::Number:
    case FieldType::Currency:
        encodeDouble(field, static_cast<double>(value));
        return;
    case FieldType::Logical:
        field[0] = static_cast<std::uint8_t>(value ? 0x81 : 0x80);
        return;
    default:
        // Other types take the decimal text through encodeText with code page 1252, so a Date, for
        // example, gets the text "5" and fails to parse as a date.
        encodeText(f, std::to_string(value), field, *CodePage::forNumber(1252), fileName);
    }
}

namespace {

// Text in the table's code page, zero-padded; no longer than the field, no null character.
void encodeAlpha(const FieldInfo& f, std::string_view text, std::uint8_t* field, const CodePage& cp,
                 const std::string& fileName)
{
    std::string bytes;
    if (!cp.fromUtf8(text, bytes))
        rangeError(f, fileName,
                   "enthält Zeichen, die in der Codeseite " + std::to_string(cp.number()) +
                       " nicht darstellbar sind.");
    // The limit applies to the converted bytes, not to the UTF-8 input.
    if (bytes.size() > static_cast<std::size_t>(f.size))
        rangeError(f, fileName, "ist länger als " + std::to_string(f.size) + " Zeichen.");
    // A zero byte would end the text early when it is read back, since appendFieldText stops at
    // the first zero.
    if (bytes.find('\0') != std::string::npos)
        rangeError(f, fileName, "enthält ein Nullzeichen.");
    std::memset(field, 0, static_cast<std::size_t>(f.size));
    std::memcpy(field, bytes.data(), bytes.size());
}

// "date time" (the time may be left out) as milliseconds since day 1 in a double.
void encodeTimestamp(const FieldInfo& f, std::string_view text, std::uint8_t* field,
                     const std::string& fileName)
{
    std::string t(trim(text));
    // Split at the first space. Extra spaces before the time are trimmed by parseTime, and with no
    // space the time stays 0.
    auto sp = t.find(' ');
    std::int64_t day, ms = 0;
    if (!parseDate(t.substr(0, sp), day) ||
        (sp != std::string::npos && !parseTime(t.substr(sp + 1), ms)))
        rangeError(f, fileName, "ist kein gültiger Zeitstempel: \"" + t + "\".");
    // Worked example: "0001-01-02 12:30" → day 2 → 2·86400000 + 45000000 = 217800000.
    encodeDouble(field, static_cast<double>(day * kMsPerDay + ms));
}

// German or English truth words, or 1/0.
void encodeLogical(const FieldInfo& f, std::string_view text, std::uint8_t* field,
                   const std::string& fileName)
{
    std::string t(trim(text));
    for (auto& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compared after lowercasing, so "JA" and "Wahr" are accepted too.
    if (t == "true" || t == "1" || t == "ja" || t == "wahr")
        field[0] = 0x81;
    else if (t == "false" || t == "0" || t == "nein" || t == "falsch")
        field[0] = 0x80;
    else
        rangeError(f, fileName, "ist kein Wahrheitswert: \"" + t + "\".");
}

// A decimal number into the 17 BCD bytes: byte 0 holds the sign (0x80 set for positive), bit
// 6 and the number of decimals; 32 digit nibbles follow, complemented for negative values.
void encodeBcd(const FieldInfo& f, std::string_view text, std::uint8_t* field,
               const std::string& fileName)
{
    std::string t(trim(text));
    bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+'))
        t.erase(0, 1);
    for (auto& c : t)
        if (c == ',')
            c = '.';
    auto dot = t.find('.');
    // Worked example: "-12,5" with 2 decimals → negative, integer part "12", fraction "5".
    std::string ip = t.substr(0, dot), fp = dot == std::string::npos ? "" : t.substr(dot + 1);
    // Text with only a point is rejected, while ".5" and "5." pass. A second sign or point leaves
    // a non-digit in one of the parts.
    bool ok = !(ip.empty() && fp.empty()) &&
              ip.find_first_not_of("0123456789") == std::string::npos &&
              fp.find_first_not_of("0123456789") == std::string::npos;
    if (!ok)
        rangeError(f, fileName, "ist keine Zahl: \"" + std::string(text) + "\".");
    auto nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? "" : ip.substr(nz);
    // Trailing zeros beyond the allowed decimals are dropped first, so "1.500" fits a field with 1
    // decimal.
    while (static_cast<int>(fp.size()) > f.decimals && fp.back() == '0')
        fp.pop_back();
    if (static_cast<int>(fp.size()) > f.decimals)
        rangeError(f, fileName,
                   "hat mehr als " + std::to_string(f.decimals) + " Nachkommastellen.");
    if (static_cast<int>(ip.size()) > 32 - f.decimals)
        rangeError(f, fileName, "ist zu groß.");
    fp.append(static_cast<std::size_t>(f.decimals) - fp.size(), '0');
    // Padded to exactly 32 digits. For "-12,5" that is 28 zeros, "12", then "50", with byte 0 =
    // 0x40 | 2.
    std::string digits = std::string(32 - f.decimals - ip.size(), '0') + ip + fp;
    if (digits.find_first_not_of('0') == std::string::npos)
        negative = false;
    // All 32 digits nine, negative: complemented they are all zero, the bytes of a blank
    // field, so the value would read back as blank.
    if (negative && digits.find_first_not_of('9') == std::string::npos)
        rangeError(f, fileName, "ist zu klein.");
    std::memset(field, 0, 17);
    field[0] = static_cast<std::uint8_t>((negative ? 0x40 : 0xC0) | f.decimals);
    // Digit i goes to nibble i + 2, starting at the high half of byte 1. The OR works because the
    // field was zeroed first.
    for (int i = 0; i < 32; ++i) {
        int n = digits[static_cast<std::size_t>(i)] - '0';
        if (negative)
            n = 15 - n;
        int nib = i + 2;
        if (nib % 2 == 0)
            field[nib / 2] = static_cast<std::uint8_t>(field[nib / 2] | (n << 4));
        else
            field[nib / 2] = static_cast<std::uint8_t>(field[nib / 2] | n);
    }
}

// Hexadecimal digits, two per byte, at most the field's size; the rest stays zero.
void encodeBytes(const FieldInfo& f, std::string_view text, std::uint8_t* field,
                 const std::string& fileName)
{
    std::string t(trim(text));
    // Worked example: "0aFF" into a 4-byte field → 0x0A, 0xFF, then two zero bytes. An odd length
    // is rejected, since it cannot form whole bytes.
    if (t.size() % 2 != 0 || t.size() / 2 > static_cast<std::size_t>(f.size) ||
        t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        rangeError(f, fileName,
                   "ist keine Bytefolge von höchstens " + std::to_string(f.size) +
                       " Bytes in Hexadezimalform.");
    std::memset(field, 0, static_cast<std::size_t>(f.size));
    for (std::size_t i = 0; i < t.size() / 2; ++i)
        field[i] = static_cast<std::uint8_t>(std::stoi(t.substr(2 * i, 2), nullptr, 16));
}

} // namespace

void encodeText(const FieldInfo& f, std::string_view text, std::uint8_t* field, const CodePage& cp,
                const std::string& fileName)
{
    // For any type but Alpha, empty or blank text stores all zero bytes, the blank value. This
    // test comes before the type switch, so it holds even for types that otherwise throw
    // Unsupported.
    if (f.type != FieldType::Alpha && trim(text).empty()) {
        std::memset(field, 0, static_cast<std::size_t>(f.size));
        return;
    }
    switch (f.type) {
    case FieldType::Alpha:
        encodeAlpha(f, text, field, cp, fileName);
        return;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: {
        std::int64_t v;
        if (!parseInt(text, v))
            rangeError(f, fileName, "ist keine ganze Zahl: \"" + std::string(text) + "\".");
        encodeInteger(f, v, field, fileName);
        return;
    }
    case FieldType::Number:
    case FieldType::Currency: {
        double v;
        if (!parseDouble(text, v))
            rangeError(f, fileName, "ist keine Zahl: \"" + std::string(text) + "\".");
        encodeDouble(field, v);
        return;
    }
    case FieldType::Date: {
        std::int64_t day;
        if (!parseDate(text, day))
            rangeError(f, fileName, "ist kein gültiges Datum: \"" + std::string(text) + "\".");
        // Dates are stored as their day number in four bytes, the same numbering that isUnreadable
        // and appendFieldText read back.
        encodeInt(field, 4, day);
        return;
    }
    case FieldType::Time: {
        std::int64_t ms;
        if (!parseTime(text, ms))
            rangeError(f, fileName, "ist keine gültige Uhrzeit: \"" + std::string(text) + "\".");
        encodeInt(field, 4, ms);
        return;
    }
    case FieldType::Timestamp:
        encodeTimestamp(f, text, field, fileName);
        return;
    case FieldType::Logical:
        encodeLogical(f, text, field, fileName);
        return;
    case FieldType::Bcd:
        encodeBcd(f, text, field, fileName);
        return;
    case FieldType::Bytes:
        encodeBytes(f, text, field, fileName);
        return;
    default:
        // Reached by types with no text encoding. The message names them blob fields.
        throw Error(ErrorCode::Unsupported,
                    "Das Feld \"" + f.name + "\" der Tabelle \"" + fileName +
                        "\" kann nicht geschrieben werden (Blob-Feld).",
                    fileName);
    }
}

} // namespace pdx::detail
