// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogPrompts.h"

#include "InputDialog.h"
#include "MessageDialog.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace rw {

DialogPrompts::DialogPrompts(QWidget* window, StatusSink status, QString title)
    : m_md1(new MessageDialog(window)), m_input(new InputDialog(window)),
      m_error(new MessageDialog(window)), m_window(window), m_status(std::move(status)),
      m_title(std::move(title))
{
    m_error->setObjectName(QStringLiteral("ErrorBox"));
}

DialogPrompts::~DialogPrompts()
{
    // The window normally outlives us and deletes its children; without a window the dialogs
    // are ours alone.
    delete m_md1.data();
    delete m_input.data();
    delete m_error.data();
}

int DialogPrompts::message(const QString& msg, int dlgType, int buttons)
{
    if (!m_md1)
        return mrCancel;
    return m_md1->MSDialog(msg, dlgType, buttons, 0);
}

std::optional<QString> DialogPrompts::inputText(const QString& caption, const QString& prompt,
                                                const QString& initial)
{
    if (!m_input)
        return std::nullopt;
    return m_input->ask(caption, prompt, initial);
}

void DialogPrompts::errorBox(const QString& text)
{
    if (!m_error)
        return;
    // The failure's own text, the application title, the stop sign and a single "OK".
    m_error->prepare(text, mtCustom, mbSetOK);
    m_error->setCaptionAndIcon(
        m_title.isEmpty() ? QGuiApplication::applicationDisplayName() : m_title, mtError);
    m_error->setResult(mrCancel);
    m_error->exec();
}

void DialogPrompts::standardErrorBox(const QString& text)
{
    QMessageBox::critical(m_window,
                          m_title.isEmpty() ? QGuiApplication::applicationDisplayName() : m_title,
                          text, QMessageBox::Ok);
}

void DialogPrompts::status(const QString& text)
{
    if (m_status)
        m_status(text);
}

} // namespace rw
