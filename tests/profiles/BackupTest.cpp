// SPDX-License-Identifier: GPL-3.0-or-later
// Backups before the first change of a run, their rotation and their restore.
#include "BackupRestore.h"
#include "Backups.h"
#include "LockHolder.h"
#include "ProfileRepair.h"
#include "ProfilesTestBase.h"
#include "TableBackup.h"

#include <QSettings>

#include <filesystem>
#include <fstream>

using namespace rwtest;
namespace fs = std::filesystem;

namespace {

// Collects each row's BESCHREIBUNG in row order. row.at throws std::out_of_range for a row without
// that field, so it only suits tables where every row carries a name.
std::vector<std::string> names(const std::vector<Row>& rows)
{
    std::vector<std::string> out;
    for (const Row& row : rows)
        out.push_back(row.at("BESCHREIBUNG"));
    return out;
}

// Lists the plain file names in a directory, so a backup's contents can be compared as a set of
// names without their paths.
std::vector<std::string> fileNames(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    // std::filesystem::directory_iterator gives no fixed order, so sorting makes the comparison
    // with a literal list independent of the platform.
    std::sort(out.begin(), out.end());
    return out;
}

// Creates the file, or truncates an existing one, and writes the text. The temporary stream is
// closed at the end of the statement, so the file is complete once touch returns.
void touch(const fs::path& path, const std::string& text = "x")
{
    std::ofstream(path, std::ios::binary) << text;
}

// Every change the fixture's store makes goes through `backups`, which is rooted in a temporary
// directory and built with 20, the same number backupKeepCount returns when the setting is absent.
class Backups : public ProfilesTest {
protected:
    // Without this the store's deletes and saves would run without a backup, and the tests below
    // would find empty lists.
    Backups() { store.setBackups(&backups); }

    // The billing product's table keyed on the profile name, so that it has its .PX.
    std::string writeKeyedBilling()
    {
        // The file is named in mixed case. Later look-ups use other cases, which shows that
        // listing backups ignores case.
        const std::string path = inst.path("AMB_Profile.DB");
        // Field 71 holds level 4, 2 and 3 for the three profiles. The trailing 1 keys the table on
        // the name, which gives it the AMB_Profile.PX that the first test expects next to the .DB.
        writeTable(inst.session(), path, profileFields(productIds(2)),
                   {{{"BESCHREIBUNG", "Administrator"}, {"71", "4"}},
                    {{"BESCHREIBUNG", "Pflege"}, {"71", "2"}},
                    {{"BESCHREIBUNG", "Verwaltung"}, {"71", "3"}}},
                   1);
        return path;
    }

    // Declared before `backups` on purpose: members are built in declaration order, so the
    // directory exists and its path is valid when `backups` is initialised from it.
    TempDir backupRoot;
    rw::Backups backups{QString::fromStdString(backupRoot.str()), 20};
};

} // namespace

// Traces one run: reading takes no backup; the first change copies the table's files as they were;
// a second change in the same run adds none; restoring the copy brings back the exact bytes and
// rows.
TEST_F(Backups, TakenOnceBeforeTheFirstChangeAndPutBackByRestore)
{
    const std::string table = writeKeyedBilling();
    const std::string px = inst.path("AMB_Profile.PX");
    ASSERT_TRUE(fs::exists(px));
    const std::string dbBefore = fileBytes(table), pxBefore = fileBytes(px);
    const std::vector<Row> rowsBefore = readTableWithPxlib(table);

    // Switching only reads the table, so no backup may exist yet.
    switchTo(2);
    EXPECT_TRUE(backups.list(QStringLiteral("AMB_Profile.DB")).empty())
        << "reading backs up nothing";

    // The one queued answer confirms the deletion question.
    prompts.messageAnswers = {rw::mrYes};
    ASSERT_EQ(store.deleteProfile(tree(2), QStringLiteral("Pflege")).outcome,
              rw::DeleteProfileResult::Outcome::Deleted);
    // A second change in the same run, saved after the deletion. The list must still hold one
    // backup.
    setState(2, 71, 1);
    ASSERT_EQ(store.saveChanges(tree(2)).outcome, rw::SaveOutcome::Saved);

    // The name is given in lower case and still finds the backup of AMB_Profile.DB.
    const std::vector<tb::Backup> list = backups.list(QStringLiteral("amb_profile.db"));
    ASSERT_EQ(list.size(), 1u) << "one backup per table and run";
    EXPECT_EQ(fileNames(list[0].dir),
              (std::vector<std::string>{"AMB_Profile.DB", "AMB_Profile.PX"}));
    // The copy holds the bytes from before the deletion, not the state after it.
    EXPECT_EQ(fileBytes(list[0].dir + "/AMB_Profile.DB"), dbBefore);
    EXPECT_EQ(fileBytes(list[0].dir + "/AMB_Profile.PX"), pxBefore);
    EXPECT_EQ(names(readTableWithPxlib(table)),
              (std::vector<std::string>{"Administrator", "Verwaltung"}));

    // tb::restoreBackup takes only the backup and the program directory and does not go through
    // the store, so the store lets go of its table first.
    store.closeTable();
    tb::restoreBackup(list[0].dir, inst.programDir());
    EXPECT_EQ(fileBytes(table), dbBefore);
    EXPECT_EQ(fileBytes(px), pxBefore);
    EXPECT_EQ(readTableWithPxlib(table), rowsBefore);

    // And the tool goes on with the restored table.
    ASSERT_EQ(switchTo(2).list.names,
              (QStringList{QStringLiteral("Administrator"), QStringLiteral("Pflege"),
                           QStringLiteral("Verwaltung")}));
}

// The repair and the save's user update each back up the table they change, once per run.
// KUR_Profile.DB keeps the repair's single backup after the later save, and KUR_UserID.DB gets one
// holding its bytes from before the update.
TEST_F(Backups, UserUpdateAndRepairBackUpTheirTables)
{
    writeProfiles(1, {{{"BESCHREIBUNG", "Pflege"}, {"INTNR", "7"}, {"2", "3"}}});
    // anna's ProfilID matches the profile's INTNR 7, which ties her user row to profile Pflege, so
    // saving that profile updates her row.
    const std::string users = writeUsers({{{"NAME", "anna"}, {"ProfilID", "7"}}});
    const std::string usersBefore = fileBytes(users);

    // The repair is not the store, so it gets the backups object passed directly.
    rw::FixProfileTables(inst.session(), inst.qProgramDir(), prompts, &backups);
    ASSERT_EQ(backups.list(QStringLiteral("KUR_Profile.DB")).size(), 1u);

    switchTo(1);
    ASSERT_EQ(store.saveChanges(tree(1)).outcome, rw::SaveOutcome::Saved);
    EXPECT_EQ(backups.list(QStringLiteral("KUR_Profile.DB")).size(), 1u);
    const std::vector<tb::Backup> userBackups = backups.list(QStringLiteral("KUR_UserID.DB"));
    ASSERT_EQ(userBackups.size(), 1u);
    EXPECT_EQ(fileBytes(userBackups[0].dir + "/KUR_UserID.DB"), usersBefore);
}

// A backup that cannot be written stops the deletion before it touches the table. The one error
// names the backup directory, and the table's bytes are unchanged.
TEST_F(Backups, FailedBackupStopsTheChange)
{
    writeKeyedBilling();
    const std::string before = fileBytes(inst.path("AMB_Profile.DB"));
    // "blocked" is a regular file, so a backup root below it can never be created as a directory.
    touch(backupRoot / "blocked");
    rw::Backups blocked(QString::fromStdString((backupRoot / "blocked" / "below").string()), 20);
    store.setBackups(&blocked);
    switchTo(2);
    prompts.messageAnswers = {rw::mrYes};
    EXPECT_EQ(store.deleteProfile(tree(2), QStringLiteral("Pflege")).outcome,
              rw::DeleteProfileResult::Outcome::Failed);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("Sicherungsverzeichnis")))
        << prompts.errors[0].toStdString();
    EXPECT_EQ(fileBytes(inst.path("AMB_Profile.DB")), before);
}

// Keep count 3 over eight backups. Six are a minute apart from a day ago, then two fall at the
// same instant one hour later. The newest three survive: both from hour one, with the later one
// suffixed "_2", then minute 5. The list is newest first.
TEST_F(Backups, RotationKeepsTheNewest)
{
    const std::string table = writeKeyedBilling();
    // Every time is passed explicitly, so stamps are fixed. Minutes apart keeps the first six in
    // distinct seconds.
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(24);
    for (int i = 0; i < 6; ++i)
        tb::backupTable(table, backupRoot.str(), 3, start + std::chrono::minutes(i));
    // Two more in one second: numbered, and newer than the first of that second.
    tb::backupTable(table, backupRoot.str(), 3, start + std::chrono::hours(1));
    const tb::Backup last =
        tb::backupTable(table, backupRoot.str(), 3, start + std::chrono::hours(1));

    // Looked up in upper case.
    const std::vector<tb::Backup> list = tb::listBackups(backupRoot.str(), "AMB_PROFILE.DB");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].dir, last.dir);
    EXPECT_EQ(list[0].dir.substr(list[0].dir.size() - 2), "_2");
    // The two from one second share a stamp, and the suffixed one sorts first.
    EXPECT_EQ(list[1].stamp, list[0].stamp);
    EXPECT_LT(list[2].stamp, list[1].stamp);
}

// With keep count 1 and four backups at one instant, the single survivor must be the last one
// written. Within a second the suffix, not the stamp, decides which is newest.
TEST_F(Backups, ManyInOneSecondKeepTheNewestEvenWhenOnlyOneIsKept)
{
    const std::string table = writeKeyedBilling();
    const auto when = std::chrono::system_clock::now();
    std::string last;
    for (int i = 0; i < 4; ++i)
        last = tb::backupTable(table, backupRoot.str(), 1, when).dir;
    const std::vector<tb::Backup> list = tb::listBackups(backupRoot.str(), "AMB_Profile.DB");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dir, last);
    // The fourth ends in "_4", so the number keeps rising although rotation removed the earlier
    // ones.
    EXPECT_EQ(last.substr(last.size() - 2), "_4");
}

// backupKeepCount reads "Sicherungen/Anzahl" and falls back to 20 when the key is missing or not a
// number. For example, "viele" gives 20, not 0.
TEST_F(Backups, KeepCountIsASetting)
{
    TempDir dir;
    // An INI file in a temporary directory, so the test never reads or writes the user's own
    // settings.
    QSettings settings((dir / "s.ini").string().c_str(), QSettings::IniFormat);
    EXPECT_EQ(rw::backupKeepCount(settings), 20);
    settings.setValue("Sicherungen/Anzahl", 5);
    EXPECT_EQ(rw::backupKeepCount(settings), 5);
    settings.setValue("Sicherungen/Anzahl", "viele");
    EXPECT_EQ(rw::backupKeepCount(settings), 20);
    EXPECT_TRUE(rw::defaultBackupRoot(settings).endsWith(QStringLiteral("/Sicherungen")));
}

// tableFiles returns the .DB as named, then .PX, .MB, .X02 and .Y02 companions in any case. It
// skips .VAL, .XG0 and a table whose name merely starts the same, such as KUR_Profile2.DB.
TEST_F(Backups, CompanionFilesAreFoundWithoutRegardToCase)
{
    TempDir dir;
    for (const char* name :
         {"Kur_Profile.DB", "KUR_PROFILE.px", "kur_profile.X02", "kur_profile.Y02",
          "KUR_Profile.mb", "KUR_Profile.VAL", "KUR_Profile2.DB", "KUR_Profile.XG0"})
        touch(dir / name);
    std::vector<std::string> found;
    for (const std::string& path : tb::tableFiles((dir / "Kur_Profile.DB").string()))
        found.push_back(fs::path(path).filename().string());
    EXPECT_EQ(found, (std::vector<std::string>{"Kur_Profile.DB", "KUR_PROFILE.px", "KUR_Profile.mb",
                                               "kur_profile.X02", "kur_profile.Y02"}));
}

// A restore while a legacy lock is held throws LegacyClients and leaves the table's bytes as they
// were. Once the lock is released at the end of the scope, the same restore succeeds.
TEST_F(Backups, RestoreIsRefusedWhileALegacyClientHoldsTheTable)
{
    const std::string table = writeKeyedBilling();
    // Taken directly, before the deletion, so it holds Pflege.
    const tb::Backup backup = tb::backupTable(table, backupRoot.str(), 20);
    switchTo(2);
    prompts.messageAnswers = {rw::mrYes};
    ASSERT_EQ(store.deleteProfile(tree(2), QStringLiteral("Pflege")).outcome,
              rw::DeleteProfileResult::Outcome::Deleted);
    // Closed so that only the legacy lock, not the store's own open table, can stand in the way.
    store.closeTable();
    const std::string after = fileBytes(table);

    {
        // The lock lives only to the end of this block.
        LockHolder legacy(inst.programDir());
        ASSERT_TRUE(legacy.holding());
        try {
            tb::restoreBackup(backup.dir, inst.programDir());
            // Reached only when restoreBackup did not throw.
            FAIL() << "restored under a live legacy lock";
        } catch (const pdx::Error& e) {
            EXPECT_EQ(e.code(), pdx::ErrorCode::LegacyClients);
        }
        EXPECT_EQ(fileBytes(table), after);
    }
    tb::restoreBackup(backup.dir, inst.programDir());
    EXPECT_EQ(names(readTableWithPxlib(table)),
              (std::vector<std::string>{"Administrator", "Pflege", "Verwaltung"}));
}

// Refuses a directory that is not a backup, and a backup whose files no longer match the table's
// companions.
TEST_F(Backups, RestoreRefusesWhatIsNoBackupOrDoesNotFit)
{
    const std::string table = writeKeyedBilling();
    // The root directory itself, still empty, is not a backup.
    EXPECT_THROW(tb::readBackup(backupRoot.str()), pdx::Error);
    const tb::Backup backup = tb::backupTable(table, backupRoot.str(), 20);
    // An index made since: the backup would leave it out of step with the table.
    touch(inst.path("AMB_Profile.X02"));
    touch(inst.path("AMB_Profile.Y02"));
    const std::string before = fileBytes(table);
    // The table now has .X02 and .Y02 files that the backup lacks, so the restore throws before
    // writing.
    EXPECT_THROW(tb::restoreBackup(backup.dir, inst.programDir()), pdx::Error);
    EXPECT_EQ(fileBytes(table), before);
}

// The restore workflow as the window runs it: a question first; "Ja" closes the store's table,
// backs up the present state and puts the backup's files back; an unreadable backup or a
// refused restore is an error box, never a success.
TEST_F(Backups, RestoreWorkflowAsksThenRestoresOrReportsTheFailure)
{
    using Outcome = rw::RestoreResult::Outcome;
    // One backup taken directly, a second taken by the deletion; the test restores the first.
    const std::string table = writeKeyedBilling();
    const tb::Backup backup = tb::backupTable(table, backupRoot.str(), 20);
    switchTo(2);
    prompts.messageAnswers = {rw::mrYes};
    ASSERT_EQ(store.deleteProfile(tree(2), QStringLiteral("Pflege")).outcome,
              rw::DeleteProfileResult::Outcome::Deleted);
    ASSERT_EQ(rw::productBackups(backups, 2).size(), 2u) << "the one above and the deletion's";

    // The window's entry point: it gets the store so it can close its table, and the backups so it
    // can save the present state first.
    const auto restore = [&](const std::string& dir) {
        return rw::restoreBackup(store, backups, inst.qProgramDir(), QString::fromStdString(dir),
                                 prompts);
    };
    // "Nein" declines. Nothing is closed or written, and the question names the table.
    prompts.messageAnswers = {rw::mrNo};
    rw::RestoreResult r = restore(backup.dir);
    EXPECT_EQ(r.outcome, Outcome::Declined);
    EXPECT_FALSE(r.reloadProduct());
    EXPECT_TRUE(prompts.messages.back().text.contains(QStringLiteral("AMB_Profile.DB")));
    EXPECT_EQ(names(readTableWithPxlib(table)),
              (std::vector<std::string>{"Administrator", "Verwaltung"}));

    // The root is no backup. The result is an error box and no question, so no answer is consumed.
    r = restore(backupRoot.str());
    EXPECT_EQ(r.outcome, Outcome::Unreadable);
    EXPECT_EQ(prompts.errors.size(), 1u);

    // Under a legacy lock the restore fails after the store has closed its table. The result asks
    // for a reload, has no status text, and adds a second error.
    prompts.messageAnswers = {rw::mrYes};
    {
        LockHolder legacy(inst.programDir());
        ASSERT_TRUE(legacy.holding());
        r = restore(backup.dir);
    }
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_TRUE(r.reloadProduct()) << "the store let go of its table";
    EXPECT_TRUE(r.status.isEmpty());
    EXPECT_EQ(prompts.errors.size(), 2u);

    // Succeeds without the lock. The store stays closed for product 2, so the caller must reload
    // the product.
    prompts.messageAnswers = {rw::mrYes};
    r = restore(backup.dir);
    EXPECT_EQ(r.outcome, Outcome::Restored);
    EXPECT_TRUE(r.status.startsWith(QStringLiteral("Die Tabelle AMB_Profile.DB steht wieder")));
    EXPECT_EQ(names(readTableWithPxlib(table)),
              (std::vector<std::string>{"Administrator", "Pflege", "Verwaltung"}));
    EXPECT_FALSE(store.isOpenFor(2));
}
