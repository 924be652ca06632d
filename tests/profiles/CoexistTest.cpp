// SPDX-License-Identifier: GPL-3.0-or-later
// The tool while the products run: saving, the user update and the start-up repair go ahead;
// creating and deleting profiles wait and say so, with "Wiederholen"; a lock on one table's
// files stops that table only.

#include "ChildProcess.h"
#include "LockHolder.h"
#include "ProfileRepair.h"
#include "ProfilesTestBase.h"

#include <functional>
#include <stdexcept>

namespace rwtest {
namespace {

using rw::SaveOutcome;
using Created = rw::NewProfileResult::Outcome;
using Deleted = rw::DeleteProfileResult::Outcome;

// Scripted answers, and after each message a step of the test's own (a product that ends
// while the message is shown).
class PromptsWithSteps : public ScriptedPrompts {
public:
    std::function<void(int messageNumber)> afterMessage;
    int message(const QString& msg, int dlgType, int buttons) override
    {
        const int answer = ScriptedPrompts::message(msg, dlgType, buttons);
        if (afterMessage)
            afterMessage(static_cast<int>(messages.size()));
        return answer;
    }
};

class CoexistTest : public ProfilesTest {
protected:
    PromptsWithSteps stepPrompts;
    rw::ProfileStore stepStore{inst.session(), profileTab, inst.qProgramDir(), stepPrompts};

    // Alpha, Beta and the administrator on product 3 (short level set), keyed on the name
    // with a primary index, as the products keep their profiles.
    std::string writeProduct3()
    {
        std::vector<Row> rows;
        for (const char* name : {"Administrator", "Alpha", "Beta"}) {
            Row row{{"BESCHREIBUNG", name}};
            for (int id : productIds(3))
                row[std::to_string(id)] = "2";
            rows.push_back(row);
        }
        const std::string path = inst.path("FEN_PROFILE.DB");
        writeTable(inst.session(), path, profileFields(productIds(3)), rows, 1);
        return path;
    }
    std::vector<std::string> namesWithPxlib(const std::string& path)
    {
        std::vector<std::string> out;
        for (const Row& row : readTableWithPxlib(path))
            out.push_back(row.at("BESCHREIBUNG"));
        return out;
    }
};

Row careProfile(const std::string& name, const std::string& intnr, const std::string& level)
{
    Row row{{"BESCHREIBUNG", name}, {"INTNR", intnr}};
    for (const std::string& field : userLevelNames())
        row[field] = level;
    row["2"] = "1"; // repaired long ago
    return row;
}

Row user(const std::string& name, const std::string& profilId, const std::string& level)
{
    Row row{{"NAME", name}, {"ProfilID", profilId}};
    for (const std::string& field : userLevelNames())
        row[field] = level;
    return row;
}

TEST_F(CoexistTest, SaveUserUpdateAndRepairGoAheadWhileAProductHoldsTheDirectory)
{
    writeProfiles(1, {careProfile("Pflege", "12", "3"), careProfile("Leitung", "13", "4")});
    writeUsers({user("anna", "12", "1"), user("bernd", "13", "1"), user("carla", "12", "2")});
    const std::string billing = inst.path("AMB_PROFILE.DB");
    std::vector<pdx::FieldDef> repairFields{nameField(), levelField(2)};
    for (int id : {71, 72, 73, 74, 75, 76, 77, 78, 54, 55, 56, 84})
        repairFields.push_back(levelField(id));
    writeTable(inst.session(), billing, repairFields, {{{"BESCHREIBUNG", "Alt"}, {"2", "3"}}});

    LockHolder product(inst.programDir());
    ASSERT_TRUE(product.holding());

    const rw::RepairResult repaired =
        rw::FixProfileTables(inst.session(), inst.qProgramDir(), prompts);
    EXPECT_FALSE(repaired.failed);
    EXPECT_EQ(repaired.rowsChanged, 1);
    EXPECT_EQ(rowWhere(readTableWithPxlib(billing), "BESCHREIBUNG", "Alt").at("84"), "3");

    switchTo(1);
    ASSERT_EQ(store.loadItems(tree(1), "Pflege"), rw::LoadOutcome::Loaded);
    setState(1, 161, 1);
    const rw::SaveResult saved = store.saveChanges(tree(1));
    EXPECT_EQ(saved.outcome, SaveOutcome::Saved);
    ASSERT_TRUE(saved.users);
    EXPECT_EQ(saved.users->count, 2);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();

    EXPECT_EQ(rowWhere(readTableWithPxlib(inst.path("KUR_PROFILE.DB")), "BESCHREIBUNG", "Pflege")
                  .at("161"),
              "1");
    const auto users = readTableWithPxlib(inst.path("KUR_UserID.DB"));
    EXPECT_EQ(rowWhere(users, "NAME", "anna").at("161"), "1");
    EXPECT_EQ(rowWhere(users, "NAME", "carla").at("161"), "1");
    EXPECT_EQ(rowWhere(users, "NAME", "bernd"), user("bernd", "13", "1"));
}

// "Abbrechen" leaves everything as it was; "Wiederholen" while the product still runs asks
// again; once it has ended, "Wiederholen" stores the name typed at first, without asking
// for it again.
TEST_F(CoexistTest, NewProfileWaitsForTheProductsAndRetriesWithTheTypedName)
{
    const std::string path = writeProduct3();
    stepStore.switchProduct(tree(3));
    const std::string before = fileBytes(path);
    auto product = std::make_unique<LockHolder>(inst.programDir());
    ASSERT_TRUE(product->holding());

    stepPrompts.inputAnswers = {QString("Kasse")};
    stepPrompts.messageAnswers = {rw::mrCancel};
    EXPECT_EQ(stepStore.newProfile(tree(3)).outcome, Created::Failed);
    ASSERT_EQ(stepPrompts.messages.size(), 1u);
    const auto& shown = stepPrompts.messages[0];
    EXPECT_TRUE(shown.text.startsWith(q(rw::kNewProfileWaitsForProducts)))
        << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("PDOXUSRS.LCK")) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("»Wiederholen«")) << shown.text.toStdString();
    EXPECT_EQ(shown.buttons, rw::mbSetRetryCancel);
    EXPECT_EQ(shown.dlgType, rw::mtWarning);
    EXPECT_TRUE(stepPrompts.errors.isEmpty());
    EXPECT_EQ(fileBytes(path), before);

    stepPrompts.messages.clear();
    stepPrompts.inputs.clear();
    stepPrompts.inputAnswers = {QString("Kasse")};
    stepPrompts.messageAnswers = {rw::mrRetry, rw::mrRetry};
    stepPrompts.afterMessage = [&](int n) {
        if (n == 2)
            product.reset(); // the product ends while the second message is shown
    };
    const rw::NewProfileResult r = stepStore.newProfile(tree(3));
    EXPECT_EQ(r.outcome, Created::Created);
    EXPECT_EQ(stepPrompts.messages.size(), 2u);
    EXPECT_EQ(stepPrompts.inputs.size(), 1); // the name was asked for once
    EXPECT_EQ(r.list.text, "Kasse");
    EXPECT_EQ(namesWithPxlib(path),
              (std::vector<std::string>{"Administrator", "Alpha", "Beta", "Kasse"}));
}

TEST_F(CoexistTest, DeletingWaitsForTheProductsAndRetries)
{
    const std::string path = writeProduct3();
    stepStore.switchProduct(tree(3));
    const std::string before = fileBytes(path);
    auto product = std::make_unique<LockHolder>(inst.programDir());
    ASSERT_TRUE(product->holding());

    stepPrompts.messageAnswers = {rw::mrYes, rw::mrCancel};
    EXPECT_EQ(stepStore.deleteProfile(tree(3), "Alpha").outcome, Deleted::Failed);
    ASSERT_EQ(stepPrompts.messages.size(), 2u);
    EXPECT_EQ(stepPrompts.messages[1].text.section('\n', 0, 0),
              q(rw::kDeleteProfileWaitsForProducts));
    EXPECT_TRUE(stepPrompts.messages[1].text.contains("PDOXUSRS.LCK"));
    EXPECT_EQ(stepPrompts.messages[1].buttons, rw::mbSetRetryCancel);
    EXPECT_EQ(fileBytes(path), before);

    stepPrompts.messages.clear();
    stepPrompts.messageAnswers = {rw::mrYes, rw::mrRetry};
    stepPrompts.afterMessage = [&](int n) {
        if (n == 2)
            product.reset();
    };
    EXPECT_EQ(stepStore.deleteProfile(tree(3), "Alpha").outcome, Deleted::Deleted);
    EXPECT_EQ(namesWithPxlib(path), (std::vector<std::string>{"Administrator", "Beta"}));
}

// A lock on one table's own file or on a lock file named after it stops that table only.
TEST_F(CoexistTest, ALockOnOneTablesFilesStopsOnlyThatTable)
{
    writeProduct3();
    writeProfiles(4, {{{"BESCHREIBUNG", "Kasse"}, {"1000", "2"}}});
    for (const char* held : {"FEN_PROFILE.DB", "FEN_PROFILE.PX", "FEN_PROFILE.LCK"}) {
        SCOPED_TRACE(held);
        prompts.errors.clear();
        LockHolder product(inst.programDir(), held);
        ASSERT_TRUE(product.holding());

        switchTo(3);
        const std::string before = fileBytes(inst.path("FEN_PROFILE.DB"));
        setState(3, productIds(3).front(), 1);
        EXPECT_EQ(store.saveChanges(tree(3)).outcome, SaveOutcome::RowFailed);
        ASSERT_EQ(prompts.errors.size(), 1);
        EXPECT_TRUE(prompts.errors[0].contains("FEN_PROFILE.DB"))
            << prompts.errors[0].toStdString();
        EXPECT_TRUE(prompts.errors[0].contains(held)) << prompts.errors[0].toStdString();
        EXPECT_EQ(fileBytes(inst.path("FEN_PROFILE.DB")), before);

        switchTo(4);
        setState(4, 1000, 1);
        EXPECT_EQ(store.saveChanges(tree(4)).outcome, SaveOutcome::Saved);
        EXPECT_EQ(readTableWithPxlib(inst.path("LOR_PROFILE.DB")).at(0).at("1000"), "1");
    }
}

// The other program: its own session on the products' directory sets level 1 in profile
// "Alpha" for the menu item args[2].
RW_CHILD_ROLE(OtherProgramSetsALevel)
{
    pdx::Session s("OTHER");
    s.setPrivateDir(args.at(0));
    s.setNetDir(args.at(1));
    s.activate();
    pdx::Table t(s);
    t.setDirectory(args.at(1));
    t.setTableName("FEN_PROFILE.DB");
    t.open();
    if (!t.locateCaseInsensitive("BESCHREIBUNG", "Alpha"))
        throw std::runtime_error("no profile Alpha");
    t.edit();
    t.setInteger(t.fieldIndex(args.at(2)), 1);
    t.post();
}

// Another program rewrites the shown profile's row between our load and our save: our save is
// refused and leaves its row as the other program wrote it.
TEST_F(CoexistTest, ARowChangedByAnotherProgramSinceItWasLoadedIsNotOverwritten)
{
    const std::string path = writeProduct3();
    LockHolder product(inst.programDir());
    ASSERT_TRUE(product.holding());
    switchTo(3);
    ASSERT_EQ(store.loadItems(tree(3), "Alpha"), rw::LoadOutcome::Loaded);
    // The other program changes one level, we another of the same row.
    const int theirId = productIds(3).at(1), ourId = productIds(3).front();

    EXPECT_EQ(runChild("OtherProgramSetsALevel",
                       {inst.session().privateDir(), inst.programDir(), std::to_string(theirId)}),
              0);
    const std::string theirs = fileBytes(path);

    setState(3, ourId, 1);
    EXPECT_EQ(store.saveChanges(tree(3)).outcome, SaveOutcome::RowFailed);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("anderen Programm")) << prompts.errors[0].toStdString();
    EXPECT_EQ(fileBytes(path), theirs);
    const Row alpha = rowWhere(readTableWithPxlib(path), "BESCHREIBUNG", "Alpha");
    EXPECT_EQ(alpha.at(std::to_string(theirId)), "1");
    EXPECT_EQ(alpha.at(std::to_string(ourId)), "2");
}

} // namespace
} // namespace rwtest
