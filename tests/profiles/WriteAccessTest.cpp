// SPDX-License-Identifier: GPL-3.0-or-later
// A user who may read but not write the program directory or a product's tables is told when
// the product becomes active, and a change at "OK" names the real reason. The checks run in a
// child process of the test program as another user (when the tests run as root, who may
// write everything) or with the write bits taken away (otherwise).
#include "WriteAccess.h"
#include "ChildProcess.h"
#include "Locks.h"
#include "ProfilesTestBase.h"
#include "TableBackup.h"

#include <QDir>

#include <filesystem>
#include <fstream>
#include <tuple>

#ifndef _WIN32
#include <unistd.h>

using namespace rwtest;
namespace fs = std::filesystem;

namespace {

// Args: program directory, product, result file. Writes readOnlyNote's text, then a line with
// the message of a backup before a change of the product's table (empty when it succeeds).
RW_CHILD_ROLE(ReadOnlyUser)
{
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        throw std::runtime_error("cannot give up root");
    const QString dir = QString::fromStdString(args.at(0));
    const int product = std::stoi(args.at(1));
    std::string backupError;
    try {
        pdx::backupTable(args.at(0) + rw::product(product).profileTable.toStdString(),
                         fs::path(args.at(2)).parent_path().string() + "/Sicherungen", 20);
    } catch (const std::exception& e) {
        backupError = e.what();
    }
    std::ofstream(args.at(2)) << rw::readOnlyNote(dir, product).toStdString() << "\n"
                              << backupError;
}

class WriteAccess : public ProfilesTest {
protected:
    WriteAccess()
    {
        writeProfiles(3, {{{"BESCHREIBUNG", "Administrator"}}});
        fs::permissions(results.path(), fs::perms::all);
    }

    // readOnlyNote and the backup's message as the other user sees them.
    std::pair<std::string, std::string> asTheUser()
    {
        const std::string file = (results / "result.txt").string();
        fs::remove(file);
        Child child("ReadOnlyUser", {inst.programDir(), "3", file});
        EXPECT_EQ(child.wait().exitCode, 0);
        std::ifstream in(file);
        std::string note, backup;
        std::getline(in, note);
        std::getline(in, backup);
        return {note, backup};
    }

    fs::path dir() const { return fs::path(inst.programDir()); }

    TempDir results;
};

} // namespace

TEST_F(WriteAccess, WhatCannotBeWrittenIsNamedAtOnceAndAtTheChange)
{
    const fs::perms readOnlyDir = fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
    const fs::perms readOnlyFile =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms writableFile =
        readOnlyFile | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const std::string shownDir =
        QDir::toNativeSeparators(QDir(inst.qProgramDir()).absolutePath()).toStdString();

    // A directory the user may not write, without the lock file: the directory is named, and
    // the change fails with the lock file's own reason, not as a failed backup.
    fs::remove(inst.path(pdx::kWriterLockFile)); // made when the table was written
    fs::permissions(dir(), readOnlyDir);
    fs::permissions(dir() / "FEN_PROFILE.DB", writableFile);
    std::string note, backup;
    std::tie(note, backup) = asTheUser();
    EXPECT_EQ(note, "Nur Lesen: das Programmverzeichnis \"" + shownDir +
                        "\" kann nicht geschrieben werden (Zugriff verweigert). Änderungen "
                        "können nicht gespeichert werden.");
    EXPECT_EQ(backup, "Die Sperrdatei \"" + inst.path(pdx::kWriterLockFile) +
                          "\" kann nicht angelegt werden: Zugriff verweigert.");

    // The lock file there but not writable: the file is named, and the change says that it
    // cannot be opened, not that it cannot be made.
    fs::permissions(dir(), fs::perms::all);
    std::ofstream(inst.path(pdx::kWriterLockFile)).put('\0');
    fs::permissions(inst.path(pdx::kWriterLockFile), readOnlyFile);
    std::tie(note, backup) = asTheUser();
    EXPECT_EQ(note, "Nur Lesen: die Sperrdatei \"" + shownDir + "/RWPDXW.LCK" +
                        "\" kann nicht geschrieben werden (Zugriff verweigert). Änderungen "
                        "können nicht gespeichert werden.");
    EXPECT_EQ(backup, "Die Sperrdatei \"" + inst.path(pdx::kWriterLockFile) +
                          "\" kann nicht zum Schreiben geöffnet werden: Zugriff verweigert.");

    // The table itself read-only.
    fs::permissions(inst.path(pdx::kWriterLockFile), writableFile);
    fs::permissions(dir() / "FEN_PROFILE.DB", readOnlyFile);
    std::tie(note, backup) = asTheUser();
    EXPECT_EQ(note, "Nur Lesen: die Tabelle \"FEN_PROFILE.DB\" kann nicht geschrieben werden "
                    "(Zugriff verweigert). Änderungen können nicht gespeichert werden.");

    // Everything writable: nothing to say.
    fs::permissions(dir() / "FEN_PROFILE.DB", writableFile);
    std::tie(note, backup) = asTheUser();
    EXPECT_EQ(note, "");
    EXPECT_EQ(backup, "");
}

#endif
