// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user drives it: keys go to the shown window, which hands them
// to the widget with the focus; buttons and tabs are clicked with the mouse. What was stored
// is read back from the table file through pxlib.
#include "AppFixture.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

using namespace rwtest;

namespace {

class Keyboard : public AppTest {
protected:
    void startShown()
    {
        ASSERT_TRUE(start());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_NE(window->activeProduct(), 0); // the activation ran
    }

    void press(Qt::Key key) { QTest::keyClick(window->windowHandle(), key); }
    void type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
    }
    // Puts the focus into the product's list and types text over what it shows.
    void typeIntoList(int product, const QString& text)
    {
        QLineEdit* edit = window->ComboBox[size_t(product - 1)]->lineEdit();
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        type(text);
    }

    // Selects the first item with this identifier, as a click does.
    void select(int product, int id)
    {
        QTreeView* view = window->TreeView[size_t(product - 1)];
        auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
        view->setCurrentIndex(model->indexFromItem(window->tree(product).findById(id).front()));
    }

    // Field `id` of profile `name` as the file holds it.
    std::string stored(int product, const std::string& name, int id)
    {
        const std::string path =
            (programDir.path() / rw::product(product).profileTable.toStdString()).string();
        return rowWhere(readTableWithPxlib(path), "BESCHREIBUNG", name).at(std::to_string(id));
    }
};

// Ctrl+Tab and Ctrl+Shift+Tab move between the shown products wherever the focus is, also
// from a product whose table did not open (its controls disabled, the focus on "Abbruch").
TEST_F(Keyboard, CtrlTabMovesBetweenShownProductsFromAnywhere)
{
    install(1);
    install(2); // no table: the product's controls are disabled
    install(4);
    writeProfiles(1, {"Administrator"});
    writeProfiles(4, {"Administrator"});
    ASSERT_NO_FATAL_FAILURE(startShown());
    ASSERT_EQ(window->activeProduct(), 1);
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(window->activeProduct(), 2);
    window->BitBtn2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window->activeProduct(), 4); // product 3 is not installed
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window->activeProduct(), 1); // round again
    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->activeProduct(), 4);
    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->activeProduct(), 2);
    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->activeProduct(), 1);
    EXPECT_TRUE(window->isVisible());
}

// Tab goes from the profile list to the filter field and on to the tree, and Shift+Tab back.
TEST_F(Keyboard, TabGoesFromTheProfileListToTheFilterFieldAndOnToTheTree)
{
    install(3);
    writeProfiles(3, {"Administrator"});
    ASSERT_NO_FATAL_FAILURE(startShown());
    window->ComboBox[2]->lineEdit()->setFocus(Qt::MouseFocusReason);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->MenuFilterEdit[2]);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->TreeView[2]);
    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->MenuFilterEdit[2]);
}

// A focused "Abbruch" takes Enter itself: the window closes without saving.
TEST_F(Keyboard, EnterOnAFocusedCancelButtonCancels)
{
    install(3);
    writeProfiles(3, {"Administrator"});
    ASSERT_NO_FATAL_FAILURE(startShown());
    select(3, 1000);
    QTest::mouseClick(window->TB11, Qt::LeftButton);
    window->BitBtn2->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored(3, "Administrator", 1000), "1");
}

// A focused header button takes Enter: "Profil löschen" runs, "OK" is not pressed.
TEST_F(Keyboard, EnterOnAFocusedHeaderButtonPressesThatButton)
{
    install(3);
    writeProfiles(3, {"Administrator", "Kasse"});
    ASSERT_NO_FATAL_FAILURE(startShown());
    select(3, 1000);
    QTest::mouseClick(window->TB11, Qt::LeftButton);
    window->DeleteBTN->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Enter);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("Das Benutzerprofil des Administrators kann nicht gelöscht werden."));
    EXPECT_EQ(stored(3, "Administrator", 1000), "1"); // nothing saved

    // Where no button has the focus, Enter presses "OK": saved and closed.
    window->TreeView[2]->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored(3, "Administrator", 1000), "2");
}

// The typed name is committed as typed: "kasse" is not "Kasse", and "KASSE", which no profile
// has, leaves the tree and the current row alone.
TEST_F(Keyboard, TypedNameIsMatchedExactly)
{
    install(3);
    writeProfiles(3, {"Administrator", "Kasse", "kasse"});
    ASSERT_NO_FATAL_FAILURE(startShown());
    QComboBox* combo = window->ComboBox[2];
    rw::PermissionItem* item = window->tree(3).findById(1000).front();
    select(3, 1000);

    typeIntoList(3, QStringLiteral("kasse"));
    press(Qt::Key_Return);
    EXPECT_EQ(combo->currentText(), QStringLiteral("kasse"));
    QTest::mouseClick(window->TB11, Qt::LeftButton);
    EXPECT_EQ(item->state(), rw::level::ShortFull);

    typeIntoList(3, QStringLiteral("KASSE"));
    press(Qt::Key_Return); // saves "kasse", then finds no "KASSE"
    EXPECT_EQ(combo->currentText(), QStringLiteral("KASSE"));
    EXPECT_EQ(item->state(), rw::level::ShortFull); // tree as it was
    EXPECT_EQ(stored(3, "kasse", 1000), "2");
    EXPECT_EQ(stored(3, "Kasse", 1000), "1");

    QTest::mouseClick(window->TB10, Qt::LeftButton);
    window->BitBtn1->click(); // saves into the current row, still "kasse"
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored(3, "kasse", 1000), "1");
    EXPECT_EQ(stored(3, "Kasse", 1000), "1");
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
}

// A header button clicked after typing a name commits it first: the shown profile is saved,
// the typed one loaded, and the level lands in the typed one.
TEST_F(Keyboard, HeaderButtonCommitsTheTypedNameFirst)
{
    install(3);
    writeProfiles(3, {"Administrator", "Kasse"});
    ASSERT_NO_FATAL_FAILURE(startShown());
    select(3, 1000);
    QTest::mouseClick(window->TB11, Qt::LeftButton);

    typeIntoList(3, QStringLiteral("Kasse"));
    QTest::mouseClick(window->TB11, Qt::LeftButton);
    EXPECT_EQ(stored(3, "Administrator", 1000), "2");
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored(3, "Kasse", 1000), "2");
}

// A tab clicked after a name that the list completed commits it before the switch.
TEST_F(Keyboard, TabClickCommitsAnInlineCompletedName)
{
    install(3);
    install(4);
    writeProfiles(3, {"Administrator", "Kasse"});
    writeProfiles(4, {"Administrator"});
    ASSERT_NO_FATAL_FAILURE(startShown());
    ASSERT_EQ(window->activeProduct(), 3);
    select(3, 1000);
    QTest::mouseClick(window->TB11, Qt::LeftButton);

    typeIntoList(3, QStringLiteral("Ka"));
    ASSERT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Kasse")); // completed
    QTabBar* tabs = window->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
    EXPECT_EQ(window->activeProduct(), 4);
    EXPECT_EQ(stored(3, "Administrator", 1000), "2");
}

} // namespace
