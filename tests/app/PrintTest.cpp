// SPDX-License-Identifier: GPL-3.0-or-later
// "Profil drucken" from the main window: the print directory, the export, the preview
// windows and what the main window does while they are open.
#include "AppFixture.h"
#include "CsvFormat.h"
#include "MemTable.h"
#include "OverviewExport.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"
#include "Portable.h"
#include "ReportPreview.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <fstream>

using namespace rwtest;
namespace fs = std::filesystem;

namespace {

} // namespace

class Print : public AppTest {
protected:
    ~Print() override
    {
        window.reset(); // takes its open previews with it
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    fs::path printDir() { return tempDir / "PETMP"; }

    // The export file as the report reads it back.
    mt::MemTable exported()
    {
        mt::MemTable t;
        mt::CsvFormat().loadFromFile(t, printDir() / "xlsltret514470.txt");
        return t;
    }

    void closePreview(rep::ReportPreview* preview)
    {
        preview->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(Print, ExportsTheShownLevelsAndOpensThePreview)
{
    install(2);
    writeProfiles(2, {"Administrator", "Pflege"});
    startAndActivate();
    prompts.errors.clear(); // the start-up repair's note on the fixture's missing field "2"
    rw::PermissionItem* item = selectItem(*window, 2, 71);
    window->M4Click(); // not saved
    window->suiButton1->click();

    ASSERT_EQ(window->openPreviews().size(), 1);
    rep::ReportPreview* preview = window->openPreviews().front();
    EXPECT_TRUE(preview->isMaximized());
    EXPECT_EQ(preview->windowTitle(),
              QStringLiteral("Drucken Übersicht Benutzerprofil-Berechtigungen"));
    EXPECT_EQ(preview->pageCount(), 2);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('|').toStdString();
    EXPECT_TRUE(PrintLevelSet.isEmpty());

    // A private directory of this user, now the working directory.
    ASSERT_TRUE(fs::is_directory(printDir()));
    if (const auto mode = rwtest::posixMode(printDir())) {
        EXPECT_EQ(*mode, 0700u);
    }
    EXPECT_EQ(WorkDir, QDir::fromNativeSeparators(QString::fromStdString(printDir().string())));

    const mt::MemTable t = exported();
    ASSERT_EQ(t.rowCount(), 73u);
    for (std::size_t i = 0; i < t.rowCount(); ++i) {
        EXPECT_EQ(t.string(i, "BKBZ"), "Administrator (Zelvo ambor)");
        if (t.string(i, "Recht") == "Stammblatt Seite 1") {
            EXPECT_EQ(t.boolean(i, "alles"), true);
            EXPECT_EQ(t.integer(i, "ALevel"), 2);
        }
    }
    EXPECT_EQ(item->state(), rw::level::alles);
}

TEST_F(Print, NamesTheLoadedProfileNotAnUnmatchedTypedName)
{
    install(1);
    writeProfiles(1, {"Administrator", "Pflege"});
    startAndActivate();
    window->ComboBox[0]->setEditText(QStringLiteral("Pflege"));
    window->suitempComboBox1Change();
    window->ComboBox[0]->setEditText(QStringLiteral("Niemand"));
    window->suitempComboBox1Change(); // no such profile: the tree still shows "Pflege"
    prompts.messages.clear();
    window->suiButton1Click();
    const mt::MemTable t = exported();
    ASSERT_GT(t.rowCount(), 0u);
    EXPECT_EQ(t.string(0, "BKBZ"), "Pflege (Zelvo kurat)");
}

TEST_F(Print, SecondPrintRunsWithItsOwnReportAndLevelSet)
{
    install(1);
    install(3);
    writeProfiles(1, {"Administrator"});
    writeProfiles(3, {"Administrator"});
    startAndActivate();
    window->suiButton1Click();
    window->PageControl1->setCurrentIndex(2);
    ASSERT_EQ(window->activeProduct(), 3);
    window->suiButton1Click();
    // Two prints give the same rows as one: the print table starts empty every time.
    EXPECT_EQ(window->MT1->rowCount(), 41u);

    const QList<rep::ReportPreview*> previews = window->openPreviews();
    ASSERT_EQ(previews.size(), 2);
    // Product 1 without its add-on files keeps 163 of its 197 items: four pages.
    EXPECT_EQ(previews[0]->pageCount(), 4);
    EXPECT_EQ(previews[1]->pageCount(), 1); // product 3, short set
    auto captions = [](rep::ReportPreview* p) {
        QStringList texts;
        for (const rep::Element& e : p->document().pages.at(0).elements)
            texts << e.text;
        return texts;
    };
    EXPECT_TRUE(captions(previews[0]).contains(QStringLiteral("(Schreiben)")));
    EXPECT_TRUE(captions(previews[1]).contains(QStringLiteral("(Zugriff)")));
    EXPECT_FALSE(captions(previews[1]).contains(QStringLiteral("(Schreiben)")));

    QPointer<rep::ReportPreview> first(previews[0]);
    closePreview(previews[0]);
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(window->openPreviews().size(), 1);
    EXPECT_EQ(window->openPreviews().front()->pageCount(), 1);
}

TEST_F(Print, UnusablePrintDirectoryShowsTheMessageAndTheWindowStaysUsable)
{
    install(4);
    writeProfiles(4, {"Administrator"});
    startAndActivate();
    const QString before = WorkDir;
    std::ofstream(printDir()) << "not a directory";
    window->suiButton1Click();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(
        prompts.errors.front(),
        QStringLiteral("Es konnte kein temporäres Datenverzeichnis angelegt werden. Abbruch!"));
    EXPECT_TRUE(window->openPreviews().isEmpty());
    EXPECT_TRUE(PrintLevelSet.isEmpty());
    EXPECT_EQ(WorkDir, before);

    // Still usable: levels can be given and saved.
    rw::PermissionItem* item = selectItem(*window, 4, 1000);
    window->TB11->click();
    EXPECT_EQ(item->state(), rw::level::ShortFull);
    EXPECT_TRUE(window->suiButton1->isEnabled());
}

TEST_F(Print, WriteErrorShowsItsOwnTextAndNoPreview)
{
    install(1);
    writeProfiles(1, {"Administrator"});
    startAndActivate();
    fs::create_directories(printDir() / "xlsltret514470.txt");
    fs::permissions(printDir(), fs::perms::owner_all, fs::perm_options::replace);
    window->suiButton1Click();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors.front().contains(QStringLiteral("konnte nicht geschrieben werden")));
    EXPECT_TRUE(window->openPreviews().isEmpty());
    EXPECT_TRUE(PrintLevelSet.isEmpty());
    // The rows just collected stay.
    EXPECT_EQ(window->MT1->rowCount(), std::size_t(window->tree(1).size()));
}

// Export file problems say what to do: a write-protected file left from an earlier print is
// named as such, and a print directory that others may write into has its own message.
TEST_F(Print, ExportFileProblemsSayWhatToDo)
{
    install(4);
    writeProfiles(4, {"Administrator"});
    startAndActivate();
    fs::create_directories(printDir());
    fs::permissions(printDir(), fs::perms::owner_all, fs::perm_options::replace);
    const fs::path file = printDir() / "xlsltret514470.txt";
    std::ofstream(file) << "alt";
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
    window->suiButton1Click();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(prompts.errors[0],
              QStringLiteral("Die Exportdatei \"%1\" ist schreibgeschützt und kann nicht "
                             "überschrieben werden. Heben Sie den Schreibschutz auf oder löschen "
                             "Sie die Datei, dann drucken Sie erneut.")
                  .arg(QString::fromStdString(file.string())));
    EXPECT_TRUE(window->openPreviews().isEmpty());
    // Windows removes no read-only file.
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::replace);
    fs::remove(file);

#ifndef _WIN32
    // Only POSIX lets others write into a directory by its mode bits.
    prompts.errors.clear();
    fs::permissions(printDir(), fs::perms::all, fs::perm_options::replace);
    window->suiButton1Click();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].startsWith(
        QStringLiteral("Das Druckverzeichnis \"%1\" ist für andere Benutzer beschreibbar")
            .arg(QString::fromStdString(printDir().string()))))
        << prompts.errors[0].toStdString();
    EXPECT_TRUE(window->openPreviews().isEmpty());
    fs::permissions(printDir(), fs::perms::owner_all, fs::perm_options::replace);
#endif

    // Put right, printing works.
    prompts.errors.clear();
    window->suiButton1Click();
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(window->openPreviews().size(), 1);
}

// The preview is a window of ours: taking the focus deactivates the main window (its table
// closes), coming back activates it, and the shown profile keeps its unsaved levels.
TEST_F(Print, PreviewDeactivatesAndTheReturnKeepsUnsavedLevels)
{
    install(3);
    writeProfiles(3, {"Administrator", "Kasse"});
    ASSERT_NO_FATAL_FAILURE(startShownWithRealDialogs());
    window->ComboBox[2]->setEditText(QStringLiteral("Kasse"));
    window->suitempComboBox1Change();
    rw::PermissionItem* item = selectItem(*window, 3, 1000);
    window->TB11->click();

    window->suiButton1->click();
    ASSERT_EQ(window->openPreviews().size(), 1);
    rep::ReportPreview* preview = window->openPreviews().front();
    preview->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview));
    EXPECT_FALSE(dm->ProfileTAB.isOpen());
    EXPECT_FALSE(preview->isModal());
    EXPECT_TRUE(window->isEnabled());

    closePreview(preview);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(dm->ProfileTAB.isOpen());
    EXPECT_EQ(window->activeProduct(), 3);
    EXPECT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Kasse"));
    EXPECT_EQ(item->state(), rw::level::ShortFull);
}
