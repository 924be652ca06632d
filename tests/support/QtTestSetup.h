// SPDX-License-Identifier: GPL-3.0-or-later
// How the GUI test programs set Qt up: the headless platform and the settings' format.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace rwtest {

// Selects Qt's offscreen platform unless the caller chose one (a run from a terminal should
// not need a display either).
//
// On Windows the offscreen platform reads its fonts with FreeType from one directory, by
// default the Qt installation's, which a static Qt does not have: without fonts no text is
// measured and no family is found. Point it at the system's fonts unless QT_QPA_FONTDIR says
// otherwise (the wine runs on the build machine name a directory of its own fonts, since
// wine brings none of Windows').
inline void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        QString windows = qEnvironmentVariable("WINDIR");
        if (windows.isEmpty())
            windows = QStringLiteral("C:\\Windows");
        qputenv("QT_QPA_FONTDIR", QFile::encodeName(windows + QStringLiteral("\\Fonts")));
    }
#endif
}

// Settings as the program keeps them: INI files everywhere (on Windows the default would be the
// registry). On POSIX the scratch home holds them; on Windows they go to a temporary directory
// of the test program, never into the user's %APPDATA%.
inline void useProgramSettingsFormat()
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
#ifdef _WIN32
    static QTemporaryDir scratch;
    if (scratch.isValid())
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());
#endif
}

} // namespace rwtest
