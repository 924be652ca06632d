// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolDatamod1.h"

#include "PrivateDir.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <string>

QString ProgramDir;
QString WorkDir;
QString PrintLevelSet;

bool DirExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void ForceDir(const QString& path)
{
    // QDir() stands for the current directory, so a relative path is created below the process's
    // working directory.
    QDir().mkpath(path);
}

QString privateDirRefusal(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    // The path reaches the check as UTF-8 text via toStdString.
    switch (rw::privdir::check(path.toStdString())) {
    // None shares the empty result with Missing, so an empty text cannot tell a private directory
    // from one that is not there.
    case rw::privdir::Problem::None:
    // Nothing there, or something that is no directory at all and could not be made into
    // one: that is the general message's case.
    case rw::privdir::Problem::Missing:
    case rw::privdir::Problem::NotADirectory:
        return {};
    // Every refusal names the path with the platform's separators (shown), so it matches what the
    // user sees in a file manager.
    case rw::privdir::Problem::ForeignLink:
        return QStringLiteral("Das Druckverzeichnis \"%1\" ist ein Verweis eines anderen "
                              "Benutzers und wird nicht benutzt, damit niemand die Ausdrucke "
                              "lesen oder unterschieben kann. Bitte lassen Sie den Verweis vom "
                              "Administrator entfernen, dann drucken Sie erneut.")
            .arg(shown);
    case rw::privdir::Problem::ForeignOwner:
        return QStringLiteral("Das Druckverzeichnis \"%1\" gehört einem anderen Benutzer und wird "
                              "nicht benutzt, damit niemand die Ausdrucke lesen oder unterschieben "
                              "kann. Bitte lassen Sie es vom Administrator entfernen, dann drucken "
                              "Sie erneut.")
            .arg(shown);
    case rw::privdir::Problem::WritableByOthers:
        return QStringLiteral("Das Druckverzeichnis \"%1\" ist für andere Benutzer beschreibbar "
                              "und wird nicht benutzt, damit niemand die Ausdrucke unterschieben "
                              "kann. Bitte nehmen Sie den anderen das Schreibrecht (chmod 700) "
                              "oder entfernen Sie es, dann drucken Sie erneut.")
            .arg(shown);
    case rw::privdir::Problem::NoAccess:
        return QStringLiteral("In das Druckverzeichnis \"%1\" darf nicht geschrieben werden. "
                              "Bitte geben Sie sich das Schreibrecht (chmod 700) oder entfernen "
                              "Sie es, dann drucken Sie erneut.")
            .arg(shown);
    }
    // Reached only for a Problem value that none of the cases above lists.
    return {};
}

QString userTempDir()
{
    const std::optional<std::string> dir = rw::privdir::userTempDir("rechtewart");
    // Converted to forward slashes so the result joins with Qt paths; nullopt becomes empty, which
    // preparePrivateDir treats as failure.
    return dir ? QDir::fromNativeSeparators(QString::fromStdString(*dir)) : QString();
}

QString preparePrivateDir(const QString& tempDir, const QString& name)
{
    // With no temporary directory, nothing is checked or created.
    if (tempDir.isEmpty())
        return {};
    const QString path = QDir(tempDir).filePath(name);
    // Any problem reported by make yields the empty result; privateDirRefusal on the same path
    // gives the text that explains it.
    if (rw::privdir::make(path.toStdString()) != rw::privdir::Problem::None)
        return {};
    return path;
}

// ProfileTAB is built from ToolSession, which works because ToolSession is declared first and so
// is constructed first.
TDataModule1::TDataModule1() : ToolSession("RWKERN"), ProfileTAB(ToolSession)
{
}
