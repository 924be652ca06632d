// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultInjection.h"
#include "LockHolder.h"
#include "ProfilesTestBase.h"

#include <fstream>

namespace rwtest {
namespace {

using rw::SaveOutcome;
using Users = rw::UserUpdate::Outcome;

// A care profile with a level in every copied field but "7" (empty) and "1000".
Row careProfile(const std::string& name, const std::string& intnr, const std::string& level)
{
    // Every field from userLevelNames() gets the same level. Erasing "7" afterwards makes the
    // stored profile hold nothing there, and "1000" is then forced to "1" whatever level was
    // passed, so saves can be checked against two fields that differ from the rest.
    Row row{{"BESCHREIBUNG", name}};
    // An empty intnr leaves INTNR out of the row entirely. The profile then has no number that a
    // user's ProfilID could match, which is the "Ohne Nummer" case below.
    if (!intnr.empty())
        row["INTNR"] = intnr;
    for (const std::string& field : userLevelNames())
        row[field] = level;
    row.erase("7");
    row["1000"] = "1";
    return row;
}

// A user belongs to the profile whose INTNR equals its ProfilID. The tests below rely on this:
// saving Pflege (12) reaches anna and carla (12) but not bernd (13). Every level field is set to
// the given level, so a copied profile shows up as changed values.
Row user(const std::string& name, const std::string& profilId, const std::string& level)
{
    Row row{{"NAME", name}, {"ProfilID", profilId}};
    for (const std::string& field : userLevelNames())
        row[field] = level;
    return row;
}

class SaveTest : public ProfilesTest {
protected:
    // Three product-1 profiles: Pflege numbered 12 at level 3, Leitung numbered 13 at level 4, and
    // Ohne Nummer without INTNR at level 2. In name order Leitung comes first, so a plain
    // switchTo(1) shows Leitung, not Pflege.
    void writeCare()
    {
        writeProfiles(1, {careProfile("Pflege", "12", "3"), careProfile("Leitung", "13", "4"),
                          careProfile("Ohne Nummer", "", "2")});
    }
};

TEST_F(SaveTest, CareSaveCopiesTheProfileIntoItsUsersOnly)
{
    writeCare();
    writeUsers({user("anna", "12", "1"), user("bernd", "13", "1"), user("carla", "12", "2")});
    switchTo(1);
    // Pflege has to be loaded explicitly, because the switch shows Leitung first.
    ASSERT_EQ(store.loadItems(tree(1), "Pflege"), rw::LoadOutcome::Loaded);
    // Field 161 is changed to 1 so that the saved profile, and therefore its users, differ from
    // Pflege's written level 3.
    setState(1, 161, 1);
    // The log is cleared so that only the statuses of the save itself are compared.
    prompts.statusLog.clear();

    const rw::SaveResult r = store.saveChanges(tree(1));
    EXPECT_EQ(r.outcome, SaveOutcome::Saved);
    ASSERT_TRUE(r.users);
    // Two users are counted, anna and carla, who share ProfilID 12; bernd has 13.
    EXPECT_EQ(r.users->count, 2);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "Aktualisierung für 2 Benutzer anhand des geänderten Profils vorgenommen");
    EXPECT_EQ(prompts.messages[0].dlgType, rw::mtInformation);
    EXPECT_EQ(prompts.messages[0].buttons, rw::mbSetOK);
    EXPECT_EQ(prompts.statusLog,
              QStringList({q(rw::kStatusUpdatingUsers), q(rw::kStatusUsersDone)}));

    // Each expectation is checked twice: once reading through the engine's session and once
    // through pxlib on the same file.
    for (const auto& rows : {readTable(inst.session(), inst.path("KUR_UserID.DB")),
                             readTableWithPxlib(inst.path("KUR_UserID.DB"))}) {
        // The profile as stored after the save is the expected value. A field absent on either
        // side compares as "".
        const Row profile = rowWhere(profilesOf(1), "BESCHREIBUNG", "Pflege");
        for (const char* name : {"anna", "carla"}) {
            const Row u = rowWhere(rows, "NAME", name);
            for (const std::string& field : userLevelNames()) {
                const auto p = profile.find(field);
                const auto v = u.find(field);
                EXPECT_EQ(v == u.end() ? "" : v->second, p == profile.end() ? "" : p->second)
                    << name << " field " << field;
            }
            EXPECT_EQ(u.count("7"), 0u) << "an empty profile field empties the user's";
            // 161 comes from the edited tree (1), not from Pflege's original level 3.
            EXPECT_EQ(u.at("161"), "1");
        }
        // bernd's row is unchanged field for field.
        EXPECT_EQ(rowWhere(rows, "NAME", "bernd"), user("bernd", "13", "1"));
    }
}

TEST_F(SaveTest, CareProfileWithoutUsersReportsZero)
{
    writeCare();
    writeUsers({user("anna", "99", "1")});
    switchTo(1);
    // Without loadItems the save stores Leitung, the first profile in name order. Its number 13
    // matches no user, yet the update still reports a count, here 0.
    store.saveChanges(tree(1));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "Aktualisierung für 0 Benutzer anhand des geänderten Profils vorgenommen");
}

TEST_F(SaveTest, EmptyProfileNumberUpdatesNobodySilently)
{
    writeCare();
    // anna's row carries no ProfilID field at all, not even an empty one.
    Row anna = user("anna", "", "1");
    anna.erase("ProfilID");
    writeUsers({anna});
    switchTo(1);
    // Ohne Nummer has no INTNR, so the save has no number to compare users with.
    ASSERT_EQ(store.loadItems(tree(1), "Ohne Nummer"), rw::LoadOutcome::Loaded);
    prompts.statusLog.clear();
    const rw::SaveResult r = store.saveChanges(tree(1));
    EXPECT_EQ(r.outcome, SaveOutcome::Saved);
    // NoNumber skips the update without any message or status, and anna's row stays byte for byte
    // as written.
    EXPECT_EQ(r.users->outcome, Users::NoNumber);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(prompts.statusLog.isEmpty());
    EXPECT_EQ(rowWhere(readTable(inst.session(), inst.path("KUR_UserID.DB")), "NAME", "anna"),
              anna);
}

TEST_F(SaveTest, UserUpdateThatCannotRunIsReportedNotPassedOffAsDone)
{
    const struct {
        const char* what;
        int userTable; // 0 none, 1 without ProfilID, 2 not a table
    } cases[] = {{"no user table", 0}, {"no ProfilID", 1}, {"unreadable", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its own installation, table, prompts and store, so a broken user table
        // from one case cannot reach the next case or the fixture.
        Installation other;
        other.addAllExecutables();
        pdx::Table tab(other.session());
        ScriptedPrompts answers;
        rw::ProfileStore s(other.session(), tab, other.qProgramDir(), answers);
        // Pflege (12) is the only profile, so switchProduct loads it and the save has a current
        // row.
        writeTable(other.session(), other.path("KUR_PROFILE.DB"), careProfileFields(),
                   {careProfile("Pflege", "12", "3")});
        // userFields(false) gives a user table without ProfilID and no rows.
        if (c.userTable == 1)
            writeTable(other.session(), other.path("KUR_UserID.DB"), userFields(false), {});
        // The file exists but holds bytes that do not open as a table.
        if (c.userTable == 2)
            std::ofstream(other.path("KUR_UserID.DB"), std::ios::binary) << "garbage";
        rw::PermissionTree t(1);
        ASSERT_EQ(s.switchProduct(t).outcome, rw::SwitchOutcome::Ok);

        const rw::SaveResult r = s.saveChanges(t);
        EXPECT_EQ(r.outcome, SaveOutcome::Saved);
        EXPECT_EQ(r.users->outcome, Users::NotPossible);
        // result() is -1 for NotPossible, unlike a count of 0 when the update ran and matched
        // nobody.
        EXPECT_EQ(r.users->result(), -1);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_TRUE(answers.messages[0].text.startsWith(
            "Die Benutzer konnten nicht aktualisiert werden: "));
        // The text is longer than its fixed prefix, so a reason follows the colon.
        EXPECT_GT(answers.messages[0].text.size(), 50);
        // The status still ends at "done", and nothing lands in errors. okClicked succeeds, so an
        // update that cannot run does not keep the window open, unlike the Failed cases below.
        EXPECT_EQ(answers.lastStatus(), q(rw::kStatusUsersDone));
        EXPECT_TRUE(answers.errors.isEmpty());
        EXPECT_TRUE(s.okClicked(t));
    }
}

TEST_F(SaveTest, ProfileWithoutInternalNumberIsStoredButNobodyUpdated)
{
    std::vector<pdx::FieldDef> fields = careProfileFields();
    // The field at index 1 is INTNR, so the table has no INTNR column, which differs from an empty
    // INTNR value.
    fields.erase(fields.begin() + 1); // INTNR
    Row row = careProfile("Pflege", "", "3");
    writeProfiles(1, {row}, fields);
    writeUsers({user("anna", "12", "1")});
    switchTo(1);
    setState(1, 161, 2);

    const rw::SaveResult r = store.saveChanges(tree(1));
    // Unlike an empty number, which is NoNumber and silent, a table without INTNR fails the user
    // step with an error, while the profile row itself is still stored.
    EXPECT_EQ(r.outcome, SaveOutcome::UsersFailed);
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(rowWhere(profilesOf(1), "BESCHREIBUNG", "Pflege").at("161"), "2");
    EXPECT_EQ(rowWhere(readTable(inst.session(), inst.path("KUR_UserID.DB")), "NAME", "anna"),
              user("anna", "12", "1"));
    EXPECT_FALSE(store.okClicked(tree(1))); // the window stays open after an error
}

TEST_F(SaveTest, FailingUserRowIsLeftAsItWasAndTheStatusKeepsWaiting)
{
    writeCare();
    // The user table lacks field "150": the first matching user cannot take the profile.
    std::vector<pdx::FieldDef> fields = userFields();
    // The column is left out of the definitions and the row, so the table is written without
    // "150".
    std::erase_if(fields, [](const pdx::FieldDef& f) { return f.name == "150"; });
    Row anna = user("anna", "12", "1");
    anna.erase("150");
    writeTable(inst.session(), inst.path("KUR_UserID.DB"), fields, {anna});
    switchTo(1);
    ASSERT_EQ(store.loadItems(tree(1), "Pflege"), rw::LoadOutcome::Loaded);

    const rw::SaveResult r = store.saveChanges(tree(1));
    EXPECT_EQ(r.outcome, SaveOutcome::UsersFailed);
    EXPECT_EQ(r.users->outcome, Users::Failed);
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.messages.empty());
    // The status stops at "updating users"; the done status never follows the failure.
    EXPECT_EQ(prompts.lastStatus(), q(rw::kStatusUpdatingUsers));
    // anna's row reads back exactly as written, so the failed copy wrote nothing into it.
    EXPECT_EQ(readTableWithPxlib(inst.path("KUR_UserID.DB")).at(0), anna);
}

TEST_F(SaveTest, UserUpdateThatFailsToWriteLeavesEveryUserAsHeWas)
{
    writeCare();
    switchTo(1);
    ASSERT_EQ(store.loadItems(tree(1), "Pflege"), rw::LoadOutcome::Loaded);
    // What storing a changed profile row alone writes: without a user table there is no update.
    setState(1, 161, 4);
    // The limit 1 << 20 (1048576) lies far above anything one save writes. Nothing fails, but the
    // file writes are counted.
    pdx::testing::failFileWritesAfter(1 << 20);
    ASSERT_EQ(store.saveChanges(tree(1)).outcome, SaveOutcome::Saved);
    // profileWrites is the number of file writes a save needs when it stores the profile row
    // alone.
    const int profileWrites = pdx::testing::fileWriteOperations();
    pdx::testing::disarmFileFaults();

    const std::string usersPath =
        writeUsers({user("anna", "12", "1"), user("bernd", "13", "1"), user("carla", "12", "2")});
    const std::string before = fileBytes(usersPath);
    prompts.messages.clear();
    // A different level gives the save a change to store again.
    setState(1, 161, 2);
    // The profile row's writes go through and the next write fails. That is the first write of the
    // user update.
    pdx::testing::failFileWritesAfter(profileWrites);
    const rw::SaveResult r = store.saveChanges(tree(1));
    pdx::testing::disarmFileFaults();

    EXPECT_EQ(r.outcome, SaveOutcome::UsersFailed);
    EXPECT_EQ(r.users->outcome, Users::Failed);
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(prompts.lastStatus(), q(rw::kStatusUpdatingUsers));
    // The profile row itself was stored with 2 before the user step failed.
    EXPECT_EQ(rowWhere(profilesOf(1), "BESCHREIBUNG", "Pflege").at("161"), "2");
    // The user file is byte for byte unchanged, so no user was half updated.
    EXPECT_EQ(fileBytes(usersPath), before);

    // The next save brings the users up to date.
    EXPECT_EQ(store.saveChanges(tree(1)).users->count, 2);
    EXPECT_EQ(rowWhere(readTableWithPxlib(usersPath), "NAME", "carla").at("161"), "2");
}

TEST_F(SaveTest, WritesLevelsOfItemsThatHaveOneAndNeverOfGroups)
{
    // Product 2 holds one row with fields 71 and 72 at 3 and field 6 at 4.
    writeProfiles(2, {{{"BESCHREIBUNG", "Abrechnung"}, {"71", "3"}, {"72", "3"}, {"6", "4"}}});
    switchTo(2);
    setState(2, 71, 0);                                               // code 0 is written as 0
    tree(2).setState(tree(2).findById(72).front(), rw::LevelState()); // no level: not written
    // Field 7 gets level 2 in the tree, though the row had no value for it.
    setState(2, 7, 2);
    prompts.statusLog.clear();

    EXPECT_EQ(store.saveChanges(tree(2)).outcome, SaveOutcome::Saved);
    // Product 2's save shows no user-update message and no status.
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(prompts.statusLog.isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
    for (const auto& rows : {profilesOf(2), readTableWithPxlib(inst.path("AMB_PROFILE.DB"))}) {
        const Row row = rows.at(0);
        EXPECT_EQ(row.at("71"), "0");
        // An empty state leaves the stored 3 in place rather than clearing it.
        EXPECT_EQ(row.at("72"), "3");
        EXPECT_EQ(row.at("6"), "4");
        EXPECT_EQ(row.at("7"), "2");
        // The row holds exactly five values (BESCHREIBUNG, 71, 72, 6, 7), so nothing else of the
        // tree, "8" included, was written.
        EXPECT_EQ(row.count("8"), 0u);
        EXPECT_EQ(row.size(), 5u);
    }
}

TEST_F(SaveTest, MissingLevelFieldStoresNothingAndStopsTheListChange)
{
    std::vector<int> ids = productIds(3);
    // Product 3's table is written without field 65.
    std::erase(ids, 65);
    writeProfiles(3, {{{"BESCHREIBUNG", "Alpha"}, {"1", "2"}}, {{"BESCHREIBUNG", "Beta"}}},
                  profileFields(ids));
    switchTo(3); // its load stops at "65" too
    // The load after the switch already reported an error about 65; clearing it leaves only the
    // save's error to count.
    prompts.errors.clear();
    // The file bytes are kept to show that the failed save wrote nothing.
    const std::string before = fileBytes(inst.path("FEN_PROFILE.DB"));
    setState(3, 1, 1);
    // The tree now holds a level for 65, which has no column, so writing the row fails.
    setState(3, 65, 2);

    // The shown profile is saved first. Because that save fails, the list change stops, load stays
    // empty and Beta is never loaded.
    const rw::ListChangeResult r = store.listChanged(tree(3), "Beta");
    EXPECT_EQ(r.save.outcome, SaveOutcome::RowFailed);
    EXPECT_FALSE(r.load.has_value());
    EXPECT_EQ(prompts.errors.size(), 1);
    // The edit to field 1 was not stored either: the row is written whole or not at all.
    EXPECT_EQ(fileBytes(inst.path("FEN_PROFILE.DB")), before);
    EXPECT_EQ(stateOf(3, 1), rw::LevelState(1)); // still the shown profile's tree
    EXPECT_FALSE(store.okClicked(tree(3)));

    // The edit was dropped: a later good save stores only what it writes.
    setState(3, 65, rw::LevelState());
    EXPECT_EQ(store.saveChanges(tree(3)).outcome, SaveOutcome::Saved);
    // Field 1 is still 1 in the tree, so the good save stores it.
    EXPECT_EQ(rowWhere(profilesOf(3), "BESCHREIBUNG", "Alpha").at("1"), "1");
}

TEST_F(SaveTest, ListChangeSavesTheShownProfileThenLoadsThePickedOne)
{
    writeCare();
    writeUsers({user("anna", "12", "1")});
    switchTo(1);
    // Leitung is shown because it comes first in name order.
    ASSERT_EQ(store.currentName(), "Leitung");
    // Leitung is edited so that the list change has a row to save.
    setState(1, 162, 1);

    const rw::ListChangeResult r = store.listChanged(tree(1), "Pflege");
    EXPECT_EQ(r.save.outcome, SaveOutcome::Saved);
    EXPECT_EQ(r.load, std::optional(rw::LoadOutcome::Loaded));
    ASSERT_EQ(prompts.messages.size(), 1u); // shown before the picked profile
    // Leitung was stored with the edit before Pflege was loaded.
    EXPECT_EQ(rowWhere(profilesOf(1), "BESCHREIBUNG", "Leitung").at("162"), "1");
    // The tree now shows Pflege's own level 3 for 162.
    EXPECT_EQ(stateOf(1, 162), rw::LevelState(3));
    EXPECT_EQ(store.currentName(), "Pflege");
}

// With Engine/WriteWhileProductsRun = never, nothing is saved while a product runs.
TEST_F(SaveTest, RowHeldByAnotherProgramIsNotStoredUnderNever)
{
    // Under Never a write waits for no product: it is refused while another program holds the
    // lock.
    inst.session().setWriteWhileProductsRun(pdx::WriteWhileProductsRun::Never);
    writeProfiles(3, {{{"BESCHREIBUNG", "Alpha"}, {"1", "2"}}});
    switchTo(3);
    const std::string before = fileBytes(inst.path("FEN_PROFILE.DB"));
    setState(3, 1, 1);
    {
        // The holder takes the lock in the program directory as another program would and releases
        // it at the end of the block.
        LockHolder holder(inst.programDir());
        ASSERT_TRUE(holder.holding());
        const rw::SaveResult r = store.saveChanges(tree(3));
        EXPECT_EQ(r.outcome, SaveOutcome::RowFailed);
        EXPECT_EQ(prompts.errors.size(), 1);
        EXPECT_FALSE(store.okClicked(tree(3)));
    }
    EXPECT_EQ(fileBytes(inst.path("FEN_PROFILE.DB")), before);
    // The row still holds its old 2, and the file is unchanged.
    EXPECT_EQ(profilesOf(3).at(0).at("1"), "2");
    // Once the other program lets go, the same save goes through.
    EXPECT_EQ(store.saveChanges(tree(3)).outcome, SaveOutcome::Saved);
    EXPECT_EQ(profilesOf(3).at(0).at("1"), "1");
}

} // namespace
} // namespace rwtest
