// SPDX-License-Identifier: GPL-3.0-or-later
// The additions that a user may ignore: the unsaved-changes marker and the menu filter.
#include "AppFixture.h"
#include "Backups.h"
#include "Catalogue.h"
#include "CompareWindow.h"
#include "ComparisonReport.h"
#include "LevelCommands.h"
#include "Look.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"
#include "TableBackup.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <deque>

using namespace rwtest;

namespace {

bool rowShown(TBenutzerprofile& w, int product, const rw::PermissionItem* item)
{
    QTreeView* view = w.TreeView[size_t(product - 1)];
    auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
    const QModelIndex index = model->indexFromItem(item);
    return !view->isRowHidden(index.row(), index.parent());
}

const QString kCaption1 = QStringLiteral("Rechtewart für Zelvo kurat (Version 3.4.0.0 oder höher)");

} // namespace

class Additions : public AppTest {};

TEST_F(Additions, CaptionMarkerAppearsWithAChangeAndClearsOnSave)
{
    install(1);
    writeProfiles(1, {"Administrator", "Pflege"});
    startAndActivate();
    QLabel* mark = window->UnsavedMark[0];
    EXPECT_EQ(window->windowTitle(), kCaption1);
    EXPECT_TRUE(mark->isHidden());
    EXPECT_EQ(mark->toolTip(), QStringLiteral("Nicht gespeicherte Änderungen"));

    selectItem(*window, 1, 162);
    window->M4Click();
    EXPECT_EQ(window->windowTitle(), kCaption1 + QStringLiteral(" *"));
    EXPECT_FALSE(mark->isHidden());

    // Picking another profile saves the shown one first, then loads the picked one.
    window->ComboBox[0]->setEditText(QStringLiteral("Pflege"));
    window->suitempComboBox1Change();
    EXPECT_EQ(window->windowTitle(), kCaption1);
    EXPECT_TRUE(mark->isHidden());

    // Back on the first profile: the level is stored, so nothing is unsaved.
    window->ComboBox[0]->setEditText(QStringLiteral("Administrator"));
    window->suitempComboBox1Change();
    EXPECT_EQ(window->tree(1).findById(162).front()->state(), rw::level::alles);
    EXPECT_FALSE(window->hasUnsavedChanges(1));
}

TEST_F(Additions, GivingTheStoredLevelAgainIsNoChange)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    rw::PermissionItem* item = selectItem(*window, 1, 162);
    const rw::LevelState stored = item->state();
    window->M4Click();
    ASSERT_TRUE(window->hasUnsavedChanges(1));
    window->tree(1).setState(item, stored);
    EXPECT_FALSE(window->hasUnsavedChanges(1));
    EXPECT_EQ(window->windowTitle(), kCaption1);
}

TEST_F(Additions, MarkerClearsWhenAnotherProfileIsLoadedAndSurvivesAReturn)
{
    install(1);
    writeProfiles(1, {"Administrator", "Pflege"});
    startAndActivate();
    selectItem(*window, 1, 162);
    window->M4Click();
    ASSERT_TRUE(window->hasUnsavedChanges(1));

    // Returning from the preview keeps the unsaved levels, and so their marker.
    window->FormDeactivate();
    window->FormActivate();
    EXPECT_TRUE(window->hasUnsavedChanges(1));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" *")));

    window->UpdateBox(); // loads the first profile anew, as after creating or deleting one
    EXPECT_FALSE(window->hasUnsavedChanges(1));
    EXPECT_EQ(window->windowTitle(), kCaption1);
}

// The filter field's clear button: shown while there is text, named for screen readers, and
// it empties the field, which brings the whole tree back.
TEST_F(Additions, FilterClearButtonShowsWithTextAndEmptiesTheField)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    QLineEdit* edit = window->MenuFilterEdit[0];
    auto* clear = edit->findChild<QAction*>(QStringLiteral("MenuFilterClear1"));
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(clear->text(), QStringLiteral("Suchtext löschen"));
    rw::PermissionTree& tree = window->tree(1);
    rw::PermissionItem* banken = tree.findByCaption(QStringLiteral("Banken"));
    ASSERT_NE(banken, nullptr);
    edit->setText(QStringLiteral("ARZTE"));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_FALSE(rowShown(*window, 1, banken));
    clear->trigger();
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_TRUE(rowShown(*window, 1, banken));
}

// Leaving a product whose tree holds unsaved levels asks first: "Zurück" stays on it with the
// levels as they were, "Verwerfen" leaves, and the product comes back with its stored levels.
TEST_F(Additions, LeavingAProductWithUnsavedLevelsAsksFirst)
{
    install(1);
    install(4);
    writeProfiles(1, {"Administrator", "Pflege"});
    writeProfiles(4, {"Administrator"});
    startAndActivate();
    ASSERT_EQ(window->activeProduct(), 1);
    selectItem(*window, 1, 162);
    window->M4Click();
    ASSERT_TRUE(window->hasUnsavedChanges(1));
    const QString tab1 = rw::product(1).tabCaption;
    EXPECT_EQ(window->PageControl1->tabText(0), tab1 + QStringLiteral(" *"));
    EXPECT_EQ(window->PageControl1->tabBar()->accessibleTabName(0),
              tab1 + QStringLiteral(", nicht gespeicherte Änderungen"));

    const QString question = QStringLiteral(
        "Die Änderungen an Profil „Administrator\" sind nicht gespeichert. Verwerfen?");
    prompts.messageAnswers = {rw::mrCancel};
    window->PageControl1->setCurrentIndex(3);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, question);
    EXPECT_EQ(prompts.messages[0].buttons, rw::mbSetDiscardBack);
    EXPECT_EQ(window->PageControl1->currentIndex(), 0);
    EXPECT_EQ(window->activeProduct(), 1);
    EXPECT_TRUE(window->hasUnsavedChanges(1));
    EXPECT_EQ(window->tree(1).findById(162).front()->state(), rw::level::alles);

    prompts.messageAnswers = {rw::mrYes};
    window->PageControl1->setCurrentIndex(3);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(window->activeProduct(), 4);
    EXPECT_EQ(window->PageControl1->tabText(0), tab1);
    EXPECT_EQ(window->PageControl1->tabBar()->accessibleTabName(0), tab1);

    // Nothing unsaved: the way back asks nothing and shows the stored levels.
    window->PageControl1->setCurrentIndex(0);
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(window->activeProduct(), 1);
    EXPECT_FALSE(window->hasUnsavedChanges(1));
    EXPECT_NE(window->tree(1).findById(162).front()->state(), rw::level::alles);
}

// The title bar's close asks as a tab switch does; "Abbruch" ends without the question and
// "OK" saves first.
TEST_F(Additions, ClosingWithUnsavedLevelsAsksExceptForAbbruchAndOk)
{
    struct Case {
        const char* how;
        std::deque<int> answers;
        std::size_t questions;
        bool open;
    };
    const Case cases[] = {
        {"title bar, Zurück", {rw::mrCancel}, 1, true},
        {"title bar, Verwerfen", {rw::mrYes}, 1, false},
        {"Abbruch", {}, 0, false},
        {"OK", {}, 0, false},
    };
    install(1);
    writeProfiles(1, {"Pflege"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        prompts = ScriptedPrompts();
        startAndActivate();
        window->show();
        selectItem(*window, 1, 162);
        window->M4Click();
        ASSERT_TRUE(window->hasUnsavedChanges(1));
        prompts.messageAnswers = c.answers;
        const QString how = QString::fromUtf8(c.how);
        if (how == QStringLiteral("Abbruch"))
            window->BitBtn2->click();
        else if (how == QStringLiteral("OK"))
            window->BitBtn1->click();
        else
            window->close();
        std::size_t questions = 0;
        for (const ScriptedPrompts::Message& m : prompts.messages)
            questions += m.buttons == rw::mbSetDiscardBack ? 1 : 0;
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(window->isVisible(), c.open);
        window.reset();
        dm.reset();
    }
}

TEST_F(Additions, FilterShowsMatchesWithAncestorsAndEscapeBringsTheTreeBack)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    rw::PermissionTree& tree = window->tree(1);
    QTreeView* view = window->TreeView[0];
    QLineEdit* edit = window->MenuFilterEdit[0];
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Menüpunkt suchen ... (Strg+F)"));
    EXPECT_TRUE(edit->toolTip().contains(QStringLiteral("Strg+F")));

    rw::PermissionItem* aerzte = tree.findByCaption(QStringLiteral("Ärzte"));
    rw::PermissionItem* banken = tree.findByCaption(QStringLiteral("Banken"));
    ASSERT_TRUE(aerzte && banken);
    auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
    const QModelIndex other = model->indexFromItem(tree.topLevelItem(0)); // "Betreute"
    const bool otherExpanded = view->isExpanded(other);
    selectItem(*window, 1, banken->id());

    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window->focusWidget(), edit);
    QTest::keyClicks(edit, QStringLiteral("ARZTE"));
    EXPECT_TRUE(rowShown(*window, 1, aerzte));
    EXPECT_TRUE(rowShown(*window, 1, aerzte->parent()));
    EXPECT_TRUE(view->isExpanded(
        static_cast<rw::PermissionTreeModel*>(view->model())->indexFromItem(aerzte->parent())));
    EXPECT_FALSE(rowShown(*window, 1, banken));
    EXPECT_FALSE(rowShown(*window, 1, tree.topLevelItem(0)));

    // Enter goes on to the tree; it must not reach the window, where it would press "OK".
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(window->focusWidget(), view);
    EXPECT_TRUE(window->isVisible());

    // The hidden selection is given up: a level command now has nothing to act on.
    window->M4Click();
    EXPECT_NE(banken->state(), rw::level::alles);
    // The visible item takes it.
    selectItem(*window, 1, aerzte->id());
    window->M4Click();
    EXPECT_EQ(aerzte->state(), rw::level::alles);

    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(edit->text().isEmpty());
    for (rw::PermissionItem* item : tree.items())
        EXPECT_TRUE(rowShown(*window, 1, item)) << item->caption().toStdString();
    EXPECT_EQ(view->isExpanded(other), otherExpanded) << "the tree is as before the search";
    EXPECT_TRUE(view->isExpanded(model->indexFromItem(aerzte->parent())))
        << "the selected item stays in sight";
}

// A level handed down under a search reaches the hidden items too; the question says so.
TEST_F(Additions, HandingDownUnderASearchNamesTheHiddenItems)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    rw::PermissionTree& tree = window->tree(1);
    rw::PermissionItem* aerzte = tree.findByCaption(QStringLiteral("Ärzte"));
    ASSERT_TRUE(aerzte);
    rw::PermissionItem* parent = aerzte->parent();
    ASSERT_TRUE(parent && parent->childCount() > 1);
    window->MenuFilterEdit[0]->setText(QStringLiteral("Ärzte"));
    int hiddenChildren = 0;
    for (int i = 0; i < parent->childCount(); ++i)
        hiddenChildren += rowShown(*window, 1, parent->child(i)) ? 0 : 1;
    ASSERT_GT(hiddenChildren, 0);

    // Grouping items share identifiers: the item itself is selected, as a click does.
    QTreeView* view = window->TreeView[0];
    view->setCurrentIndex(
        static_cast<rw::PermissionTreeModel*>(view->model())->indexFromItem(parent));
    prompts.messageAnswers = {rw::mrYes};
    window->M4Click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    const QString text = prompts.messages[0].text;
    EXPECT_TRUE(text.startsWith(QString::fromUtf16(rw::kApplyToChildrenQuestion)));
    EXPECT_TRUE(text.contains(QStringLiteral("durch die Suche ausgeblendet")))
        << text.toStdString();
    for (int i = 0; i < parent->childCount(); ++i) {
        const rw::PermissionItem* child = parent->child(i);
        EXPECT_EQ(child->state(), child->isGroup() ? rw::level::InfoOnly : rw::level::alles)
            << child->caption().toStdString();
    }
}

TEST_F(Additions, DeletedProfileComesBackThroughTheBackups)
{
    install(4);
    writeProfiles(4, {"Administrator", "Kasse"});
    startAndActivate();
    ASSERT_EQ(window->ComboBox[3]->count(), 2);

    prompts.messageAnswers = {rw::mrYes};
    window->ComboBox[3]->setEditText(QStringLiteral("Kasse"));
    window->DeleteBTNClick();
    ASSERT_EQ(window->ComboBox[3]->count(), 1);

    rw::Backups list(window->backupRoot(), 20);
    const std::vector<pdx::Backup> backups = list.list(QStringLiteral("LOR_PROFILE.DB"));
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(
        QString::fromStdString(backups[0].dir).startsWith(QString::fromStdString(tempDir.str())))
        << "the test's own backup directory, never the program directory";

    prompts.messageAnswers = {rw::mrNo};
    EXPECT_FALSE(window->restoreBackup(QString::fromStdString(backups[0].dir)));
    EXPECT_EQ(window->ComboBox[3]->count(), 1);

    prompts.messageAnswers = {rw::mrYes};
    EXPECT_TRUE(window->restoreBackup(QString::fromStdString(backups[0].dir)));
    EXPECT_TRUE(prompts.messages.back().text.contains(QStringLiteral("zurückgesetzt")));
    EXPECT_EQ(window->ComboBox[3]->count(), 2) << "the product is loaded anew";
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
}

TEST_F(Additions, ComparisonWindowMarksAndFiltersDifferences)
{
    install(4);
    writeProfiles(4, {"Administrator", "Kasse"});
    startAndActivate();
    // One level differs once saved: 1000 of "Kasse" becomes full access.
    window->ComboBox[3]->setEditText(QStringLiteral("Kasse"));
    window->suitempComboBox1Change();
    selectItem(*window, 4, 1000);
    window->M4Click();
    window->ComboBox[3]->setEditText(QStringLiteral("Administrator"));
    window->suitempComboBox1Change();

    CompareWindow* compare = window->compareClick();
    ASSERT_TRUE(compare);
    EXPECT_EQ(compare->comparison().left, QStringLiteral("Administrator"));
    EXPECT_EQ(compare->comparison().right, QStringLiteral("Kasse"));
    ASSERT_EQ(compare->comparison().differences(), 1);
    QTreeWidget* rows = compare->rows();
    int shown = 0;
    QTreeWidgetItemIterator all(rows);
    for (; *all; ++all)
        shown += (*all)->isHidden() ? 0 : 1;
    EXPECT_EQ(shown, window->tree(4).size());

    compare->setOnlyDifferences(true);
    QStringList visible;
    for (QTreeWidgetItemIterator it(rows); *it; ++it)
        if (!(*it)->isHidden())
            visible << (*it)->text(0) + QStringLiteral(" | ") + (*it)->text(3);
    // The differing row, with the items above it so that it is seen in its place.
    EXPECT_EQ(visible.filter(QStringLiteral("≠")).size(), 1) << visible.join('\n').toStdString();
    EXPECT_LT(visible.size(), window->tree(4).size());

    const rep::Document doc = rw::comparisonDocument(compare->comparison(), true);
    ASSERT_EQ(doc.pages.size(), 1u);
    QStringList texts;
    for (const rep::Element& e : doc.pages[0].elements)
        if (e.kind == rep::Element::Kind::Text)
            texts << e.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("Vergleich der Benutzerprofile")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Kasse")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Administrator")));
    compare->close();
}

// The comparison reads the stored rows: while the shown profile holds levels not saved, the
// window says so, and the note goes once they are saved.
TEST_F(Additions, ComparisonWindowSaysWhenItShowsStoredLevelsOnly)
{
    install(4);
    writeProfiles(4, {"Administrator", "Kasse"});
    startAndActivate();
    CompareWindow* compare = window->compareClick();
    ASSERT_TRUE(compare);
    EXPECT_TRUE(compare->unsavedNote()->isHidden());

    selectItem(*window, 4, 1000);
    window->M4Click();
    ASSERT_TRUE(window->hasUnsavedChanges(4));
    EXPECT_FALSE(compare->unsavedNote()->isHidden());
    EXPECT_EQ(compare->unsavedNote()->text(),
              QStringLiteral("Hinweis: Der Vergleich zeigt die gespeicherten Rechte. Die "
                             "Änderungen an Profil „Administrator\" sind nicht gespeichert und "
                             "fehlen hier."));

    window->ComboBox[3]->setEditText(QStringLiteral("Kasse")); // saves, then loads
    window->suitempComboBox1Change();
    EXPECT_TRUE(compare->unsavedNote()->isHidden());
    compare->close();
}

// The buttons below "OK" and "Abbruch" write in their font, with the captions whole and their
// ellipsis written as the window's other captions write it.
TEST_F(Additions, PanelButtonsShareTheFontOfOkAndShowTheirCaptionsWhole)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    // In the program's own font, as the program sets it for the whole application (the test
    // program keeps the platform's default, which differs between systems).
    window->setFont(rw::lookFont());
    for (QPushButton* b : {window->BackupsBtn, window->CompareBtn}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(b->font(), window->BitBtn1->font());
        EXPECT_TRUE(b->text().endsWith(QStringLiteral(" ...")));
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width() - 12);
    }
}

// A product without its profile table: the comparison names the product, as its title does.
TEST_F(Additions, ComparisonWithoutTableNamesTheProduct)
{
    install(1);
    install(2);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    window->PageControl1->setCurrentIndex(1);
    ASSERT_EQ(window->activeProduct(), 2);
    prompts.errors.clear();
    CompareWindow* compare = window->compareClick();
    ASSERT_TRUE(compare);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(prompts.errors[0],
              QStringLiteral("Für Zelvo ambor gibt es keine Profiltabelle: "
                             "\"AMB_PROFILE.DB\" fehlt im Programmverzeichnis."));
    EXPECT_TRUE(compare->windowTitle().endsWith(QStringLiteral("Zelvo ambor")));
    compare->close();
}
