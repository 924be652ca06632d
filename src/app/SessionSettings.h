// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The passwords the session offers for protected product tables: the setting
// `Session/Passwords`, or the products' usual password when it is not set. Passwords are never
// logged or shown.
//
// Entries are separated by ";" or ",", written in any of the forms a hand-edited settings file
// may hold: `other;kwolbe`, `"other;kwolbe"`, `other, kwolbe`. Blanks around an entry do not
// count; a backslash takes the next character as it is (`\;` for a ";" inside a password).
QStringList sessionPasswords(const QSettings& settings);

// The entries of one value as written above.
QStringList splitPasswordList(const QString& text);
