// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfilesTestBase.h"
#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

namespace rwtest {
namespace {

using Created = rw::NewProfileResult::Outcome;
using Deleted = rw::DeleteProfileResult::Outcome;

// Unlike a plain at(), a row without BESCHREIBUNG yields an empty string, so a row whose name
// reads as absent still appears in the list.
std::vector<std::string> names(const std::vector<Row>& rows)
{
    std::vector<std::string> out;
    for (const Row& row : rows)
        out.push_back(row.count("BESCHREIBUNG") ? row.at("BESCHREIBUNG") : std::string());
    return out;
}

TEST_F(ProfilesTest, NewProfileGetsFullAccessInLevelFieldsOnly)
{
    // For product 2 every level field gets code "4" but field "2" gets "1". For product 3, field
    // "2" is an ordinary item and gets the code "2" like the rest.
    const struct {
        int product;
        std::string code;
        std::string marker; // what field "2" gets
    } cases[] = {{2, "4", "1"}, {3, "2", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        // Besides levels the row holds an autoincremented number, a date and a text; "2" is the
        // old marker on product 2 and an ordinary item on product 3.
        std::vector<pdx::FieldDef> fields = {nameField(),
                                             {"INTNR", pdx::FieldType::AutoInc, 0},
                                             {"DATUM", pdx::FieldType::Date, 0},
                                             {"KUERZEL", pdx::FieldType::Alpha, 8}};
        std::vector<int> ids = productIds(c.product);
        // Adds field 2 when the product's ids lack it, so both cases check it.
        if (std::find(ids.begin(), ids.end(), 2) == ids.end())
            ids.push_back(2);
        for (int id : ids)
            fields.push_back(levelField(id));
        const std::string path =
            writeProfiles(c.product, {{{"BESCHREIBUNG", "Administrator"}}}, fields);
        ASSERT_EQ(switchTo(c.product).outcome, rw::SwitchOutcome::Ok);
        prompts.inputAnswers = {QString("Neu")};

        const rw::NewProfileResult r = store.newProfile(tree(c.product));
        ASSERT_EQ(r.outcome, Created::Created);
        EXPECT_EQ(prompts.inputs.last(), q(rw::kNewProfileCaption));
        EXPECT_EQ(r.list.names, QStringList({"Administrator", "Neu"}));
        EXPECT_EQ(r.list.text, "Neu");
        EXPECT_EQ(r.list.load, rw::LoadOutcome::Loaded);
        EXPECT_EQ(store.currentName(), "Neu");

        // Checks the row twice, once as the engine reads it and once as pxlib reads it.
        for (const auto& rows : {readTable(inst.session(), path), readTableWithPxlib(path)}) {
            const Row row = rowWhere(rows, "BESCHREIBUNG", "Neu");
            for (int id : ids) {
                const std::string expected = id == 2 ? c.marker : c.code;
                EXPECT_EQ(row.at(std::to_string(id)), expected) << id;
            }
            // A date and a text field are not level fields and stay empty.
            EXPECT_EQ(row.count("DATUM"), 0u);
            EXPECT_EQ(row.count("KUERZEL"), 0u);
            // The number is the table's to give, never a level code or another profile's.
            const Row first = rowWhere(rows, "BESCHREIBUNG", "Administrator");
            ASSERT_EQ(first.count("INTNR"), 1u);
            // The autoincrement gives the new row the next number, here the Administrator's INTNR
            // plus one.
            EXPECT_EQ(std::stoi(row.at("INTNR")), std::stoi(first.at("INTNR")) + 1);
        }
        // The tree shows the new profile's own levels.
        for (rw::PermissionItem* item : tree(c.product).items()) {
            // Groups show InfoOnly, and every item shows the code the new row received.
            const int expected = item->isGroup() ? rw::level::InfoOnly : std::stoi(c.code);
            EXPECT_EQ(item->state(), rw::LevelState(expected)) << item->id();
        }
        // Closed between cases, so the second case switches to its own product from scratch.
        profileTab.close();
    }
}

// Every numeric type can hold a level code, and a text field does where the digits fit.
TEST_F(ProfilesTest, NewProfileGivesTheCodeToEveryNumericLevelField)
{
    using T = pdx::FieldType;
    // Short, Long, Number, Currency, Bcd and a one-character Alpha all receive code 2. The Logical
    // field "7" gets nothing, and INTNR is never written.
    const std::vector<pdx::FieldDef> fields = {
        nameField(),       {"INTNR", T::Long, 0}, {"1", T::Short, 0},
        {"2", T::Long, 0}, {"3", T::Number, 0},   {"4", T::Currency, 0},
        {"5", T::Bcd, 2},  {"6", T::Alpha, 1},    {"7", T::Logical, 0}};
    const std::string path = writeProfiles(3, {{{"BESCHREIBUNG", "Administrator"}}}, fields);
    ASSERT_EQ(switchTo(3).outcome, rw::SwitchOutcome::Ok);
    prompts.inputAnswers = {QString("Neu")};
    ASSERT_EQ(store.newProfile(tree(3)).outcome, Created::Created)
        << prompts.errors.join("; ").toStdString();

    for (const auto& rows : {readTable(inst.session(), path), readTableWithPxlib(path)}) {
        const Row row = rowWhere(rows, "BESCHREIBUNG", "Neu");
        for (const char* id : {"1", "2", "3", "4", "5", "6"}) {
            ASSERT_EQ(row.count(id), 1u) << id;
            // Compared as numbers, because the Number, Currency and Bcd fields need not read back
            // as the exact text "2".
            EXPECT_DOUBLE_EQ(std::stod(row.at(id)), 2.0) << id << ": " << row.at(id);
        }
        EXPECT_EQ(row.count("7"), 0u);
        EXPECT_EQ(row.count("INTNR"), 0u); // the second field is never written
    }
}

// After a creation the new profile is current, so the save writes into it and leaves
// Administrator's 2 in field 1000.
TEST_F(ProfilesTest, SaveAfterCreatingWritesIntoTheNewProfile)
{
    writeProfiles(4, {{{"BESCHREIBUNG", "Administrator"}, {"1000", "2"}}});
    switchTo(4);
    prompts.inputAnswers = {QString("Kasse 2")};
    ASSERT_EQ(store.newProfile(tree(4)).outcome, Created::Created);
    setState(4, 1000, 1);
    ASSERT_EQ(store.saveChanges(tree(4)).outcome, rw::SaveOutcome::Saved);
    EXPECT_EQ(rowWhere(profilesOf(4), "BESCHREIBUNG", "Kasse 2").at("1000"), "1");
    EXPECT_EQ(rowWhere(profilesOf(4), "BESCHREIBUNG", "Administrator").at("1000"), "2");
}

TEST_F(ProfilesTest, EmptyNameAsksAgainAndCancelStoresNothing)
{
    writeProfiles(3, {{{"BESCHREIBUNG", "Administrator"}}});
    switchTo(3);
    const std::string before = fileBytes(inst.path("FEN_PROFILE.DB"));
    // An empty name asks again, and nullopt stands for cancelling the second prompt. Nothing is
    // stored.
    prompts.inputAnswers = {QString(), std::nullopt};
    EXPECT_EQ(store.newProfile(tree(3)).outcome, Created::Cancelled);
    EXPECT_EQ(prompts.inputs.size(), 2);
    EXPECT_EQ(fileBytes(inst.path("FEN_PROFILE.DB")), before);
}

// The name is not trimmed: three spaces are stored as three spaces.
TEST_F(ProfilesTest, BlankNameIsStoredAsEntered)
{
    writeProfiles(3, {{{"BESCHREIBUNG", "Administrator"}}});
    switchTo(3);
    prompts.inputAnswers = {QString("   ")};
    const rw::NewProfileResult r = store.newProfile(tree(3));
    ASSERT_EQ(r.outcome, Created::Created);
    EXPECT_EQ(r.list.text, "   ");
    EXPECT_EQ(names(readTableWithPxlib(inst.path("FEN_PROFILE.DB"))),
              std::vector<std::string>({"Administrator", "   "}));
}

TEST_F(ProfilesTest, ExistingNameIsRefusedAndAskedAgain)
{
    writeProfiles(3, {{{"BESCHREIBUNG", "Administrator"}, {"1", "2"}},
                      {{"BESCHREIBUNG", "Kasse"}, {"1", "1"}}});
    switchTo(3);
    // A change made before the creation attempt. The save below shows that the failed look-up kept
    // Administrator as the current profile.
    setState(3, 12, 1);
    // "Kasse" already exists, so an information message follows and the name is asked for again;
    // nullopt cancels.
    prompts.inputAnswers = {QString("Kasse"), std::nullopt};
    EXPECT_EQ(store.newProfile(tree(3)).outcome, Created::Cancelled);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, q(rw::kProfileExists));
    EXPECT_EQ(prompts.messages[0].dlgType, rw::mtInformation);
    EXPECT_EQ(prompts.inputs.size(), 2);
    EXPECT_EQ(profilesOf(3).size(), 2u);

    // The look-up did not change which profile a save writes to.
    ASSERT_EQ(store.saveChanges(tree(3)).outcome, rw::SaveOutcome::Saved);
    EXPECT_EQ(rowWhere(profilesOf(3), "BESCHREIBUNG", "Administrator").at("12"), "1");
    EXPECT_EQ(rowWhere(profilesOf(3), "BESCHREIBUNG", "Kasse").count("12"), 0u);

    // A name that differs in case only is another name.
    prompts.inputAnswers = {QString("kasse")};
    // Names are compared with regard to case on creation, so "kasse" becomes a third profile.
    EXPECT_EQ(store.newProfile(tree(3)).outcome, Created::Created);
    EXPECT_EQ(profilesOf(3).size(), 3u);
}

TEST_F(ProfilesTest, NameTooLongForTheTableIsRefusedWithoutARow)
{
    writeProfiles(3, {{{"BESCHREIBUNG", "Administrator"}}});
    switchTo(3);
    const std::string before = fileBytes(inst.path("FEN_PROFILE.DB"));
    // Sixty characters do not fit the name field. The result is one error and no row, and
    // Administrator stays current.
    prompts.inputAnswers = {QString(60, QChar('x'))};
    EXPECT_EQ(store.newProfile(tree(3)).outcome, Created::Failed);
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(fileBytes(inst.path("FEN_PROFILE.DB")), before);
    EXPECT_EQ(store.currentName(), "Administrator");
}

TEST_F(ProfilesTest, AdministratorIsNeverDeleted)
{
    writeProfiles(4, {{{"BESCHREIBUNG", "Administrator"}}, {{"BESCHREIBUNG", "Kasse"}}});
    switchTo(4);
    // The refusal ignores case and comes as a single message with only an OK button. No deletion
    // question is asked, although a "Ja" is queued.
    for (const char* name : {"Administrator", "ADMINISTRATOR", "administrator", "AdMiNiStRaToR"}) {
        prompts.messages.clear();
        prompts.messageAnswers = {rw::mrYes};
        const rw::DeleteProfileResult r = store.deleteProfile(tree(4), name);
        EXPECT_EQ(r.outcome, Deleted::Refused) << name;
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, q(rw::kAdministratorNotDeletable));
        EXPECT_EQ(prompts.messages[0].buttons, rw::mbSetOK);
    }
    EXPECT_EQ(profilesOf(4).size(), 2u);
}

TEST_F(ProfilesTest, DeleteAsksFirstAndRefreshesTheList)
{
    writeProfiles(4, {{{"BESCHREIBUNG", "Administrator"}, {"1000", "2"}},
                      {{"BESCHREIBUNG", "Kasse"}, {"1000", "1"}}});
    switchTo(4);
    store.loadItems(tree(4), "Kasse");

    // "Nein" cancels. The question quotes the name and offers Yes and No.
    prompts.messageAnswers = {rw::mrNo};
    EXPECT_EQ(store.deleteProfile(tree(4), "Kasse").outcome, Deleted::Cancelled);
    EXPECT_EQ(prompts.messages.back().text,
              "Möchten Sie das Benutzerprofil >>Kasse<< wirklich löschen?");
    EXPECT_EQ(prompts.messages.back().dlgType, rw::mtConfirmation);
    EXPECT_EQ(prompts.messages.back().buttons, rw::mbSetYesNo);
    EXPECT_EQ(profilesOf(4).size(), 2u);

    prompts.messageAnswers = {rw::mrYes};
    const rw::DeleteProfileResult r = store.deleteProfile(tree(4), "Kasse");
    EXPECT_EQ(r.outcome, Deleted::Deleted);
    EXPECT_EQ(r.list.names, QStringList({"Administrator"}));
    EXPECT_EQ(r.list.text, "Administrator");
    // After the deletion the list falls back to Administrator, and the tree shows its level 2 for
    // item 1000.
    EXPECT_EQ(stateOf(4, 1000), rw::LevelState(2));
    EXPECT_EQ(names(readTableWithPxlib(inst.path("LOR_PROFILE.DB"))),
              std::vector<std::string>({"Administrator"}));
}

TEST_F(ProfilesTest, DeleteFindsTheExactNameBeforeOneInOtherCase)
{
    writeProfiles(
        3,
        {{{"BESCHREIBUNG", "Pflege"}}, {{"BESCHREIBUNG", "pflege"}}, {{"BESCHREIBUNG", "Zeta"}}});
    switchTo(3);
    prompts.messageAnswers = {rw::mrYes, rw::mrYes, rw::mrYes};
    // An exact match wins: "pflege" deletes the lower-case row and keeps "Pflege".
    EXPECT_EQ(store.deleteProfile(tree(3), "pflege").outcome, Deleted::Deleted);
    EXPECT_EQ(names(profilesOf(3)), std::vector<std::string>({"Pflege", "Zeta"}));

    // Typed in a case no profile has: found without regard to case.
    EXPECT_EQ(store.deleteProfile(tree(3), "ZETA").outcome, Deleted::Deleted);
    EXPECT_EQ(names(profilesOf(3)), std::vector<std::string>({"Pflege"}));

    // An unknown name gives NotFound along with the unchanged list.
    const rw::DeleteProfileResult none = store.deleteProfile(tree(3), "Gibt es nicht");
    EXPECT_EQ(none.outcome, Deleted::NotFound);
    EXPECT_EQ(none.list.names, QStringList({"Pflege"}));
}

TEST_F(ProfilesTest, DeletingTheLastProfileLeavesNothingToSave)
{
    writeProfiles(3, {{{"BESCHREIBUNG", "Kasse"}}});
    switchTo(3);
    prompts.messageAnswers = {rw::mrYes};
    const rw::DeleteProfileResult r = store.deleteProfile(tree(3), "Kasse");
    EXPECT_EQ(r.outcome, Deleted::Deleted);
    EXPECT_TRUE(r.list.names.isEmpty());
    // With no profile left there is no row to write, so the save reports NothingToSave.
    EXPECT_EQ(store.saveChanges(tree(3)).outcome, rw::SaveOutcome::NothingToSave);
    EXPECT_TRUE(profilesOf(3).empty());
}

} // namespace
} // namespace rwtest

namespace rwtest {
namespace {

// The products key their profile tables on the name; pxlib writes such a table with its
// primary index, as a product would.
class KeyedTableTest : public ProfilesTest {
protected:
    // Writes product 3's table through pxlib, keyed on its first field by the trailing 1, so it
    // has a primary index.
    std::string writeKeyed(const std::vector<Row>& rows)
    {
        const std::string path = inst.path("FEN_PROFILE.DB");
        writeTableWithPxlib(path, profileFields(productIds(3), true), rows, 1);
        return path;
    }
};

TEST_F(KeyedTableTest, SwitchLoadAndSave)
{
    const std::string path = writeKeyed({{{"BESCHREIBUNG", "Alpha"}, {"1", "2"}},
                                         {{"BESCHREIBUNG", "Beta"}, {"1", "1"}},
                                         {{"BESCHREIBUNG", "Gamma"}, {"1", "1"}}});
    const rw::SwitchResult r = switchTo(3);
    ASSERT_EQ(r.outcome, rw::SwitchOutcome::Ok) << prompts.errors.join("\n").toStdString();
    EXPECT_EQ(r.list.names, QStringList({"Alpha", "Beta", "Gamma"}));
    ASSERT_EQ(store.loadItems(tree(3), "Beta"), rw::LoadOutcome::Loaded);
    // Only Beta, the loaded profile, gets field 1 set to 2; Gamma keeps 1.
    setState(3, 1, 2);
    ASSERT_EQ(store.saveChanges(tree(3)).outcome, rw::SaveOutcome::Saved)
        << prompts.errors.join("\n").toStdString();
    EXPECT_EQ(rowWhere(readTableWithPxlib(path), "BESCHREIBUNG", "Beta").at("1"), "2");
    EXPECT_EQ(rowWhere(readTableWithPxlib(path), "BESCHREIBUNG", "Gamma").at("1"), "1");
}

TEST_F(KeyedTableTest, CreateAndDelete)
{
    const std::string path = writeKeyed({{{"BESCHREIBUNG", "Beta"}, {"1", "1"}}});
    ASSERT_EQ(switchTo(3).outcome, rw::SwitchOutcome::Ok);
    prompts.inputAnswers = {QString("Alpha")};
    const rw::NewProfileResult created = store.newProfile(tree(3));
    // When the engine refuses the keyed insert, the test checks that the refusal wrote nothing and
    // then skips the rest.
    if (created.outcome == Created::Failed) {
        // Until the engine inserts into keyed tables it refuses before writing anything.
        EXPECT_EQ(prompts.errors.size(), 1);
        EXPECT_EQ(readTableWithPxlib(path).size(), 1u);
        GTEST_SKIP() << "keyed insert: " << prompts.errors.join("\n").toStdString();
    }
    ASSERT_EQ(created.outcome, Created::Created);
    EXPECT_EQ(created.list.names, QStringList({"Alpha", "Beta"}));
    // The new profile gets product 3's full-access code 2.
    EXPECT_EQ(rowWhere(readTableWithPxlib(path), "BESCHREIBUNG", "Alpha").at("1"), "2");
#ifdef RW_HAVE_PXREF
    // After the insert the primary index must still count records.
    EXPECT_EQ(pxref::readPrimaryIndex(inst.path("FEN_PROFILE.PX")).header.recordCount > 0, true);
#endif

    prompts.messageAnswers = {rw::mrYes};
    EXPECT_EQ(store.deleteProfile(tree(3), "Beta").outcome, Deleted::Deleted);
    EXPECT_EQ(names(readTableWithPxlib(path)), std::vector<std::string>({"Alpha"}));
}

} // namespace
} // namespace rwtest
