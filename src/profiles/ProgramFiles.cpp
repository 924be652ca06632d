// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace rw {

std::optional<QString> findFileNoCase(const QString& dir, const QString& fileName)
{
    const QDir directory(dir);
    const QFileInfo exact(directory.filePath(fileName));
    // The exact name is tried first, which also covers case-insensitive file systems.
    if (exact.isFile())
        return exact.filePath();
    const QStringList entries =
        directory.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& entry : entries) {
        // With NoSort, when several entries differ only by case, which one is returned follows the
        // directory's listing order.
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return directory.filePath(entry);
    }
    return std::nullopt;
}

} // namespace rw
