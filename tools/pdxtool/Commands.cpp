#include "Commands.h"

#include "Blob.h"
#include "FieldCodec.h"
#include "Paradox.h"
#include "Platform.h"
#include "TableFile.h"
#include "Utf8Path.h"
#include "Verify.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace pdxtool {

using namespace pdx::detail;

namespace {

std::vector<std::string> passwords()
{
    std::vector<std::string> p;
    if (const char* pw = pdxtool::getenvUtf8("PDX_PASSWORD"); pw && *pw)
        p.emplace_back(pw);
    return p;
}

std::string escapeText(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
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

std::string dumpValue(const FieldInfo& f, const std::uint8_t* v, const CodePage& cp)
{
    if (isBlank(f, v))
        return "\\N";
    if (isBlobType(f.type))
        return std::to_string(blobRef(f, v).length);
    std::string text = fieldText(f, v, cp);
    return f.type == pdx::FieldType::Alpha ? escapeText(text) : text;
}

std::string sortName(const Header& h)
{
    return h.sortOrder.empty() ? std::to_string(h.sortOrderCode) : h.sortOrder;
}

std::string dirOf(const std::string& file)
{
    auto p = pdx::pathFromUtf8(file).parent_path();
    return p.empty() ? std::string(".") : pdx::utf8FromPath(p);
}

} // namespace

int dump(const std::string& file, std::ostream& out, std::ostream& err)
{
    try {
        TableFile t(file, passwords());
        const Header& h = t.header();
        std::vector<std::uint8_t> records;
        std::vector<RowLoc> locs;
        t.readRecords(records, locs);
        std::ostringstream o;
        o << "version: " << h.formatLevel << " (0x" << std::hex << h.fileVersion << std::dec
          << ")\n";
        o << "file type: " << h.fileType << "\n";
        o << "block size: " << h.blockSize << "\n";
        o << "header size: " << h.headerSize << "\n";
        o << "record size: " << h.recordSize << "\n";
        o << "records: " << h.numRecords << "\n";
        o << "blocks: " << h.fileBlocks << "\n";
        o << "key fields: " << h.keyFields << "\n";
        o << "code page: " << t.codePage().number() << "\n";
        o << "sort order: " << sortName(h) << "\n";
        o << "encrypted: " << (t.encrypted() ? "yes" : "no") << "\n";
        o << "autoinc: " << h.autoInc << "\n";
        o << "fields: " << h.fields.size() << "\n";
        for (std::size_t i = 0; i < h.fields.size(); ++i) {
            const auto& f = h.fields[i];
            o << "field " << i << ": " << f.name << '\t' << static_cast<char>(f.type) << '\t'
              << f.size << "\n";
        }
        const auto rs = static_cast<std::size_t>(h.recordSize);
        std::string line;
        for (std::size_t r = 0; r < locs.size(); ++r) {
            line = "rec " + std::to_string(r + 1) + ":";
            for (const auto& f : h.fields) {
                line += '\t';
                line += dumpValue(f, &records[r * rs + static_cast<std::size_t>(f.offset)],
                                  t.codePage());
            }
            line += '\n';
            o << line;
        }
        out << o.str();
        return 0;
    } catch (const pdx::Error& e) {
        err << e.what() << "\n";
        return 1;
    }
}

int verify(const std::string& file, std::ostream& out, std::ostream& err)
{
    auto problems = verifyTable(file, passwords());
    if (problems.empty()) {
        out << "OK\n";
        return 0;
    }
    for (const auto& p : problems)
        err << p << "\n";
    return 1;
}

namespace {

// A session for one change: journals in PDX_PRIVDIR (else the temporary directory), the
// writer lock in PDX_NETDIR (else beside the table).
void openSession(pdx::Session& session, const std::string& file)
{
    const char* priv = pdxtool::getenvUtf8("PDX_PRIVDIR");
    const char* net = pdxtool::getenvUtf8("PDX_NETDIR");
    session.setPrivateDir(
        priv && *priv ? priv : pdx::utf8FromPath(std::filesystem::temp_directory_path()));
    session.setNetDir(net && *net ? net : dirOf(file));
    for (const auto& pw : passwords())
        session.addPassword(pw);
    session.activate();
}

void openTable(pdx::Table& table, const std::string& file)
{
    table.setDirectory(dirOf(file));
    table.setTableName(pdx::utf8FromPath(pdx::pathFromUtf8(file).filename()));
    table.open();
}

} // namespace

int insert(const std::string& file, const std::vector<std::string>& assignments, std::ostream& out,
           std::ostream& err)
{
    try {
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
    } catch (const pdx::Error& e) {
        err << e.what() << "\n";
        return 1;
    }
}

int remove(const std::string& file, const std::vector<std::string>& key, std::ostream& out,
           std::ostream& err)
{
    try {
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
    } catch (const pdx::Error& e) {
        err << e.what() << "\n";
        return 1;
    }
}

int set(const std::string& file, const std::string& recNo, const std::string& field,
        const std::string& value, std::ostream& out, std::ostream& err)
{
    try {
        const std::filesystem::path p = pdx::pathFromUtf8(file);
        pdx::Session session("PDXTOOL");
        const char* priv = pdxtool::getenvUtf8("PDX_PRIVDIR");
        const char* net = pdxtool::getenvUtf8("PDX_NETDIR");
        session.setPrivateDir(
            priv && *priv ? priv : pdx::utf8FromPath(std::filesystem::temp_directory_path()));
        session.setNetDir(net && *net ? net : dirOf(file));
        for (const auto& pw : passwords())
            session.addPassword(pw);
        session.activate();
        pdx::Table table(session);
        table.setDirectory(dirOf(file));
        table.setTableName(pdx::utf8FromPath(p.filename()));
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
    } catch (const pdx::Error& e) {
        err << e.what() << "\n";
        return 1;
    }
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
    std::stringstream ss(specText);
    std::string item;
    bool keysEnded = false;
    while (std::getline(ss, item, ',')) {
        auto colon = item.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= item.size()) {
            err << "Ungültige Feldangabe \"" << item << "\" (NAME:TYP[GRÖSSE][*]).\n";
            return 2;
        }
        pdx::FieldDef f;
        f.name = item.substr(0, colon);
        std::string t = item.substr(colon + 1);
        bool key = !t.empty() && t.back() == '*';
        if (key)
            t.pop_back();
        if (t.empty()) {
            err << "Feld \"" << f.name << "\" hat keinen Typ.\n";
            return 2;
        }
        f.type = static_cast<pdx::FieldType>(t[0]);
        static const std::string letters = "ADSI$NLMBFOGT@+#Y";
        if (letters.find(t[0]) == std::string::npos) {
            err << "Unbekannter Feldtyp \"" << t[0] << "\" bei Feld \"" << f.name << "\".\n";
            return 2;
        }
        if (t.size() > 1) {
            try {
                f.size = std::stoi(t.substr(1));
            } catch (const std::exception&) {
                err << "Ungültige Größe bei Feld \"" << f.name << "\".\n";
                return 2;
            }
        }
        if (key) {
            if (keysEnded) {
                err << "Schlüsselfelder (*) müssen am Anfang stehen.\n";
                return 2;
            }
            ++spec.keyFields;
        } else {
            keysEnded = true;
        }
        spec.fields.push_back(f);
    }
    try {
        pdx::createTable(file, spec);
        out << "Tabelle angelegt: " << file << "\n";
        return 0;
    } catch (const pdx::Error& e) {
        err << e.what() << "\n";
        return 1;
    }
}

} // namespace pdxtool
