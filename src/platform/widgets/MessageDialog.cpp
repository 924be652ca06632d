// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageDialog.h"

#include "Look.h"
#include "Pictures.h"
#include "Prompts.h"
#include "ScreenCentre.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace rw {
namespace {

// Longer messages wrap at this width instead of stretching the box across the screen.
constexpr int maxTextWidth = 420;
constexpr int iconSize = 32;
constexpr QSize buttonSize(75, 25);

} // namespace

MessageDialog::MessageDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MD1"));
    setModal(true);
    setWindowTitle(QGuiApplication::applicationDisplayName());

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("MD1Icon"));
    m_icon->setFixedSize(iconSize, iconSize);
    m_icon->hide();

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("MD1Text"));
    // The message is shown unchanged: names such as ">>Admin<<" or "A & B" are not markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setFont(lookFont(true));

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(m_icon, 0, Qt::AlignTop);
    top->addWidget(m_text, 1, Qt::AlignVCenter);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (int i = 0; i < maxButtons; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("MD1Button%1").arg(i));
        b->setMinimumSize(buttonSize);
        b->setCursor(Qt::PointingHandCursor);
        // Enter is handled by the box itself: it presses the OK button (or "Wiederholen"
        // where there is none), or a declining button that has the focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] {
            // A button with result 0 ("Hilfe") leaves the box open.
            if (m_results[i] != mrNone)
                done(m_results[i]);
        });
        row->addWidget(b);
        m_buttons[i] = b;
    }
    row->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addLayout(row);
    // Fixed to its contents like a platform message box: not resizable.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setButtons({{"OK", mrOk}});
    fitText();
}

int MessageDialog::MSDialog(const QString& Msg, int DlgType, int Buttons, int HelpCtx)
{
    Q_UNUSED(HelpCtx);
    prepare(Msg, DlgType, Buttons);
    // Whatever ends the modal loop without a button press counts as cancel.
    setResult(mrCancel);
    return exec();
}

void MessageDialog::prepare(const QString& msg, int dlgType, int buttons)
{
    m_text->setText(msg);
    switch (dlgType) {
    case mtWarning:
        setCaptionAndIcon(QStringLiteral("Warnung"), dlgType);
        break;
    case mtError:
        setCaptionAndIcon(QStringLiteral("Fehler"), dlgType);
        break;
    case mtInformation:
        setCaptionAndIcon(QStringLiteral("Information"), dlgType);
        break;
    case mtConfirmation:
        setCaptionAndIcon(QStringLiteral("Bestätigen"), dlgType);
        break;
    default:
        break;
    }
    // Only these sets are known; the bits are never combined into other sets.
    switch (buttons) {
    case mbSetOK:
        setButtons({{"OK", mrOk}});
        break;
    case mbSetOKCancel:
        setButtons({{"OK", mrOk}, {"Abbrechen", mrCancel}});
        break;
    case mbSetOKCancelHelp:
        setButtons({{"OK", mrOk}, {"Abbrechen", mrCancel}, {"Hilfe", mrNone}});
        break;
    case mbSetYesNo:
        setButtons({{"Ja", mrYes}, {"Nein", mrNo}});
        break;
    case mbSetYesNoCancel:
        setButtons({{"Ja", mrYes}, {"Nein", mrNo}, {"Abbrechen", mrCancel}});
        break;
    case mbSetRetryCancel:
        setButtons({{"Wiederholen", mrRetry}, {"Abbrechen", mrCancel}});
        break;
    case mbSetDiscardBack:
        setButtons({{"Verwerfen", mrYes}, {"Zurück", mrCancel}});
        break;
    default:
        break;
    }
    fitText();
}

void MessageDialog::setCaptionAndIcon(const QString& caption, int iconType)
{
    setWindowTitle(caption);
    setIcon(iconType);
}

QString MessageDialog::text() const
{
    return m_text->text();
}

QPushButton* MessageDialog::button(int index) const
{
    return index >= 0 && index < m_count ? m_buttons[index] : nullptr;
}

int MessageDialog::buttonResult(int index) const
{
    return index >= 0 && index < m_count ? m_results[index] : mrNone;
}

void MessageDialog::reject()
{
    done(mrCancel);
}

void MessageDialog::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
    if (plain && event->key() == Qt::Key_Escape) {
        // Escape presses the button with result 2; without one it does nothing, so a
        // Yes/No question cannot be waved away by accident.
        if (QPushButton* b = visibleButtonWithResult(mrCancel))
            b->click();
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A user who moved the focus to a button that declines ("Abbrechen", "Nein") and
        // presses Enter means that button, as on every platform; Enter must never turn it
        // into "OK".
        for (int i = 0; i < m_count; ++i) {
            if (m_buttons[i]->hasFocus() && (m_results[i] == mrCancel || m_results[i] == mrNo)) {
                m_buttons[i]->click();
                event->accept();
                return;
            }
        }
        QPushButton* b = visibleButtonWithResult(mrOk);
        if (!b)
            b = visibleButtonWithResult(mrRetry);
        if (b)
            b->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MessageDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOnScreen(this);
    if (m_count > 0)
        m_buttons[0]->setFocus(Qt::OtherFocusReason);
}

void MessageDialog::setButtons(std::initializer_list<Choice> choices)
{
    m_count = 0;
    for (const Choice& c : choices) {
        if (m_count == maxButtons)
            break;
        QPushButton* b = m_buttons[m_count];
        b->setText(QString::fromUtf8(c.caption));
        b->setDefault(c.result == mrOk || c.result == mrRetry);
        m_results[m_count] = c.result;
        ++m_count;
    }
    for (int i = 0; i < maxButtons; ++i) {
        if (i >= m_count) {
            m_buttons[i]->setDefault(false);
            m_results[i] = mrNone;
        }
        // Explicitly hidden buttons stay out of the layout and the tab chain, also before
        // the box is first shown.
        m_buttons[i]->setHidden(i >= m_count);
    }
}

void MessageDialog::setIcon(int iconType)
{
    const QIcon icon = pics::messageIcon(iconType);
    if (icon.isNull()) {
        m_icon->clear();
        m_icon->hide();
        m_icon->setAccessibleName(QString());
        m_icon->setAccessibleDescription(QString());
        return;
    }
    m_icon->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    m_icon->setAccessibleName(pics::messageIconDescription(iconType));
    m_icon->setAccessibleDescription(pics::messageIconDescription(iconType));
    m_icon->setHidden(false);
}

void MessageDialog::fitText()
{
    // The label gets the size of its wrapped text, so the box sizes itself to the message
    // without the guesswork of word-wrapped labels in layouts.
    const QFontMetrics fm(m_text->font());
    const QRect bounds = fm.boundingRect(QRect(0, 0, maxTextWidth, 1 << 20),
                                         Qt::TextWordWrap | Qt::AlignLeft, m_text->text());
    const int width = std::max(bounds.width() + 2, 8 * fm.averageCharWidth());
    const int height = std::max(bounds.height(), fm.height());
    m_text->setFixedSize(width, height);
}

QPushButton* MessageDialog::visibleButtonWithResult(int result) const
{
    for (int i = 0; i < m_count; ++i) {
        if (m_results[i] == result)
            return m_buttons[i];
    }
    return nullptr;
}

} // namespace rw
