// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileTexts.h"

#include <QDir>
#include <QFileInfo>

namespace rw {

// The name goes between the >> and << markers as given, without trimming, so an empty name yields
// ">><<".
QString deleteQuestion(const QString& name)
{
    return QStringLiteral("Möchten Sie das Benutzerprofil >>") + name +
           QStringLiteral("<< wirklich löschen?");
}

QString productsRunningMessage(const char16_t* text, const QString& lockFile, const QString& holder)
{
    // With no holder the full path of the lock file is named; otherwise only its directory and the
    // holder text, closed with a period, e.g. "/opt/p/X.LCK" and "belegt" give "Gefunden in
    // /opt/p: belegt.".
    const QString found = holder.isEmpty()
                              ? QStringLiteral("Sperrdatei: ") + QDir::toNativeSeparators(lockFile)
                              : QStringLiteral("Gefunden in ") +
                                    QDir::toNativeSeparators(QFileInfo(lockFile).absolutePath()) +
                                    QStringLiteral(": ") + holder + QStringLiteral(".");
    // Three paragraphs separated by blank lines: the caller's text, the finding, then how to
    // retry.
    return QString::fromUtf16(text) + QStringLiteral("\n\n") + found +
           QStringLiteral("\n\nSobald die Programme beendet sind, »Wiederholen« wählen.");
}

QString usersUpdatedMessage(int count)
{
    // count is not checked, so 0 reads "Aktualisierung für 0 Benutzer ...".
    return QStringLiteral("Aktualisierung für ") + QString::number(count) +
           QStringLiteral(" Benutzer anhand des geänderten Profils vorgenommen");
}

QString usersNotUpdatedMessage(const QString& reason)
{
    return QStringLiteral("Die Benutzer konnten nicht aktualisiert werden: ") + reason;
}

} // namespace rw
