// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputDialog.h"
#include "ModalDriver.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using rwtest::buttonByCaption;
using rwtest::captions;
using rwtest::onModal;
using rwtest::visibleButtons;

namespace {

// Caption and prompt are shared by all tests, which compare them with what the dialog shows.
const QString caption = QStringLiteral("Name des Profils eingeben ...");
const QString prompt = QStringLiteral("Name:");

// The dialog is expected to have one line edit; the first one found is taken.
QLineEdit* field(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>();
}

// One dialog object serves several calls within a test, which EachCallStartsFromItsInitialText
// relies on.
class InputDialogTest : public testing::Test {
protected:
    rw::InputDialog dlg;
};

TEST_F(InputDialogTest, OkReturnsTheTypedText)
{
    QString shownCaption;
    QString shownPrompt;
    QStringList shownButtons;
    bool fieldHasFocus = false;
    // State is read inside the handler because it can only be seen while the dialog is open.
    onModal([&](QWidget* dialog) {
        shownCaption = dialog->windowTitle();
        shownPrompt = dialog->findChild<QLabel*>()->text();
        shownButtons = captions(visibleButtons(dialog));
        fieldHasFocus = dialog->focusWidget() == field(dialog);
        QTest::keyClicks(field(dialog), QStringLiteral("Pflege Nacht"));
        QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("OK")), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.ask(caption, prompt, QString()), QStringLiteral("Pflege Nacht"));
    EXPECT_EQ(shownCaption, caption);
    EXPECT_EQ(shownPrompt, prompt);
    // The buttons must come in this order: OK first, then Abbruch.
    EXPECT_EQ(shownButtons, (QStringList{"OK", "Abbruch"}));
    EXPECT_TRUE(fieldHasFocus);
}

// The title bar shows the whole caption, with room for the window manager's icon and buttons.
TEST_F(InputDialogTest, WideEnoughForItsCaption)
{
    // A longer caption checks that the width grows with the caption rather than being fixed.
    const QString longCaption = caption + QStringLiteral(" für ein sehr langes Profil");
    for (const QString& c : {caption, longCaption}) {
        SCOPED_TRACE(c.toStdString());
        int width = 0;
        onModal([&](QWidget* dialog) {
            width = dialog->width();
            dialog->close();
        });
        dlg.ask(c, prompt, QString());
        // The width must be at least 1.5 times the caption's advance plus 100 px. For example, a
        // 200 px caption needs 400 px.
        EXPECT_GE(width, QFontMetrics(dlg.font()).horizontalAdvance(c) * 3 / 2 + 100);
    }
}

// The caller decides what an empty or blank name means; the dialog returns it unchanged.
TEST_F(InputDialogTest, EnterReturnsTheFieldAsItIs)
{
    // Neither the empty text nor three spaces may turn into nullopt or be trimmed.
    for (const QString& typed : {QString(), QStringLiteral("   ")}) {
        onModal([&](QWidget* dialog) {
            QTest::keyClicks(field(dialog), typed);
            QTest::keyClick(field(dialog), Qt::Key_Return);
        });
        const std::optional<QString> result = dlg.ask(caption, prompt, QString());
        // ASSERT stops the test here, so a missing result is never dereferenced.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, typed);
    }
}

// The button with the focus takes Enter: Tab to "Abbruch" and Enter cancels; Tab to "OK" and
// Enter accepts. Keys go to the dialog's window, which hands them to its focus.
TEST_F(InputDialogTest, EnterPressesTheButtonWithTheFocus)
{
    for (const QString& target : {QStringLiteral("Abbruch"), QStringLiteral("OK")}) {
        QString focused;
        onModal([&](QWidget* dialog) {
            QWindow* window = dialog->windowHandle();
            QTest::keyClicks(field(dialog), QStringLiteral("Empfang"));
            // focused counts Tab presses as ">" marks. After ten presses the loop stops, so a
            // button that never gets focus cannot hang the test.
            while (dialog->focusWidget() != buttonByCaption(dialog, target) &&
                   focused.size() < 10) {
                QTest::keyClick(window, Qt::Key_Tab);
                focused += QLatin1Char('>');
            }
            // The counter is replaced by the focused button's caption, which is then compared with
            // the target.
            focused = qobject_cast<QPushButton*>(dialog->focusWidget())
                          ? qobject_cast<QPushButton*>(dialog->focusWidget())->text()
                          : QString();
            QTest::keyClick(window, Qt::Key_Return);
        });
        const std::optional<QString> result = dlg.ask(caption, prompt, QString());
        EXPECT_EQ(focused, target);
        // Enter on OK returns the typed text; on Abbruch it returns nothing.
        if (target == QStringLiteral("OK"))
            EXPECT_EQ(result, QStringLiteral("Empfang"));
        else
            EXPECT_EQ(result, std::nullopt);
    }
}

TEST_F(InputDialogTest, EveryWayOfCancellingReturnsNothing)
{
    // The three ways are clicking Abbruch, Escape in the field and closing the window. Each runs
    // after text was typed, so the text must be thrown away.
    const std::function<void(QWidget*)> ways[] = {
        [](QWidget* dialog) {
            QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("Abbruch")), Qt::LeftButton);
        },
        [](QWidget* dialog) { QTest::keyClick(field(dialog), Qt::Key_Escape); },
        [](QWidget* dialog) { dialog->close(); },
    };
    for (const auto& cancel : ways) {
        onModal([&](QWidget* dialog) {
            QTest::keyClicks(field(dialog), QStringLiteral("verworfen"));
            cancel(dialog);
        });
        EXPECT_EQ(dlg.ask(caption, prompt, QString()), std::nullopt);
    }
}

TEST_F(InputDialogTest, EachCallStartsFromItsInitialText)
{
    // The first call leaves "alt" in the field. The second call must show its own initial text
    // instead.
    onModal([](QWidget* dialog) {
        QTest::keyClicks(field(dialog), QStringLiteral("alt"));
        QTest::keyClick(field(dialog), Qt::Key_Return);
    });
    ASSERT_EQ(dlg.ask(caption, prompt, QString()), QStringLiteral("alt"));

    QString shown;
    onModal([&](QWidget* dialog) {
        shown = field(dialog)->text();
        QTest::keyClick(field(dialog), Qt::Key_Return);
    });
    EXPECT_EQ(dlg.ask(caption, prompt, QStringLiteral("Früh-Übergabe")),
              QStringLiteral("Früh-Übergabe"));
    EXPECT_EQ(shown, QStringLiteral("Früh-Übergabe"));
}

TEST(InputDialogPlacementTest, CentredOnTheScreenAlsoWithAnOffCentreOwner)
{
    QWidget owner;
    // The owner sits in the top-left corner and is shown, so its geometry is real when the dialog
    // is placed.
    owner.setGeometry(0, 0, 200, 150);
    owner.show();
    rw::InputDialog dlg(&owner);
    QPoint centre;
    QPoint screenCentre;
    onModal([&](QWidget* dialog) {
        centre = dialog->frameGeometry().center();
        screenCentre = dialog->screen()->availableGeometry().center();
        dialog->close();
    });
    dlg.ask(caption, prompt, QString());
    // Up to 2 px of distance, summed over x and y, is allowed for rounding.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2);
}

} // namespace
