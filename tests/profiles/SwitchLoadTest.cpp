// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfilesTestBase.h"

#include <filesystem>
#include <fstream>

namespace rwtest {
namespace {

using rw::HeaderButtons;
using rw::LoadOutcome;
using rw::SwitchOutcome;

TEST_F(ProfilesTest, SwitchListsProfilesInNameOrderAndLoadsTheFirst)
{
    // The rows are written out of name order, so the list's order can only come from sorting.
    writeProfiles(3, {{{"BESCHREIBUNG", "Zeta"}, {"1", "1"}},
                      {{"BESCHREIBUNG", "Alpha"}, {"1", "2"}, {"12", "1"}},
                      {{"BESCHREIBUNG", "Mitte"}, {"1", "1"}}});
    const rw::SwitchResult r = switchTo(3);

    EXPECT_EQ(r.outcome, SwitchOutcome::Ok);
    EXPECT_EQ(r.caption, "Rechtewart für Zelvo fennik - (Version 2.2.0.0 oder höher)");
    // Names are sorted by BESCHREIBUNG, and the first one, Alpha, is loaded.
    EXPECT_EQ(r.list.names, QStringList({"Alpha", "Mitte", "Zeta"}));
    EXPECT_EQ(r.list.text, "Alpha");
    EXPECT_EQ(r.list.load, LoadOutcome::Loaded);
    EXPECT_EQ(r.headerButtons, HeaderButtons::ShowProductSet);
    EXPECT_EQ(r.okButtonEnabled, std::optional<bool>(true));
    // Product 3 hides the middle levels; the next test shows them for products 1 and 2 and hides
    // them for 4.
    EXPECT_FALSE(r.middleLevelsVisible);
    EXPECT_TRUE(r.focusTree);
    // Alpha's stored levels, 2 for field 1 and 1 for field 12, reach the tree.
    EXPECT_EQ(stateOf(3, 1), rw::LevelState(2));
    EXPECT_EQ(stateOf(3, 12), rw::LevelState(1));
    EXPECT_EQ(store.currentName(), "Alpha");
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ProfilesTest, CaptionsAndPopupLevelsPerProduct)
{
    const struct {
        int product;
        const char* caption;
        bool middle;
    } cases[] = {
        {1, "Rechtewart für Zelvo kurat (Version 3.4.0.0 oder höher)", true},
        {2, "Rechtewart für Zelvo ambor - (Version 3.2.0.0 oder höher)", true},
        {4, "Rechtewart für Zelvo loram - (Version 2.0.0.0 oder höher)", false},
    };
    // Each product is written and switched to in turn on the same fixture.
    for (const auto& c : cases) {
        writeProfiles(c.product, {{{"BESCHREIBUNG", "Administrator"}}});
        const rw::SwitchResult r = switchTo(c.product);
        EXPECT_EQ(r.outcome, SwitchOutcome::Ok) << c.product;
        EXPECT_EQ(r.caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(r.middleLevelsVisible, c.middle) << c.product;
    }
}

TEST_F(ProfilesTest, MissingTableDisablesAllAndNextGoodSwitchEnablesOkAgain)
{
    writeProfiles(3, {{{"BESCHREIBUNG", "Kasse"}}});
    // Only product 3 has a table, so product 2's is not there.
    const rw::SwitchResult missing = switchTo(2);
    EXPECT_EQ(missing.outcome, SwitchOutcome::TableMissing);
    // Everything below the header is disabled, but the product controls stay usable so another
    // product can be chosen. OK is turned off, and the caption still names product 2.
    EXPECT_TRUE(missing.disableAll);
    EXPECT_TRUE(missing.productControlsEnabled);
    EXPECT_EQ(missing.okButtonEnabled, std::optional<bool>(false));
    EXPECT_EQ(prompts.lastStatus(), q(rw::kStatusCannotOpenTable));
    EXPECT_EQ(missing.caption, rw::productCaption(2));

    // The OK button that the failed switch turned off is on again.
    const rw::SwitchResult good = switchTo(3);
    EXPECT_EQ(good.outcome, SwitchOutcome::Ok);
    EXPECT_EQ(good.okButtonEnabled, std::optional<bool>(true));
}

TEST_F(ProfilesTest, MissingExecutableClosesThePreviousTableAndDisablesTheHeader)
{
    writeProfiles(3, {{{"BESCHREIBUNG", "Kasse"}}});
    writeProfiles(4, {{{"BESCHREIBUNG", "Kasse"}}});
    ASSERT_EQ(switchTo(3).outcome, SwitchOutcome::Ok);
    // Product 4 can no longer be found as a program.
    inst.removeExecutable(4);

    const rw::SwitchResult r = switchTo(4);
    // NoExecutable closes product 3's table and disables the product controls and the header. The
    // OK button is left as it was (no value), and no status is shown.
    EXPECT_EQ(r.outcome, SwitchOutcome::NoExecutable);
    EXPECT_FALSE(r.productControlsEnabled);
    EXPECT_EQ(r.headerButtons, HeaderButtons::DisableAll);
    EXPECT_FALSE(r.okButtonEnabled.has_value());
    EXPECT_FALSE(store.isOpenFor(3));
    EXPECT_FALSE(profileTab.isOpen());
    EXPECT_TRUE(prompts.statusLog.isEmpty());

    // Nothing can reach the table that was left: a save is refused with the engine's error.
    const std::string before = fileBytes(inst.path("FEN_PROFILE.DB"));
    // The table is closed, so the save is refused and writes nothing.
    EXPECT_EQ(store.saveChanges(tree(3)).outcome, rw::SaveOutcome::RowFailed);
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(fileBytes(inst.path("FEN_PROFILE.DB")), before);
    prompts.errors.clear();
    prompts.inputAnswers = {QString("Neu")};
    // NotOpen comes before the name is asked for: the queued answer is never used.
    EXPECT_EQ(store.newProfile(tree(3)).outcome, rw::NewProfileResult::Outcome::NotOpen);
    EXPECT_TRUE(prompts.inputs.isEmpty());
}

TEST_F(ProfilesTest, UnreadableTableShowsTheEngineErrorAndKeepsControlsEnabled)
{
    // The file exists but its bytes are not a table.
    std::ofstream(inst.path("FEN_PROFILE.DB"), std::ios::binary) << "no table at all";
    const rw::SwitchResult r = switchTo(3);
    // OpenFailed shows the engine's error but, unlike a missing table, leaves controls, header and
    // OK button as they were.
    EXPECT_EQ(r.outcome, SwitchOutcome::OpenFailed);
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_FALSE(r.disableAll);
    EXPECT_TRUE(r.productControlsEnabled);
    EXPECT_EQ(r.headerButtons, HeaderButtons::Unchanged);
    EXPECT_FALSE(r.okButtonEnabled.has_value());
    EXPECT_FALSE(profileTab.isOpen());
}

// After a failed open, "OK" must not pass for a save: the engine's error, and the window stays.
// An open but empty table keeps "nothing to save" (EmptyTableLoadsNothingAndKeepsTheTree).
TEST_F(ProfilesTest, SaveOnATableThatDidNotOpenIsTheEnginesError)
{
    std::ofstream(inst.path("FEN_PROFILE.DB"), std::ios::binary) << "no table at all";
    ASSERT_EQ(switchTo(3).outcome, SwitchOutcome::OpenFailed);
    prompts.errors.clear();
    // An edit gives the save something to write.
    setState(3, 1000, 1);

    EXPECT_EQ(store.saveChanges(tree(3)).outcome, rw::SaveOutcome::RowFailed);
    EXPECT_FALSE(store.okClicked(tree(3)));
    // saveChanges and okClicked together leave two errors; the first names the table that is not
    // open.
    ASSERT_EQ(prompts.errors.size(), 2);
    EXPECT_EQ(prompts.errors[0],
              QStringLiteral("Die Tabelle \"FEN_PROFILE.DB\" ist nicht geöffnet."));
    const rw::ListChangeResult change = store.listChanged(tree(3), QStringLiteral("Kasse"));
    // The failed save stops the list change before any load.
    EXPECT_FALSE(change.load.has_value());
}

// Deleting after a failed open: first the notice or the question, then the engine's error.
TEST_F(ProfilesTest, DeleteOnATableThatDidNotOpenAsksFirstThenShowsTheError)
{
    std::ofstream(inst.path("FEN_PROFILE.DB"), std::ios::binary) << "no table at all";
    ASSERT_EQ(switchTo(3).outcome, SwitchOutcome::OpenFailed);
    prompts.errors.clear();

    using Deleted = rw::DeleteProfileResult::Outcome;
    // "administrator" in lower case is refused with the notice before the table is touched, so the
    // check ignores case and no error follows.
    EXPECT_EQ(store.deleteProfile(tree(3), QStringLiteral("administrator")).outcome,
              Deleted::Refused);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, q(rw::kAdministratorNotDeletable));
    EXPECT_TRUE(prompts.errors.isEmpty());

    // Answering No ends the delete before the table is reached.
    prompts.messageAnswers = {rw::mrNo};
    EXPECT_EQ(store.deleteProfile(tree(3), QStringLiteral("Kasse")).outcome, Deleted::Cancelled);
    EXPECT_TRUE(prompts.errors.isEmpty());

    prompts.messageAnswers = {rw::mrYes};
    EXPECT_EQ(store.deleteProfile(tree(3), QStringLiteral("Kasse")).outcome, Deleted::Failed);
    // The third message is the question about Kasse. Only after Yes does the engine report the
    // table as not open.
    ASSERT_EQ(prompts.messages.size(), 3u);
    EXPECT_EQ(prompts.messages[2].text, rw::deleteQuestion(QStringLiteral("Kasse")));
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("nicht geöffnet")));
}

TEST_F(ProfilesTest, FilesAreFoundWithoutRegardToCase)
{
    inst.removeExecutable(4);
    // The executable is registered again under a lower-case file name.
    inst.addExecutable(4, "loramix.exe");
    // The table file is also named in lower case, and both are still found.
    writeTable(inst.session(), inst.path("lor_profile.db"), profileFields(productIds(4)),
               {{{"BESCHREIBUNG", "Kasse"}}});
    EXPECT_EQ(switchTo(4).outcome, SwitchOutcome::Ok);
}

TEST_F(ProfilesTest, EmptyTableLoadsNothingAndKeepsTheTree)
{
    writeProfiles(4, {});
    // This level is set before the switch to show that an empty table does not clear the tree.
    setState(4, 1000, 2);
    const rw::SwitchResult r = switchTo(4);
    EXPECT_EQ(r.outcome, SwitchOutcome::Ok);
    EXPECT_TRUE(r.list.names.isEmpty());
    EXPECT_TRUE(r.list.text.isEmpty());
    // With no rows the list is empty, and the empty name finds no profile.
    EXPECT_EQ(r.list.load, LoadOutcome::NoSuchProfile);
    EXPECT_EQ(stateOf(4, 1000), rw::LevelState(2));

    // No current row: a save adds no nameless row.
    EXPECT_EQ(store.saveChanges(tree(4)).outcome, rw::SaveOutcome::NothingToSave);
    EXPECT_TRUE(profilesOf(4).empty());
}

TEST_F(ProfilesTest, LoadClearsLevelsOfThePreviousProfileAndMarksGroups)
{
    writeProfiles(2, {{{"BESCHREIBUNG", "Voll"}, {"71", "4"}, {"6", "3"}},
                      {{"BESCHREIBUNG", "Teil"}, {"71", "0"}, {"84", "9"}}});
    // Teil comes before Voll in name order, so Teil is shown first.
    ASSERT_EQ(switchTo(2).list.text, "Teil");
    EXPECT_EQ(store.loadItems(tree(2), "Voll"), LoadOutcome::Loaded);
    ASSERT_EQ(stateOf(2, 6), rw::LevelState(3));

    EXPECT_EQ(store.loadItems(tree(2), "Teil"), LoadOutcome::Loaded);
    EXPECT_EQ(stateOf(2, 71), rw::LevelState(0)); // 0 is a level like any other
    EXPECT_EQ(stateOf(2, 84), rw::LevelState(9)); // whatever the product stored
    EXPECT_EQ(stateOf(2, 6), rw::LevelState());   // empty here: nothing of "Voll" stays
    // After a load every group item shows InfoOnly.
    for (rw::PermissionItem* item : tree(2).items()) {
        if (item->isGroup()) {
            EXPECT_EQ(item->state(), rw::LevelState(rw::level::InfoOnly))
                << item->caption().toStdString();
        }
    }
}

TEST_F(ProfilesTest, SharedIdentifiersShowTheirOneField)
{
    writeProfiles(1, {{{"BESCHREIBUNG", "Pflege"}, {"INTNR", "1"}, {"182", "3"}}});
    ASSERT_EQ(switchTo(1).outcome, SwitchOutcome::Ok);
    // Two tree items share identifier 182. Both show the row's one field.
    const auto items = tree(1).findById(182);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->state(), rw::LevelState(3));
    EXPECT_EQ(items[1]->state(), rw::LevelState(3));
}

TEST_F(ProfilesTest, UnknownNameLeavesTreeAndCurrentRow)
{
    writeProfiles(3, {{{"BESCHREIBUNG", "Alpha"}, {"1", "2"}}, {{"BESCHREIBUNG", "Beta"}}});
    switchTo(3);
    setState(3, 12, 1);
    // Neither a prefix ("Alph") nor a different case ("alpha") finds Alpha: names must match
    // exactly.
    EXPECT_EQ(store.loadItems(tree(3), "Alph"), LoadOutcome::NoSuchProfile);
    EXPECT_EQ(store.loadItems(tree(3), "alpha"), LoadOutcome::NoSuchProfile);
    // A failed lookup leaves the tree and the current row alone.
    EXPECT_EQ(stateOf(3, 12), rw::LevelState(1));
    EXPECT_EQ(store.currentName(), "Alpha");

    // The next save still goes into the profile shown.
    EXPECT_EQ(store.saveChanges(tree(3)).outcome, rw::SaveOutcome::Saved);
    EXPECT_EQ(rowWhere(profilesOf(3), "BESCHREIBUNG", "Alpha").at("12"), "1");
    // Beta gets nothing: the save went to the profile shown, not to the last name asked for.
    EXPECT_EQ(rowWhere(profilesOf(3), "BESCHREIBUNG", "Beta").count("12"), 0u);
}

TEST_F(ProfilesTest, LookupIsExactAmongNamesDifferingInCase)
{
    writeProfiles(
        3, {{{"BESCHREIBUNG", "Kasse"}, {"1", "1"}}, {{"BESCHREIBUNG", "kasse"}, {"1", "2"}}});
    switchTo(3);
    EXPECT_EQ(store.loadItems(tree(3), "kasse"), LoadOutcome::Loaded);
    EXPECT_EQ(stateOf(3, 1), rw::LevelState(2));
    EXPECT_EQ(store.loadItems(tree(3), "Kasse"), LoadOutcome::Loaded);
    EXPECT_EQ(stateOf(3, 1), rw::LevelState(1));
}

TEST_F(ProfilesTest, MissingFieldStopsLoadingAtThatItem)
{
    // Product 4's table without field "50": the items before it in tree order load.
    std::vector<int> ids = productIds(4);
    const auto missing = std::find(ids.begin(), ids.end(), 50);
    ASSERT_NE(missing, ids.end());
    // before holds the ids in front of 50, which should load fully before loading stops.
    const std::vector<int> before(ids.begin(), missing);
    ids.erase(missing);
    Row row{{"BESCHREIBUNG", "Kasse"}};
    // Every remaining field is set to 2, so any field that loaded shows 2.
    for (int id : ids)
        row[std::to_string(id)] = "2";
    writeProfiles(4, {row}, profileFields(ids));

    const rw::SwitchResult r = switchTo(4);
    EXPECT_EQ(r.outcome, SwitchOutcome::Ok); // the header still follows the product
    EXPECT_EQ(r.list.load, LoadOutcome::Failed);
    ASSERT_EQ(prompts.errors.size(), 1);
    // The single error names field 50.
    EXPECT_TRUE(prompts.errors.first().contains("50")) << prompts.errors.first().toStdString();
    for (int id : before)
        EXPECT_EQ(stateOf(4, id), rw::LevelState(2)) << id;
    EXPECT_EQ(stateOf(4, 50), rw::LevelState());
    // The last field, which comes after 50, stays empty, so loading does not continue past the
    // gap.
    EXPECT_EQ(stateOf(4, ids.back()), rw::LevelState());
}

TEST_F(ProfilesTest, ResumeKeepsUnsavedLevelsAndTheShownProfile)
{
    writeProfiles(
        3, {{{"BESCHREIBUNG", "Alpha"}, {"1", "2"}}, {{"BESCHREIBUNG", "Beta"}, {"1", "2"}}});
    switchTo(3);
    ASSERT_EQ(store.loadItems(tree(3), "Beta"), LoadOutcome::Loaded);
    setState(3, 1, 1); // changed, not saved
    // The table is closed while the tree still holds the edit.
    store.closeTable();

    // Resuming reopens the table without reloading Beta, so the edited level stays in the tree and
    // the list is built again.
    const rw::SwitchResult r = store.resumeProduct(tree(3));
    EXPECT_EQ(r.outcome, SwitchOutcome::Ok);
    EXPECT_TRUE(r.resumed);
    EXPECT_EQ(r.list.names, QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(stateOf(3, 1), rw::LevelState(1));
    ASSERT_EQ(store.saveChanges(tree(3)).outcome, rw::SaveOutcome::Saved);
    // The save after resuming goes into Beta and leaves Alpha's 2 alone.
    EXPECT_EQ(rowWhere(profilesOf(3), "BESCHREIBUNG", "Beta").at("1"), "1");
    EXPECT_EQ(rowWhere(profilesOf(3), "BESCHREIBUNG", "Alpha").at("1"), "2");
}

TEST_F(ProfilesTest, ResumeFallsBackToTheFirstProfileWhenTheShownOneIsGone)
{
    writeProfiles(
        3, {{{"BESCHREIBUNG", "Alpha"}, {"1", "2"}}, {{"BESCHREIBUNG", "Beta"}, {"1", "1"}}});
    switchTo(3);
    store.loadItems(tree(3), "Beta");
    store.closeTable();
    {
        // Another program deletes the shown profile meanwhile.
        pdx::Table other(inst.session());
        other.setDirectory(inst.programDir());
        other.setTableName("FEN_PROFILE.DB");
        other.open();
        ASSERT_TRUE(other.locateCaseInsensitive("BESCHREIBUNG", "Beta"));
        other.deleteRecord();
    }
    const rw::SwitchResult r = store.resumeProduct(tree(3));
    // Beta is gone, so resumed is false, the list falls back to Alpha, and Alpha's level 2 is
    // loaded over the tree.
    EXPECT_FALSE(r.resumed);
    EXPECT_EQ(r.list.text, "Alpha");
    EXPECT_EQ(stateOf(3, 1), rw::LevelState(2));
}

} // namespace
} // namespace rwtest
