// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include "Blob.h"
#include "FieldCodec.h"
#include "FieldSpec.h"
#include "Journal.h"
#include "Paradox.h"
#include "Platform.h"
#include "PrivateDir.h"
#include "StreamRead.h"
#include "TableBackup.h"
#include "TableFile.h"
#include "TablePaths.h"
#include "Utf8Path.h"
#include "Verify.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace pdxtool {

using namespace pdx::detail;

namespace {

// Runs a command: an engine error is its message on err and exit code 1.
template <typename Command> int reportingErrors(std::ostream& err, Command&& command)
{
    try {
        return command();
    } catch (const pdx::Error& e) {
        err << e.what() << "\n";
        return 1;
    }
}

std::vector<std::string> passwords()
{
    std::vector<std::string> p;
    if (const char* pw = pdxtool::getenvUtf8("PDX_PASSWORD"); pw && *pw)
        p.emplace_back(pw);
    return p;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kTops = 0x8080808080808080ull;

// Whether any of the eight bytes of word is a control character (which covers tab, CR and
// LF) or a backslash: the bytes the dump escapes, and a few more that the caller then looks
// at one by one. Nonzero exactly when one is there.
inline std::uint64_t mayNeedEscape(std::uint64_t word)
{
    const std::uint64_t below20 = (word - kOnes * 0x20) & ~word & kTops;
    const std::uint64_t slash = word ^ (kOnes * '\\');
    return below20 | ((slash - kOnes) & ~slash & kTops);
}

inline bool needsEscape(unsigned char c)
{
    return c == '\\' || c == '\t' || c == '\r' || c == '\n';
}

// How many bytes at the start of s the dump prints as they are; with ascii, only bytes below
// 0x80 count.
template <bool ascii> std::size_t plainPrefix(const unsigned char* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (mayNeedEscape(word) == 0 && (!ascii || (word & kTops) == 0)) {
                i += 8;
                continue;
            }
        }
        // A word with a candidate, or the last few bytes: one by one.
        for (const std::size_t stop = std::min(n, i + 8); i < stop; ++i)
            if (needsEscape(s[i]) || (ascii && s[i] >= 0x80))
                return i;
    }
    return i;
}

// Appends text with the dump's escapes: backslash, tab, CR and LF.
void appendEscaped(std::string& out, std::string_view s)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t j = i + plainPrefix<false>(bytes + i, s.size() - i);
        out.append(s.data() + i, j - i);
        if (j == s.size())
            return;
        switch (s[j]) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\n";
        }
        i = j + 1;
    }
}

template <typename T> void appendNumber(std::string& out, T v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// One value in dump form; scratch is reused for text so that no value allocates.
void appendValue(std::string& out, const FieldInfo& f, const std::uint8_t* v, const CodePage& cp,
                 std::string& scratch)
{
    if (isBlobType(f.type)) {
        if (isBlank(f, v))
            out += "\\N";
        else
            appendNumber(out, blobRef(f, v).length);
        return;
    }
    if (f.type == pdx::FieldType::Alpha) {
        if (v[0] == 0) {
            out += "\\N";
            return;
        }
        // Most text is plain ASCII without a character to escape: the bytes as they are.
        const auto size = static_cast<std::size_t>(f.size);
        const void* nul = std::memchr(v, 0, size);
        const std::size_t n =
            nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - v) : size;
        if (plainPrefix<true>(v, n) == n) {
            out.append(reinterpret_cast<const char*>(v), n);
            return;
        }
        scratch.clear();
        cp.appendUtf8(v, n, scratch);
        appendEscaped(out, scratch);
        return;
    }
    if (!appendFieldText(f, v, cp, out))
        out += "\\N";
}

std::string sortName(const Header& h)
{
    return h.sortOrder.empty() ? std::to_string(h.sortOrderCode) : h.sortOrder;
}

// The dump's lines before the records: the header's figures, then the fields.
void appendDumpHeader(std::string& o, const TableFile& t)
{
    const Header& h = t.header();
    auto line = [&o](std::string_view key, auto value) {
        o += key;
        o += ": ";
        if constexpr (std::is_arithmetic_v<decltype(value)>)
            appendNumber(o, value);
        else
            o += value;
        o += '\n';
    };
    char hex[8];
    o += "version: ";
    appendNumber(o, h.formatLevel);
    o += " (0x";
    o.append(hex, std::to_chars(hex, hex + sizeof hex, h.fileVersion, 16).ptr);
    o += ")\n";
    line("file type", static_cast<int>(h.fileType));
    line("block size", h.blockSize);
    line("header size", h.headerSize);
    line("record size", h.recordSize);
    line("records", h.numRecords);
    line("blocks", h.fileBlocks);
    line("key fields", h.keyFields);
    line("code page", t.codePage().number());
    line("sort order", sortName(h));
    line("encrypted", std::string_view(t.encrypted() ? "yes" : "no"));
    line("autoinc", h.autoInc);
    line("fields", h.fields.size());
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        const auto& f = h.fields[i];
        o += "field ";
        appendNumber(o, i);
        o += ": ";
        o += f.name;
        o += '\t';
        o += static_cast<char>(f.type);
        o += '\t';
        appendNumber(o, f.size);
        o += '\n';
    }
}

std::string netDirFor(const std::string& file)
{
    const char* net = pdxtool::getenvUtf8("PDX_NETDIR");
    return net && *net ? std::string(net) : parentDir(file);
}

// The table as its directory spells it, found in any case as the program finds it; the
// name as given when there is none (the error then names it).
std::string tablePathOnDisk(const std::string& file)
{
    const std::string dir = parentDir(file);
    const std::string actual = findFileNoCase(dir, baseName(file));
    return actual.empty() ? file : joinPath(dir, actual);
}

// The session's private directory: PDX_PRIVDIR, else a directory of this user's own under
// the temporary directory, never the shared temporary directory itself. Either must be a
// directory that belongs to us and that nobody else may write into.
std::string privateDir()
{
    const char* priv = pdxtool::getenvUtf8("PDX_PRIVDIR");
    std::string dir;
    rw::privdir::Problem problem = rw::privdir::Problem::Missing;
    if (priv && *priv) {
        dir = priv;
        problem = rw::privdir::check(dir);
    } else {
        // A TMPDIR that names no directory ends in a message of ours, not in an exception of
        // the standard library.
        std::error_code ec;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (ec)
            throw pdx::Error(pdx::ErrorCode::Io,
                             "Das temporäre Verzeichnis (TMPDIR) gibt es nicht; bitte geben Sie "
                             "mit PDX_PRIVDIR ein privates Verzeichnis an.",
                             "");
        dir = pdx::utf8FromPath(temp / pdx::pathFromUtf8(rw::privdir::ownFolderName("pdxtool")));
        problem = rw::privdir::make(dir);
    }
    if (problem != rw::privdir::Problem::None)
        throw pdx::Error(pdx::ErrorCode::Io,
                         "Das private Verzeichnis \"" + dir +
                             "\" ist kein Verzeichnis, das nur diesem Benutzer gehört und nur "
                             "von ihm beschrieben werden kann.",
                         dir);
    return dir;
}

} // namespace

int dump(const std::string& file, std::ostream& out, std::ostream& err)
{
    return reportingErrors(err, [&] {
        // Read as the program reads: a change of ours that died half-way is rolled back
        // first, and the rows are never printed torn. The table streams a window of blocks
        // at a time, so that memory stays flat whatever its size.
        const std::string path = tablePathOnDisk(file);
        // Everything goes through one buffer, written out whenever it holds a megabyte.
        constexpr std::size_t kFlushAt = 1 << 20;
        std::string o;
        o.reserve(kFlushAt + 64 * 1024);
        bool written = false;
        auto flush = [&] {
            out.write(o.data(), static_cast<std::streamsize>(o.size()));
            o.clear();
            written = true;
        };
        const Header* header = nullptr;
        const CodePage* cp = nullptr;
        std::size_t row = 0;
        std::string scratch;
        RecordStream stream;
        stream.begin = [&](const TableFile& t) {
            header = &t.header();
            cp = &t.codePage();
            appendDumpHeader(o, t);
        };
        stream.records = [&](const std::uint8_t* records, int count) {
            const Header& h = *header;
            const auto rs = static_cast<std::size_t>(h.recordSize);
            for (int r = 0; r < count; ++r) {
                o += "rec ";
                appendNumber(o, ++row);
                o += ':';
                const std::uint8_t* rec = records + static_cast<std::size_t>(r) * rs;
                for (const auto& f : h.fields) {
                    o += '\t';
                    appendValue(o, f, rec + f.offset, *cp, scratch);
                }
                o += '\n';
            }
            if (o.size() >= kFlushAt)
                flush();
        };
        // A change by another program while the table was read: once output has gone out,
        // the dump fails rather than printing a mix of old and new rows.
        stream.restart = [&] {
            if (written)
                return false;
            o.clear();
            row = 0;
            return true;
        };
        try {
            streamConsistent(path, passwords(), stream);
        } catch (...) {
            out.flush(); // what went out stays out; the error follows it
            throw;
        }
        flush();
        out.flush();
        if (!out) {
            err << "Die Ausgabe konnte nicht geschrieben werden.\n";
            return 1;
        }
        return 0;
    });
}

int verify(const std::string& file, std::ostream& out, std::ostream& err)
{
    // Checked as the program reads: after rolling back a change of ours that died half-way,
    // and again when the check overlapped a change, so that only damage that stays is named.
    return reportingErrors(err, [&] {
        std::vector<std::string> problems;
        const std::string path = tablePathOnDisk(file);
        readConsistent(path, [&] { problems = verifyTable(path, passwords()); });
        if (problems.empty()) {
            out << "OK\n";
            return 0;
        }
        for (const auto& p : problems)
            err << p << "\n";
        return 1;
    });
}

namespace {

// A session for one change: its private directory of this user's own; journals and our
// writer lock live beside the table.
void openSession(pdx::Session& session, const std::string& file)
{
    session.setPrivateDir(privateDir());
    session.setNetDir(netDirFor(file));
    for (const auto& pw : passwords())
        session.addPassword(pw);
    session.activate();
}

void openTable(pdx::Table& table, const std::string& file)
{
    table.setDirectory(parentDir(file));
    table.setTableName(baseName(file));
    table.open();
}

} // namespace

int insert(const std::string& file, const std::vector<std::string>& assignments, std::ostream& out,
           std::ostream& err)
{
    return reportingErrors(err, [&] {
        pdx::Session session("PDXTOOL");
        openSession(session, file);
        pdx::Table table(session);
        openTable(table, file);
        table.append();
        for (const auto& a : assignments) {
            auto eq = a.find('=');
            if (eq == std::string::npos || eq == 0) {
                err << "Ungültige Angabe \"" << a << "\" (FELD=WERT).\n";
                return 2;
            }
            int fi = table.fieldIndex(a.substr(0, eq));
            std::string value = a.substr(eq + 1);
            if (value.empty())
                table.setNull(fi);
            else
                table.setString(fi, value);
        }
        table.post();
        out << "Datensatz eingefügt (" << table.recordCount() << " Datensätze).\n";
        return 0;
    });
}

int remove(const std::string& file, const std::vector<std::string>& key, std::ostream& out,
           std::ostream& err)
{
    return reportingErrors(err, [&] {
        int keyFields = TableFile(file, passwords()).header().keyFields;
        if (keyFields == 0) {
            err << "Die Tabelle \"" << file << "\" hat keinen Schlüssel.\n";
            return 1;
        }
        if (static_cast<int>(key.size()) != keyFields) {
            err << "Der Schlüssel der Tabelle hat " << keyFields << " Feld(er), angegeben sind "
                << key.size() << ".\n";
            return 2;
        }
        pdx::Session session("PDXTOOL");
        openSession(session, file);
        pdx::Table table(session);
        openTable(table, file);
        for (table.first(); !table.eof(); table.next()) {
            bool match = true;
            for (int i = 0; i < keyFields && match; ++i)
                match = table.asString(i) == key[static_cast<std::size_t>(i)];
            if (match) {
                table.deleteRecord();
                out << "Datensatz gelöscht (" << table.recordCount() << " Datensätze).\n";
                return 0;
            }
            if (table.recNo() + 1 >= table.recordCount())
                break;
        }
        err << "In der Tabelle \"" << file << "\" gibt es keinen Datensatz mit diesem Schlüssel.\n";
        return 1;
    });
}

int set(const std::string& file, const std::string& recNo, const std::string& field,
        const std::string& value, std::ostream& out, std::ostream& err)
{
    return reportingErrors(err, [&] {
        pdx::Session session("PDXTOOL");
        openSession(session, file);
        pdx::Table table(session);
        table.setDirectory(parentDir(file));
        table.setTableName(baseName(file));
        table.open();
        int n = 0;
        try {
            n = std::stoi(recNo);
        } catch (const std::exception&) {
        }
        if (n < 1 || n > table.recordCount()) {
            err << "Datensatz " << recNo << " gibt es nicht (1 bis " << table.recordCount()
                << ").\n";
            return 1;
        }
        table.first();
        for (int i = 1; i < n; ++i)
            table.next();
        int fi = table.fieldIndex(field);
        table.edit();
        if (value.empty())
            table.setNull(fi);
        else
            table.setString(fi, value);
        table.post();
        out << "Datensatz " << n << ", Feld " << table.fieldName(fi) << ": " << table.asString(fi)
            << "\n";
        return 0;
    });
}

int create(const std::string& file, const std::string& specText, int level, int blockKb,
           int codePage, const std::string& sortOrder, std::ostream& out, std::ostream& err)
{
    pdx::TableSpec spec;
    spec.version = level;
    spec.blockSizeKb = blockKb;
    spec.codePage = codePage;
    spec.sortOrder = sortOrder;
    if (const char* pw = pdxtool::getenvUtf8("PDX_PASSWORD"))
        spec.password = pw;
    FieldList fields = parseFieldSpec(specText);
    if (!fields.error.empty()) {
        err << fields.error << "\n";
        return 2;
    }
    spec.fields = std::move(fields.fields);
    spec.keyFields = fields.keyFields;
    return reportingErrors(err, [&] {
        pdx::createTable(file, spec);
        out << "Tabelle angelegt: " << file << "\n";
        return 0;
    });
}

int restore(const std::string& backupDir, const std::string& dir, std::ostream& out,
            std::ostream& err)
{
    return reportingErrors(err, [&] {
        const pdx::Backup backup = pdx::readBackup(backupDir);
        // Activating the session rolls back what an interrupted writer left in its journals.
        pdx::Session session("PDXTOOL");
        const char* net = pdxtool::getenvUtf8("PDX_NETDIR");
        session.setPrivateDir(privateDir());
        session.setNetDir(net && *net ? net : dir);
        session.activate();
        pdx::restoreBackup(backupDir, dir);
        out << "Sicherung vom " << backup.stamp << " der Tabelle \"" << backup.tableFile
            << "\" zurückgeschrieben.\n";
        return 0;
    });
}

} // namespace pdxtool
