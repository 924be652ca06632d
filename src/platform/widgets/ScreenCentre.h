// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace rw {

// Moves a top-level widget to the centre of the screen its parent window is on (the primary
// screen when it has none), at its current size hint.
void centreOnScreen(QWidget* window);

} // namespace rw
