// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether this user may write what a change of a product's profiles writes: the writer lock
// file in the program directory (or the directory, where the file is not there yet) and the
// product's tables with their companion files. Asked when a product becomes active, so that a
// user who may only read learns it before editing, not at "OK".

#include <QString>

namespace rw {

// Empty when everything may be written; otherwise the status line's text, beginning
// "Nur Lesen: " and naming the first file or directory that cannot be written and why.
QString readOnlyNote(const QString& programDir, int product);

} // namespace rw
