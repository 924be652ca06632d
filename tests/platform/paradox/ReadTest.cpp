// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

// One fixture table and what reading it must give: its path among the fixtures, its row and field
// counts, and the text expected in field `field` of the row that first() reaches.
struct FixtureCase {
    const char* path;
    int records;
    int fields;
    int field;         // a field to look at in the first row (file order)
    const char* value; // its text
};

// Each TEST_P of this suite runs once for every FixtureCase listed in INSTANTIATE_TEST_SUITE_P.
class RealTables : public EngineTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(RealTables, ReadsEveryRowAndField)
{
    const FixtureCase& c = GetParam();
    copyFixture(c.path);
    // open is given only the file name, so "MTDEMO/FILMS.DB" is opened as "FILMS.DB".
    auto t = open(fs::path(c.path).filename().string());
    EXPECT_EQ(t->recordCount(), c.records);
    EXPECT_EQ(t->fieldCount(), c.fields);
    t->first();
    EXPECT_EQ(t->asString(c.field), c.value);
    // rows walks the whole table; its count must match recordCount, so a reader that stops early
    // or reads too far fails here.
    auto all = rows(*t);
    EXPECT_EQ(static_cast<int>(all.size()), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealTables,
    ::testing::Values(FixtureCase{"CONTACTS.DB", 55, 4, 2, "Kauai Dive Shoppe"}, // level 7, unkeyed
                      FixtureCase{"MEMBRE.DB", 6, 92, 26, "Adhérent"},    // cp 437, 16 KB blocks
                      FixtureCase{"ORDERS.DB", 224, 11, 2, "1988-04-03"}, // numbers, dates
                      FixtureCase{"SERVER.DB", 4, 4, 2, "HERCULES"},      // two key fields
                      FixtureCase{"AREA-PDX/AREACODE.DB", 135, 4, 2, "New Jersey"}, // level 4
                      FixtureCase{"MTDEMO/FILMS.DB", 36, 9, 2, "15"},          // level 3, short int
                      FixtureCase{"MTDEMO/KRENTAL.DB", 198, 9, 4, "The Blob"}, // odd file size
                      FixtureCase{"PCLDATA/PCL.DB", 161, 17, 3, "Begin Subscript"}),
    [](const auto& info) {
        // Test names come from the file stem, for example "AREA-PDX/AREACODE.DB" gives "AREACODE",
        // so stems must stay distinct and be valid test names.
        std::string n = fs::path(info.param.path).stem().string();
        return n;
    });

TEST_F(EngineTest, MemoComesFromTheBlobFile)
{
    copyFixture("HERCULES.DB");
    auto t = open("hercules.db");
    t->first();
    // The memo field is looked up by a lower-case name and must read back as exactly 62 bytes.
    std::string memo = t->asString(t->fieldIndex("html"));
    EXPECT_EQ(memo.size(), 62u);
    EXPECT_FALSE(t->isNull(1));
}

TEST_F(EngineTest, FindsTableAndFieldsWithoutRegardToCase)
{
    copyFixture("CONTACTS.DB");
    // The lower-case name opens the file stored as "CONTACTS.DB", which path() confirms; field
    // names match without regard to case too.
    auto t = open("contacts.db");
    EXPECT_EQ(fs::path(t->path()).filename(), "CONTACTS.DB");
    EXPECT_EQ(t->fieldIndex("last name"), 0);
    // An unknown field name gives an empty optional from findField but a pdx::Error from
    // fieldIndex.
    EXPECT_FALSE(t->findField("Nachname").has_value());
    EXPECT_THROW(t->fieldIndex("Nachname"), pdx::Error);
}

TEST_F(EngineTest, MissingTableIsNotFound)
{
    // The table is built by hand instead of with open() so that refusal can catch the open
    // failure; the error must carry NotFound and name the table.
    pdx::Table t(session());
    t.setDirectory(dataDir());
    t.setTableName("NIXDA.DB");
    const auto e = refusal([&] { t.open(); });
    EXPECT_EQ(e.code(), pdx::ErrorCode::NotFound);
    EXPECT_TRUE(mentions(e, "NIXDA.DB"));
}

TEST_F(EngineTest, IndexFieldOrders)
{
    copyFixture("CUSTOMER.DB"); // keyed on CustNo, secondary index on City
    struct Case {
        const char* field;
        bool numeric;
    } cases[] = {{"CustNo", true}, {"City", false}, {"LastName", false}};
    for (const auto& c : cases) {
        // Each case opens the table in the order of the named field and reads that field from
        // every row.
        auto t = open("CUSTOMER.DB", c.field);
        int f = t->fieldIndex(c.field);
        std::vector<std::string> seen;
        for (t->first(); !t->eof(); t->next())
            seen.push_back(t->asString(f));
        // ASSERT ends the case when the count is wrong, since the pairwise comparison below would
        // mean little.
        ASSERT_EQ(seen.size(), 20u) << c.field;
        for (std::size_t i = 1; i < seen.size(); ++i) {
            // CustNo is compared as integers because text order would put "10" before "9"; the
            // other fields are compared with strcasecmp.
            if (c.numeric)
                EXPECT_LE(std::stoi(seen[i - 1]), std::stoi(seen[i])) << c.field;
            else
                EXPECT_LE(strcasecmp(seen[i - 1].c_str(), seen[i].c_str()), 0) << c.field;
        }
    }
}

TEST_F(EngineTest, FindKeyAndLocate)
{
    pdx::createTableWithRows(file("P.DB"), peopleSpec(0),
                             {{"Zoe", "30"}, {"adam", "41"}, {"Bea", "25"}, {"Ärger", "1"}});
    auto t = open("P.DB", "NAME");
    // In memory by the table's sort order (ascii: by the stored bytes).
    std::vector<std::string> names;
    for (t->first(); !t->eof(); t->next())
        names.push_back(t->asString(0));
    // Stored bytes decide the order: 'B' (0x42) < 'Z' (0x5A) < 'a' (0x61), and the non-ASCII first
    // byte of "Ärger" is above 0x7F, so it comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"Bea", "Zoe", "adam", "Ärger"}));

    EXPECT_TRUE(t->findKey("Zoe"));
    EXPECT_EQ(t->asInteger(1), 30);
    // Zoe is the second row in this order, and recNo reports 1 for it.
    EXPECT_EQ(t->recNo(), 1);
    EXPECT_FALSE(t->findKey("zoe")); // exact match only; position unchanged
    EXPECT_EQ(t->recNo(), 1);
    // A key of 30 characters is longer than the field and finds nothing.
    EXPECT_FALSE(t->findKey(std::string(30, 'x'))); // longer than the field: in no row

    // Both the field name ("name", "Name") and the value match without regard to case, including
    // the non-ASCII "ärger" against "Ärger".
    EXPECT_TRUE(t->locateCaseInsensitive("name", "ADAM"));
    EXPECT_EQ(t->asString(1), "41");
    EXPECT_TRUE(t->locateCaseInsensitive("Name", "ärger"));
    EXPECT_FALSE(t->locateCaseInsensitive("Name", "Eva"));
}

// asIntegerOrNull answers what isNull and asInteger answer together, for every field of
// every row of the real tables, while browsing and while editing a row.
TEST_P(RealTables, IntegerOrNullAgreesWithIsNullAndAsInteger)
{
    const FixtureCase& c = GetParam();
    copyFixture(c.path);
    auto t = open(fs::path(c.path).filename().string());
    // For each field of the current row, asIntegerOrNull must give nullopt where isNull is true,
    // asInteger's value otherwise, and throw where asInteger throws.
    auto check = [&](int row) {
        for (int f = 0; f < t->fieldCount(); ++f) {
            std::optional<std::int64_t> want;
            bool throws = false;
            if (!t->isNull(f)) {
                try {
                    want = t->asInteger(f);
                } catch (const pdx::Error&) {
                    throws = true; // not a number, or a blob whose file is missing
                }
            }
            if (throws)
                EXPECT_THROW(t->asIntegerOrNull(f), pdx::Error) << "row " << row << " field " << f;
            else
                EXPECT_EQ(t->asIntegerOrNull(f), want) << "row " << row << " field " << f;
        }
    };
    int row = 0;
    for (t->first(); !t->eof(); t->next(), ++row)
        check(row);
    t->first();
    // The same check inside edit() covers reading from a row being edited; cancel discards it, so
    // nothing is written.
    t->edit();
    check(0);
    t->cancel();
}

TEST_F(EngineTest, BlankIsNotZero)
{
    // Row A stores zeros and "false" and leaves field 2 null; row B gives only the name, so its
    // fields 1 to 4 are all null.
    pdx::createTableWithRows(file("P.DB"), peopleSpec(0),
                             {{"A", "0", std::nullopt, "0", "false"}, {"B"}});
    auto t = open("P.DB");
    t->first();
    for (int f : {1, 3, 4}) {
        EXPECT_FALSE(t->isNull(f)) << f;
    }
    EXPECT_EQ(t->asInteger(1), 0);
    EXPECT_EQ(t->asString(3), "0");
    EXPECT_EQ(t->asString(4), "false");
    EXPECT_TRUE(t->isNull(2));
    t->next();
    for (int f = 1; f <= 4; ++f) {
        EXPECT_TRUE(t->isNull(f)) << f;
        EXPECT_EQ(t->asString(f), "");
    }
    // On a null field asInteger throws while asIntegerOrNull gives nullopt; back on row A it gives
    // 0, so blank and zero stay apart.
    EXPECT_THROW(t->asInteger(1), pdx::Error);
    EXPECT_EQ(t->asIntegerOrNull(1), std::nullopt);
    t->first();
    EXPECT_EQ(t->asIntegerOrNull(1), 0);
}

TEST_F(EngineTest, CreatedTablesOfEveryLevelAndBlockSizeReadBack)
{
    struct Case {
        int level;
        int blockKb;
        int codePage;
        int keys;
    } cases[] = {{3, 1, 437, 1}, {4, 4, 850, 0},  {5, 2, 852, 1},  {7, 32, 1252, 2},
                 {7, 8, 866, 0}, {7, 1, 1250, 1}, {7, 16, 1251, 0}};
    int n = 0;
    for (const auto& c : cases) {
        pdx::TableSpec s = peopleSpec(c.keys);
        s.version = c.level;
        s.blockSizeKb = c.blockKb;
        s.codePage = c.codePage;
        if (c.level < 4)
            s.fields.pop_back(); // no logical fields before level 4
        // The text is picked so each code page can hold it: Cyrillic for 866 and 1251, Polish for
        // 852 and 1250, German for the rest.
        std::string text = c.codePage == 866 || c.codePage == 1251 ? "Жук" : "Müller";
        if (c.codePage == 852 || c.codePage == 1250)
            text = "Łódź";
        std::vector<std::vector<std::optional<std::string>>> rowsIn;
        // Suffixes 1000 to 1299 make every name distinct, and the first row is "…1000" whether the
        // table is read in insertion or key order.
        for (int i = 0; i < 300; ++i)
            rowsIn.push_back(
                {text + std::to_string(1000 + i), std::to_string(i), "2024-02-29", "-1.5"});
        // The tables are named T0.DB, T1.DB and so on, one per case.
        std::string name = "T" + std::to_string(n++) + ".DB";
        pdx::createTableWithRows(file(name), s, rowsIn);
        auto t = open(name);
        ASSERT_EQ(t->recordCount(), 300) << name;
        t->first();
        EXPECT_EQ(t->asString(0), text + "1000") << name;
        EXPECT_EQ(t->asString(2), "2024-02-29");
        EXPECT_EQ(t->asString(3), "-1.5");
        if (c.keys > 0) {
            // The index file name is the table name with ".DB" replaced by ".PX", for example
            // "T3.DB" gives "T3.PX"; only keyed cases expect it.
            EXPECT_TRUE(fs::exists(file(name.substr(0, name.size() - 3) + ".PX")));
        }
    }
}

} // namespace
