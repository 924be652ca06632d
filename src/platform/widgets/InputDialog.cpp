// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputDialog.h"

#include "ScreenCentre.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace rw {
namespace {

constexpr QSize buttonSize(75, 25);
constexpr int editWidth = 260;
constexpr int kMargin = 12;
// Room a title bar takes besides the caption: window icon and three buttons.
constexpr int kTitleBarExtras = 120;

} // namespace

InputDialog::InputDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("InputDlg"));
    setModal(true);

    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("InputDlgPrompt"));
    m_prompt->setTextFormat(Qt::PlainText);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("InputDlgEdit"));
    m_edit->setMinimumWidth(editWidth);
    m_prompt->setBuddy(m_edit);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("InputDlgOK"));
    m_cancel = new QPushButton(QStringLiteral("Abbruch"), this);
    m_cancel->setObjectName(QStringLiteral("InputDlgCancel"));
    for (QPushButton* b : {m_ok, m_cancel}) {
        b->setMinimumSize(buttonSize);
        b->setCursor(Qt::PointingHandCursor);
        // A button with the focus takes Enter itself: Enter on "Abbruch" cancels.
        b->setAutoDefault(true);
    }
    // Enter in the text field means "OK".
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_ok);
    row->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(6);
    layout->addWidget(m_prompt);
    layout->addWidget(m_edit);
    layout->addSpacing(8);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::optional<QString> InputDialog::ask(const QString& caption, const QString& prompt,
                                        const QString& initial)
{
    setWindowTitle(caption);
    // Wide enough that the window manager's title bar, with its icon and buttons and a title
    // font that is often bold and larger (and a title centred between them), still shows the
    // whole caption.
    const QFontMetrics fm(font());
    const int titleWidth = fm.horizontalAdvance(caption) * 3 / 2 + kTitleBarExtras;
    m_edit->setMinimumWidth(std::max(editWidth, titleWidth - 2 * kMargin));
    m_prompt->setText(prompt);
    m_edit->setText(initial);
    m_edit->selectAll();
    // Escape and the close button call reject(); both end in Rejected like "Abbruch".
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_edit->text();
}

void InputDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOnScreen(this);
    m_edit->setFocus(Qt::OtherFocusReason);
}

} // namespace rw
