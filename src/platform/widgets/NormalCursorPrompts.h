// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Prompts.h"

namespace rw {

// Shows the questions, messages and error boxes of another Prompts with the normal cursor: a
// box that comes up in the middle of a long step (the product switch runs under the
// hourglass) must not look as if the program were still busy. The hourglass returns when
// the box is closed. Status texts pass through as they are.
class NormalCursorPrompts : public Prompts {
public:
    explicit NormalCursorPrompts(Prompts& target) : m_target(&target) {}

    void setTarget(Prompts& target) { m_target = &target; }

    int message(const QString& msg, int dlgType, int buttons) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    void errorBox(const QString& text) override;
    void status(const QString& text) override;

private:
    Prompts* m_target;
};

} // namespace rw
