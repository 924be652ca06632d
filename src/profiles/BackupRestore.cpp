// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupRestore.h"

#include "Backups.h"
#include "Catalogue.h"
#include "ProfileStore.h"
#include "Prompts.h"
#include "TableBackup.h"

#include <QDateTime>

#include <algorithm>
#include <exception>
#include <optional>

namespace rw {

// Profile-table backups come first, then user-table ones; the stable sort by stamp, newest first,
// keeps that order among equal stamps, and comparing the "yyyy-MM-dd HH:mm:ss" stamps as strings
// matches their time order.
std::vector<tb::Backup> productBackups(const Backups& backups, int number)
{
    const ProductInfo& info = product(number);
    std::vector<tb::Backup> all = backups.list(info.profileTable);
    if (info.hasUserTable()) {
        const std::vector<tb::Backup> users = backups.list(info.userTable);
        all.insert(all.end(), users.begin(), users.end());
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const tb::Backup& a, const tb::Backup& b) { return a.stamp > b.stamp; });
    return all;
}

RestoreResult restoreBackup(ProfileStore& store, Backups& backups, const QString& programDir,
                            const QString& backupDir, Prompts& prompts)
{
    using Outcome = RestoreResult::Outcome;
    RestoreResult result;
    tb::Backup backup;
    try {
        // The backup is read before the question, so an unreadable one gives only the error box
        // and nothing is touched.
        backup = tb::readBackup(backupDir.toStdString());
    } catch (const std::exception& e) {
        prompts.errorBox(QString::fromUtf8(e.what()));
        result.outcome = Outcome::Unreadable;
        return result;
    }
    const QString table = QString::fromStdString(backup.tableFile);
    // The stamp is parsed in the stored format and rewritten in German form; a stamp that does not
    // parse gives empty text.
    const QString when = QDateTime::fromString(QString::fromStdString(backup.stamp),
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             .toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm:ss"));
    const QString question =
        QStringLiteral("Soll die Tabelle >>%1<< auf den Stand vom %2 zurückgesetzt werden?\n\n"
                       "Alle Änderungen, die seitdem an dieser Tabelle gemacht wurden, gehen "
                       "dabei verloren. Der jetzige Stand wird vorher gesichert, falls das in "
                       "dieser Sitzung noch nicht geschehen ist.")
            .arg(table, when);
    // Any answer but Yes declines while the table is still open.
    if (prompts.message(question, mtConfirmation, mbSetYesNo) != mrYes) {
        result.outcome = Outcome::Declined;
        return result;
    }

    // Our own table object lets go of the file first; the caller loads the product anew.
    store.closeTable();
    try {
        // The file is looked up case-insensitively; when programDir has no such table yet, no
        // backup of the present state is made and the restore still runs.
        const std::optional<QString> current = findFileNoCase(programDir, table);
        if (current)
            backups.beforeWrite(current->toStdString());
        tb::restoreBackup(backup.dir, programDir.toStdString());
        result.outcome = Outcome::Restored;
        result.status =
            QStringLiteral("Die Tabelle %1 steht wieder auf dem Stand vom %2.").arg(table, when);
    } catch (const std::exception& e) {
        prompts.errorBox(QString::fromUtf8(e.what()));
        // Failed comes after closeTable, so reloadProduct() is true and the caller reloads.
        result.outcome = Outcome::Failed;
    }
    return result;
}

} // namespace rw
