// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QLabel;
class QPushButton;

namespace rw {

// The tool's message box (the main window's component MD1): a German caption, an icon, the
// message and one to three buttons, created once and reused for every message. It keeps
// what a call set on it: a call with an unknown dialog type leaves caption and icon as they
// were, one with an unknown button set leaves the buttons.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxButtons = 3;

    explicit MessageDialog(QWidget* parent = nullptr);

    // Shows Msg modally with the caption and icon of DlgType (0 to 3) and the button set
    // Buttons (4, 12, 1036, 3, 11 or 40); returns the result code of the pressed button, 2 when
    // the box was closed in any other way. HelpCtx is accepted and not used.
    int MSDialog(const QString& Msg, int DlgType, int Buttons, int HelpCtx = 0);

    // Fills the box as MSDialog does, without showing it.
    void prepare(const QString& msg, int dlgType, int buttons);

    // Caption and icon set directly, for boxes that are not one of the four typed ones
    // (the platform's error box has the application title as caption and the stop sign).
    void setCaptionAndIcon(const QString& caption, int iconType);

    QString text() const;
    // Buttons as currently set up, from left to right.
    int buttonCount() const { return m_count; }
    QPushButton* button(int index) const;
    int buttonResult(int index) const;

public slots:
    // The title-bar close button and any other way of leaving without a button end here.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Choice {
        const char* caption;
        int result;
    };
    void setButtons(std::initializer_list<Choice> choices);
    void setIcon(int iconType);
    void fitText();
    QPushButton* visibleButtonWithResult(int result) const;

    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    std::array<QPushButton*, maxButtons> m_buttons{};
    std::array<int, maxButtons> m_results{};
    int m_count = 0;
};

} // namespace rw
