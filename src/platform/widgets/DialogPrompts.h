// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Prompts.h"

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace rw {

class InputDialog;
class MessageDialog;

// The prompt interface on real dialogs: the message box MD1 and the name input InputDlg,
// both owned by the given window, and the status line through a function of the owner.
class DialogPrompts : public Prompts {
public:
    using StatusSink = std::function<void(const QString&)>;

    // title is the caption of the error box; empty means the application's display name.
    explicit DialogPrompts(QWidget* window, StatusSink status = {}, QString title = {});
    ~DialogPrompts() override;
    DialogPrompts(const DialogPrompts&) = delete;
    DialogPrompts& operator=(const DialogPrompts&) = delete;

    int message(const QString& msg, int dlgType, int buttons) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    void errorBox(const QString& text) override;
    void standardErrorBox(const QString& text) override;
    void status(const QString& text) override;

    MessageDialog* md1() const { return m_md1; }
    InputDialog* inputDlg() const { return m_input; }
    // The separate box for unhandled failures, so that MD1 keeps its own caption and icon.
    MessageDialog* errorDialog() const { return m_error; }

private:
    QPointer<MessageDialog> m_md1;
    QPointer<InputDialog> m_input;
    QPointer<MessageDialog> m_error;
    QPointer<QWidget> m_window;
    StatusSink m_status;
    QString m_title;
};

} // namespace rw
