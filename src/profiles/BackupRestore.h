// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Sicherungen …": the backups of a product's tables and putting one of them back. No widgets:
// the window shows the list and applies the result (status line, reloading the product).

#include <QString>

#include <vector>

namespace tb {
struct Backup;
} // namespace tb

namespace rw {

class Backups;
class ProfileStore;
class Prompts;

// The backups of product's profile table and, where it has one, its user table, newest first.
// Throws the engine's error when a backup directory cannot be read.
std::vector<tb::Backup> productBackups(const Backups& backups, int product);

struct RestoreResult {
    enum class Outcome {
        Unreadable, // the backup could not be read (error shown); nothing changed
        Declined,   // "Nein" to the question; nothing changed
        Failed,     // the store let go of its table, but the restore failed (error shown)
        Restored,   // the table is back on the backup's state
    };
    Outcome outcome = Outcome::Declined;
    QString status; // Restored: the status line's text
    // The store's table was closed: the product must be loaded anew.
    bool reloadProduct() const { return outcome == Outcome::Failed || outcome == Outcome::Restored; }
};

// Asks whether the table of the backup in backupDir is to be set back to it; then the store
// lets go of its table, the table's present state is backed up (once per run, as before any
// write) and the backup's files are copied into programDir. Errors go to prompts' error box.
RestoreResult restoreBackup(ProfileStore& store, Backups& backups, const QString& programDir,
                            const QString& backupDir, Prompts& prompts);

} // namespace rw
