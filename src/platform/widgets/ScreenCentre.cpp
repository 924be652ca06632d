// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenCentre.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace rw {

// The parent's top-level window picks the screen; without a parent, or when that window reports no
// screen, the primary screen is used, and with neither the window stays where it is.
void centreOnScreen(QWidget* window)
{
    QScreen* screen = nullptr;
    if (QWidget* p = window->parentWidget())
        screen = p->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Sizing to the hint first makes the centred frame the one that is shown; centring the old
    // geometry would leave the resized window off centre.
    window->adjustSize();
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace rw
