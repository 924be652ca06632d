// SPDX-License-Identifier: GPL-3.0-or-later
// Two stored profiles side by side, against their rows as pxlib reads them.
#include "ProfileComparison.h"
#include "ProfilesTestBase.h"

using namespace rwtest;

// Each comparison row carries the levels stored in the two named profiles. Group rows show
// InfoOnly and never differ, and differences() counts the rows whose two levels are unequal.
TEST_F(ProfilesTest, ComparisonShowsEachProfilesStoredLevels)
{
    const std::string path = writeProfiles(
        2, {{{"BESCHREIBUNG", "Administrator"}, {"71", "4"}, {"72", "4"}, {"73", "1"}},
            {{"BESCHREIBUNG", "Pflege"}, {"71", "2"}, {"72", "4"}}});
    switchTo(2);
    store.loadItems(tree(2), QStringLiteral("Pflege"));

    const rw::ProfileComparison c =
        rw::compareProfiles(inst.session(), inst.qProgramDir(), tree(2),
                            QStringLiteral("Administrator"), QStringLiteral("Pflege"));
    EXPECT_EQ(c.left, QStringLiteral("Administrator"));
    const std::vector<Row> rows = readTableWithPxlib(path);
    const Row admin = rowWhere(rows, "BESCHREIBUNG", "Administrator");
    const Row pflege = rowWhere(rows, "BESCHREIBUNG", "Pflege");
    // A field missing from a row maps to a default LevelState, the same state the comparison gives
    // an empty cell.
    auto stored = [](const Row& row, int id) {
        const auto it = row.find(std::to_string(id));
        return it == row.end() ? rw::LevelState{} : rw::LevelState(std::stoi(it->second));
    };
    int differing = 0;
    // One comparison row per tree item, groups included.
    ASSERT_EQ(c.rows.size(), tree(2).items().size());
    for (const rw::ComparisonRow& row : c.rows) {
        if (row.id == rw::kGroupId) {
            EXPECT_EQ(row.left, rw::level::InfoOnly);
            EXPECT_FALSE(row.differs);
            continue;
        }
        EXPECT_EQ(row.left, stored(admin, row.id)) << row.id;
        EXPECT_EQ(row.right, stored(pflege, row.id)) << row.id;
        EXPECT_EQ(row.differs, row.left != row.right) << row.id;
        differing += row.differs ? 1 : 0;
    }
    EXPECT_EQ(differing, 2); // 71: alles against RO; 73: kein against empty
    EXPECT_EQ(c.differences(), 2);
    EXPECT_EQ(store.currentName(), QStringLiteral("Pflege")) << "the current row is not moved";
}

// An unknown profile name raises the engine's pdx::Error instead of producing an empty comparison.
TEST_F(ProfilesTest, ComparisonOfAMissingProfileIsTheEnginesError)
{
    writeProfiles(4, {{{"BESCHREIBUNG", "Administrator"}}});
    EXPECT_THROW(rw::compareProfiles(inst.session(), inst.qProgramDir(), tree(4),
                                     QStringLiteral("Administrator"), QStringLiteral("Kasse")),
                 pdx::Error);
}
