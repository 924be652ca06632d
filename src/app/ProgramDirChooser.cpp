// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramDirChooser.h"

#include "CommandLine.h"
#include "Prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>

namespace rw {

// Neither this function nor its dialog loop writes anything to the settings until a directory
// passes the check, so a cancelled or refused choice leaves the stored start directory as it was.
QString chooseProgramDir(QWidget* parent, Prompts& prompts)
{
    QSettings settings;
    QString start = settings.value(kLastProgramDirKey).toString();
    // A remembered directory that has since vanished or is no longer a directory falls back to the
    // home directory.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    for (;;) {
        const QString dir = QFileDialog::getExistingDirectory(
            parent, QStringLiteral("Programmverzeichnis der Zelvo-Programme wählen"), start);
        // An empty result from the dialog means the user cancelled it.
        if (dir.isEmpty())
            return {};
        const QString problem = checkProgramDir(dir);
        if (problem.isEmpty()) {
            settings.setValue(kLastProgramDirKey, dir);
            return dir;
        }
        prompts.message(problem + QStringLiteral(" Bitte wählen Sie ein anderes Verzeichnis."),
                        mtError, mbSetOK);
        // The refused directory becomes the next dialog's start, so the user carries on from where
        // they were.
        start = dir;
    }
}

} // namespace rw
