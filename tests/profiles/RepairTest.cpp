// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultInjection.h"
#include "LockHolder.h"
#include "ProfileRepair.h"
#include "ProfilesTestBase.h"

namespace rwtest {
namespace {

// Eleven care identifiers, 161 to 171. The test below shows that 171 is carried along but not
// changed by the repair.
const std::vector<int> kCareIds = {161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171};
// In the billing set, 6 is likewise kept as a field but is not a target.
const std::vector<int> kBillingIds = {71, 72, 73, 74, 75, 76, 77, 78, 54, 55, 56, 84, 6};

std::vector<pdx::FieldDef> repairFields(const std::vector<int>& ids)
{
    // Field "2" holds each row's marker and sits right after BESCHREIBUNG.
    std::vector<pdx::FieldDef> fields{nameField(), levelField(2)};
    for (int id : ids)
        fields.push_back(levelField(id));
    return fields;
}

Row levels(const std::string& name, const std::string& marker, const std::vector<int>& ids,
           const std::string& value)
{
    Row row{{"BESCHREIBUNG", name}};
    // An empty marker leaves field "2" out of the row, so it is written blank and reads back
    // absent.
    if (!marker.empty())
        row["2"] = marker;
    for (int id : ids)
        row[std::to_string(id)] = value;
    return row;
}

class RepairTest : public ProfilesTest {
protected:
    rw::RepairResult repair()
    {
        // Runs the repair over the whole program directory with the installation's session and the
        // scripted prompts.
        return rw::FixProfileTables(inst.session(), inst.qProgramDir(), prompts);
    }
};

TEST_F(RepairTest, HandsTheOldLevelOnAndMarksTheRow)
{
    // The care file name is in capitals and the billing one in small letters, so both names must
    // be found.
    const std::string care = inst.path("KUR_PROFILE.DB");
    const std::string billing = inst.path("amb_profile.db");
    writeTable(inst.session(), care, repairFields(kCareIds),
               {levels("Alt", "3", kCareIds, "4"), levels("Leer", "", kCareIds, "2"),
                levels("Fertig", "1", kCareIds, "4")});
    writeTable(inst.session(), billing, repairFields(kBillingIds),
               {levels("Alt", "2", kBillingIds, "4")});

    // Worked case: care "Alt" (marker 3) gets 3 in every target and marker 1, "Leer" gets only
    // marker 1, and "Fertig" (marker 1) is left alone. Billing "Alt" (marker 2) gets 2. That is
    // three rows changed in two tables.
    const rw::RepairResult r = repair();
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.tablesVisited, 2);
    EXPECT_EQ(r.rowsChanged, 3);
    EXPECT_TRUE(prompts.errors.isEmpty());

    // Both the engine and the independent reader must see the repaired values.
    for (const auto& rows : {readTable(inst.session(), care), readTableWithPxlib(care)}) {
        Row expected = levels("Alt", "1", kCareIds, "3");
        expected["171"] = std::string("4"); // not a target
        EXPECT_EQ(rowWhere(rows, "BESCHREIBUNG", "Alt"), expected);
        // A blank marker carries no old level: the levels set since stay.
        EXPECT_EQ(rowWhere(rows, "BESCHREIBUNG", "Leer"), levels("Leer", "1", kCareIds, "2"));
        EXPECT_EQ(rowWhere(rows, "BESCHREIBUNG", "Fertig"), levels("Fertig", "1", kCareIds, "4"));
    }
    for (const auto& rows : {readTable(inst.session(), billing), readTableWithPxlib(billing)}) {
        Row expected = levels("Alt", "1", kBillingIds, "2");
        expected["6"] = std::string("4");
        EXPECT_EQ(rows.at(0), expected);
    }

    // The second start finds nothing to do and leaves the files as they are.
    const std::string careBytes = fileBytes(care);
    // Once every marker is 1 there is nothing left to write, and even the file bytes must stay the
    // same.
    const std::string billingBytes = fileBytes(billing);
    EXPECT_EQ(repair().rowsChanged, 0);
    EXPECT_EQ(fileBytes(care), careBytes);
    EXPECT_EQ(fileBytes(billing), billingBytes);
}

TEST_F(RepairTest, NoTablesNoMessageAndOtherProductsUntouched)
{
    // Without any profile table nothing is visited and no message is raised.
    EXPECT_EQ(repair().tablesVisited, 0);
    writeTable(inst.session(), inst.path("FEN_PROFILE.DB"), repairFields(kCareIds),
               {levels("Alt", "3", kCareIds, "4")});
    // FEN_PROFILE.DB has an old marker, but it is not among the tables the repair visits, so its
    // bytes must not change.
    const std::string before = fileBytes(inst.path("FEN_PROFILE.DB"));
    const rw::RepairResult r = repair();
    EXPECT_EQ(r.tablesVisited, 0);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(fileBytes(inst.path("FEN_PROFILE.DB")), before);
}

TEST_F(RepairTest, FailureStopsTheRepairAndLeavesTheRowAsItWas)
{
    std::vector<int> ids = kCareIds;
    // Without field 170 the care table cannot take the old level, so the repair has to fail on it.
    std::erase(ids, 170);
    const std::string care = inst.path("KUR_PROFILE.DB");
    const std::string billing = inst.path("AMB_PROFILE.DB");
    // "Fertig" comes first and needs no change, so the failure falls on "Alt". No row is stored
    // and the message names the missing field.
    writeTable(inst.session(), care, repairFields(ids),
               {levels("Fertig", "1", ids, "4"), levels("Alt", "3", ids, "4")});
    writeTable(inst.session(), billing, repairFields(kBillingIds),
               {levels("Alt", "2", kBillingIds, "4")});
    const std::string careBytes = fileBytes(care);
    const std::string billingBytes = fileBytes(billing);

    const rw::RepairResult r = repair();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.rowsChanged, 0);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("170")) << prompts.errors[0].toStdString();
    EXPECT_EQ(fileBytes(care), careBytes);
    // The billing table still holds a row to repair, so unchanged bytes show the repair stopped
    // before reaching it.
    EXPECT_EQ(fileBytes(billing), billingBytes); // not visited
}

TEST_F(RepairTest, RowsBeforeAFailingRowKeepTheirRepair)
{
    // Target "165" is a one-letter text here: "12" does not fit, "3" does.
    std::vector<pdx::FieldDef> fields = repairFields(kCareIds);
    for (pdx::FieldDef& f : fields) {
        if (f.name == "165")
            f = {"165", pdx::FieldType::Alpha, 1};
    }
    const std::string care = inst.path("KUR_PROFILE.DB");
    // "Erste" (marker 3) fits and is stored. "Zweite" (marker 12) does not fit field 165 and stops
    // the repair, so "Dritte" keeps marker 2 although it could have been repaired.
    writeTable(inst.session(), care, fields,
               {levels("Erste", "3", kCareIds, "4"), levels("Zweite", "12", kCareIds, "4"),
                levels("Dritte", "2", kCareIds, "4")});

    const rw::RepairResult r = repair();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.rowsChanged, 1);
    EXPECT_EQ(prompts.errors.size(), 1);
    for (const auto& rows : {readTable(inst.session(), care), readTableWithPxlib(care)}) {
        Row first = levels("Erste", "1", kCareIds, "3");
        first["171"] = std::string("4");
        EXPECT_EQ(rowWhere(rows, "BESCHREIBUNG", "Erste"), first);
        EXPECT_EQ(rowWhere(rows, "BESCHREIBUNG", "Zweite"), levels("Zweite", "12", kCareIds, "4"));
        EXPECT_EQ(rowWhere(rows, "BESCHREIBUNG", "Dritte"), levels("Dritte", "2", kCareIds, "4"));
    }
}

// When the rows before a failing row cannot be stored either, the message says so.
TEST_F(RepairTest, MessageSaysWhenTheRowsBeforeAFailingRowWereNotStored)
{
    std::vector<pdx::FieldDef> fields = repairFields(kCareIds);
    for (pdx::FieldDef& f : fields) {
        if (f.name == "165")
            f = {"165", pdx::FieldType::Alpha, 1};
    }
    const std::string care = inst.path("KUR_PROFILE.DB");
    writeTable(inst.session(), care, fields,
               {levels("Erste", "3", kCareIds, "4"), levels("Zweite", "12", kCareIds, "4")});
    const std::string before = fileBytes(care);

    // File writes fail from the first one on, so not even the repair of "Erste" reaches the file.
    // Disarming right after the call keeps later writes working.
    pdx::testing::failFileWritesAfter(0);
    const rw::RepairResult r = repair();
    pdx::testing::disarmFileFaults();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.rowsChanged, 0);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("165")) << prompts.errors[0].toStdString();
    EXPECT_TRUE(prompts.errors[0].contains("Die Zeile davor wurde deshalb nicht gespeichert"))
        << prompts.errors[0].toStdString();
    EXPECT_EQ(fileBytes(care), before);
}

// Field "2" is needed only by a row to look at: an empty table without it is no failure.
TEST_F(RepairTest, EmptyTableWithoutMarkerFieldIsNoFailure)
{
    // An empty table holding only BESCHREIBUNG and 161 still counts as visited.
    writeTable(inst.session(), inst.path("KUR_PROFILE.DB"), {nameField(), levelField(161)}, {});
    const rw::RepairResult r = repair();
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.tablesVisited, 1);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
}

// With Engine/WriteWhileProductsRun = never, the repair waits for the products.
TEST_F(RepairTest, TablesHeldByARunningProductAreLeftAloneUnderNever)
{
    // Never makes the running product, seen through its lock, a reason to leave the tables alone.
    inst.session().setWriteWhileProductsRun(pdx::WriteWhileProductsRun::Never);
    const std::string care = inst.path("KUR_PROFILE.DB");
    writeTable(inst.session(), care, repairFields(kCareIds), {levels("Alt", "3", kCareIds, "4")});
    const std::string before = fileBytes(care);
    {
        // The child locks PDOXUSRS.LCK in the program directory until this scope ends. The
        // destructor then releases it and waits for the child to exit.
        LockHolder product(inst.programDir());
        // Without the lock the test would prove nothing, so it stops here.
        ASSERT_TRUE(product.holding());
        const rw::RepairResult r = repair();
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(prompts.errors.size(), 1);
        // The table must be untouched while the product runs.
        EXPECT_EQ(fileBytes(care), before);
    }
    // The next start, with the product gone, does the work.
    EXPECT_EQ(repair().rowsChanged, 1);
}

} // namespace
} // namespace rwtest
