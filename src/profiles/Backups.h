// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Backups of the products' tables before this run first changes them, in a directory of the
// user's own next to our settings (never beside the products' files). The window restores them.

#include <QSet>
#include <QString>

#include <vector>

class QSettings;

namespace pdx {
struct Backup;
} // namespace pdx

namespace rw {

// Where backups go by default: "Sicherungen" in the directory of our settings file.
QString defaultBackupRoot(const QSettings& settings);
inline constexpr int kDefaultBackupKeep = 20;
// How many backups of one table are kept: the setting `Sicherungen/Anzahl` (a trailing
// "# comment" does not count), kDefaultBackupKeep when unset or not a number of at least 1.
int backupKeepCount(const QSettings& settings);

class Backups {
public:
    Backups(QString root, int keep);

    // Before a write to the table file at tablePath: the first call of the run for that table
    // copies it with its companion files; later calls do nothing. Throws pdx::Error when the
    // copy fails, so that the write does not go ahead without it.
    void beforeWrite(const std::string& tablePath);

    // The backups of tableFile, newest first.
    std::vector<pdx::Backup> list(const QString& tableFile) const;

    const QString& root() const { return m_root; }
    int keep() const { return m_keep; }

private:
    QString m_root;
    int m_keep;
    QSet<QString> m_done; // canonical paths of the tables backed up in this run
};

} // namespace rw
