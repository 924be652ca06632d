// SPDX-License-Identifier: GPL-3.0-or-later
#include "WriteAccess.h"

#include "Catalogue.h"
#include "Paradox.h"
#include "ProfileStore.h"
#include "ProgramFiles.h"
#include "SystemErrorText.h"
#include "TableBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace rw {
namespace {

// Why path cannot be written, empty when it can. Nothing is opened or changed: the products
// may hold the files, and a check must not disturb them.
QString writeProblem(const QString& path)
{
#ifndef _WIN32
    // access() tests the process's write permission without opening the file; on failure errno
    // holds the reason that is translated.
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return {};
    return QString::fromStdString(rw::sys::germanErrno(errno));
#else
    const QFileInfo info(path);
    if (info.isWritable())
        return {};
    // isWritable() gives no errno, so a directory is reported as EACCES and anything else as
    // EROFS.
    return QString::fromStdString(rw::sys::germanErrno(info.isDir() ? EACCES : EROFS));
#endif
}

QString note(const QString& what, const QString& reason)
{
    return QStringLiteral("Nur Lesen: %1 kann nicht geschrieben werden (%2). Änderungen können "
                          "nicht gespeichert werden.")
        .arg(what, reason);
}

} // namespace

QString readOnlyNote(const QString& programDir, int product)
{
    const QString dir = QDir(programDir).absolutePath();
    const QString lock = QDir(dir).filePath(QString::fromLatin1(pdx::kWriterLockFile));
    // Only one of the two is checked: the lock file when it exists, otherwise the program
    // directory.
    if (QFileInfo::exists(lock)) {
        if (const QString why = writeProblem(lock); !why.isEmpty())
            return note(QStringLiteral("die Sperrdatei \"%1\"").arg(QDir::toNativeSeparators(lock)),
                        why);
    } else if (const QString why = writeProblem(dir); !why.isEmpty()) {
        return note(
            QStringLiteral("das Programmverzeichnis \"%1\"").arg(QDir::toNativeSeparators(dir)),
            why);
    }
    const ProductInfo& info = rw::product(product);
    // The profile table and the user table are checked in that order; an empty name (no user
    // table) is skipped.
    for (const QString& table : {info.profileTable, info.userTable}) {
        if (table.isEmpty())
            continue;
        const std::optional<QString> path = findFileNoCase(dir, table);
        // A table file absent from the directory is not reported here.
        if (!path)
            continue;
        // Each file that pdx::tableFiles lists for the table is checked; the first unwritable one
        // is named by its file name alone.
        for (const std::string& file : pdx::tableFiles(path->toStdString())) {
            const QString name = QString::fromStdString(file);
            if (const QString why = writeProblem(name); !why.isEmpty())
                return note(QStringLiteral("die Tabelle \"%1\"").arg(QFileInfo(name).fileName()),
                            why);
        }
    }
    // Empty when every checked path can be written.
    return {};
}

} // namespace rw
