// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

class QApplication;

namespace rw {

// The family the tool writes in: Tahoma where installed, otherwise the closest sans font the
// system has. Needs a QGuiApplication.
QString lookFontFamily();

// The tool's text font, 8 pt, optionally bold.
QFont lookFont(bool bold = false);

// Gives the whole application its look: one Qt style with our palette standing in for the
// skinned controls, the text font, the German translations of Qt's own dialogs and the
// window icon. Call once, after the QApplication exists and before any window is built.
void applyLook(QApplication& app);

} // namespace rw
