// SPDX-License-Identifier: GPL-3.0-or-later
#include "NormalCursorPrompts.h"

#include <QCursor>
#include <QGuiApplication>
#include <QList>

namespace rw {
namespace {

// Takes every override cursor off for its lifetime and puts the same ones back afterwards.
class NormalCursor {
public:
    NormalCursor()
    {
        // Override cursors form a stack. Popping until none is left and prepending each one keeps
        // m_saved ordered from bottom to top: A pushed before B gives [A, B].
        while (const QCursor* cursor = QGuiApplication::overrideCursor()) {
            m_saved.prepend(*cursor);
            QGuiApplication::restoreOverrideCursor();
        }
    }
    ~NormalCursor()
    {
        // Pushing in list order rebuilds the same stack with the former top cursor pushed last.
        for (const QCursor& cursor : m_saved)
            QGuiApplication::setOverrideCursor(cursor);
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

private:
    QList<QCursor> m_saved;
};

} // namespace

int NormalCursorPrompts::message(const QString& msg, int dlgType, int buttons)
{
    // The guard outlives the target's call, so the whole modal box runs with the normal cursor and
    // the cursors are restored only as the answer is returned.
    const NormalCursor normal;
    return m_target->message(msg, dlgType, buttons);
}

std::optional<QString> NormalCursorPrompts::inputText(const QString& caption, const QString& prompt,
                                                      const QString& initial)
{
    const NormalCursor normal;
    return m_target->inputText(caption, prompt, initial);
}

void NormalCursorPrompts::errorBox(const QString& text)
{
    const NormalCursor normal;
    m_target->errorBox(text);
}

// No box appears, so no guard is taken.
void NormalCursorPrompts::status(const QString& text)
{
    m_target->status(text);
}

} // namespace rw
