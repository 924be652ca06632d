// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace rw {

// The name input of the main window (InputDlg): a caption, a prompt, one text field, "OK" as
// the default button and "Abbruch", which also answers Escape. Created once and reused.
class InputDialog : public QDialog {
    Q_OBJECT
public:
    explicit InputDialog(QWidget* parent = nullptr);

    // Shows the dialog modally with the field set to initial; the entered text when left with
    // "OK", nullopt when left with "Abbruch", Escape or the title-bar close button. An empty
    // text is returned as it is: asking again is the caller's decision.
    std::optional<QString> ask(const QString& caption, const QString& prompt,
                               const QString& initial = QString());

    QLineEdit* edit() const { return m_edit; }
    QLabel* promptLabel() const { return m_prompt; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_prompt = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace rw
