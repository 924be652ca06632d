// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvFormat.h"

#include "SystemErrorText.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>

namespace mt {

namespace {

constexpr std::string_view kMagic = "@RWMT";
constexpr std::string_view kVersion = "1";
constexpr std::string_view kFieldTag = "@FIELD";
constexpr std::string_view kIndexesTag = "@INDEXES";
constexpr std::string_view kDataTag = "@DATA";
// Every line, the last one included, ends with "," and then these two bytes; Reader::next accepts
// no other line end, so a bare LF from an editor makes the file damaged.
constexpr std::string_view kEol = "\r\n";

// Spelling of each type in an "@FIELD" line; readFieldDefinitions compares these exact,
// case-sensitive texts, so a change here makes saved files unreadable.
const char* typeText(FieldType t)
{
    switch (t) {
    case FieldType::Integer:
        return "Integer";
    case FieldType::String:
        return "String";
    case FieldType::Boolean:
        return "Boolean";
    }
    return "";
}

// Appends value in quotes so that a row stays on one line: a quote becomes two quotes, a backslash
// two backslashes, and CR and LF become two-character escapes; Reader::quoted undoes exactly these
// four. Example: the text a"b followed by a line feed is written as "a""b\n" with the outer
// quotes.
void putQuoted(std::string& out, std::string_view value)
{
    out += '"';
    for (char c : value) {
        switch (c) {
        case '"':
            out += "\"\"";
            break;
        case '\\':
            out += "\\\\";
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
    out += '"';
}

// Builds the German message for a damaged file; line is the Reader's line counter, which is 1 for
// the first line read.
std::string damaged(std::size_t line, const std::string& what)
{
    return "Die Exportdatei ist beschädigt oder hat ein unbekanntes Format (Zeile " +
           std::to_string(line) + "): " + what;
}

// Checks the whole text before parsing, so Reader can take bytes as they come and charCount can
// count characters by their lead bytes. The length comes from the lead byte's high bits, each
// following byte must look like 10xxxxxx, and each adds six bits to the code point. Example: C3 A9
// gives (0x03 << 6) | 0x29 = 0xE9, which is valid; C0 80 gives 0, below 0x80, and is refused as
// overlong.
bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused rather than read past its end.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

// Counts code points by counting every byte that is not a continuation byte, so it is only
// meaningful on text that validUtf8 accepted. Example: "äb" is C3 A4 62; A4 is a continuation
// byte, so the count is 2.
std::size_t charCount(std::string_view s)
{
    std::size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// One line of the file split into its values; nullopt for an empty value.
using Record = std::vector<std::optional<std::string>>;

// Walks the text once from the front, keeping the byte position and the current line number for
// messages; it holds a view and copies nothing, so the text must outlive it.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text)
    {
        // A byte order mark written by an editor is not part of the first value.
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
    }

    // True once every byte is consumed; callers test it before each next(), because next() on
    // exhausted text fails with the missing CR LF message.
    bool atEnd() const { return m_pos >= m_text.size(); }
    std::size_t line() const { return m_line; }

    // Reads one line; every value is followed by ",", the line by CR LF.
    Record next(std::size_t maxValues)
    {
        // Counted before parsing, so a failure reports the number of the line being read.
        ++m_line;
        Record record;
        while (true) {
            // Tested first, so a line end right after a "," closes the record; a line that starts
            // with CR LF has no values and is refused.
            if (m_text.substr(m_pos, 2) == kEol) {
                m_pos += 2;
                if (record.empty())
                    fail("leere Zeile");
                return record;
            }
            if (atEnd())
                fail("die Zeile endet nicht mit CR LF");
            // Tested after the line-end check, so a line with exactly maxValues values still ends
            // normally. Example with maxValues 2: "a","b", followed by CR LF returns two values,
            // and a third value fails here.
            if (record.size() == maxValues)
                fail("zu viele Werte in der Zeile");
            // A "," straight away is an empty value, stored as nullopt; the comma itself is
            // consumed by the increment below.
            if (m_text[m_pos] == ',') {
                record.emplace_back();
            } else if (m_text[m_pos] == '"') {
                record.emplace_back(quoted());
            } else {
                fail("ein Wert steht nicht in Anführungszeichen");
            }
            // Every value, quoted or empty, must be followed by ",", which is what makes the comma
            // before CR LF mandatory.
            if (m_pos >= m_text.size() || m_text[m_pos] != ',')
                fail("nach einem Wert fehlt das Trennzeichen \",\"");
            ++m_pos;
        }
    }

    // Every parse error passes through here, so its message carries the current line number.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw MemTableError(damaged(m_line, what));
    }

private:
    // Starts at the opening quote and leaves m_pos just after the closing quote. A doubled quote
    // adds one quote and reading goes on, while a single quote ends the value. A raw CR or LF is
    // refused because putQuoted never writes one.
    std::string quoted()
    {
        ++m_pos; // opening quote
        std::string value;
        while (true) {
            if (m_pos >= m_text.size())
                fail("ein Anführungszeichen wird nicht geschlossen");
            const char c = m_text[m_pos++];
            if (c == '"') {
                if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                    value += '"';
                    ++m_pos;
                    continue;
                }
                break;
            }
            if (c == '\r' || c == '\n')
                fail("Zeilenumbruch innerhalb eines Wertes");
            // Only the three escapes that putQuoted writes are accepted; a quote needs no escape
            // because it is doubled.
            if (c == '\\') {
                if (m_pos >= m_text.size())
                    fail("unvollständige Escape-Folge");
                const char e = m_text[m_pos++];
                if (e == '\\')
                    value += '\\';
                else if (e == 'r')
                    value += '\r';
                else if (e == 'n')
                    value += '\n';
                else
                    fail("unbekannte Escape-Folge");
                continue;
            }
            value += c;
        }
        // save writes an empty text as nothing between separators and never as a pair of quotes,
        // so an empty quoted value does not come from this format.
        if (value.empty())
            fail("leerer Wert in Anführungszeichen");
        return value;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_line = 0;
};

// Case folding covers ASCII A–Z only; every other byte, including each byte of a multi-byte
// character, must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Allows 1 to kMaxFieldNameChars ASCII letters, digits or underscores; since all of these are
// single bytes, size() counts characters here.
bool validFieldName(std::string_view name)
{
    if (name.empty() || name.size() > CsvFormat::kMaxFieldNameChars)
        return false;
    for (char c : name) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Accepts the value only if std::from_chars consumed every byte and the result lies between lo and
// hi. The 20-byte cap is the length of the longest int64 text, sign included. Example: "42" with
// the range 0 to 8192 gives 42, while "9000" and "42x" give nullopt.
std::optional<std::int64_t> parseInteger(std::string_view s, std::int64_t lo, std::int64_t hi)
{
    // Plain decimal only: no sign other than "-", no blanks, no group separators.
    if (s.empty() || s.size() > 20)
        return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Turns an empty value where text is required into a parse error naming what is missing; the
// returned reference points into v.
const std::string& expectText(Reader& r, const std::optional<std::string>& v, const char* what)
{
    if (!v)
        r.fail(std::string("es fehlt ") + what);
    return *v;
}

} // namespace

// Writes the whole file into one string: the definition block from the table's fields, then a
// header line with the field names in field order, then one line per row. Integer and Boolean
// fields write size 0, the only size readFieldDefinitions accepts for them.
std::string CsvFormat::save(const MemTable& table) const
{
    std::string out;
    // Only an estimate of 96 bytes per row; the string grows beyond it as needed.
    out.reserve(256 + table.rowCount() * 96);
    // Ends a line the way Reader::next requires: a "," after the last value, then CR LF.
    auto endLine = [&out] {
        out += ',';
        out += kEol;
    };

    putQuoted(out, kMagic);
    out += ',';
    putQuoted(out, kVersion);
    endLine();
    for (const FieldDef& f : table.fields()) {
        putQuoted(out, kFieldTag);
        out += ',';
        putQuoted(out, f.name);
        out += ',';
        putQuoted(out, typeText(f.type));
        out += ',';
        putQuoted(out, std::to_string(f.type == FieldType::String ? f.size : 0));
        endLine();
    }
    putQuoted(out, kIndexesTag);
    endLine();
    putQuoted(out, kDataTag);
    endLine();

    // The header lists every field in table order, so on reload column k maps back to field k.
    for (std::size_t i = 0; i < table.fields().size(); ++i) {
        if (i)
            out += ',';
        putQuoted(out, table.fields()[i].name);
    }
    endLine();

    // Values follow field order. An empty cell and an empty string both write nothing between the
    // separators, so both load back as empty cells.
    for (const Row& row : table.rows()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                out += ',';
            const Cell& c = row[i];
            if (!c)
                continue;
            // Integers and Booleans use fixed texts (decimal digits and True or False), so the
            // file does not depend on regional settings; readRow accepts only these spellings.
            if (const auto* n = std::get_if<std::int64_t>(&*c))
                putQuoted(out, std::to_string(*n));
            else if (const auto* b = std::get_if<bool>(&*c))
                putQuoted(out, *b ? "True" : "False");
            else if (const auto& s = std::get<std::string>(*c); !s.empty())
                putQuoted(out, s);
        }
        endLine();
    }
    return out;
}

namespace {

// The field definitions, up to the line that ends them.
std::vector<FieldDef> readFieldDefinitions(Reader& r)
{
    // Reads "@FIELD" lines until the "@INDEXES" line. Each line needs a valid name that is unique
    // without regard to case and a type whose size agrees with it, and there may be at most
    // kMaxFields of them. Example: "@FIELD","Name","String","40", defines a String field that
    // keeps up to 40 characters, while "Integer" with size 5 is refused.
    std::vector<FieldDef> fields;
    while (true) {
        if (r.atEnd())
            r.fail("die Felddefinitionen enden nicht");
        // The cap of four values fits a "@FIELD" line; the "@INDEXES" line must hold exactly one.
        Record rec = r.next(4);
        const std::string& tag = expectText(r, rec[0], "die Kennung der Zeile");
        if (tag == kIndexesTag) {
            // The print table has no index; a file that names one is not ours.
            if (rec.size() != 1)
                r.fail("Indizes werden nicht unterstützt");
            break;
        }
        if (tag != kFieldTag || rec.size() != 4)
            r.fail("unbekannte Felddefinition");
        // Checked before the new field is added, so the count never goes above kMaxFields.
        if (fields.size() == CsvFormat::kMaxFields)
            r.fail("zu viele Felder");
        FieldDef def;
        def.name = expectText(r, rec[1], "der Feldname");
        if (!validFieldName(def.name))
            r.fail("ungültiger Feldname");
        // Names are compared without regard to case because the header line and
        // MemTable::fieldIndex match them that way, so "Name" and "NAME" could not be told apart.
        for (const FieldDef& other : fields) {
            if (equalsNoCase(other.name, def.name))
                r.fail("das Feld \"" + def.name + "\" ist doppelt definiert");
        }
        const std::string& type = expectText(r, rec[2], "der Feldtyp");
        // The cap at kMaxStringSize also keeps the value within int for the cast below.
        const auto size =
            parseInteger(expectText(r, rec[3], "die Feldgröße"), 0, CsvFormat::kMaxStringSize);
        if (!size)
            r.fail("ungültige Feldgröße");
        // The type text must match exactly, case included, and the size must agree with it: 0 for
        // Integer and Boolean, at least 1 for String.
        if (type == "Integer" && *size == 0)
            def.type = FieldType::Integer;
        else if (type == "Boolean" && *size == 0)
            def.type = FieldType::Boolean;
        else if (type == "String" && *size > 0)
            def.type = FieldType::String;
        else
            r.fail("unbekannter Feldtyp \"" + type + "\"");
        def.size = static_cast<int>(*size);
        fields.push_back(std::move(def));
    }
    return fields;
}

// The data part's header line: for each column, the field it holds.
std::vector<std::size_t> readColumns(Reader& r, const std::vector<FieldDef>& fields)
{
    // The header may name fewer fields than are defined but not more, because next() stops at
    // fields.size() values. Each name is looked up without regard to case and a repeated field is
    // refused, so every position maps to a different field. Example with fields Id and Name: the
    // header "name","ID", gives columns {1, 0}.
    Record header = r.next(fields.size());
    std::vector<std::size_t> columns; // header position -> field
    for (const auto& name : header) {
        const std::string& n = expectText(r, name, "ein Feldname in der Kopfzeile");
        std::size_t found = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (equalsNoCase(fields[i].name, n))
                found = i;
        }
        // found keeps the value fields.size() when no name matched, which marks the name as
        // unknown.
        if (found == fields.size())
            r.fail("die Kopfzeile nennt das unbekannte Feld \"" + n + "\"");
        for (std::size_t c : columns) {
            if (c == found)
                r.fail("die Kopfzeile nennt das Feld \"" + n + "\" doppelt");
        }
        columns.push_back(found);
    }

    return columns;
}

// One data line's values, checked against their fields.
Row readRow(Reader& r, const Record& rec, const std::vector<FieldDef>& fields,
            const std::vector<std::size_t>& columns)
{
    // Starts with one empty cell per field, so a field missing from the header, or empty in this
    // line, stays nullopt; each value goes to the field its column names, not to its position.
    Row row(fields.size());
    for (std::size_t k = 0; k < rec.size(); ++k) {
        if (!rec[k])
            continue;
        const FieldDef& def = fields[columns[k]];
        const std::string& v = *rec[k];
        switch (def.type) {
        case FieldType::Integer: {
            // An Integer field accepts only the 32-bit range even though Value holds int64; a
            // larger number counts as a damaged file.
            const auto n = parseInteger(v, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
            if (!n)
                r.fail("\"" + def.name + "\" ist keine ganze Zahl");
            row[columns[k]] = Value(*n);
            break;
        }
        case FieldType::Boolean:
            // Only the exact spellings that save writes are accepted; "true" or "1" is refused.
            if (v == "True")
                row[columns[k]] = Value(true);
            else if (v == "False")
                row[columns[k]] = Value(false);
            else
                r.fail("\"" + def.name + "\" ist weder True noch False");
            break;
        case FieldType::String:
            // The limit is counted in code points, not bytes: a field of size 3 accepts "äöü",
            // which is six bytes.
            if (charCount(v) > std::size_t(def.size))
                r.fail("der Text in \"" + def.name + "\" ist länger als das Feld");
            row[columns[k]] = Value(v);
            break;
        }
    }
    return row;
}

} // namespace

// Parses into a local table and swaps it in only after every line has passed, so any MemTableError
// leaves table unchanged. The steps run in this order: size, UTF-8, the "@RWMT" line with its
// version, field definitions, "@DATA", header, then rows to the end of the text.
void CsvFormat::load(MemTable& table, std::string_view text) const
{
    if (text.size() > kMaxFileBytes)
        throw MemTableError("Die Exportdatei ist zu groß (mehr als " +
                            std::to_string(kMaxFileBytes / (1024 * 1024)) + " MB).");
    if (!validUtf8(text))
        throw MemTableError(
            "Die Exportdatei ist beschädigt oder hat ein unbekanntes Format: kein gültiger "
            "UTF-8-Text.");
    Reader r(text);
    if (r.atEnd())
        throw MemTableError("Die Exportdatei ist leer.");

    // Reads at most two values; a shorter line fails the size test, and an empty first value
    // compares unequal to the mark.
    Record magic = r.next(2);
    if (magic.size() != 2 || magic[0] != std::string(kMagic))
        r.fail("das ist keine Exportdatei dieses Programms");
    if (magic[1] != std::string(kVersion))
        r.fail("unbekannte Version des Dateiformats");

    const std::vector<FieldDef> fields = readFieldDefinitions(r);
    if (fields.empty())
        r.fail("die Datei definiert keine Felder");
    if (r.atEnd())
        r.fail("der Datenteil fehlt");
    // next() returns at least one value, so data[0] exists; the cap of one value refuses anything
    // after the tag.
    Record data = r.next(1);
    if (data[0] != std::string(kDataTag))
        r.fail("der Datenteil fehlt");

    if (r.atEnd())
        r.fail("die Kopfzeile fehlt");
    const std::vector<std::size_t> columns = readColumns(r, fields);
    // Opened so that appendRow accepts rows; after the swap, table holds it in its open state.
    MemTable loaded(fields);
    loaded.open();
    while (!r.atEnd()) {
        // Checked before each row is read, so at most kMaxRows rows are loaded.
        if (loaded.rowCount() == kMaxRows)
            r.fail("zu viele Zeilen");
        Record rec = r.next(columns.size());
        // next() already refused more values than the header names; this refuses fewer.
        if (rec.size() != columns.size())
            r.fail("die Zeile hat " + std::to_string(rec.size()) + " statt " +
                   std::to_string(columns.size()) + " Werte");
        Row row = readRow(r, rec, fields, columns);
        loaded.appendRow(std::move(row));
    }
    // The only step that changes table.
    table.swap(loaded);
}

// The whole text is built before the file is opened with truncation.
void CsvFormat::saveToFile(const MemTable& table, const std::filesystem::path& file) const
{
    const std::string text = save(table);
    // Turns the path into UTF-8 bytes for the German messages.
    const auto name = [&file] {
        const std::u8string u = file.u8string();
        return std::string(u.begin(), u.end());
    };
    // A file left write-protected (by an earlier print copied back, a user, a backup tool) is
    // the usual cause in a directory of our own, and one the user can put right. Its
    // protection is kept also where the system would let us write over it (as root).
    std::error_code ec;
    // Uses the error_code form so that a missing file is no error; only an existing regular file
    // without owner write permission is refused here.
    const auto st = std::filesystem::status(file, ec);
    if (!ec && std::filesystem::is_regular_file(st) &&
        (st.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
        throw MemTableError("Die Exportdatei \"" + name() +
                            "\" ist schreibgeschützt und kann nicht überschrieben werden. Heben "
                            "Sie den Schreibschutz auf oder löschen Sie die Datei, dann drucken "
                            "Sie erneut.");
    // Cleared so that err below reflects only the open, write or close, and the message leaves out
    // the system text when nothing set errno.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a write error may only show up here; that is why the stream
    // state is tested once more afterwards.
    if (out)
        out.close();
    if (!out) {
        const int err = errno;
        throw MemTableError("Die Exportdatei \"" + name() + "\" konnte nicht geschrieben werden" +
                            (err ? ": " + rw::sys::germanErrno(err) : std::string()) + ".");
    }
}

void CsvFormat::loadFromFile(MemTable& table, const std::filesystem::path& file) const
{
    const auto name = [&file] {
        const std::u8string u = file.u8string();
        return std::string(u.begin(), u.end());
    };
    std::error_code ec;
    // The size comes first, so the buffer is allocated once and a file over kMaxFileBytes is
    // refused before it is read.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        throw MemTableError("Die Exportdatei \"" + name() +
                            "\" kann nicht gelesen werden: " + rw::sys::germanErrorCode(ec) + ".");
    if (size > kMaxFileBytes)
        throw MemTableError("Die Exportdatei \"" + name() + "\" ist zu groß.");
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // read() fails when fewer bytes than the measured size arrive, so a file that shrank in the
    // meantime is an error instead of being padded with zero bytes.
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw MemTableError("Die Exportdatei \"" + name() + "\" kann nicht gelesen werden.");
    // load checks the size again and does all the parsing; table is replaced only if load
    // succeeds.
    load(table, text);
}

} // namespace mt
