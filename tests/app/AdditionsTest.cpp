// SPDX-License-Identifier: GPL-3.0-or-later
// The additions that a user may ignore: the unsaved-changes marker and the menu filter.
#include "AppFixture.h"
#include "Backups.h"
#include "Catalogue.h"
#include "CompareWindow.h"
#include "ComparisonReport.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"
#include "TableBackup.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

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
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Menüpunkt suchen …"));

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
    const std::vector<tb::Backup> backups = list.list(QStringLiteral("LOR_PROFILE.DB"));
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
