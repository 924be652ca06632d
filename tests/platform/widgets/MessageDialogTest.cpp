// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageDialog.h"
#include "Look.h"
#include "ModalDriver.h"
#include "Pictures.h"
#include "Prompts.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using rwtest::buttonByCaption;
using rwtest::captions;
using rwtest::onModal;
using rwtest::visibleButtons;

namespace {

// One row per button set: value is passed to MSDialog, and captions lists the expected buttons
// from left to right. results is index-aligned with captions and gives the code each button must
// return; mrNone marks a button that does not close the box.
struct ButtonSet {
    const char* name;
    int value;
    QStringList captions;
    QList<int> results;
};

// Results follow the caption order, so for DiscardBack pressing index 0 ("Verwerfen") must return
// mrYes and index 1 ("Zurück") must return mrCancel.
const QList<ButtonSet> buttonSets{
    {"OK", rw::mbSetOK, {"OK"}, {rw::mrOk}},
    {"OKCancel", rw::mbSetOKCancel, {"OK", "Abbrechen"}, {rw::mrOk, rw::mrCancel}},
    {"OKCancelHelp",
     rw::mbSetOKCancelHelp,
     {"OK", "Abbrechen", "Hilfe"},
     {rw::mrOk, rw::mrCancel, rw::mrNone}},
    {"YesNo", rw::mbSetYesNo, {"Ja", "Nein"}, {rw::mrYes, rw::mrNo}},
    {"YesNoCancel",
     rw::mbSetYesNoCancel,
     {"Ja", "Nein", "Abbrechen"},
     {rw::mrYes, rw::mrNo, rw::mrCancel}},
    {"RetryCancel",
     rw::mbSetRetryCancel,
     {"Wiederholen", "Abbrechen"},
     {rw::mrRetry, rw::mrCancel}},
    {"DiscardBack", rw::mbSetDiscardBack, {"Verwerfen", "Zurück"}, {rw::mrYes, rw::mrCancel}},
};

QLabel* iconLabel(QWidget* dialog)
{
    // Looks the label up by object name; findChild gives nullptr when no child has that name.
    return dialog->findChild<QLabel*>(QStringLiteral("MD1Icon"));
}

QLabel* textLabel(QWidget* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("MD1Text"));
}

// A missing or hidden icon label yields a null QImage, which the callers' isNull checks report as
// no icon shown. The conversion matches the format expectedIcon produces, so QImage equality
// compares pixels and does not fail on a format difference.
QImage shownIcon(QWidget* dialog)
{
    QLabel* icon = iconLabel(dialog);
    if (!icon || !icon->isVisible())
        return {};
    return icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage expectedIcon(int dlgType, const QWidget* dialog)
{
    // Renders at 32 by 32 logical pixels scaled by the dialog's device pixel ratio, e.g. a 64 by
    // 64 pixmap at ratio 2.
    return rw::pics::messageIcon(dlgType)
        .pixmap(QSize(32, 32), dialog->devicePixelRatioF())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class MessageDialogTest : public testing::Test {
protected:
    // One box per test, reused by every MSDialog call within it; this is what lets the later tests
    // see caption, icon or buttons carried over from a previous call.
    rw::MessageDialog box;
};

// Every button of every set, pressed with the mouse on the real modal box.
TEST_F(MessageDialogTest, EachButtonSetShowsItsButtonsInOrderAndReturnsTheirCodes)
{
    for (const ButtonSet& set : buttonSets) {
        // Runs one modal box per button that closes: three for YesNoCancel, and two for
        // OKCancelHelp, whose Hilfe is skipped.
        for (int pressed = 0; pressed < set.captions.size(); ++pressed) {
            if (set.results[pressed] == rw::mrNone)
                continue; // "Hilfe" does not close; see its own test
            SCOPED_TRACE(std::string(set.name) + " pressing " +
                         set.captions[pressed].toStdString());
            QStringList shown;
            QWidget* focused = nullptr;
            QList<QPushButton*> buttons;
            // onModal must be armed before MSDialog, which blocks until the box closes; the action
            // runs from onModal's timer once the box is shown. value() falls back to the first
            // button when fewer buttons are shown than expected, so the result check then reports
            // the mismatch.
            onModal([&](QWidget* dialog) {
                buttons = visibleButtons(dialog);
                shown = captions(buttons);
                focused = dialog->focusWidget();
                QTest::mouseClick(buttons.value(pressed, buttons.first()), Qt::LeftButton);
            });
            const int result =
                box.MSDialog(QStringLiteral("Frage"), rw::mtConfirmation, set.value, 0);
            EXPECT_EQ(shown, set.captions);
            // Asserted before the focus check so that first() is never taken on an empty list.
            ASSERT_FALSE(buttons.isEmpty());
            EXPECT_EQ(focused, buttons.first()) << "the leftmost button has the focus";
            EXPECT_EQ(result, set.results[pressed]);
        }
    }
}

TEST_F(MessageDialogTest, DialogTypesSetCaptionAndIcon)
{
    struct Case {
        int type;
        const char* caption;
    };
    const Case cases[] = {{rw::mtWarning, "Warnung"},
                          {rw::mtError, "Fehler"},
                          {rw::mtInformation, "Information"},
                          {rw::mtConfirmation, "Bestätigen"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QString caption;
        QImage icon;
        QImage expected;
        QString iconDescription;
        onModal([&](QWidget* dialog) {
            caption = dialog->windowTitle();
            icon = shownIcon(dialog);
            expected = expectedIcon(c.type, dialog);
            iconDescription = iconLabel(dialog)->accessibleDescription();
            dialog->close();
        });
        box.MSDialog(QStringLiteral("Text"), c.type, rw::mbSetOK, 0);
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        ASSERT_FALSE(icon.isNull());
        // Pixel equality with messageIcon for the same type; the null check above keeps a hidden
        // icon from being reported as a mere pixel mismatch.
        EXPECT_EQ(icon, expected);
        EXPECT_EQ(iconDescription, rw::pics::messageIconDescription(c.type));
        EXPECT_FALSE(iconDescription.isEmpty());
    }
}

TEST_F(MessageDialogTest, ErrorWithOkShowsStopSignAndOneButton)
{
    QString caption;
    QStringList shown;
    QImage icon;
    QImage expected;
    onModal([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        shown = captions(visibleButtons(dialog));
        icon = shownIcon(dialog);
        expected = expectedIcon(rw::mtError, dialog);
        QTest::mouseClick(visibleButtons(dialog).first(), Qt::LeftButton);
    });
    const QString fatal =
        QStringLiteral("Es konnte kein temporäres Datenverzeichnis angelegt werden. Abbruch!");
    EXPECT_EQ(box.MSDialog(fatal, rw::mtError, rw::mbSetOK, 0), rw::mrOk);
    EXPECT_EQ(caption, QStringLiteral("Fehler"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(icon, expected);
}

TEST_F(MessageDialogTest, CustomTypeKeepsCaptionAndIconOfThePreviousMessage)
{
    onModal([](QWidget* dialog) { dialog->close(); });
    // The first box has type mtError and is closed without a press; its caption and icon are what
    // the mtCustom call below must keep.
    box.MSDialog(QStringLiteral("erst"), rw::mtError, rw::mbSetOK, 0);

    QString caption;
    QImage icon;
    QImage expected;
    QString text;
    onModal([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        icon = shownIcon(dialog);
        expected = expectedIcon(rw::mtError, dialog);
        text = textLabel(dialog)->text();
        dialog->close();
    });
    // mtCustom replaces only the text: caption and icon stay those of the mtError box, while the
    // label shows the new text.
    box.MSDialog(QStringLiteral("dann"), rw::mtCustom, rw::mbSetOK, 0);
    EXPECT_EQ(caption, QStringLiteral("Fehler"));
    EXPECT_EQ(icon, expected);
    EXPECT_EQ(text, QStringLiteral("dann"));
}

TEST_F(MessageDialogTest, UnknownButtonSetKeepsThePreviousButtons)
{
    onModal([](QWidget* dialog) { dialog->close(); });
    box.MSDialog(QStringLiteral("erst"), rw::mtConfirmation, rw::mbSetYesNo, 0);

    QStringList shown;
    onModal([&](QWidget* dialog) {
        shown = captions(visibleButtons(dialog));
        QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("Nein")), Qt::LeftButton);
    });
    // OK | Help is made of known bits but is not one of the five sets.
    const int result =
        box.MSDialog(QStringLiteral("dann"), rw::mtConfirmation, rw::mbOK | rw::mbHelp, 0);
    EXPECT_EQ(shown, (QStringList{"Ja", "Nein"}));
    // The Nein press returning mrNo shows that the kept buttons still carry their results, not
    // only their captions.
    EXPECT_EQ(result, rw::mrNo);
}

TEST_F(MessageDialogTest, OkOnlyAfterYesNoShowsExactlyOneButton)
{
    onModal([](QWidget* dialog) {
        QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("Ja")), Qt::LeftButton);
    });
    ASSERT_EQ(box.MSDialog(QStringLiteral("Frage"), rw::mtConfirmation, rw::mbSetYesNoCancel, 0),
              rw::mrYes);

    QStringList shown;
    onModal([&](QWidget* dialog) {
        // After YesNoCancel, the Nein and Abbrechen buttons must be hidden again; visibleButtons
        // counts only visible ones, so a leftover shows up as an extra caption.
        shown = captions(visibleButtons(dialog));
        dialog->close();
    });
    box.MSDialog(QStringLiteral("Hinweis"), rw::mtInformation, rw::mbSetOK, 0);
    EXPECT_EQ(shown, QStringList{QStringLiteral("OK")});
}

TEST_F(MessageDialogTest, HelpLeavesTheBoxOpen)
{
    bool openAfterHelp = false;
    onModal([&](QWidget* dialog) {
        QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("Hilfe")), Qt::LeftButton);
        // processEvents lets the Help click be handled before the box is checked for being visible
        // and still the active modal widget.
        QApplication::processEvents();
        openAfterHelp = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
        // OK is clicked only while the box is still open; if Help had closed it, openAfterHelp
        // stays false and the test fails.
        if (openAfterHelp)
            QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("OK")), Qt::LeftButton);
    });
    EXPECT_EQ(box.MSDialog(QStringLiteral("Text"), rw::mtWarning, rw::mbSetOKCancelHelp, 0),
              rw::mrOk);
    EXPECT_TRUE(openAfterHelp);
}

// Closing with the title-bar button returns 2 for every set, also where no button has 2.
TEST_F(MessageDialogTest, ClosingTheBoxReturnsCancelForEverySet)
{
    for (const ButtonSet& set : buttonSets) {
        SCOPED_TRACE(set.name);
        // close() stands for the title-bar button; it must return mrCancel even for OK and YesNo,
        // whose buttons never return it.
        onModal([](QWidget* dialog) { dialog->close(); });
        EXPECT_EQ(box.MSDialog(QStringLiteral("Text"), rw::mtConfirmation, set.value, 0),
                  rw::mrCancel);
    }
}

// Keys go to the focused widget, as a real key press would.
void pressKey(QWidget* dialog, Qt::Key key)
{
    // Falls back to the dialog itself when no child has focus. processEvents lets the box handle
    // the key before the caller looks at its visibility.
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key);
    QApplication::processEvents();
}

TEST_F(MessageDialogTest, EscapePressesTheButtonWithCancelResult)
{
    // Exactly the sets that contain a button with result mrCancel in the buttonSets table.
    for (int set : {rw::mbSetOKCancel, rw::mbSetOKCancelHelp, rw::mbSetYesNoCancel,
                    rw::mbSetRetryCancel, rw::mbSetDiscardBack}) {
        SCOPED_TRACE(set);
        onModal([](QWidget* dialog) { pressKey(dialog, Qt::Key_Escape); });
        EXPECT_EQ(box.MSDialog(QStringLiteral("Text"), rw::mtConfirmation, set, 0), rw::mrCancel);
    }
}

// Without a button of result 2, Escape does nothing: a Yes/No question stays open.
TEST_F(MessageDialogTest, EscapeWithoutCancelButtonLeavesTheBoxOpen)
{
    struct Case {
        int set;
        const char* thenPress;
        int expected;
    };
    // After Escape the box must still be visible; the named button is then clicked, so MSDialog
    // returns that button's result and not mrCancel.
    const Case cases[] = {{rw::mbSetYesNo, "Nein", rw::mrNo}, {rw::mbSetOK, "OK", rw::mrOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thenPress);
        bool openAfterEscape = false;
        onModal([&](QWidget* dialog) {
            pressKey(dialog, Qt::Key_Escape);
            openAfterEscape = dialog->isVisible();
            if (openAfterEscape)
                QTest::mouseClick(buttonByCaption(dialog, QString::fromUtf8(c.thenPress)),
                                  Qt::LeftButton);
        });
        EXPECT_EQ(box.MSDialog(QStringLiteral("Text"), rw::mtConfirmation, c.set, 0), c.expected);
        EXPECT_TRUE(openAfterEscape);
    }
}

// Enter presses OK, also from "Hilfe"; a declining button the user moved the focus to takes
// Enter itself.
TEST_F(MessageDialogTest, EnterPressesTheOkButtonUnlessADecliningButtonHasTheFocus)
{
    struct Case {
        int set;
        int focusIndex;
        int expected;
    };
    // focusIndex counts visible buttons from the left. For OKCancelHelp, focus on Hilfe (index 2)
    // still lets Enter press OK, while focus on Abbrechen (index 1) makes Enter return mrCancel;
    // focus on Nein in YesNo (index 1) returns mrNo.
    const Case cases[] = {
        {rw::mbSetOKCancelHelp, 0, rw::mrOk},    {rw::mbSetOKCancelHelp, 1, rw::mrCancel},
        {rw::mbSetOKCancelHelp, 2, rw::mrOk},    {rw::mbSetYesNo, 1, rw::mrNo},
        {rw::mbSetYesNoCancel, 2, rw::mrCancel}, {rw::mbSetRetryCancel, 1, rw::mrCancel},
        {rw::mbSetDiscardBack, 1, rw::mrCancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set << "/" << c.focusIndex);
        onModal([&](QWidget* dialog) {
            visibleButtons(dialog).at(c.focusIndex)->setFocus();
            pressKey(dialog, Qt::Key_Return);
        });
        EXPECT_EQ(box.MSDialog(QStringLiteral("Text"), rw::mtWarning, c.set, 0), c.expected);
    }
    // Key_Enter is the keypad key; with the default focus it must press OK like Return does.
    onModal([](QWidget* dialog) { pressKey(dialog, Qt::Key_Enter); });
    EXPECT_EQ(box.MSDialog(QStringLiteral("Text"), rw::mtWarning, rw::mbSetOK, 0), rw::mrOk);
    // Retry or cancel: Enter retries.
    onModal([](QWidget* dialog) { pressKey(dialog, Qt::Key_Return); });
    EXPECT_EQ(box.MSDialog(QStringLiteral("Text"), rw::mtWarning, rw::mbSetRetryCancel, 0),
              rw::mrRetry);
}

// A question about deleting data is not answered by a stray Enter.
TEST_F(MessageDialogTest, EnterWithoutOkButtonLeavesTheBoxOpen)
{
    bool openAfterEnter = false;
    onModal([&](QWidget* dialog) {
        // In YesNo the leftmost button Ja holds the focus, as the button-set test requires, yet
        // Return must leave the box open. The Ja click afterwards makes the result mrYes in both
        // outcomes, so only openAfterEnter tells them apart.
        pressKey(dialog, Qt::Key_Return);
        openAfterEnter = dialog->isVisible();
        if (openAfterEnter)
            QTest::mouseClick(buttonByCaption(dialog, QStringLiteral("Ja")), Qt::LeftButton);
    });
    EXPECT_EQ(box.MSDialog(QStringLiteral("Löschen?"), rw::mtConfirmation, rw::mbSetYesNo, 0),
              rw::mrYes);
    EXPECT_TRUE(openAfterEnter);
}

TEST_F(MessageDialogTest, LookOfTheBox)
{
    QPoint centre;
    QPoint screenCentre;
    QFont textFont;
    QList<Qt::CursorShape> cursors;
    QStringList accessibleNames;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    onModal([&](QWidget* dialog) {
        centre = dialog->frameGeometry().center();
        screenCentre = dialog->screen()->availableGeometry().center();
        textFont = textLabel(dialog)->font();
        text = textLabel(dialog)->text();
        format = textLabel(dialog)->textFormat();
        for (QPushButton* b : visibleButtons(dialog)) {
            cursors << b->cursor().shape();
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
            // queryAccessibleInterface can return null; an empty name is recorded then, so the
            // list still has one entry per button.
            accessibleNames << (a ? a->text(QAccessible::Name) : QString());
        }
        dialog->close();
    });
    // Angle brackets and ampersands of profile names are shown as they are.
    const QString msg =
        QStringLiteral("Möchten Sie das Benutzerprofil >><b>Kasse & Co</b><< wirklich löschen?");
    box.MSDialog(msg, rw::mtConfirmation, rw::mbSetYesNoCancel, 0);
    // Up to 2 pixels apart in Manhattan distance, leaving room for rounding when an odd size is
    // centred.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2);
    EXPECT_TRUE(textFont.bold());
    EXPECT_EQ(textFont.pointSize(), 8);
    EXPECT_EQ(textFont.family(), rw::lookFontFamily());
    EXPECT_EQ(cursors, QList<Qt::CursorShape>(3, Qt::PointingHandCursor));
    EXPECT_EQ(accessibleNames, (QStringList{"Ja", "Nein", "Abbrechen"}));
    EXPECT_EQ(text, msg);
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(MessageDialogTest, LongMessageWrapsWithinTheScreen)
{
    const QString msg = QStringLiteral(
        "Bei der Initialisierung der Datenbankumgebung ist ein Fehler aufgetreten. Die "
        "Ausführung des Programms ist nicht möglich. Bitte starten Sie Ihren Computer neu und "
        "versuchen Sie es noch einmal.");
    QRect box1;
    QRect screen;
    QRect label;
    QRect needed;
    int lineHeight = 0;
    onModal([&](QWidget* dialog) {
        box1 = dialog->frameGeometry();
        screen = dialog->screen()->availableGeometry();
        QLabel* l = textLabel(dialog);
        label = l->contentsRect();
        // boundingRect with TextWordWrap gives the height the message needs at the label's width.
        // More than one line height proves it wraps, and no more than the label's height proves
        // that no wrapped line is cut off.
        needed = l->fontMetrics().boundingRect(label, Qt::TextWordWrap, msg);
        lineHeight = l->fontMetrics().height();
        dialog->close();
    });
    box.MSDialog(msg, rw::mtError, rw::mbSetOK, 0);
    EXPECT_TRUE(screen.contains(box1));
    EXPECT_GT(needed.height(), lineHeight) << "the text wraps";
    EXPECT_LE(needed.height(), label.height()) << "every wrapped line is visible";
}

// The box centres on the screen, not over the window that owns it.
TEST(MessageDialogPlacementTest, CentredOnTheScreenAlsoWithAnOffCentreOwner)
{
    QWidget owner;
    // A small owner at the top-left corner has a centre far from the screen's, so a box centred
    // over its owner would miss the screen centre by more than the 2 pixel allowance.
    owner.setGeometry(0, 0, 200, 150);
    owner.show();
    // Built locally and not in a fixture, because it needs the owner as its parent.
    rw::MessageDialog box(&owner);
    QPoint centre;
    QPoint screenCentre;
    onModal([&](QWidget* dialog) {
        centre = dialog->frameGeometry().center();
        screenCentre = dialog->screen()->availableGeometry().center();
        dialog->close();
    });
    box.MSDialog(QStringLiteral("Text"), rw::mtInformation, rw::mbSetOK, 0);
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2);
}

} // namespace
