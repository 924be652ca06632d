// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolDatamod1.h"

#include <QDir>
#include <QFileInfo>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

QString ProgramDir;
QString WorkDir;
QString PrintLevelSet;

bool DirExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void ForceDir(const QString& path)
{
    QDir().mkpath(path);
}

#ifndef _WIN32
namespace {

// The owner of the symbolic links and the directory itself must be us (or root for the
// system's own links such as /tmp on some systems), and nobody else may write into it.
bool isPrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    if (lstat(native.constData(), &link) != 0)
        return false;
    const uid_t me = geteuid();
    if (S_ISLNK(link.st_mode) && link.st_uid != me && link.st_uid != 0)
        return false;
    struct stat target {};
    if (stat(native.constData(), &target) != 0)
        return false;
    if (!S_ISDIR(target.st_mode) || target.st_uid != me)
        return false;
    if (target.st_mode & (S_IWGRP | S_IWOTH))
        return false;
    return access(native.constData(), R_OK | W_OK | X_OK) == 0;
}

} // namespace
#endif

QString privateDirRefusal(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
#ifndef _WIN32
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    if (lstat(native.constData(), &link) != 0)
        return {};
    const uid_t me = geteuid();
    struct stat target {};
    // Something that is no directory at all could not be made into one: that is the
    // general message's case.
    if (stat(native.constData(), &target) != 0 || !S_ISDIR(target.st_mode))
        return {};
    if (S_ISLNK(link.st_mode) && link.st_uid != me && link.st_uid != 0)
        return QStringLiteral("Das Druckverzeichnis \"%1\" ist ein Verweis eines anderen "
                              "Benutzers und wird nicht benutzt, damit niemand die Ausdrucke "
                              "lesen oder unterschieben kann. Bitte lassen Sie den Verweis vom "
                              "Administrator entfernen, dann drucken Sie erneut.")
            .arg(shown);
    if (target.st_uid != me)
        return QStringLiteral("Das Druckverzeichnis \"%1\" gehört einem anderen Benutzer und wird "
                              "nicht benutzt, damit niemand die Ausdrucke lesen oder unterschieben "
                              "kann. Bitte lassen Sie es vom Administrator entfernen, dann drucken "
                              "Sie erneut.")
            .arg(shown);
    if (target.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("Das Druckverzeichnis \"%1\" ist für andere Benutzer beschreibbar "
                              "und wird nicht benutzt, damit niemand die Ausdrucke unterschieben "
                              "kann. Bitte nehmen Sie den anderen das Schreibrecht (chmod 700) "
                              "oder entfernen Sie es, dann drucken Sie erneut.")
            .arg(shown);
    if (access(native.constData(), R_OK | W_OK | X_OK) != 0)
        return QStringLiteral("In das Druckverzeichnis \"%1\" darf nicht geschrieben werden. "
                              "Bitte geben Sie sich das Schreibrecht (chmod 700) oder entfernen "
                              "Sie es, dann drucken Sie erneut.")
            .arg(shown);
    return {};
#else
    // The user's own temporary directory on Windows is private already.
    Q_UNUSED(shown);
    return {};
#endif
}

QString userTempDir()
{
#ifdef _WIN32
    return QDir::tempPath();
#else
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!QFileInfo::exists(base)) {
        // A TMPDIR that is not there yet is made, for this user only.
        ForceDir(QFileInfo(base).absolutePath());
        ::mkdir(QFile::encodeName(base).constData(), 0700);
    }
    if (isPrivateDirectory(base))
        return base;
    // Another user's "PROFTMP" in a shared directory would stop this user's start; a
    // directory of our own inside it keeps the users apart.
    const QString mine =
        QDir(base).filePath(QStringLiteral("rechtewart-") + QString::number(geteuid()));
    ::mkdir(QFile::encodeName(mine).constData(), 0700);
    if (!isPrivateDirectory(mine))
        return {};
    return mine;
#endif
}

QString preparePrivateDir(const QString& tempDir, const QString& name)
{
    if (tempDir.isEmpty())
        return {};
    const QString path = QDir(tempDir).filePath(name);
    if (!DirExists(path)) {
        ForceDir(tempDir);
#ifndef _WIN32
        // Created for the owner only: mkdir with 0700 does not widen through the umask.
        ::mkdir(QFile::encodeName(path).constData(), 0700);
#else
        ForceDir(path);
#endif
    }
    if (!DirExists(path))
        return {};
#ifndef _WIN32
    if (!isPrivateDirectory(path))
        return {};
#endif
    return path;
}

TDataModule1::TDataModule1() : ToolSession("RWKERN"), ProfileTAB(ToolSession)
{
}
