// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductPage.h"
#include "Prompts.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QTreeView;
class QWidget;
class TDataModule1;
class CompareWindow;

namespace mt {
class MemTable;
class CsvFormat;
} // namespace mt
namespace rep {
class ReportPreview;
} // namespace rep

namespace rw {
struct VersionCheck;
class PermissionTree;
class MessageDialog;
class InputDialog;
class DialogPrompts;
class NormalCursorPrompts;
class ProfileStore;
class Backups;
struct SwitchResult;
class TPrintProfilListe2;
} // namespace rw

// What start-up needs from the machine; tests replace parts of it.
struct StartupEnvironment {
    QString programFile;            // the running program file
    QString programDir;             // its directory, with or without a trailing separator
    QString tempDir;                // the user's own temporary directory (userTempDir())
    rw::Prompts* prompts = nullptr; // questions and messages; the window's own dialogs when null
    QString backupRoot;             // backups before changes; next to our settings when empty
};

StartupEnvironment defaultStartupEnvironment();

// The main window: the header, one ProductPage per product, the right-hand panel and the status
// line, and the active-product state; handlers are thin and call the logic layers.
class TBenutzerprofile : public QMainWindow {
    Q_OBJECT

public:
    TBenutzerprofile(TDataModule1& dataModule, StartupEnvironment env, QWidget* parent = nullptr);
    ~TBenutzerprofile() override;

    // Start-up of the window; false after a fatal failure (the message has been shown and
    // the program must end without showing the window).
    bool FormCreate();

    // Message box of the window.
    int MSDialog(const QString& Msg, int DlgType, int Buttons, int HelpCtx);
    // Reads the fixed file version of forfile into V1..V4; leaves them as they are when
    // the file carries none.
    void GetBuildInfo(const QString& forfile, std::uint16_t& V1, std::uint16_t& V2,
                      std::uint16_t& V3, std::uint16_t& V4);

    rw::Prompts& prompts();
    int activeProduct() const; // 1..4, 0 when no tab is active
    rw::PermissionTree& tree(int product);

    // Activation handlers; called from the window's activation events.
    void FormActivate();
    void FormDeactivate();

    // Handlers.
    void suitempPageControl1Change();
    void UpdateBox();
    void LoadItems();
    void DisableAll();
    void TreeView1Click(QTreeView* Sender);
    void M1Click();
    void M2Click();
    void M3Click();
    void M4Click();
    void allesEinblenden1Click();
    void allesAusblenden1Click();
    void suitempComboBox1Change();
    void suitempBitBtn1Click();
    void suitempBitBtn2Click();
    void newBTNClick();
    void DeleteBTNClick();
    void suiButton1Click();
    void ExportItems();
    void suiStatusBar1DblClick();

    // Widgets, named as the design names them (also their objectNames).
    QWidget* HeaderPanel = nullptr;
    QToolButton* NewBTN = nullptr;
    QToolButton* NewBtn1 = nullptr;
    QToolButton* DeleteBTN = nullptr;
    QToolButton* DeleteBtn1 = nullptr;
    QToolButton* TB1 = nullptr;
    QToolButton* TB2 = nullptr;
    QToolButton* TB3 = nullptr;
    QToolButton* TB4 = nullptr;
    QToolButton* TB10 = nullptr;
    QToolButton* TB11 = nullptr;
    QToolButton* TB101 = nullptr;
    QToolButton* TB102 = nullptr;
    QToolButton* TB103 = nullptr;
    QToolButton* TB104 = nullptr;
    QToolButton* suiButton1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* G = nullptr;
    QLabel* R = nullptr;
    QTabWidget* PageControl1 = nullptr;
    // The product's tab with its list, tree and their state; product 1..4.
    ProductPage& page(int product) const { return *m_pages[size_t(product - 1)]; }
    // The pages' widgets by index 0..3 (ComboBox[0] is ComboBox1).
    const PageWidgets<QComboBox> ComboBox{m_pages, &ProductPage::comboBox};
    const PageWidgets<QTreeView> TreeView{m_pages, &ProductPage::treeView};
    const PageWidgets<QLabel> I{m_pages, &ProductPage::versionPicture};
    const PageWidgets<QLabel> L{m_pages, &ProductPage::versionLabel};
    QLabel* suiStatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* M1 = nullptr;
    QAction* M2 = nullptr;
    QAction* M3 = nullptr;
    QAction* M4 = nullptr;
    QAction* allesEinblenden1 = nullptr;
    QAction* allesAusblenden1 = nullptr;
    QAction* Menabbrechen1 = nullptr;

    // Additions of our own: the marker for unsaved levels by each profile list, and the
    // field that finds a menu item above each tree.
    const PageWidgets<QLabel> UnsavedMark{m_pages, &ProductPage::unsavedMark};
    const PageWidgets<QLineEdit> MenuFilterEdit{m_pages, &ProductPage::menuFilterEdit};
    // Whether the product's tree shows levels its stored row does not hold.
    bool hasUnsavedChanges(int product) const;
    // "Sicherungen …": the backups of the active product's tables; one is restored after a
    // question, then the product is loaded anew.
    QPushButton* BackupsBtn = nullptr;
    void backupsClick();
    // Asks, restores the backup in dir into the program directory and reloads the product
    // (rw::restoreBackup). Returns true when it was restored.
    bool restoreBackup(const QString& dir);
    // The directory the backups of this run go to.
    QString backupRoot() const;
    // "Profile vergleichen …": opens the comparison of two profiles of the active product.
    QPushButton* CompareBtn = nullptr;
    CompareWindow* compareClick();

    QString VersionText;

    // The print table and its text format (the report loads with the same format).
    std::unique_ptr<mt::MemTable> MT1;
    std::unique_ptr<mt::CsvFormat> sfCSV;
    // The previews still open, in the order they were opened.
    QList<rep::ReportPreview*> openPreviews() const;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void createHeader();
    void createMiddle(QWidget* parent);
    void createRightPanel(QWidget* panel);
    void createStatusBar();
    void createTreePopup();
    void connectHandlers();
    void fatal(const QString& message);
    void setStatus(const QString& text);
    void showTreePopup(QTreeView* tree, const QPoint& pos);
    void levelCommand(int command);
    QList<QToolButton*> buttonSet(int product) const;
    QList<QToolButton*> allProfileAndLevelButtons() const;
    void guarded(const std::function<void()>& handler);
    void RemoveMissingAddOns();
    int detectProducts();
    rw::SwitchResult resumeActiveProduct();
    void runActivation();
    // Text typed into the active profile list and not committed yet is committed (saved, then
    // loaded) before any other command runs.
    void commitTypedName();
    void setActiveTab(int product);
    void applySwitch(int product, const rw::SwitchResult& result);
    void openPreview(std::unique_ptr<rw::TPrintProfilListe2> report);
    void setCaption(const QString& caption);
    // The caption with " *" while the active product's tree holds unsaved levels.
    void updateTitle();
    // The status line's text when the program directory holds no product.
    QString noProductText() const;

    TDataModule1& m_dm;
    StartupEnvironment m_env;
    std::unique_ptr<rw::DialogPrompts> m_dialogPrompts;
    std::unique_ptr<rw::NormalCursorPrompts> m_prompts;
    rw::MessageDialog* MD1 = nullptr;
    rw::InputDialog* InputDlg = nullptr;
    std::unique_ptr<rw::Backups> m_backups;
    std::unique_ptr<rw::ProfileStore> m_store;
    std::array<ProductPage*, rw::kProductCount> m_pages{};
    int m_activeProduct = 0;
    bool m_firstActivationDone = false;
    bool m_deactivated = true;
    QList<QPointer<rep::ReportPreview>> m_previews;
    bool m_shownOnce = false;
    // The popup's marked level entry: only clicks into a tree move it.
    QAction* m_markedEntry = nullptr;
    // The caption of the active product, without the marker for unsaved levels.
    QString m_caption;
    // Stands where the tabs stand while no product was found.
    QLabel* m_noProductHint = nullptr;
    // The status line's text while nothing else is to be said there.
    QString m_idleStatus;
    // Settings whose values were not understood, with what is used instead.
    QStringList m_settingNotes;
};
