// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogPrompts.h"
#include "InputDialog.h"
#include "MessageDialog.h"
#include "ModalDriver.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using rwtest::buttonByCaption;
using rwtest::captions;
using rwtest::onModal;
using rwtest::visibleButtons;

namespace {

// window is declared before prompts, so it exists when prompts is built and is destroyed after it.
// The sink collects status texts in statusLog.
class DialogPromptsTest : public testing::Test {
protected:
    QWidget window;
    QStringList statusLog;
    rw::DialogPrompts prompts{&window, [this](const QString& text) { statusLog << text; }};
};

TEST_F(DialogPromptsTest, DialogsBelongToTheWindow)
{
    // The dialogs are found by object name among the window's children, and must be the very
    // objects the accessors return.
    auto* md1 = window.findChild<rw::MessageDialog*>(QStringLiteral("MD1"));
    auto* input = window.findChild<rw::InputDialog*>(QStringLiteral("InputDlg"));
    EXPECT_EQ(md1, prompts.md1());
    EXPECT_EQ(input, prompts.inputDlg());
}

TEST_F(DialogPromptsTest, QuestionsGoThroughMD1)
{
    QString dialogName;
    // The handler is set before the call that shows the dialog, since that call returns only after
    // the dialog is answered.
    onModal([&](QWidget* dialog) {
        dialogName = dialog->objectName();
        QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("Ja")), Qt::LeftButton);
    });
    EXPECT_EQ(prompts.message(QStringLiteral("Wirklich?"), rw::mtConfirmation, rw::mbSetYesNo),
              rw::mrYes);
    EXPECT_EQ(dialogName, QStringLiteral("MD1"));
}

TEST_F(DialogPromptsTest, NameInputGoesThroughInputDlg)
{
    QString dialogName;
    onModal([&](QWidget* dialog) {
        dialogName = dialog->objectName();
        QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("Neu"));
        QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("OK")), Qt::LeftButton);
    });
    EXPECT_EQ(prompts.inputText(QStringLiteral("Name des Profils eingeben ..."),
                                QStringLiteral("Name:"), QString()),
              QStringLiteral("Neu"));
    EXPECT_EQ(dialogName, QStringLiteral("InputDlg"));
}

// The error box has the application title and one "OK", and leaves MD1 as it was.
TEST_F(DialogPromptsTest, ErrorBoxShowsTheFailureWithTheApplicationTitle)
{
    // A first question sets MD1 up with Yes/No and is closed without an answer, so the last step
    // can see whether the error box changed it.
    onModal([](QWidget* dialog) { dialog->close(); });
    prompts.message(QStringLiteral("Frage"), rw::mtConfirmation, rw::mbSetYesNo);

    QString caption;
    QStringList shown;
    onModal([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        shown = captions(visibleButtons(dialog));
        // The one visible button is clicked to close the box.
        QTest::mouseClick(visibleButtons(dialog).first(), Qt::LeftButton);
    });
    prompts.errorBox(QStringLiteral("Tabelle ist gesperrt"));
    EXPECT_EQ(caption, QStringLiteral("Rechtewart für Zelvo Produkte"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("OK")});
    // The error dialog keeps its text after it is closed.
    EXPECT_EQ(prompts.errorDialog()->text(), QStringLiteral("Tabelle ist gesperrt"));

    QString md1Caption;
    QStringList md1Buttons;
    onModal([&](QWidget* dialog) {
        md1Caption = dialog->windowTitle();
        md1Buttons = captions(visibleButtons(dialog));
        dialog->close();
    });
    // A custom message with button set 0 sets neither title nor buttons, so MD1 must still show
    // the earlier confirmation setup.
    prompts.message(QStringLiteral("weiter"), rw::mtCustom, 0);
    EXPECT_EQ(md1Caption, QStringLiteral("Bestätigen"));
    EXPECT_EQ(md1Buttons, (QStringList{"Ja", "Nein"}));
}

TEST_F(DialogPromptsTest, ErrorBoxTakesAGivenTitle)
{
    // No status sink here. The explicit title replaces the default one on the error box.
    rw::DialogPrompts titled(&window, {}, QStringLiteral("Anderer Titel"));
    QString caption;
    onModal([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        dialog->close();
    });
    titled.errorBox(QStringLiteral("Fehlertext"));
    EXPECT_EQ(caption, QStringLiteral("Anderer Titel"));
}

TEST_F(DialogPromptsTest, StatusGoesToTheOwner)
{
    prompts.status(QStringLiteral("Benutzer werden aktualisiert ..."));
    // An empty text is forwarded too, not skipped.
    prompts.status(QString());
    EXPECT_EQ(statusLog, (QStringList{"Benutzer werden aktualisiert ...", ""}));

    // Built without a sink, status just does nothing.
    rw::DialogPrompts silent(&window);
    silent.status(QStringLiteral("ohne Statuszeile")); // no sink: nothing happens
}

} // namespace

// The few messages that use the platform's standard box: Qt's own message box with the error
// symbol, a single "OK" and the application title.
TEST(DialogPromptsStandardBox, IsQtsMessageBoxWithTheErrorSymbol)
{
    QWidget window;
    rw::DialogPrompts prompts(&window, {}, QStringLiteral("Rechtewart für Zelvo Produkte"));
    QString cls, title, text;
    QStringList buttons;
    int icon = -1;
    onModal([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        // ASSERT_TRUE in the lambda returns only from the lambda; the checks after the call then
        // fail on empty values.
        ASSERT_TRUE(box);
        // The exact class name has to match, not just the cast, so a subclass of QMessageBox would
        // not pass.
        cls = QString::fromLatin1(dialog->metaObject()->className());
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = captions(visibleButtons(dialog));
        // Return triggers the box's only button and closes it.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    prompts.standardErrorBox(QStringLiteral("Abbruch!"));
    EXPECT_EQ(cls, QStringLiteral("QMessageBox"));
    EXPECT_EQ(title, QStringLiteral("Rechtewart für Zelvo Produkte"));
    EXPECT_EQ(text, QStringLiteral("Abbruch!"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons.size(), 1);
}
