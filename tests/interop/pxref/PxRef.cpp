// SPDX-License-Identifier: GPL-3.0-or-later
#include "PxRef.h"

// pxlib is a C library whose header has no C++ guard.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iconv.h>
#include <memory>
#include <mutex>

namespace pxref {

namespace {

// Days from the first day of the Julian day count to 31 Dec 0000 (proleptic Gregorian);
// the table format counts days from 1 Jan 0001 as day 1.
constexpr long kSdnOffset = 1721425;
// 24 * 60 * 60 * 1000 milliseconds in a day.
constexpr double kMsPerDay = 86400000.0;

// Every Doc constructor calls this. call_once runs PX_boot only once per process, even when
// several threads create documents.
void bootOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { PX_boot(); });
}

// Collects the error texts pxlib reports for one document, so that Doc::fail can append them to
// its exception.
struct Messages {
    std::string errors;
};

// data is the Messages of the Doc that created the document. Messages are joined with "; ", and a
// null text is recorded as "?".
void onPxMessage(pxdoc_t*, int level, const char* msg, void* data)
{
    // Warnings (e.g. about odd block fill) are pxlib's opinion, not a failure.
    if (level == PX_Warning || data == nullptr)
        return;
    auto* m = static_cast<Messages*>(data);
    if (!m->errors.empty())
        m->errors += "; ";
    m->errors += msg ? msg : "?";
}

// Owns one pxlib document and the messages it reported.
class Doc {
public:
    // The address of m_messages is handed to pxlib as callback data, so every report of this
    // document lands in this Doc.
    Doc()
    {
        bootOnce();
        m_doc = PX_new3(onPxMessage, nullptr, nullptr, nullptr, &m_messages);
        if (!m_doc)
            throw Error("pxlib: cannot create a document");
    }
    // PX_close is called only once setOpened has marked a successful open or create. The document
    // itself is always deleted.
    ~Doc()
    {
        if (m_opened)
            PX_close(m_doc);
        PX_delete(m_doc);
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    pxdoc_t* get() const { return m_doc; }
    void setOpened() { m_opened = true; }

    [[noreturn]] void fail(const std::string& what, const std::string& file) const
    {
        std::string msg = "pxlib: " + what + " (" + file + ")";
        if (!m_messages.errors.empty())
            msg += ": " + m_messages.errors;
        throw Error(msg);
    }

private:
    pxdoc_t* m_doc = nullptr;
    Messages m_messages;
    bool m_opened = false;
};

// Maps a pxlib field type to the letter used in dumps and specs. A type it does not know becomes
// '?'.
char typeLetter(int pxType)
{
    switch (pxType) {
    case pxfAlpha:
        return 'A';
    case pxfDate:
        return 'D';
    case pxfShort:
        return 'S';
    case pxfLong:
        return 'I';
    case pxfCurrency:
        return '$';
    case pxfNumber:
        return 'N';
    case pxfLogical:
        return 'L';
    case pxfMemoBLOb:
        return 'M';
    case pxfBLOb:
        return 'B';
    case pxfFmtMemoBLOb:
        return 'F';
    case pxfOLE:
        return 'O';
    case pxfGraphic:
        return 'G';
    case pxfTime:
        return 'T';
    case pxfTimestamp:
        return '@';
    case pxfAutoInc:
        return '+';
    case pxfBCD:
        return '#';
    case pxfBytes:
        return 'Y';
    default:
        return '?';
    }
}

// The inverse of typeLetter, used when creating tables. An unknown letter throws instead of
// yielding a type.
int pxTypeOf(char letter)
{
    switch (letter) {
    case 'A':
        return pxfAlpha;
    case 'D':
        return pxfDate;
    case 'S':
        return pxfShort;
    case 'I':
        return pxfLong;
    case '$':
        return pxfCurrency;
    case 'N':
        return pxfNumber;
    case 'L':
        return pxfLogical;
    case 'M':
        return pxfMemoBLOb;
    case 'B':
        return pxfBLOb;
    case 'F':
        return pxfFmtMemoBLOb;
    case 'O':
        return pxfOLE;
    case 'G':
        return pxfGraphic;
    case 'T':
        return pxfTime;
    case '@':
        return pxfTimestamp;
    case '+':
        return pxfAutoInc;
    case '#':
        return pxfBCD;
    case 'Y':
        return pxfBytes;
    default:
        throw Error(std::string("pxref: unknown field type '") + letter + "'");
    }
}

bool isBlob(char t)
{
    return t == 'M' || t == 'B' || t == 'F' || t == 'O' || t == 'G';
}

bool allZero(const char* p, int n)
{
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

// Day 1 of the table format is 0001-01-01. Adding kSdnOffset gives pxlib's serial day number, so
// day 1 becomes 1721426, which converts to 0001-01-01.
std::string formatDate(long days)
{
    int y = 0, m = 0, d = 0;
    PX_SdnToGregorian(days + kSdnOffset, &y, &m, &d);
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}

// Milliseconds since midnight, for example 45296789 giving 12:34:56.789. Hours are not wrapped at
// 24.
std::string formatTime(long ms)
{
    char b[32];
    std::snprintf(b, sizeof b, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, (ms / 60000) % 60,
                  (ms / 1000) % 60, ms % 1000);
    return b;
}

// NaN and infinities also fail this test, because any comparison with NaN is false.
std::string formatTimestamp(double ms)
{
    // pxlib's own arithmetic on values far outside any calendar is undefined in C++; such
    // values are no timestamp for either reader.
    if (!(std::fabs(ms) < 1e15))
        return "<out of range>";
    // floor keeps the time of day non-negative for timestamps before day 0, and the milliseconds
    // within the day are rounded to whole ones.
    double days = std::floor(ms / kMsPerDay);
    long inDay = std::lround(ms - days * kMsPerDay);
    return formatDate(static_cast<long>(days)) + " " + formatTime(inDay);
}

// Two lowercase hex digits per byte, high nibble first, so the bytes 00 ff 7f give "00ff7f".
std::string hex(const char* p, int n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// pxlib prints BCD values in its own way (sign, leading zeros, its own count of
// decimals); the dump wants plain decimal text with exactly `decimals` digits after
// the point.
std::string normaliseBcd(std::string s, int decimals)
{
    // Example with 2 decimals: "-001234.5" loses its sign, then its leading zeros ("1234"), and
    // its fraction is padded to "50", giving "-1234.50".
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    std::string intPart = s, frac;
    if (auto dot = s.find('.'); dot != std::string::npos) {
        intPart = s.substr(0, dot);
        frac = s.substr(dot + 1);
    }
    intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
    if (intPart.empty())
        intPart = "0";
    // resize pads the fraction with zeros or cuts it to exactly `decimals` digits; cut digits are
    // dropped, not rounded.
    frac.resize(static_cast<size_t>(decimals), '0');
    std::string out = intPart;
    if (decimals > 0)
        out += "." + frac;
    // A value that is all zeros loses its minus sign, so "-0.00" comes out as "0.00".
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + out;
}

// Little-endian 32-bit length inside a blob field's trailing ten bytes.
long blobLength(const char* p, int size)
{
    // size - 6 is the fifth of the trailing ten bytes; a 10-byte field is read from offset 4. The
    // highest byte is widened before shifting so that it is not shifted into an int's sign bit.
    const auto* q = reinterpret_cast<const unsigned char*>(p + size - 6);
    return static_cast<long>(q[0] | (q[1] << 8) | (q[2] << 16) |
                             (static_cast<unsigned long>(q[3]) << 24));
}

std::string formatValue(pxdoc_t* doc, const Field& f, char* p)
{
    // Blanks come from the raw bytes: pxlib's decoders turn some blanks into numbers. Text
    // and BCD values are blank by their first byte alone (pxlib's own rule for BCD).
    if (f.type == 'A' || f.type == '#' ? p[0] == 0 : allZero(p, f.size))
        return "\\N";
    // Each case decodes through pxlib, except bytes and blobs, which come from the raw field.
    switch (f.type) {
    case 'A': {
        char* v = nullptr;
        // A failed decode throws instead of yielding a value, so a bad record cannot pass as
        // blank.
        if (PX_get_data_alpha(doc, p, f.size, &v) < 0 || !v)
            throw Error("pxlib: cannot decode text of field " + f.name);
        std::string s(v);
        // The string comes from the document's allocator, so it goes back through doc->free.
        doc->free(doc, v);
        return escapeText(s);
    }
    case 'S': {
        short v = 0;
        PX_get_data_short(doc, p, f.size, &v);
        return std::to_string(v);
    }
    case 'I':
    case '+': {
        long v = 0;
        PX_get_data_long(doc, p, f.size, &v);
        return std::to_string(v);
    }
    case 'D': {
        long v = 0;
        PX_get_data_long(doc, p, f.size, &v);
        return formatDate(v);
    }
    case 'T': {
        long v = 0;
        PX_get_data_long(doc, p, f.size, &v);
        return formatTime(v);
    }
    case '$':
    case 'N': {
        double v = 0;
        PX_get_data_double(doc, p, f.size, &v);
        return formatDouble(v);
    }
    case '@': {
        double v = 0;
        PX_get_data_double(doc, p, f.size, &v);
        return formatTimestamp(v);
    }
    case 'L': {
        char v = 0;
        PX_get_data_byte(doc, p, f.size, &v);
        // Any non-zero byte reads as true.
        return v ? "true" : "false";
    }
    case '#': {
        char* v = nullptr;
        // pxlib needs the decimal count to place the point, and normaliseBcd then pads or cuts to
        // the same count.
        if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(p), f.decimals, &v) < 0 || !v)
            throw Error("pxlib: cannot decode BCD field " + f.name);
        std::string s(v);
        doc->free(doc, v);
        return normaliseBcd(s, f.decimals);
    }
    case 'Y':
        return hex(p, f.size);
    default:
        // A blob is reported by the length in its field, not by its contents.
        if (isBlob(f.type))
            return std::to_string(blobLength(p, f.size));
        throw Error("pxref: field " + f.name + " has a type pxlib does not know");
    }
}

// readTable calls this before setUtf8Output, so codePage is the value stored in the file, which
// may be 0 for tables with no code page.
Header headerOf(pxdoc_t* doc)
{
    const pxhead_t* h = doc->px_head;
    Header r;
    r.tableName = h->px_tablename ? h->px_tablename : "";
    r.fileType = h->px_filetype;
    r.fileVersion = h->px_fileversion;
    r.recordCount = h->px_numrecords;
    r.recordSize = h->px_recordsize;
    r.headerSize = h->px_headersize;
    r.blockSizeKb = h->px_maxtablesize;
    r.fileBlocks = static_cast<int>(h->px_fileblocks);
    r.firstBlock = static_cast<int>(h->px_firstblock);
    r.lastBlock = static_cast<int>(h->px_lastblock);
    r.keyFields = h->px_primarykeyfields;
    r.codePage = h->px_doscodepage;
    r.sortOrder = static_cast<unsigned char>(h->px_sortorder);
    r.autoInc = h->px_autoinc;
    r.encrypted = h->px_encryption != 0;
    r.writeProtected = h->px_writeprotected != 0;
    return r;
}

// Converts with iconv. The output buffer holds four bytes per input byte plus four, and an unknown
// encoding name, an unconvertible or incomplete character, or a full buffer all give nullopt. in
// is taken by value because iconv needs a non-const source pointer.
std::optional<std::string> recode(std::string in, const std::string& from, const std::string& to)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

// iconv's name for a code page, for example "CP850".
std::string codePageName(int codePage)
{
    return "CP" + std::to_string(codePage);
}

// pxlib hands out field names as stored, in the table's code page.
std::string nameToUtf8(const char* name, int codePage)
{
    std::string in = name ? name : "";
    // If the code page is unknown or the name fails to convert, the stored bytes are kept as they
    // are.
    return recode(in, codePageName(codePage), "UTF-8").value_or(in);
}

// Lists the fields in record order. Decimals are kept only for BCD, and are 0 for every other
// type.
std::vector<Field> fieldsOf(pxdoc_t* doc)
{
    std::vector<Field> out;
    int n = PX_get_num_fields(doc);
    for (int i = 0; i < n; ++i) {
        const pxfield_t* pf = PX_get_field(doc, i);
        Field f;
        f.name = nameToUtf8(pf->px_fname, doc->px_head->px_doscodepage);
        f.type = typeLetter(static_cast<unsigned char>(pf->px_ftype));
        f.size = pf->px_flen;
        f.decimals = f.type == '#' ? pf->px_fdc : 0;
        out.push_back(f);
    }
    return out;
}

// Text comes out as UTF-8 whatever the table's code page. Tables without a code page
// in the header (format level 3) were written by DOS programs in code page 437.
void setUtf8Output(pxdoc_t* doc, const Doc& d, const std::string& path)
{
    // Tables that store no code page are treated as code page 437 before the UTF-8 target is set.
    if (doc->px_head->px_doscodepage <= 0)
        doc->px_head->px_doscodepage = 437;
    if (PX_set_targetencoding(doc, "UTF-8") < 0)
        d.fail("cannot convert text to UTF-8", path);
}

} // namespace

// Escapes only backslash, tab, CR and LF, so that a value fits on one tab-separated dump line. The
// backslash is doubled so that the escapes cannot be confused with text: "a\tb" becomes the five
// characters a, \, t, b... no: a tab becomes "\t", and a backslash becomes "\\".
std::string escapeText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// With no format given, to_chars writes the shortest text that reads back as the same double, and
// 64 chars is enough for any double.
std::string formatDouble(double value)
{
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, value);
    return std::string(b, r.ptr);
}

// The steps run in order: open, set the password before any record is read, copy the header,
// switch to UTF-8, list the fields, then decode every record by its index from 0 to recordCount -
// 1.
Table readTable(const std::string& path, const std::string& password)
{
    Doc d;
    pxdoc_t* doc = d.get();
    if (PX_open_file(doc, path.c_str()) < 0)
        d.fail("cannot open the table", path);
    d.setOpened();
    if (!password.empty())
        PX_set_parameter(doc, "password", password.c_str());
    Table t;
    t.header = headerOf(doc);
    setUtf8Output(doc, d, path);
    t.fields = fieldsOf(doc);
    const int recordSize = PX_get_recordsize(doc);
    int sum = 0;
    for (const Field& f : t.fields)
        sum += f.size;
    // formatValue walks the buffer by field sizes, so a sum that differs from the record size
    // would make it read the wrong bytes or run past the buffer.
    if (sum != recordSize)
        d.fail("field sizes disagree with the record size", path);

    std::vector<char> buf(static_cast<size_t>(recordSize));
    for (int i = 0; i < t.header.recordCount; ++i) {
        int deleted = 0;
        pxdatablockinfo_t info{};
        if (!PX_get_record2(doc, i, buf.data(), &deleted, &info))
            d.fail("cannot read record " + std::to_string(i + 1), path);
        std::vector<std::string> values;
        values.reserve(t.fields.size());
        char* p = buf.data();
        for (const Field& f : t.fields) {
            values.push_back(formatValue(doc, f, p));
            p += f.size;
        }
        t.records.push_back(std::move(values));
        // Keeps the undecoded bytes of each record, next to the number of the block it came from.
        t.rawRecords.emplace_back(buf.data(), buf.size());
        t.recordBlocks.push_back(info.number);
    }
    return t;
}

// Writes the field list and records in the same line format as pdxtool's dump body, which
// bodyLines extracts for comparison: "field i: name\ttype\tsize", and "rec n:" followed by
// tab-separated values, numbered from 1.
std::string dumpBody(const Table& table)
{
    std::string out = "fields: " + std::to_string(table.fields.size()) + "\n";
    for (size_t i = 0; i < table.fields.size(); ++i) {
        const Field& f = table.fields[i];
        out += "field " + std::to_string(i) + ": " + f.name + "\t" + f.type + "\t" +
               std::to_string(f.size) + "\n";
    }
    for (size_t r = 0; r < table.records.size(); ++r) {
        out += "rec " + std::to_string(r + 1) + ":";
        for (const std::string& v : table.records[r])
            out += "\t" + v;
        out += "\n";
    }
    return out;
}

std::string dump(const Table& table)
{
    const Header& h = table.header;
    std::string out;
    out += "table name: " + h.tableName + "\n";
    out += "version: " + std::to_string(h.fileVersion) + "\n";
    out += "file type: " + std::to_string(h.fileType) + "\n";
    out += "records: " + std::to_string(h.recordCount) + "\n";
    out += "record size: " + std::to_string(h.recordSize) + "\n";
    out += "header size: " + std::to_string(h.headerSize) + "\n";
    // The header stores the block size in kilobytes, and the dump prints it in bytes.
    out += "block size: " + std::to_string(h.blockSizeKb * 1024) + "\n";
    out += "blocks: " + std::to_string(h.fileBlocks) + "\n";
    out += "key fields: " + std::to_string(h.keyFields) + "\n";
    out += "code page: " + std::to_string(h.codePage) + "\n";
    out += "sort order: " + std::to_string(h.sortOrder) + "\n";
    out += "autoinc: " + std::to_string(h.autoInc) + "\n";
    out += std::string("encrypted: ") + (h.encrypted ? "yes" : "no") + "\n";
    return out + dumpBody(table);
}

// Keeps the lines from the first one that begins with "fields:" to the end, each without its \n or
// trailing \r. Text after the last \n is still a line, while a final \n adds no empty line.
std::vector<std::string> bodyLines(std::string_view text)
{
    std::vector<std::string> lines;
    bool inBody = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!inBody && line.substr(0, 7) == "fields:")
            inBody = true;
        if (inBody)
            lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

namespace {

// The whole string must be an int. "12a", an empty string and values outside int's range throw.
int parseInt(const std::string& s, const std::string& what)
{
    int v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw Error("pxref: not an integer for " + what + ": " + s);
    return v;
}

// Like parseInt for doubles. from_chars takes "-1e+300" but no leading '+'.
double parseDouble(const std::string& s, const std::string& what)
{
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw Error("pxref: not a number for " + what + ": " + s);
    return v;
}

// The inverse of formatDate: "0001-01-01" gives 1. Only the three numbers are checked; anything
// after them is ignored.
long parseDays(const std::string& s, const std::string& what)
{
    int y = 0, m = 0, d = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%d", &y, &m, &d) != 3)
        throw Error("pxref: not a date for " + what + ": " + s);
    return PX_GregorianToSdn(y, m, d) - kSdnOffset;
}

// Milliseconds may be left out, since only three fields are required. "12:34:56" gives 45296000.
long parseMs(const std::string& s, const std::string& what)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    if (std::sscanf(s.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms) < 3)
        throw Error("pxref: not a time for " + what + ": " + s);
    return ((h * 60L + m) * 60L + sec) * 1000L + ms;
}

// Encodes v into the field at p. The caller has zeroed the buffer and calls this only for
// non-blank values, so a blank field stays all zeros.
void putValue(pxdoc_t* doc, const Field& f, char* p, const std::string& v)
{
    switch (f.type) {
    case 'A': {
        // pxlib's own input recoding does not reach PX_put_data_alpha, so the text goes in
        // already in the table's code page.
        auto text = recode(v, "UTF-8", codePageName(doc->px_head->px_doscodepage));
        if (!text)
            throw Error("pxref: text not representable in the table's code page: " + v);
        // The length is checked in bytes of the code page, after recoding, so "ü" counts one byte
        // in CP1252.
        if (text->size() > static_cast<size_t>(f.size))
            throw Error("pxref: text too long for field " + f.name + ": " + v);
        PX_put_data_alpha(doc, p, f.size, text->data());
        break;
    }
    case 'S':
        PX_put_data_short(doc, p, 2, static_cast<short>(parseInt(v, f.name)));
        break;
    case 'I':
    case '+':
        PX_put_data_long(doc, p, 4, parseInt(v, f.name));
        break;
    case 'D':
        PX_put_data_long(doc, p, 4, static_cast<int>(parseDays(v, f.name)));
        break;
    case 'T':
        PX_put_data_long(doc, p, 4, static_cast<int>(parseMs(v, f.name)));
        break;
    case '$':
    case 'N':
        PX_put_data_double(doc, p, 8, parseDouble(v, f.name));
        break;
    case '@': {
        auto space = v.find(' ');
        if (space == std::string::npos)
            throw Error("pxref: not a timestamp for " + f.name + ": " + v);
        // The inverse of formatTimestamp: days times 86400000 plus the milliseconds of the time.
        double ms = static_cast<double>(parseDays(v.substr(0, space), f.name)) * kMsPerDay +
                    static_cast<double>(parseMs(v.substr(space + 1), f.name));
        PX_put_data_double(doc, p, 8, ms);
        break;
    }
    case 'L':
        if (v != "true" && v != "false")
            throw Error("pxref: not a logical for " + f.name + ": " + v);
        PX_put_data_byte(doc, p, 1, v == "true" ? 1 : 0);
        break;
    case '#':
        PX_put_data_bcd(doc, p, f.decimals, const_cast<char*>(v.c_str()));
        break;
    // Exactly two hex digits per byte of the field. stoi throws on a pair that is not hex.
    case 'Y': {
        if (v.size() != static_cast<size_t>(f.size) * 2)
            throw Error("pxref: bytes value of the wrong length for " + f.name);
        std::string bytes;
        for (size_t i = 0; i < v.size(); i += 2)
            bytes += static_cast<char>(std::stoi(v.substr(i, 2), nullptr, 16));
        PX_put_data_bytes(doc, p, f.size, bytes.data());
        break;
    }
    default:
        throw Error("pxref: pxlib cannot write field " + f.name + " of this type");
    }
}

// pxlib frees the field array of a created document itself, so it must come from the
// document's allocator.
pxfield_t* makeFields(pxdoc_t* doc, const std::vector<Field>& fields)
{
    // Widths come from the type for fixed-size fields. Only alpha, bytes and other types keep the
    // spec's size, and BCD is always 17 bytes with the spec's decimals. The names are copied with
    // PX_strdup, from the same allocator as the array.
    auto* pxf = static_cast<pxfield_t*>(
        doc->malloc(doc, sizeof(pxfield_t) * fields.size(), "pxref field list"));
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        pxf[i].px_fname = PX_strdup(doc, f.name.c_str());
        pxf[i].px_ftype = static_cast<char>(pxTypeOf(f.type));
        pxf[i].px_fdc = 0;
        switch (f.type) {
        case 'A':
        case 'Y':
            pxf[i].px_flen = f.size;
            break;
        case 'S':
            pxf[i].px_flen = 2;
            break;
        case 'L':
            pxf[i].px_flen = 1;
            break;
        case 'I':
        case '+':
        case 'D':
        case 'T':
            pxf[i].px_flen = 4;
            break;
        case '$':
        case 'N':
        case '@':
            pxf[i].px_flen = 8;
            break;
        case '#':
            pxf[i].px_flen = 17;
            pxf[i].px_fdc = f.decimals;
            break;
        default:
            pxf[i].px_flen = f.size;
            break;
        }
    }
    return pxf;
}

// The index file takes the case of the extension's last character, so "T.DB" gives "T.PX" and
// "t.db" gives "t.px".
std::string indexPathFor(const std::string& dbPath)
{
    std::filesystem::path p(dbPath);
    std::string ext = p.extension().string();
    bool lower = !ext.empty() && std::islower(static_cast<unsigned char>(ext.back()));
    p.replace_extension(lower ? ".px" : ".PX");
    return p.string();
}

} // namespace

// Creates the file, sets code page, key count and password, writes the rows in order and finally
// writes the primary index. Key fields are the first keyFields fields of the spec.
void createTable(const std::string& path, const NewTable& table)
{
    Doc d;
    pxdoc_t* doc = d.get();
    if (table.fields.empty())
        throw Error("pxref: a table needs fields");
    pxfield_t* pxf = makeFields(doc, table.fields);
    const int type = table.keyFields > 0 ? pxfFileTypIndexDB : pxfFileTypNonIndexDB;
    if (PX_create_file(doc, pxf, static_cast<int>(table.fields.size()), path.c_str(), type) < 0)
        d.fail("cannot create the table", path);
    d.setOpened();
    if (PX_set_value(doc, "codepage", static_cast<float>(table.codePage)) < 0)
        d.fail("cannot set the code page", path);
    if (table.keyFields > 0 &&
        PX_set_value(doc, "numprimkeys", static_cast<float>(table.keyFields)) < 0)
        d.fail("cannot set the key fields", path);
    if (!table.password.empty() && PX_set_parameter(doc, "password", table.password.c_str()) < 0)
        d.fail("cannot set the password", path);

    // The sizes pxlib actually gave each field replace the spec's sizes, so that the pointer walk
    // below matches pxlib's record layout.
    std::vector<Field> fields = table.fields;
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i].size = pxf[i].px_flen;
    const int recordSize = PX_get_recordsize(doc);
    std::vector<char> buf(static_cast<size_t>(recordSize));
    for (const auto& row : table.rows) {
        // A row of the wrong length throws after the file has already been created.
        if (row.size() != fields.size())
            throw Error("pxref: row with the wrong number of values");
        std::fill(buf.begin(), buf.end(), 0);
        char* p = buf.data();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (row[i])
                putValue(doc, fields[i], p, *row[i]);
            p += fields[i].size;
        }
        if (PX_put_record(doc, buf.data()) < 0)
            d.fail("cannot write a record", path);
    }

    // The index is a separate .PX document whose fields are only the key fields, filled by pxlib
    // from the data document. It is closed when ix leaves this block, before d.
    if (table.keyFields > 0) {
        const std::string pxPath = indexPathFor(path);
        Doc ix;
        std::vector<Field> keys(fields.begin(), fields.begin() + table.keyFields);
        pxfield_t* kf = makeFields(ix.get(), keys);
        if (PX_create_file(ix.get(), kf, table.keyFields, pxPath.c_str(), pxfFileTypPrimIndex) < 0)
            ix.fail("cannot create the primary index", pxPath);
        ix.setOpened();
        if (PX_write_primary_index(doc, ix.get()) < 0)
            ix.fail("cannot write the primary index", pxPath);
    }
}

// codePage, when positive, replaces the header's value before text is decoded. The returned header
// still holds the value stored in the file.
PrimaryIndex readPrimaryIndex(const std::string& pxPath, int codePage)
{
    Doc d;
    pxdoc_t* doc = d.get();
    if (PX_open_file(doc, pxPath.c_str()) < 0)
        d.fail("cannot open the index", pxPath);
    d.setOpened();
    PrimaryIndex ix;
    ix.header = headerOf(doc);
    if (codePage > 0)
        doc->px_head->px_doscodepage = codePage;
    setUtf8Output(doc, d, pxPath);
    if (PX_read_primary_index(doc) < 0)
        d.fail("cannot read the index", pxPath);

    std::vector<Field> all = fieldsOf(doc);
    // An index record is the key followed by three shorts (block, count, spare); pxlib
    // lists only the key fields and leaves the header's key count at 0.
    int keyBytes = 0;
    // Fields are taken as key fields as long as they fit into the record minus the six bytes of
    // the three shorts. A 4-byte key in a 10-byte record is taken, and the next field stops the
    // loop.
    for (const Field& f : all) {
        if (keyBytes + f.size > ix.header.recordSize - 6)
            break;
        keyBytes += f.size;
        ix.keyFields.push_back(f);
    }
    auto* entries = static_cast<pxpindex_t*>(doc->px_data);
    for (int i = 0; entries && i < doc->px_datalen; ++i) {
        pxpindex_t& e = entries[i];
        IndexEntry out;
        out.blockNumber = e.blocknumber;
        out.recordCount = e.numrecords;
        out.level = e.level;
        char* p = e.data;
        for (const Field& f : ix.keyFields) {
            // An entry without a key copy gives \N for each key field.
            out.key.push_back(p ? formatValue(doc, f, p) : "\\N");
            if (p)
                p += f.size;
        }
        ix.entries.push_back(std::move(out));
        // pxlib never frees the key copies it makes, and the sanitizer builds count leaks.
        doc->free(doc, e.data);
        e.data = nullptr;
    }
    return ix;
}

// Reads every record through pxlib's decoders and adds up what they yield: text lengths, integers,
// rounded absolute doubles, and the first byte of every other field. Values whose decode reports
// no data add nothing.
std::uint64_t scanWithPxlib(const std::string& path)
{
    Doc d;
    pxdoc_t* doc = d.get();
    if (PX_open_file(doc, path.c_str()) < 0)
        d.fail("cannot open the table", path);
    d.setOpened();
    setUtf8Output(doc, d, path);
    const std::vector<Field> fields = fieldsOf(doc);
    std::vector<char> buf(static_cast<size_t>(PX_get_recordsize(doc)));
    std::uint64_t sum = 0;
    const int n = PX_get_num_records(doc);
    for (int i = 0; i < n; ++i) {
        if (!PX_get_record(doc, i, buf.data()))
            d.fail("cannot read record " + std::to_string(i + 1), path);
        char* p = buf.data();
        for (const Field& f : fields) {
            switch (f.type) {
            case 'A': {
                char* v = nullptr;
                if (PX_get_data_alpha(doc, p, f.size, &v) > 0 && v) {
                    sum += std::strlen(v);
                    doc->free(doc, v);
                }
                break;
            }
            case 'S': {
                short v = 0;
                if (PX_get_data_short(doc, p, f.size, &v) > 0)
                    sum += static_cast<std::uint16_t>(v);
                break;
            }
            case 'I':
            case '+':
            case 'D':
            case 'T': {
                long v = 0;
                if (PX_get_data_long(doc, p, f.size, &v) > 0)
                    sum += static_cast<std::uint64_t>(v);
                break;
            }
            case '$':
            case 'N':
            case '@': {
                double v = 0;
                if (PX_get_data_double(doc, p, f.size, &v) > 0)
                    sum += static_cast<std::uint64_t>(std::llround(std::fabs(v)));
                break;
            }
            default: {
                char v = 0;
                PX_get_data_byte(doc, p, 1, &v);
                sum += static_cast<unsigned char>(v);
            }
            }
            p += f.size;
        }
    }
    return sum;
}

} // namespace pxref
