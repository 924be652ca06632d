// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace rwtest {

// Runs action on the modal dialog that the code under test is about to open with exec().
// Polls from a timer because the dialog only appears once exec() has started. If the dialog
// is still open a while after action returned, the test fails and the dialog is closed, so a
// broken dialog fails the test instead of hanging it.
void onModal(std::function<void(QWidget* dialog)> action);

// The visible push buttons of a dialog, ordered from left to right on the screen.
QList<QPushButton*> visibleButtons(QWidget* dialog);
QStringList captions(const QList<QPushButton*>& buttons);

// The button of a dialog with this caption, or nullptr.
QPushButton* buttonByCaption(QWidget* dialog, const QString& caption);

} // namespace rwtest
