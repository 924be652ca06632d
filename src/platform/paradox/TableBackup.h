// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Copies of a Paradox table with its companion files (.PX, .Xnn/.Ynn, .MB), taken before we
// change the table, and the way back: engine operations beside createTable, made
// under the engine's writer lock and restored through its journal. The window and pdxtool
// share them.
//
// A backup is a directory "<table file>_<YYYYMMDD>_<HHMMSS>" (a "_<n>" follows when one second
// saw two) in a backup root of the caller's choosing, holding the files under their own names.

#include <chrono>
#include <string>
#include <vector>

namespace pdx {

struct Backup {
    std::string dir;       // full path of the backup directory
    std::string tableFile; // the table's file name, as it was spelt when copied
    std::string stamp;     // "YYYY-MM-DD HH:MM:SS", local time of the copy
};

// The table file and its companions in the table's directory, matched without regard to case
// as files copied from Windows may have any. Full paths; the table itself first.
std::vector<std::string> tableFiles(const std::string& tablePath);

// Copies the table with its companions into a new backup below root (made private to the user
// where missing) and keeps the newest `keep` backups of that table (keep < 1 keeps one). Takes
// our writers' lock for the table, so none of our writers changes it halfway through the copy.
// Throws pdx::Error (Io) with a German message; a failed copy leaves no backup behind.
Backup backupTable(const std::string& tablePath, const std::string& root, int keep,
                   std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The backups of tableFile (any case) below root, newest first.
std::vector<Backup> listBackups(const std::string& root, const std::string& tableFile);

// The backup at dir, or throws pdx::Error (NotFound) when dir is none.
Backup readBackup(const std::string& dir);

// Puts the backup back into targetDir through the engine's journal: under our writers' lock,
// refused while a legacy client holds the table or its directory (rows move and indexes
// change: a structural change), only the bytes that differ written, compared with what was
// read, all files as one unit. Refused as well when the table's files in targetDir are not
// the same set as in the backup (an index added or removed since). The journal and our
// writers' lock lie beside the table.
void restoreBackup(const std::string& backupDir, const std::string& targetDir);

} // namespace pdx
