// SPDX-License-Identifier: GPL-3.0-or-later
// Tables that pxlib writes must read in our engine with the values pxlib put in.

#include "InteropSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::optional<std::string>>;

// One table to write: its code page, a text that code page can hold, the number of leading key
// fields and a password, which is empty for a plain table.
struct Case {
    const char* name;
    int codePage;
    const char* text; // representable in the code page
    int keyFields;
    const char* password;
};

// Covers single-byte DOS and Windows code pages, keyed and unkeyed, with two encrypted cases. The
// name field also names the test instance.
const Case kCases[] = {
    {"cp437_unkeyed", 437, "Grüße ÄÖÜ äöü ß", 0, ""},
    {"cp850_keyed", 850, "Grüße Øre ÆØÅ", 1, ""},
    {"cp852_unkeyed", 852, "Łódź żółć ĄĘ", 0, ""},
    {"cp866_keyed", 866, "Привет мир Ёё", 1, ""},
    {"cp1250_unkeyed", 1250, "Příliš žluťoučký kůň", 0, ""},
    {"cp1251_keyed", 1251, "Съешь же ещё", 1, ""},
    {"cp1252_unkeyed", 1252, "Grüße € œ „Zitat“", 0, ""},
    {"cp1252_keyed_encrypted", 1252, "Geheime Grüße", 1, "Kennwort7"},
    {"cp1252_unkeyed_encrypted", 1252, "Noch geheimer", 0, "abc"},
};

// Only encrypted cases, for the test that a wrong password is refused.
const Case kEncrypted[] = {
    {"keyed", 1252, "Geheime Grüße", 1, "Kennwort7"},
    {"unkeyed", 850, "Noch geheimer", 0, "abc"},
};

pxref::NewTable tableFor(const Case& c, int rows)
{
    pxref::NewTable t;
    t.fields = {{"Nr", 'I', 4},      {"Name", 'A', 60}, {"Tag", 'D', 4},     {"Klein", 'S', 2},
                {"Betrag", '$', 8},  {"Zahl", 'N', 8},  {"Ja", 'L', 1},      {"Zeit", 'T', 4},
                {"Stempel", '@', 8}, {"Lfd", '+', 4},   {"Bcd", '#', 17, 3}, {"Roh", 'Y', 5}};
    t.keyFields = c.keyFields;
    t.codePage = c.codePage;
    t.password = c.password;
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i + 1);
        if (i % 7 == 6) { // a row of blanks besides the key
            Row r(t.fields.size());
            r[0] = n;
            t.rows.push_back(r);
            continue;
        }
        t.rows.push_back({n, std::string(c.text) + " " + n + (i % 5 == 0 ? "\t\\" : ""),
                          "19" + std::to_string(10 + i % 90) + "-0" + std::to_string(1 + i % 9) +
                              "-2" + std::to_string(i % 9),
                          std::to_string(i % 2 ? -i : i * 100), std::to_string(i) + ".25",
                          i % 3 ? "0.1" : "-1e+300", i % 2 ? "true" : "false", "12:34:56.789",
                          "2024-02-29 23:59:59.999", n, "-" + n + ".125", "00ff7f8001"});
    }
    return t;
}

// gtest uses this to print a Case by its name in failure messages.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class PxlibTable : public ::testing::TestWithParam<Case> {};

TEST_P(PxlibTable, ReadsWithPxlibsValues)
{
    const Case& c = GetParam();
    rwtest::TempDir dir;
    const fs::path path = dir / "PXLIB.DB";
    // Enough rows to fill several blocks.
    const pxref::NewTable spec = tableFor(c, 150);
    pxref::createTable(path.string(), spec);

    // The pdxtool dump and pxlib must agree on the file, given its password.
    interop::dumpsAgree(path, c.password);

    auto session = interop::makeSession(dir / "work", {c.password});
    auto table = interop::openTable(*session, path);
    EXPECT_EQ(table->recordCount(), 150);
    const auto ref = pxref::readTable(path.string());
    interop::expectRowsEqual(interop::cursorRows(*table), ref.records, "our cursor");

    // Row 78 is i = 77, which is neither a blank row (77 % 7 is 0) nor one with a trailing tab (77
    // % 5 is 2). Its text is therefore the plain text plus " 78", and key 151 lies past the 150
    // rows.
    if (c.keyFields > 0) {
        table->setIndexFieldNames("nr");
        table->first();
        ASSERT_TRUE(table->findKey("78"));
        EXPECT_EQ(table->asInteger(0), 78);
        EXPECT_EQ(table->asString(1), std::string(c.text) + " 78");
        EXPECT_FALSE(table->findKey("151"));
    }
}

class PxlibEncrypted : public ::testing::TestWithParam<Case> {};

TEST_P(PxlibEncrypted, OpensOnlyWithItsPassword)
{
    const Case& c = GetParam();
    rwtest::TempDir dir;
    const fs::path path = dir / "PXLIB.DB";
    pxref::createTable(path.string(), tableFor(c, 3));

    // The session knows only the wrong password "falsch". The engine must refuse with a Password
    // error, and pdxtool, given the same password, must exit with a non-zero code.
    auto session = interop::makeSession(dir / "work", {"falsch"});
    pdx::Table table(*session);
    table.setDirectory(dir.str());
    table.setTableName("pxlib.db");
    try {
        table.open();
        FAIL() << "opened without the password";
    } catch (const pdx::Error& e) {
        EXPECT_EQ(e.code(), pdx::ErrorCode::Password);
    }
    EXPECT_NE(interop::runPdxtool({"dump", path.string()}, "falsch").exitCode, 0);
}

// Each instance takes its name from Case::name, so that a failure names the code page and the
// variant.
INSTANTIATE_TEST_SUITE_P(CodePages, PxlibTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Tables, PxlibEncrypted, ::testing::ValuesIn(kEncrypted),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
