// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace pdxtest {

// Each test gets its own temporary directory holding priv and net, and a session already active on
// them; the other sessions in the tests reuse both directories.
EngineTest::EngineTest()
{
    fs::create_directory(m_tmp / "priv");
    fs::create_directory(m_tmp / "net");
    m_session = std::make_unique<pdx::Session>("TEST");
    m_session->setPrivateDir((m_tmp / "priv").string());
    m_session->setNetDir((m_tmp / "net").string());
    m_session->activate();
}

// With an empty index no index is set; the caller owns the returned table, which runs in the
// fixture's session, and any error from open reaches the caller.
std::unique_ptr<pdx::Table> EngineTest::open(const std::string& name, const std::string& index)
{
    auto t = std::make_unique<pdx::Table>(*m_session);
    t->setDirectory(dataDir());
    t->setTableName(name);
    if (!index.empty())
        t->setIndexFieldNames(index);
    t->open();
    return t;
}

// Copies every file beside the fixture whose stem matches, e.g. ORDERS.DB brings ORDERS.PX and
// ORDERS.MB along; the stem comparison is case-sensitive.
void EngineTest::copyFixture(const std::string& relPath)
{
    fs::path src = rwtest::realFixturesDir() / relPath;
    std::string stem = src.stem().string();
    for (const auto& e : fs::directory_iterator(src.parent_path()))
        if (e.path().stem().string() == stem)
            fs::copy_file(e.path(), m_tmp / e.path().filename(),
                          fs::copy_options::overwrite_existing);
    // copy_file keeps the source's permissions, so owner write is added to every file in the
    // directory for tests that change the copies.
    for (const auto& e : fs::directory_iterator(m_tmp.path()))
        if (e.is_regular_file())
            fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
}

// Leaves the cursor at the end; each row lists its fields in field order.
std::vector<std::vector<std::string>> EngineTest::rows(pdx::Table& t)
{
    std::vector<std::vector<std::string>> out;
    for (t.first(); !t.eof(); t.next()) {
        std::vector<std::string> r;
        for (int i = 0; i < t.fieldCount(); ++i) {
            switch (t.fieldType(i)) {
            case pdx::FieldType::Memo:
            case pdx::FieldType::Blob:
            case pdx::FieldType::FmtMemo:
            case pdx::FieldType::Ole:
            case pdx::FieldType::Graphic:
                // Blob contents need the .MB file, which some fixtures lack.
                r.push_back(t.isNull(i) ? "" : "<blob>");
                break;
            default:
                r.push_back(t.asString(i));
            }
        }
        out.push_back(r);
    }
    return out;
}

// A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> EngineTest::bytes(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The link, named alias, is made inside the data directory and points at it; later calls reuse it.
std::string EngineTest::otherPathToDataDir()
{
#ifdef _WIN32
    return respelled(m_tmp.path());
#else
    const fs::path alias = m_tmp / "alias";
    if (!fs::exists(alias))
        fs::create_directory_symlink(m_tmp.path(), alias);
    return alias.string();
#endif
}

std::string EngineTest::respelled(const fs::path& dir)
{
    // For example, /tmp/x becomes /tmp/x/../x with the platform's separators; the UTF-8 bytes are
    // copied into a std::string unchanged.
    const std::u8string u = (dir / ".." / dir.filename()).make_preferred().u8string();
    return {reinterpret_cast<const char*>(u.data()), u.size()};
}

// The first keyFields of the five fields form the key.
pdx::TableSpec peopleSpec(int keyFields)
{
    pdx::TableSpec s;
    s.fields = {{"Name", pdx::FieldType::Alpha, 20},
                {"Age", pdx::FieldType::Short, 0},
                {"Born", pdx::FieldType::Date, 0},
                {"Salary", pdx::FieldType::Number, 0},
                {"Active", pdx::FieldType::Logical, 0}};
    s.keyFields = keyFields;
    return s;
}

pdx::TableSpec smallBlocks(int keyFields)
{
    pdx::TableSpec s = peopleSpec(keyFields);
    s.blockSizeKb = 1;
    return s;
}

// For example, n = 3 gives R0/0, R1/1 and R2/2.
RowValues namedRows(int n)
{
    RowValues rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({"R" + std::to_string(i), std::to_string(i)});
    return rows;
}

RowValues stampedRows(int n, int stamp)
{
    RowValues rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({"R" + std::to_string(i), std::to_string(stamp)});
    return rows;
}

// Field 1 takes the stamp in every row, all inside one batch that is committed after the last row.
void stampAll(pdx::Table& t, int stamp)
{
    t.beginBatch();
    for (t.first(); !t.eof(); t.next()) {
        t.edit();
        t.setInteger(1, stamp);
        t.post();
    }
    t.commitBatch();
}

// A set, so a table whose rows all carry one stamp gives a single entry.
std::set<std::string> stamps(pdx::Table& t)
{
    std::set<std::string> s;
    for (t.first(); !t.eof(); t.next())
        s.insert(t.asString(1));
    return s;
}

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // trunc drops whatever the file held before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool waitForFile(const std::string& path)
{
    // At most 4000 checks 5 ms apart, about 20 seconds.
    for (int i = 0; i < 4000; ++i) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

::testing::AssertionResult mentions(const pdx::Error& e, const std::string& part)
{
    if (contains(e.what(), part))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" not in: " << e.what();
}

} // namespace pdxtest
