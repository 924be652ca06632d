// SPDX-License-Identifier: GPL-3.0-or-later
// The headless platform the GUI tests run on.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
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

} // namespace rwtest
