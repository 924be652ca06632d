// SPDX-License-Identifier: GPL-3.0-or-later
// Tables written by other programs: our reading must agree with pxlib's value by value.

#include "InteropSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace {

// Collects every .DB file under the fixtures directory, matching the extension in any case. The
// list is sorted so that the instance order is stable, and it is empty when the directory is
// missing.
std::vector<fs::path> realTables()
{
    std::vector<fs::path> out;
    const fs::path root = interop::fixturesDir();
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (e.is_regular_file() && ext == ".DB")
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// gtest instance names may hold only letters, digits and underscores, so every other character of
// the relative path becomes '_', as in "sub/T.DB" giving "sub_T_DB".
std::string caseName(const fs::path& p)
{
    std::string rel = fs::relative(p, interop::fixturesDir()).string();
    std::string name;
    for (char c : rel)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class RealTable : public ::testing::TestWithParam<fs::path> {};

TEST_P(RealTable, PdxtoolDumpAgreesWithPxlib)
{
    interop::dumpsAgree(GetParam());
}

// Field names, type letters and the record count must match pxlib. pxlib prints a blob by its
// length, so each non-blank blob value in the expected rows becomes "<blob>", the form cursorRows
// is compared against here.
TEST_P(RealTable, CursorInFileOrderAgreesWithPxlib)
{
    rwtest::TempDir work;
    auto session = interop::makeSession(work.path());
    auto table = interop::openTable(*session, GetParam());
    const pxref::Table ref = pxref::readTable(GetParam().string());

    ASSERT_EQ(table->fieldCount(), static_cast<int>(ref.fields.size()));
    for (int i = 0; i < table->fieldCount(); ++i) {
        EXPECT_EQ(table->fieldName(i), ref.fields[static_cast<size_t>(i)].name);
        EXPECT_EQ(static_cast<char>(table->fieldType(i)), ref.fields[static_cast<size_t>(i)].type);
    }
    EXPECT_EQ(table->recordCount(), static_cast<int>(ref.records.size()));
    std::vector<std::vector<std::string>> expected = ref.records;
    for (auto& row : expected) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (std::string_view("MBFOG").find(ref.fields[i].type) != std::string_view::npos &&
                row[i] != "\\N")
                row[i] = "<blob>";
        }
    }
    interop::expectRowsEqual(interop::cursorRows(*table), expected, "our cursor");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealTable, ::testing::ValuesIn(realTables()),
                         [](const auto& info) { return caseName(info.param); });

// Without fixtures realTables() is empty, and this keeps gtest from failing on a suite with no
// instances.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealTable);

// Guards against the parameterised tests silently running on nothing because the fixtures
// directory is missing.
TEST(RealTables, FixturesArePresent)
{
    EXPECT_GE(realTables().size(), 20u) << "looked in " << interop::fixturesDir();
}

} // namespace
