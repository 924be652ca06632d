// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileFixture.h"

#include "Catalogue.h"
#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif
#include "TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace rwtest {

// Both directories exist before the session is pointed at them. The net directory is the same
// program directory that the tables and executables go into, trailing separator included.
Installation::Installation()
{
    fs::create_directories(m_dir / "prog");
    fs::create_directories(m_dir / "priv");
    m_session = std::make_unique<pdx::Session>("RWKERN");
    m_session->setPrivateDir((m_dir / "priv").string());
    m_session->setNetDir(programDir());
    m_session->activate();
}

// m_session is declared after m_dir, so it is destroyed first, while the temporary directory still
// exists.
Installation::~Installation() = default;

std::string Installation::programDir() const
{
    // path(file) simply appends to this, so path("KUR_PROFILE.DB") yields the program directory
    // followed by the file name.
    return (m_dir / "prog").string() + "/";
}

// An empty fileName falls back to the product's own executable name. A name passed in other letter
// case lets a test check that the lookup ignores case.
void Installation::addExecutable(int product, const std::string& fileName)
{
    const std::string name =
        fileName.empty() ? rw::product(product).executable.toStdString() : fileName;
    // The stream is a temporary: the two bytes are written and the file is closed at the end of
    // this statement, and an existing file is truncated.
    std::ofstream(path(name), std::ios::binary) << "MZ";
}

void Installation::removeExecutable(int product)
{
    // Only the product's standard name is removed, so a file added under another letter case stays
    // where the file system tells names apart.
    fs::remove(path(rw::product(product).executable.toStdString()));
}

void Installation::addAllExecutables()
{
    // Product numbers run from 1 to kProductCount inclusive.
    for (int p = 1; p <= rw::kProductCount; ++p)
        addExecutable(p);
}

std::vector<int> productIds(int product)
{
    std::vector<int> ids;
    std::set<int> seen;
    for (const rw::MenuEntry& entry : rw::menu(product)) {
        // Group entries are skipped and a repeated identifier keeps only its first place, so a
        // menu 5, group, 7, 5 gives {5, 7}.
        if (entry.id != rw::kGroupId && seen.insert(entry.id).second)
            ids.push_back(entry.id);
    }
    return ids;
}

pdx::FieldDef nameField()
{
    return {"BESCHREIBUNG", pdx::FieldType::Alpha, 40};
}

pdx::FieldDef levelField(int id)
{
    return levelField(std::to_string(id));
}

pdx::FieldDef levelField(const std::string& name)
{
    // Size 0 for a short field; the pxlib path below sets the byte width itself.
    return {name, pdx::FieldType::Short, 0};
}

std::vector<pdx::FieldDef> profileFields(const std::vector<int>& ids, bool intnr,
                                         pdx::FieldType intnrType)
{
    std::vector<pdx::FieldDef> fields{nameField()};
    if (intnr)
        fields.push_back({"INTNR", intnrType, 0});
    for (int id : ids)
        fields.push_back(levelField(id));
    return fields;
}

std::vector<std::string> userLevelNames()
{
    std::vector<std::string> names;
    // "0".."200" is 201 names, and with "1000" and "2000" there are 203 in all.
    for (int id = 0; id <= 200; ++id)
        names.push_back(std::to_string(id));
    names.push_back("1000");
    names.push_back("2000");
    return names;
}

std::vector<pdx::FieldDef> careProfileFields()
{
    // Two fixed fields plus the 203 level names give 205 fields.
    std::vector<pdx::FieldDef> fields{nameField(), {"INTNR", pdx::FieldType::Long, 0}};
    for (const std::string& name : userLevelNames())
        fields.push_back(levelField(name));
    return fields;
}

std::vector<pdx::FieldDef> userFields(bool withProfilId)
{
    std::vector<pdx::FieldDef> fields{{"NAME", pdx::FieldType::Alpha, 20}};
    if (withProfilId)
        fields.push_back({"ProfilID", pdx::FieldType::Long, 0});
    for (const std::string& name : userLevelNames())
        fields.push_back(levelField(name));
    return fields;
}

void writeTable(pdx::Session& session, const std::string& path,
                const std::vector<pdx::FieldDef>& fields, const std::vector<Row>& rows,
                int keyFields)
{
    pdx::TableSpec spec;
    spec.fields = fields;
    spec.keyFields = keyFields;
    pdx::createTable(path, spec);
    // With no rows the table is only created and never opened.
    if (rows.empty())
        return;
    pdx::Table table(session);
    const fs::path p(path);
    // The engine opens a table by directory and file name, so the path is split here; the
    // directory comes without a trailing separator.
    table.setDirectory(p.parent_path().string());
    table.setTableName(p.filename().string());
    table.open();
    for (const Row& row : rows) {
        table.append();
        // Every value is set as text through the field's index. A field the row does not name
        // stays blank.
        for (const auto& [name, value] : row)
            table.setString(table.fieldIndex(name), value);
        table.post();
    }
    table.close();
}

#ifndef RW_HAVE_PXREF
namespace {

// Where pxlib is not built (the Windows build), the tables are written and read by a session
// of the engine's own that has nothing in common with the installation's: the check that an
// independent reader agrees stays with the Linux build.
class OwnSession {
public:
    // m_priv is declared before m_session, so the temporary private directory exists when the
    // constructor body uses it and outlives the session. The net directory is the table's own
    // folder.
    explicit OwnSession(const std::string& table) : m_session("RWPRUEF")
    {
        m_session.setPrivateDir(m_priv.str());
        m_session.setNetDir(fs::path(table).parent_path().string() + "/");
        m_session.activate();
    }
    pdx::Session& session() { return m_session; }

private:
    TempDir m_priv;
    pdx::Session m_session;
};

} // namespace
#endif

void writeTableWithPxlib(const std::string& path, const std::vector<pdx::FieldDef>& fields,
                         const std::vector<Row>& rows, int keyFields)
{
#ifndef RW_HAVE_PXREF
    OwnSession own(path);
    writeTable(own.session(), path, fields, rows, keyFields);
#else
    pxref::NewTable table;
    table.keyFields = keyFields;
    for (const pdx::FieldDef& f : fields) {
        // The engine's field type is passed on as its character value. Short, long, auto-increment
        // and date fields get their byte widths here, while every other type keeps the size from
        // the definition.
        pxref::Field field{f.name, static_cast<char>(f.type), f.size};
        if (f.type == pdx::FieldType::Short)
            field.size = 2;
        else if (f.type == pdx::FieldType::Long || f.type == pdx::FieldType::AutoInc ||
                 f.type == pdx::FieldType::Date)
            field.size = 4;
        table.fields.push_back(field);
    }
    for (const Row& row : rows) {
        // One cell per field in definition order. A field missing from the row stays empty
        // (blank), and a row entry naming no field is dropped.
        std::vector<std::optional<std::string>> values(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            auto it = row.find(fields[i].name);
            if (it != row.end())
                values[i] = it->second;
        }
        table.rows.push_back(std::move(values));
    }
    // The whole file, rows included, is written in this one call.
    pxref::createTable(path, table);
#endif
}

std::vector<Row> readTable(pdx::Session& session, const std::string& path)
{
    pdx::Table table(session);
    const fs::path p(path);
    table.setDirectory(p.parent_path().string());
    table.setTableName(p.filename().string());
    table.open();
    std::vector<Row> rows;
    for (table.first(); !table.eof(); table.next()) {
        Row row;
        for (int i = 0; i < table.fieldCount(); ++i) {
            // Blank fields are left out, so a row written without a field reads back without it.
            if (!table.isNull(i))
                row[table.fieldName(i)] = table.asString(i);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

#ifdef RW_HAVE_PXREF
namespace {

// pxlib's text export escapes tabs, line ends and backslashes.
std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // \t, \r and \n become the control characters; any other escaped character is kept without
        // its backslash, so a doubled backslash becomes one.
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

} // namespace
#endif

std::vector<Row> readTableWithPxlib(const std::string& path)
{
#ifndef RW_HAVE_PXREF
    OwnSession own(path);
    return readTable(own.session(), path);
#else
    const pxref::Table table = pxref::readTable(path);
    std::vector<Row> rows;
    for (const auto& record : table.records) {
        Row row;
        // Bounded by both sizes: extra cells are ignored and a short record simply yields fewer
        // fields.
        for (size_t i = 0; i < record.size() && i < table.fields.size(); ++i) {
            // The exact text backslash-N marks a blank cell. It is compared before unescaping and
            // left out, as readTable leaves out blank fields.
            if (record[i] != "\\N")
                row[table.fields[i].name] = unescape(record[i]);
        }
        rows.push_back(std::move(row));
    }
    return rows;
#endif
}

Row rowWhere(const std::vector<Row>& rows, const std::string& field, const std::string& value)
{
    // The first matching row wins; a copy is returned.
    for (const Row& row : rows) {
        auto it = row.find(field);
        if (it != row.end() && it->second == value)
            return row;
    }
    // The exception escapes into the test body, where gtest reports it as a failure of that test.
    throw std::runtime_error("no row with " + field + " = " + value);
}

std::string fileBytes(const std::string& path)
{
    // Read in binary so that tests can compare a table file byte for byte before and after a call.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace rwtest
