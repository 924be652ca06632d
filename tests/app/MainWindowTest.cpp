// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppFixture.h"
#include "Catalogue.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <fstream>

using namespace rwtest;

namespace {

QStringList visibleHeaderButtons(TBenutzerprofile& w)
{
    QStringList names;
    for (QToolButton* b : w.HeaderPanel->findChildren<QToolButton*>())
        if (!b->isHidden())
            names << b->objectName();
    names.sort();
    return names;
}

} // namespace

class MainWindow : public AppTest {};

TEST_F(MainWindow, NoProductInstalled)
{
    startAndActivate();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(window->PageControl1->isTabVisible(i));
    EXPECT_EQ(window->activeProduct(), 0);
    EXPECT_TRUE(prompts.errors.isEmpty());
    // Nothing to act on; the overlapping level sets do not show their captions run together.
    EXPECT_EQ(visibleHeaderButtons(*window), QStringList{"suiButton1"});
    // The status line names the directory searched and the way out.
    const QString dir =
        QDir::toNativeSeparators(QDir::cleanPath(QString::fromStdString(programDir.str())));
    const QString hint = QStringLiteral("Kein Zelvo-Programm in \"%1\" gefunden. Starten Sie "
                                        "Rechtewart mit dem Verzeichnis der Zelvo-Programme oder "
                                        "mit --choose-dir.")
                             .arg(dir);
    EXPECT_EQ(window->suiStatusBar1->text(), hint);
    // The whole hint also stands where the tabs would, as the status line is narrow.
    auto* middleHint = window->findChild<QLabel*>(QStringLiteral("NoProductHint"));
    ASSERT_NE(middleHint, nullptr);
    EXPECT_EQ(middleHint->text(), hint);
    EXPECT_FALSE(middleHint->isHidden());
    // The buttons that would act on a product cannot be pressed; printing says why it prints
    // nothing.
    EXPECT_FALSE(window->BackupsBtn->isEnabled());
    EXPECT_FALSE(window->CompareBtn->isEnabled());
    window->suiButton1->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("Es gibt nichts zu drucken: im Programmverzeichnis wurde kein "
                             "Zelvo-Programm gefunden."));
    EXPECT_TRUE(window->openPreviews().isEmpty());

    // A product that appears later is taken up at the next activation, with its buttons.
    install(3);
    writeProfiles(3, {"Administrator"});
    window->FormDeactivate();
    window->FormActivate();
    EXPECT_EQ(window->activeProduct(), 3);
    EXPECT_TRUE(window->BackupsBtn->isEnabled());
    EXPECT_TRUE(window->CompareBtn->isEnabled());
    EXPECT_TRUE(window->suiStatusBar1->text().startsWith(QStringLiteral("Rechtewart für Zelvo")));
    EXPECT_TRUE(middleHint->isHidden());
}

TEST_F(MainWindow, FirstInstalledProductBecomesActive)
{
    install(3);
    install(4);
    writeProfiles(3, {"Administrator", "Kasse"});
    startAndActivate();
    EXPECT_FALSE(window->PageControl1->isTabVisible(0));
    EXPECT_FALSE(window->PageControl1->isTabVisible(1));
    EXPECT_TRUE(window->PageControl1->isTabVisible(2));
    EXPECT_EQ(window->activeProduct(), 3);
    EXPECT_EQ(window->PageControl1->currentIndex(), 2);
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("Rechtewart für Zelvo fennik - (Version 2.2.0.0 oder höher)"));
    EXPECT_EQ(window->ComboBox[2]->count(), 2);
    EXPECT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Administrator"));
    EXPECT_EQ(visibleHeaderButtons(*window),
              (QStringList{"DeleteBTN", "NewBTN", "TB10", "TB11", "suiButton1"}));
    EXPECT_FALSE(window->M2->isVisible());
    EXPECT_FALSE(window->M3->isVisible());
    // Version check on the tab: the minimum passes with the green tick.
    EXPECT_EQ(window->L[2]->text(), QStringLiteral("Versionscheck \"FENNIX.EXE\" -> OK."));
    EXPECT_EQ(window->L[2]->toolTip(), QStringLiteral("minimum 2.2.0.0 - gefunden 2.2.0 Build 0"));
    EXPECT_EQ(window->I[2]->accessibleName(), QStringLiteral("Version in Ordnung"));
    EXPECT_FALSE(window->I[2]->pixmap().isNull());
    // The loaded level is told to screen readers, not only drawn.
    auto* model = window->TreeView[2]->model();
    EXPECT_FALSE(model->index(0, 0).data(Qt::AccessibleDescriptionRole).toString().isEmpty());
}

TEST_F(MainWindow, MissingTableLocksTheWindowUntilATableOpens)
{
    install(1);
    install(2);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    ASSERT_EQ(window->activeProduct(), 1);
    EXPECT_TRUE(window->BitBtn1->isEnabled());

    window->PageControl1->setCurrentIndex(1); // product 2: executable, no table
    EXPECT_EQ(window->activeProduct(), 2);
    EXPECT_EQ(window->suiStatusBar1->text(),
              QStringLiteral("FEHLER: Kann Profiledatenbank nicht öffnen."));
    EXPECT_FALSE(window->BitBtn1->isEnabled());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(window->ComboBox[size_t(i)]->isEnabled());
        EXPECT_FALSE(window->TreeView[size_t(i)]->isEnabled());
        EXPECT_FALSE(window->MenuFilterEdit[size_t(i)]->isEnabled());
    }
    for (QToolButton* b : {window->NewBTN, window->TB1, window->TB4, window->NewBtn1})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(window->BitBtn2->isEnabled());
    EXPECT_TRUE(window->suiButton1->isEnabled());

    window->PageControl1->setCurrentIndex(0); // back to a product whose table opens
    EXPECT_TRUE(window->ComboBox[0]->isEnabled());
    EXPECT_TRUE(window->TreeView[0]->isEnabled());
    EXPECT_TRUE(window->MenuFilterEdit[0]->isEnabled());
    EXPECT_TRUE(window->TB101->isEnabled());
    EXPECT_TRUE(window->BitBtn1->isEnabled()); // saving and closing work again
}

TEST_F(MainWindow, HeaderAndPopupCommandsOnTheCareProduct)
{
    install(1);
    writeProfiles(1, {"Administrator", "Pflege"});
    startAndActivate();
    EXPECT_EQ(visibleHeaderButtons(*window), (QStringList{"DeleteBtn1", "NewBtn1", "TB101", "TB102",
                                                          "TB103", "TB104", "suiButton1"}));
    EXPECT_TRUE(window->M2->isVisible());

    rw::PermissionItem* leaf = selectItem(*window, 1, 161);
    window->TB103->click();
    EXPECT_EQ(leaf->state(), rw::level::RW);
    EXPECT_TRUE(prompts.messages.empty()); // no children, no question

    window->M2->trigger();
    EXPECT_EQ(leaf->state(), rw::level::RO);
    window->TreeView1Click(window->TreeView[0]);
    EXPECT_TRUE(window->M2->isChecked());

    // An item with children asks once; "Ja" hands the level down, groups keep InfoOnly.
    rw::PermissionItem* group = window->tree(1).topLevelItem(0);
    QTreeView* view = window->TreeView[0];
    auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
    view->setCurrentIndex(model->indexFromItem(group));
    prompts.messageAnswers = {rw::mrYes};
    window->TB101->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("Berechtigung für untergeordnete Menüpunkte mit übernehmen?"));
    EXPECT_EQ(group->state(), rw::level::InfoOnly);
    EXPECT_EQ(leaf->state(), rw::level::kein);

    // Clicking a grouping item leaves the mark of the item clicked before.
    window->M3->setChecked(true);
    window->TreeView1Click(view);
    EXPECT_TRUE(window->M3->isChecked());
}

TEST_F(MainWindow, ShortLevelSetCommands)
{
    install(3);
    writeProfiles(3, {"Administrator"});
    startAndActivate();
    rw::PermissionItem* item = selectItem(*window, 3, 1000);
    window->TB11->click();
    EXPECT_EQ(item->state(), rw::level::ShortFull);
    window->M1->setChecked(true);
    window->TreeView1Click(window->TreeView[2]);
    EXPECT_TRUE(window->M4->isChecked()); // code 2 marks the entry that gives it here
    window->M2Click();                    // does nothing on the short set
    EXPECT_EQ(item->state(), rw::level::ShortFull);
    window->TB10->click();
    EXPECT_EQ(item->state(), rw::level::kein);
}

TEST_F(MainWindow, RightClickSelectsTheItemUnderThePointer)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    window->resize(658, 539);
    window->show();
    QTreeView* view = window->TreeView[0];
    view->expandAll();
    selectItem(*window, 1, 161);
    auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
    rw::PermissionItem* other = window->tree(1).findById(162).front();
    const QRect rect = view->visualRect(model->indexFromItem(other));
    ASSERT_TRUE(rect.isValid());
    emit view->customContextMenuRequested(rect.center());
    window->PopupMenu1->close();
    window->M1->trigger();
    EXPECT_EQ(other->state(), rw::level::kein);
    EXPECT_EQ(window->tree(1).findById(161).front()->state(), rw::level::kein); // loaded value
}

// A click into the empty space below the last item keeps the selection, so the next header
// button still acts on the selected item.
TEST_F(MainWindow, ClickIntoEmptyTreeSpaceKeepsTheSelection)
{
    install(3);
    writeProfiles(3, {"Administrator"});
    startAndActivate();
    window->resize(658, 800); // room below the collapsed tree
    window->show();
    QTreeView* view = window->TreeView[2];
    view->collapseAll();
    rw::PermissionItem* item = selectItem(*window, 3, 1000);
    auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    const QPoint empty(10, view->visualRect(last).bottom() + 30);
    ASSERT_LT(empty.y(), view->viewport()->height());
    ASSERT_FALSE(view->indexAt(empty).isValid());
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        QTest::mouseClick(view->viewport(), button, {}, empty);
        window->PopupMenu1->close();
        QTest::mouseDClick(view->viewport(), button, {}, empty);
        window->PopupMenu1->close();
    }
    EXPECT_TRUE(view->hasFocus() || !window->isActiveWindow());
    window->TB11->click();
    EXPECT_EQ(item->state(), rw::level::ShortFull);
}

TEST_F(MainWindow, AddOnItemsOfMissingFilesAreRemoved)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    addFile("belmartool.dll"); // present in another letter case
    startAndActivate();
    rw::PermissionTree& care = window->tree(1);
    EXPECT_EQ(care.findByCaption(QStringLiteral("Ostrahain spezial")), nullptr);
    EXPECT_NE(care.findByCaption(QStringLiteral("Belmar spezial")), nullptr);
    EXPECT_EQ(care.findByCaption(QStringLiteral("Zelvo stovan")), nullptr);
    EXPECT_EQ(care.findByCaption(QStringLiteral("Hilfe")), nullptr);
    EXPECT_TRUE(care.findById(171).empty());
}

TEST_F(MainWindow, AddOnsStayWhenTheCareProductIsMissing)
{
    install(2);
    startAndActivate();
    EXPECT_EQ(window->tree(1).size(), 197);
}

TEST_F(MainWindow, ReturningToTheWindowKeepsUnsavedLevels)
{
    install(1);
    install(2);
    writeProfiles(1, {"Administrator", "Pflege"});
    startAndActivate();
    window->ComboBox[0]->setEditText(QStringLiteral("Pflege"));
    window->suitempComboBox1Change();
    rw::PermissionItem* item = selectItem(*window, 1, 162);
    window->M4Click();
    ASSERT_EQ(item->state(), rw::level::alles);

    window->FormDeactivate(); // the preview took over
    window->FormActivate();   // and was closed again
    EXPECT_EQ(window->activeProduct(), 1);
    EXPECT_EQ(window->ComboBox[0]->currentText(), QStringLiteral("Pflege"));
    EXPECT_EQ(item->state(), rw::level::alles);
}

TEST_F(MainWindow, TypedNameIsCommittedByEnterNotByEveryKeystroke)
{
    install(1);
    writeProfiles(1, {"Administrator", "Pflege"});
    startAndActivate();
    window->show();
    rw::PermissionItem* item = selectItem(*window, 1, 161);
    window->M4Click();
    QComboBox* combo = window->ComboBox[0];
    combo->lineEdit()->setFocus();
    combo->lineEdit()->selectAll();
    const size_t before = prompts.messages.size();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("Pflege"));
    EXPECT_EQ(prompts.messages.size(), before); // nothing saved while typing
    EXPECT_EQ(item->state(), rw::level::alles);

    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible()); // Enter in the list does not press "OK"
    // The care save reports once that its users could not be updated (no user table here).
    ASSERT_EQ(prompts.messages.size(), before + 1);
    EXPECT_TRUE(prompts.messages.back().text.startsWith(
        QStringLiteral("Die Benutzer konnten nicht aktualisiert werden: ")));
    // The level was saved into "Administrator" before "Pflege" was loaded.
    EXPECT_EQ(item->state(), 1);
    combo->setEditText(QStringLiteral("Administrator"));
    window->LoadItems();
    EXPECT_EQ(item->state(), rw::level::alles);
}

TEST_F(MainWindow, EnterElsewherePressesOkWhichSavesAndCloses)
{
    install(3);
    writeProfiles(3, {"Administrator"});
    startAndActivate();
    window->show();
    rw::PermissionItem* item = selectItem(*window, 3, 1000);
    window->TB11->click();
    window->TreeView[2]->setFocus();
    QTest::keyClick(window->TreeView[2], Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    // Reopening shows the stored level.
    window->FormDeactivate();
    window->suitempPageControl1Change();
    EXPECT_EQ(item->state(), rw::level::ShortFull);
}

// The window's own modal boxes are no deactivation: the profile table stays open while a
// question is shown, and closing the box does not run the activation again.
TEST_F(MainWindow, OwnDialogsNeitherDeactivateNorActivate)
{
    install(3);
    writeProfiles(3, {"Administrator", "Kasse"});
    ASSERT_NO_FATAL_FAILURE(startShownWithRealDialogs());
    ASSERT_EQ(window->activeProduct(), 3); // the first activation ran from the event
    window->ComboBox[2]->setEditText(QStringLiteral("Kasse"));

    bool openWhileAsking = false;
    QString question;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        timer.stop();
        openWhileAsking = dm->ProfileTAB.isOpen();
        question = box->findChild<QLabel*>(QStringLiteral("MD1Text"))->text();
        box->findChild<QPushButton*>(QStringLiteral("MD1Button1"))->click(); // "Nein"
    });
    timer.start();
    window->DeleteBTNClick();
    EXPECT_TRUE(openWhileAsking);
    EXPECT_TRUE(question.contains(QStringLiteral("Kasse")));
    QTest::qWait(50);
    EXPECT_TRUE(dm->ProfileTAB.isOpen());
    EXPECT_EQ(window->ComboBox[2]->count(), 2);
    EXPECT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Kasse")); // no new activation
}

// Another window of ours (as the print preview is) deactivates the main window: the table
// closes; coming back reopens it and keeps the levels the user has not saved yet.
TEST_F(MainWindow, AnotherWindowOfOursDeactivatesAndReturnKeepsLevels)
{
    install(3);
    writeProfiles(3, {"Administrator", "Kasse"});
    ASSERT_NO_FATAL_FAILURE(startShownWithRealDialogs());
    rw::PermissionItem* item = selectItem(*window, 3, 1000);
    window->TB10->click();
    ASSERT_EQ(item->state(), rw::level::kein);

    QWidget preview;
    preview.show();
    preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    EXPECT_FALSE(dm->ProfileTAB.isOpen());

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(dm->ProfileTAB.isOpen());
    EXPECT_EQ(window->activeProduct(), 3);
    EXPECT_EQ(item->state(), rw::level::kein);
}

// A table the engine refuses: its error in the error box, the normal cursor back, the
// product's controls left enabled and the window not locked.
TEST_F(MainWindow, DamagedTableShowsTheErrorAndRestoresTheCursor)
{
    install(3);
    std::ofstream(programDir.path() / "FEN_PROFILE.DB") << std::string(100, '\x7f');
    startAndActivate();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("FEN_PROFILE.DB")))
        << prompts.errors[0].toStdString();
    EXPECT_TRUE(window->ComboBox[2]->isEnabled());
    EXPECT_TRUE(window->TreeView[2]->isEnabled());
    EXPECT_TRUE(window->BitBtn1->isEnabled());
    EXPECT_FALSE(dm->ProfileTAB.isOpen());
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("Rechtewart für Zelvo fennik - (Version 2.2.0.0 oder höher)"));
}

TEST_F(MainWindow, ExpandAndCollapseKeepStates)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    QTreeView* view = window->TreeView[0];
    auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
    const QModelIndex deep = model->indexFromItem(window->tree(1).findById(161).front());
    window->allesAusblenden1->trigger();
    EXPECT_FALSE(view->isExpanded(deep.parent()));
    window->allesEinblenden1->trigger();
    EXPECT_TRUE(view->isExpanded(deep.parent()));
    EXPECT_TRUE(view->isExpanded(deep.parent().parent()));
    EXPECT_EQ(window->tree(1).findById(161).front()->state(), 1);
}

TEST_F(MainWindow, NewProfileFromTheHeaderIsListedAndShown)
{
    install(2);
    writeProfiles(2, {"Administrator"});
    startAndActivate();
    prompts.inputAnswers = {QStringLiteral("Empfang")};
    window->NewBTN->click();
    QComboBox* combo = window->ComboBox[1];
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Empfang"));
    EXPECT_EQ(window->tree(2).findById(6).front()->state(), rw::level::alles);

    prompts.messageAnswers = {rw::mrYes};
    window->DeleteBTN->click();
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Administrator"));
}

TEST_F(MainWindow, CancelClosesWithoutSaving)
{
    install(3);
    writeProfiles(3, {"Administrator"});
    startAndActivate();
    window->show();
    rw::PermissionItem* item = selectItem(*window, 3, 1000);
    window->TB11->click();
    window->BitBtn2->click();
    EXPECT_FALSE(window->isVisible());
    window->suitempPageControl1Change();
    EXPECT_EQ(item->state(), rw::level::kein);
}

// After a failed open, "OK" does not close the window and drop the levels: the engine's
// error, and the window stays. "Profil löschen" asks first, then shows that error.
TEST_F(MainWindow, OkAndDeleteAfterAFailedOpenShowTheEnginesError)
{
    install(3);
    std::ofstream(programDir.path() / "FEN_PROFILE.DB") << std::string(100, '\x7f');
    startAndActivate();
    window->show();
    ASSERT_EQ(prompts.errors.size(), 1);
    prompts.errors.clear();

    window->BitBtn1->click();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(prompts.errors[0],
              QStringLiteral("Die Tabelle \"FEN_PROFILE.DB\" ist nicht geöffnet."));

    window->ComboBox[2]->setEditText(QStringLiteral("Kasse"));
    window->ComboBox[2]->lineEdit()->setModified(false);
    prompts.errors.clear();
    prompts.messageAnswers = {rw::mrYes};
    const size_t before = prompts.messages.size();
    window->DeleteBTN->click();
    // The typed name is committed first (its save fails too), then the question, then the
    // deletion's own failure.
    ASSERT_EQ(prompts.messages.size(), before + 1);
    EXPECT_EQ(prompts.messages.back().text,
              QStringLiteral("Möchten Sie das Benutzerprofil >>Kasse<< wirklich löschen?"));
    EXPECT_EQ(prompts.errors.size(), 2);
}

// "Profil drucken" on a product whose table did not open says the open's error again instead
// of printing a report without a profile over the tree's leftover levels.
TEST_F(MainWindow, PrintingAProductWhoseTableDidNotOpenShowsTheOpenError)
{
    install(3);
    std::ofstream(programDir.path() / "FEN_PROFILE.DB") << std::string(100, '\x7f');
    install(4);
    writeProfiles(4, {"Administrator"});
    startAndActivate();
    ASSERT_EQ(window->activeProduct(), 3);
    ASSERT_EQ(prompts.errors.size(), 1);
    const QString openError = prompts.errors[0];
    window->suiButton1->click();
    ASSERT_EQ(prompts.errors.size(), 2);
    EXPECT_EQ(prompts.errors[1], openError);
    EXPECT_TRUE(window->openPreviews().isEmpty());

    // A product without its table says that the table is missing.
    install(2);
    window->FormDeactivate();
    window->FormActivate(); // shows the new tab
    window->PageControl1->setCurrentIndex(1);
    ASSERT_EQ(window->activeProduct(), 2);
    prompts.errors.clear();
    window->suiButton1->click();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].startsWith(
        QStringLiteral("Die Profiltabelle \"AMB_PROFILE.DB\" fehlt im Programmverzeichnis")))
        << prompts.errors[0].toStdString();
    EXPECT_TRUE(window->openPreviews().isEmpty());

    // Where the table opens, the report comes.
    window->PageControl1->setCurrentIndex(3);
    ASSERT_EQ(window->activeProduct(), 4);
    window->suiButton1->click();
    EXPECT_EQ(window->openPreviews().size(), 1);
}

// Stands in for a window manager that does not give a new window the focus: the window never
// hears that it became active.
class NoActivation : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::WindowActivate; }
};

// The first activation runs when the window is first shown, also when it gets no focus.
TEST_F(MainWindow, FirstActivationRunsWhenShownWithoutFocus)
{
    install(3);
    writeProfiles(3, {"Administrator", "Kasse"});
    ASSERT_TRUE(start());
    NoActivation noFocus;
    window->installEventFilter(&noFocus);
    window->show();
    QTest::qWait(50);
    EXPECT_EQ(window->activeProduct(), 3);
    EXPECT_FALSE(window->PageControl1->isTabVisible(0));
    EXPECT_EQ(window->ComboBox[2]->count(), 2);
    EXPECT_TRUE(window->TB1->isHidden());

    // Getting the focus later is no second activation.
    window->removeEventFilter(&noFocus);
    window->ComboBox[2]->setEditText(QStringLiteral("Kasse"));
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Kasse"));
}

// When the shown profile vanished while the preview was in front, the next activation goes
// to the first installed product with its first profile.
TEST_F(MainWindow, VanishedProfileFallsBackToTheFirstProduct)
{
    install(3);
    install(4);
    writeProfiles(3, {"Administrator", "Kasse"});
    writeProfiles(4, {"Administrator", "Empfang"});
    startAndActivate();
    window->PageControl1->setCurrentIndex(3);
    ASSERT_EQ(window->activeProduct(), 4);
    window->ComboBox[3]->setEditText(QStringLiteral("Empfang"));
    window->suitempComboBox1Change();

    window->FormDeactivate();
    {
        pdx::Session session("other");
        session.setPrivateDir(tempDir.str());
        session.setNetDir(programDir.str());
        session.activate();
        pdx::Table other(session);
        other.setDirectory(programDir.str());
        other.setTableName("LOR_PROFILE.DB");
        other.open();
        ASSERT_TRUE(other.locateCaseInsensitive("BESCHREIBUNG", "Empfang"));
        other.deleteRecord();
    }
    window->FormActivate();
    EXPECT_EQ(window->activeProduct(), 3);
    EXPECT_EQ(window->PageControl1->currentIndex(), 2);
    EXPECT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Administrator"));
    EXPECT_EQ(window->windowTitle(), rw::product(3).windowCaption());
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
}

// Choosing a level entry gives the level but does not mark the entry; only a click into a
// tree moves the mark.
TEST_F(MainWindow, LevelEntriesDoNotMarkThemselves)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    rw::PermissionItem* leaf = selectItem(*window, 1, 161);
    ASSERT_TRUE(window->M1->isChecked());
    for (QAction* entry : {window->M3, window->M2, window->M4}) {
        entry->trigger();
        EXPECT_TRUE(window->M1->isChecked()) << entry->objectName().toStdString();
        EXPECT_FALSE(entry->isChecked()) << entry->objectName().toStdString();
    }
    EXPECT_EQ(leaf->state(), rw::level::alles);
    window->TreeView1Click(window->TreeView[0]);
    EXPECT_TRUE(window->M4->isChecked());
    window->M2->trigger();
    EXPECT_TRUE(window->M4->isChecked());
}

// "alles Ausblenden" hands the selection to the visible top item that held it, so the next
// level command changes what the user sees.
TEST_F(MainWindow, CollapseMovesTheSelectionToTheVisibleTopItem)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    QTreeView* view = window->TreeView[0];
    auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
    view->expandAll();
    rw::PermissionItem* leaf = selectItem(*window, 1, 161);
    QModelIndex top = model->indexFromItem(leaf);
    while (top.parent().isValid())
        top = top.parent();

    window->allesAusblenden1->trigger();
    EXPECT_EQ(view->currentIndex(), top);
    EXPECT_TRUE(view->selectionModel()->isSelected(top));
    prompts.messageAnswers = {rw::mrNo};
    window->M1Click();
    EXPECT_EQ(leaf->state(), 1);            // as loaded: not touched
    ASSERT_EQ(prompts.messages.size(), 1u); // the question for the top item's children
}

// A prompt interface that notes whether the hourglass is up when an error box shows.
class CursorNotingPrompts : public ScriptedPrompts {
public:
    QList<bool> busy;
    void errorBox(const QString& text) override
    {
        busy << (QApplication::overrideCursor() != nullptr);
        ScriptedPrompts::errorBox(text);
    }
};

TEST_F(MainWindow, ErrorBoxOfAFailedOpenShowsTheNormalCursor)
{
    install(3);
    std::ofstream(programDir.path() / "FEN_PROFILE.DB") << std::string(100, '\x7f');
    CursorNotingPrompts noting;
    StartupEnvironment env;
    env.programFile = QString::fromStdString(programFile);
    env.programDir = QString::fromStdString(programDir.str());
    env.tempDir = QString::fromStdString(tempDir.str());
    env.prompts = &noting;
    TDataModule1 module;
    TBenutzerprofile w(module, env);
    ASSERT_TRUE(w.FormCreate());
    w.FormActivate();
    EXPECT_EQ(noting.busy, QList<bool>{false});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Screen readers read what the status line shows, and hear when it changes.
TEST_F(MainWindow, StatusLineGivesItsTextToAssistiveTechnology)
{
    install(1);
    install(2);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(window->suiStatusBar1);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text(QAccessible::Name)
                    .startsWith(QStringLiteral("Rechtewart für Zelvo Produkte · Version ")))
        << status->text(QAccessible::Name).toStdString();
    window->PageControl1->setCurrentIndex(1); // no table: the error text
    EXPECT_EQ(status->text(QAccessible::Name),
              QStringLiteral("FEHLER: Kann Profiledatenbank nicht öffnen."));
}
