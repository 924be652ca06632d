// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Prompts.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

namespace rwtest {

// Prompt interface with scripted answers; records everything that was asked or shown.
class ScriptedPrompts : public rw::Prompts {
public:
    struct Message {
        QString text;
        int dlgType;
        int buttons;
    };

    // Answers given in order; when none is left, message() answers mrOk / mrNo and
    // inputText() answers nullopt (cancel).
    std::deque<int> messageAnswers;
    std::deque<std::optional<QString>> inputAnswers;

    std::vector<Message> messages;
    QStringList inputs;    // captions of the input dialogs shown
    QStringList errors;    // error boxes
    QStringList statusLog; // every status text in order

    int message(const QString& msg, int dlgType, int buttons) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    void errorBox(const QString& text) override;
    void status(const QString& text) override;

    QString lastStatus() const { return statusLog.isEmpty() ? QString() : statusLog.last(); }
};

} // namespace rwtest
