// SPDX-License-Identifier: GPL-3.0-or-later
#include "Backups.h"

#include "Paradox.h"
#include "TableBackup.h"

#include <QFileInfo>
#include <QSettings>

namespace rw {

QString defaultBackupRoot(const QSettings& settings)
{
    // The backup root is the settings file's own directory with "Sicherungen" appended, so a
    // settings file in directory D gives D/Sicherungen.
    return QFileInfo(settings.fileName()).absolutePath() + QStringLiteral("/Sicherungen");
}

int backupKeepCount(const QSettings& settings)
{
    QString value = settings.value(QStringLiteral("Sicherungen/Anzahl")).toString();
    // Everything from the first '#' on is cut before parsing, so "20 # Tage" becomes "20 " and,
    // trimmed, 20. Text that is no number, or a number below 1 such as "0" or "-3", falls back to
    // kDefaultBackupKeep.
    if (const qsizetype hash = value.indexOf(QLatin1Char('#')); hash >= 0)
        value.truncate(hash);
    bool ok = false;
    const int keep = value.trimmed().toInt(&ok);
    return ok && keep >= 1 ? keep : kDefaultBackupKeep;
}

Backups::Backups(QString root, int keep) : m_root(std::move(root)), m_keep(keep)
{
}

void Backups::beforeWrite(const std::string& tablePath)
{
    // The done set is keyed by pdx::tableIdentity rather than the raw path string.
    const QString identity = QString::fromStdString(pdx::tableIdentity(tablePath));
    if (m_done.contains(identity))
        return;
    pdx::backupTable(tablePath, m_root.toStdString(), m_keep);
    // The identity is marked only after backupTable returns, so a copy that throws leaves it
    // unmarked and the next write tries the backup again.
    m_done.insert(identity);
}

std::vector<pdx::Backup> Backups::list(const QString& tableFile) const
{
    return pdx::listBackups(m_root.toStdString(), tableFile.toStdString());
}

} // namespace rw
