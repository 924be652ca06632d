// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace rw {

class Prompts;

// The setting that keeps the last directory chosen in the folder dialog.
inline const QString kLastProgramDirKey = QStringLiteral("Start/ProgramDir");

// Asks for the suite's program directory with the standard folder dialog, starting at the
// last choice kept in the settings. A directory that cannot serve is refused with a message
// through prompts and the dialog opens again; a usable one is kept in the settings and
// returned. Empty when the user cancels.
QString chooseProgramDir(QWidget* parent, Prompts& prompts);

} // namespace rw
