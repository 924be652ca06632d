// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalDriver.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace rwtest {
namespace {

// Generous limits: they only end a test that is already broken.
constexpr int pollIntervalMs = 10;
constexpr int maxPolls = 1000;
constexpr int activeWaitPolls = 100;
constexpr int leftOpenLimitMs = 10000;

} // namespace

void onModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer(qApp);
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, polls, action] {
        QWidget* dialog = QApplication::activeModalWidget();
        // Shown is not yet laid out and focused: a loaded machine (or wine) can reach the
        // action between the two, where the buttons have no places and the first focus is
        // still to come. Wait for the active window, for a while.
        const bool ready = dialog && dialog->isVisible() &&
                           (QApplication::activeWindow() == dialog || *polls > activeWaitPolls);
        if (!ready) {
            if (++*polls > maxPolls) {
                timer->deleteLater();
                ADD_FAILURE() << "no modal dialog appeared";
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        QPointer<QWidget> guarded(dialog);
        action(dialog);
        QTimer::singleShot(leftOpenLimitMs, dialog, [guarded] {
            if (guarded && guarded->isVisible() && QApplication::activeModalWidget() == guarded) {
                ADD_FAILURE() << "dialog " << guarded->objectName().toStdString()
                              << " was left open";
                guarded->close();
            }
        });
    });
    timer->start(pollIntervalMs);
}

QList<QPushButton*> visibleButtons(QWidget* dialog)
{
    QList<QPushButton*> result;
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->isVisible())
            result << b;
    }
    std::sort(result.begin(), result.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return result;
}

QStringList captions(const QList<QPushButton*>& buttons)
{
    QStringList result;
    for (QPushButton* b : buttons)
        result << b->text();
    return result;
}

QPushButton* buttonByCaption(QWidget* dialog, const QString& caption)
{
    for (QPushButton* b : visibleButtons(dialog)) {
        if (b->text() == caption)
            return b;
    }
    return nullptr;
}

} // namespace rwtest
