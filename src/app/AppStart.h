// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The application title: task bar and caption of the error boxes.
inline const QString kApplicationTitle = QStringLiteral("Rechtewart für Zelvo Produkte");

// Program entry: application, data module, main window, event loop.
int runRechtewart(int argc, char* argv[]);
