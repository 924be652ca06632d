// SPDX-License-Identifier: GPL-3.0-or-later
// One pass through the real main window over a fresh sample installation, the way an
// administrator works: mouse and keys on the window and its own dialogs, nothing answered
// behind their back. What it checks is what a user sees and what the files hold afterwards,
// read with pxlib (not our engine) and checked with `pdxtool verify`.
#include "Benutzerprofile.h"
#include "Catalogue.h"
#include "InputDialog.h"
#include "MessageDialog.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"
#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#else
#include "Paradox.h"
#endif
#include "PdfText.h"
#include "ReportPreview.h"
#include "SampleSuite.h"
#include "TempDir.h"
#include "ToolDatamod1.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// Answers the program's modal dialogs as a user would, in the order they are expected:
// a message box by clicking the button with the given caption, the name input by typing
// the name and pressing Enter. Every text shown is kept for the checks.
class DialogDriver : public QObject {
public:
    struct Answer {
        QString expectedText; // the message (or the input's prompt) must contain this
        QString button;       // message box: caption of the button to click
        QString typed;        // name input: the name to type
    };

    DialogDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(30);
    }

    void expectMessage(const QString& text, const QString& button)
    {
        m_answers.push_back({text, button, {}});
    }
    void expectInput(const QString& name) { m_answers.push_back({{}, {}, name}); }
    // A file dialog: the path typed into its name field, confirmed with Enter.
    void expectFile(const QString& path) { m_answers.push_back({{}, {}, path}); }

    bool allAnswered() const { return m_answers.empty(); }
    QStringList shown;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || m_busy)
            return;
        // Typing and clicking run events, this timer's among them.
        m_busy = true;
        answer(modal);
        m_busy = false;
    }

    void answer(QWidget* modal)
    {
        if (m_answers.empty()) {
            ADD_FAILURE() << "unexpected dialog " << modal->objectName().toStdString();
            modal->close();
            return;
        }
        const Answer answer = m_answers.front();
        m_answers.pop_front();
        if (auto* box = qobject_cast<rw::MessageDialog*>(modal)) {
            shown << box->text();
            EXPECT_TRUE(box->text().contains(answer.expectedText))
                << box->text().toStdString() << " / expected " << answer.expectedText.toStdString();
            for (int i = 0; i < box->buttonCount(); ++i) {
                QPushButton* b = box->button(i);
                if (b->isVisible() && b->text().remove(QLatin1Char('&')) == answer.button) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            }
            ADD_FAILURE() << "no button " << answer.button.toStdString();
            box->reject();
        } else if (auto* input = qobject_cast<rw::InputDialog*>(modal)) {
            shown << input->windowTitle();
            QTest::keyClicks(input->edit(), answer.typed);
            QTest::keyClick(input->edit(), Qt::Key_Return);
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            shown << files->windowTitle();
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                ADD_FAILURE() << "file dialog without a name field";
                files->reject();
                return;
            }
            name->setFocus();
            QTest::keySequence(name, QKeySequence::SelectAll);
            QTest::keyClicks(name, answer.typed);
            // Qt's own dialog may take the first Enter for its completion list or for going
            // to the typed directory; a user presses Enter again until it saves.
            for (int i = 0; i < 3 && files->isVisible(); ++i) {
                QTest::keyClick(name, Qt::Key_Return);
                QTest::qWait(100);
            }
        } else {
            ADD_FAILURE() << "unknown dialog " << modal->metaObject()->className();
            modal->close();
        }
    }

    QTimer m_timer;
    std::deque<Answer> m_answers;
    bool m_busy = false;
};

// pxlib's view of a table: rows by profile (or user) name, values by field name.
struct TableView {
    std::map<std::string, std::map<std::string, std::string>> rows;
    std::size_t count = 0;
};

#ifndef RW_HAVE_PXREF
// Without pxlib (the Windows build) a session of the engine's own, apart from the program's,
// reads the table; the check against an independent reader stays with the Linux build.
TableView readWithPxlib(const fs::path& table, const std::string& keyField)
{
    rwtest::TempDir priv;
    pdx::Session session("RWPRUEF");
    session.setPrivateDir(priv.str());
    session.setNetDir(table.parent_path().string() + "/");
    session.activate();
    pdx::Table t(session);
    t.setDirectory(table.parent_path().string());
    t.setTableName(table.filename().string());
    t.open();
    TableView view;
    for (t.first(); !t.eof(); t.next()) {
        std::map<std::string, std::string> values;
        std::string key;
        for (int i = 0; i < t.fieldCount(); ++i) {
            if (t.isNull(i))
                continue;
            values[t.fieldName(i)] = t.asString(i);
            if (t.fieldName(i) == keyField)
                key = t.asString(i);
        }
        view.rows[key] = values;
        ++view.count;
    }
    t.close();
    return view;
}
#else
TableView readWithPxlib(const fs::path& table, const std::string& keyField)
{
    const pxref::Table t = pxref::readTable(table.string());
    TableView view;
    std::size_t key = 0;
    while (key < t.fields.size() && t.fields[key].name != keyField)
        ++key;
    EXPECT_LT(key, t.fields.size()) << table;
    for (const auto& record : t.records) {
        std::map<std::string, std::string> values;
        for (std::size_t i = 0; i < t.fields.size() && i < record.size(); ++i)
            values[t.fields[i].name] = record[i];
        view.rows[key < record.size() ? record[key] : std::string()] = values;
    }
    view.count = t.records.size();
    return view;
}
#endif

std::string field(int id)
{
    return std::to_string(id);
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        rw::samplesuite::writeSampleInstallation(suite.path());
        env.programFile = QStringLiteral(RW_PROGRAM_FILE);
        env.programDir = QString::fromStdString(suite.str());
        env.tempDir = QString::fromStdString(temp.str());
        dm = std::make_unique<TDataModule1>();
        window = std::make_unique<TBenutzerprofile>(*dm, env);
    }
    void TearDown() override
    {
        window.reset();
        dm.reset();
    }

    QTreeView* view(int product) const { return window->TreeView[size_t(product - 1)]; }
    rw::PermissionTreeModel* model(int product) const
    {
        return static_cast<rw::PermissionTreeModel*>(view(product)->model());
    }
    QRect rowRect(int product, const rw::PermissionItem* item) const
    {
        return view(product)->visualRect(model(product)->indexFromItem(item));
    }

    void clickTab(int product)
    {
        QTabBar* bar = window->PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(product - 1).center());
        ASSERT_EQ(window->activeProduct(), product);
    }

    // Opens the groups above the item with a click and the Right key each, then clicks it.
    void clickItem(int product, const rw::PermissionItem* item)
    {
        std::vector<const rw::PermissionItem*> path;
        for (const rw::PermissionItem* p = item->parent(); p; p = p->parent())
            path.insert(path.begin(), p);
        QWidget* viewport = view(product)->viewport();
        for (const rw::PermissionItem* p : path) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, rowRect(product, p).center());
            QTest::keyClick(view(product), Qt::Key_Right);
        }
        const QRect rect = rowRect(product, item);
        ASSERT_TRUE(rect.isValid() && viewport->rect().contains(rect.center()))
            << item->caption().toStdString();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
        ASSERT_EQ(model(product)->itemFromIndex(view(product)->currentIndex()), item);
    }

    // Right-click on the item, then a click on the popup entry.
    void popupLevel(int product, const rw::PermissionItem* item, QAction* entry)
    {
        QWidget* viewport = view(product)->viewport();
        const QPoint at = rowRect(product, item).center();
        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        QMenu* menu = window->PopupMenu1;
        // The window system turns a right-click into a context menu request; the test's
        // mouse click does not pass through it, so the request follows as the system sends it.
        if (!menu->isVisible()) {
            QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &request);
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        ASSERT_TRUE(entry->isVisible() && entry->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QTRY_VERIFY(!menu->isVisible());
    }

    QToolButton* headerButton(const QString& caption) const
    {
        for (QToolButton* b : window->HeaderPanel->findChildren<QToolButton*>())
            if (b->isVisible() && b->text() == caption)
                return b;
        ADD_FAILURE() << "no visible header button " << caption.toStdString();
        return nullptr;
    }
    void clickHeader(const QString& caption)
    {
        QToolButton* b = headerButton(caption);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << caption.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The next profile of the list, picked with the Down key as a user does.
    void nextProfile(int product)
    {
        QComboBox* combo = window->ComboBox[size_t(product - 1)];
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
    }

    // A leaf with an identifier of its own, below a top-level group, not in `avoid`.
    rw::PermissionItem* plainLeaf(int product, const std::vector<int>& avoid = {}) const
    {
        const rw::PermissionTree& tree = window->tree(product);
        for (rw::PermissionItem* item : tree.items()) {
            if (item->isGroup() || item->hasChildren() || !item->parent() ||
                item->parent()->parent() || tree.findById(item->id()).size() != 1)
                continue;
            if (std::find(avoid.begin(), avoid.end(), item->id()) == avoid.end())
                return item;
        }
        return nullptr;
    }

    rwtest::TempDir suite;
    rwtest::TempDir temp;
    StartupEnvironment env;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TBenutzerprofile> window;
};

const std::vector<int> kServiceRepairFields = {71, 72, 73, 74, 75, 76, 77, 78, 54, 55, 56, 84};

} // namespace

TEST_F(EndToEnd, AdministratorsPassThroughEveryProduct)
{
    DialogDriver dialogs;

    // Start-up: the repair hands the old level of "Buchhaltung" on before the window shows.
    ASSERT_TRUE(window->FormCreate());
    {
        const TableView amb = readWithPxlib(suite / "AMB_PROFILE.DB", "BESCHREIBUNG");
        const auto& row = amb.rows.at("Buchhaltung");
        EXPECT_EQ(row.at("2"), "1");
        for (int id : kServiceRepairFields)
            EXPECT_EQ(row.at(field(id)), "3") << id;
    }
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(window->activeProduct(), 1);
    EXPECT_EQ(window->windowTitle(), rw::product(1).windowCaption());
    EXPECT_EQ(window->ComboBox[0]->currentText(), QStringLiteral("Administrator"));
    EXPECT_EQ(window->L[0]->text(), QStringLiteral("Versionscheck \"TORVEX.EXE\" -> OK."));
    EXPECT_EQ(window->L[2]->text(), QStringLiteral("Versionsnummer \"FENNIX.EXE\" -> zu klein!"));

    // Service billing: a header button on a leaf, saved by picking the next profile; a
    // profile created and deleted again through the header.
    clickTab(2);
    EXPECT_EQ(window->windowTitle(), rw::product(2).windowCaption());
    rw::PermissionItem* ambLeaf = plainLeaf(2, kServiceRepairFields);
    ASSERT_NE(ambLeaf, nullptr);
    clickItem(2, ambLeaf);
    EXPECT_EQ(window->ComboBox[1]->currentText(), QStringLiteral("Abrechnung"));
    clickHeader(QStringLiteral("nur Lesen"));
    EXPECT_EQ(ambLeaf->state(), rw::level::RO);
    nextProfile(2);
    EXPECT_EQ(window->ComboBox[1]->currentText(), QStringLiteral("Administrator"));
    dialogs.expectInput(QStringLiteral("Aushilfe"));
    clickHeader(QStringLiteral("neues Profil"));
    EXPECT_EQ(window->ComboBox[1]->currentText(), QStringLiteral("Aushilfe"));
    dialogs.expectMessage(QStringLiteral(">>Aushilfe<<"), QStringLiteral("Ja"));
    clickHeader(QStringLiteral("Profil löschen"));
    EXPECT_EQ(window->ComboBox[1]->findText(QStringLiteral("Aushilfe")), -1);

    // Cash allowance (too old, still editable): the popup on a leaf, saved by the next
    // profile; a new profile that stays.
    clickTab(3);
    rw::PermissionItem* fenLeaf = plainLeaf(3);
    ASSERT_NE(fenLeaf, nullptr);
    clickItem(3, fenLeaf);
    popupLevel(3, fenLeaf, window->M1);
    EXPECT_EQ(fenLeaf->state(), rw::level::kein);
    nextProfile(3);
    EXPECT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Kasse"));
    dialogs.expectInput(QStringLiteral("Empfang"));
    clickHeader(QStringLiteral("neues Profil"));
    EXPECT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Empfang"));

    // The overview of the new profile, kept as a PDF from the preview (Ctrl+S, a name typed
    // into the file dialog) and read back with pdftotext.
    clickHeader(QStringLiteral("Profil drucken"));
    ASSERT_EQ(window->openPreviews().size(), 1);
    rep::ReportPreview* preview = window->openPreviews().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    const QString pdf = QString::fromStdString((temp.path() / "Empfang.pdf").string());
    dialogs.expectFile(pdf);
    preview->activateWindow();
    QTest::keyClick(preview, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(fs::exists(pdf.toStdString()));
    const QString text = rwtest::pdfText(pdf, {QStringLiteral("-layout")});
    EXPECT_TRUE(text.contains(QStringLiteral("Empfang (Zelvo fennik)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(Zugriff)")));
    EXPECT_FALSE(text.contains(QStringLiteral("(Schreiben)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Seite 1")));
    EXPECT_TRUE(text.contains(fenLeaf->caption().left(20))) << fenLeaf->caption().toStdString();
    QTest::keyClick(preview, Qt::Key_Escape);
    QTRY_VERIFY(window->openPreviews().isEmpty());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Cash desk: installed without a table.
    clickTab(4);
    EXPECT_EQ(window->suiStatusBar1->text(),
              QStringLiteral("FEHLER: Kann Profiledatenbank nicht öffnen."));
    EXPECT_FALSE(window->BitBtn1->isEnabled());

    // Care: the popup on a leaf of "Administrator"; a typed profile name committed with
    // Enter saves it (and its user); a header button on a whole group of "Praktikant",
    // handed down on "Ja"; "OK" saves, updates the profile's user and ends the program.
    clickTab(1);
    EXPECT_EQ(window->ComboBox[0]->currentText(), QStringLiteral("Administrator"));
    rw::PermissionItem* kur161 = window->tree(1).findById(161).front();
    clickItem(1, kur161);
    popupLevel(1, kur161, window->M2);
    EXPECT_EQ(kur161->state(), rw::level::RO);
    QLineEdit* name = window->ComboBox[0]->lineEdit();
    QTest::mouseDClick(name, Qt::LeftButton);
    QTest::keySequence(name, QKeySequence::SelectAll);
    dialogs.expectMessage(QStringLiteral("Aktualisierung für 1 Benutzer"), QStringLiteral("OK"));
    QTest::keyClicks(name, QStringLiteral("Praktikant"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(window->ComboBox[0]->currentText(), QStringLiteral("Praktikant"));
    rw::PermissionItem* stammdaten = window->tree(1).findByCaption(QStringLiteral("Stammdaten"));
    ASSERT_NE(stammdaten, nullptr);
    clickItem(1, stammdaten);
    dialogs.expectMessage(QStringLiteral("untergeordnete Menüpunkte"), QStringLiteral("Ja"));
    clickHeader(QStringLiteral("Administrator"));
    dialogs.expectMessage(QStringLiteral("Aktualisierung für 1 Benutzer"), QStringLiteral("OK"));
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(dialogs.shown.size(), 7) << dialogs.shown.join(" | ").toStdString();
    window.reset(); // the program has ended: nothing of ours holds a table any more
    dm.reset();

    // What the files hold, as pxlib reads them.
    const TableView kur = readWithPxlib(suite / "KUR_PROFILE.DB", "BESCHREIBUNG");
    EXPECT_EQ(kur.count, 4u);
    EXPECT_EQ(kur.rows.at("Administrator").at("161"), "2");
    EXPECT_EQ(kur.rows.at("Praktikant").at("161"), "4");
    for (int id = 161; id <= 170; ++id)
        EXPECT_EQ(kur.rows.at("Praktikant").at(field(id)), "4") << id;
    EXPECT_EQ(kur.rows.at("Pflegefachkraft").at("161"), "3"); // untouched

    const TableView users = readWithPxlib(suite / "KUR_UserID.DB", "NAME");
    EXPECT_EQ(users.count, 5u);
    EXPECT_EQ(users.rows.at("Anna Böhm").at("161"), "2");    // profile 1: Administrator
    EXPECT_EQ(users.rows.at("Uwe Krüger").at("165"), "4");   // profile 4: Praktikant
    EXPECT_EQ(users.rows.at("Petra Müller").at("161"), "1"); // profile 2: not saved

    const TableView amb = readWithPxlib(suite / "AMB_PROFILE.DB", "BESCHREIBUNG");
    EXPECT_EQ(amb.count, 3u);
    EXPECT_EQ(amb.rows.count("Aushilfe"), 0u);
    EXPECT_EQ(amb.rows.at("Abrechnung").at(field(ambLeaf->id())), "2");
    EXPECT_EQ(amb.rows.at("Buchhaltung").at("2"), "1");

    const TableView fen = readWithPxlib(suite / "FEN_PROFILE.DB", "BESCHREIBUNG");
    EXPECT_EQ(fen.count, 3u);
    EXPECT_EQ(fen.rows.at("Administrator").at(field(fenLeaf->id())), "1");
    ASSERT_EQ(fen.rows.count("Empfang"), 1u);
    EXPECT_EQ(fen.rows.at("Empfang").at(field(fenLeaf->id())), "2");

    // Every table and its indexes stay sound.
    for (const char* table :
         {"KUR_PROFILE.DB", "KUR_UserID.DB", "AMB_PROFILE.DB", "FEN_PROFILE.DB"}) {
        QProcess verify;
        verify.start(QStringLiteral(RW_PDXTOOL),
                     {QStringLiteral("verify"), QString::fromStdString((suite / table).string())});
        ASSERT_TRUE(verify.waitForFinished(30000));
        EXPECT_EQ(verify.exitCode(), 0) << table << ": " << verify.readAll().toStdString();
    }
}
