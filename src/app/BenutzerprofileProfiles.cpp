// SPDX-License-Identifier: GPL-3.0-or-later
// Handlers of the main window around the profile table: product switch, list, saving,
// creating and deleting, the caption, the backups and the comparison. The logic lives in
// ProfileStore and BackupRestore; here its results reach the widgets.
#include "Benutzerprofile.h"

#include "BackupRestore.h"
#include "Backups.h"
#include "BackupsDialog.h"
#include "Catalogue.h"
#include "CompareWindow.h"
#include "PermissionTree.h"
#include "ProfileStore.h"
#include "TableBackup.h"
#include "ToolDatamod1.h"
#include "WriteAccess.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

namespace {

// The hourglass for the length of a product switch, restored however the switch ends.
class WaitCursor {
public:
    // Qt stacks override cursors, so each construction is paired with exactly one restore in the
    // destructor, including when switchProduct throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is forbidden because a copy would restore the cursor a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Returns the header buttons of one product. Products 3 and 4 get only "kein Zugriff" (TB10) and
// "Administrator" (TB11), with no middle levels. Any other number yields an empty list, which
// makes applySwitch hide every button.
QList<QToolButton*> TBenutzerprofile::buttonSet(int product) const
{
    switch (product) {
    case 1:
        return {NewBtn1, DeleteBtn1, TB101, TB102, TB103, TB104};
    case 2:
        return {NewBTN, DeleteBTN, TB1, TB2, TB3, TB4};
    case 3:
    case 4:
        return {NewBTN, DeleteBTN, TB10, TB11};
    default:
        return {};
    }
}

// All fourteen profile and level buttons. A new header button must be added here, or product
// switches will neither hide nor disable it.
QList<QToolButton*> TBenutzerprofile::allProfileAndLevelButtons() const
{
    return {NewBTN, DeleteBTN, NewBtn1, DeleteBtn1, TB1,   TB2,   TB3,
            TB4,    TB10,      TB11,    TB101,      TB102, TB103, TB104};
}

// Carries a switch result over to the widgets. The order matters: the product's buttons are shown
// and enabled first, then DisableAll may disable them again. The OK button is touched only when
// the result gives it a value. M2 and M3 are hidden for products without middle levels. The
// read-only note replaces the status line, and afterwards it only clears a status that is such a
// note, so other messages stay.
void TBenutzerprofile::applySwitch(int product, const rw::SwitchResult& r)
{
    setCaption(r.caption);
    page(product).enableProduct(r.productControlsEnabled);
    if (r.headerButtons == rw::HeaderButtons::ShowProductSet) {
        const QList<QToolButton*> mine = buttonSet(product);
        for (QToolButton* b : allProfileAndLevelButtons())
            b->setVisible(mine.contains(b));
        for (QToolButton* b : mine)
            b->setEnabled(true);
    } else if (r.headerButtons == rw::HeaderButtons::DisableAll) {
        for (QToolButton* b : allProfileAndLevelButtons())
            b->setEnabled(false);
    }
    if (r.disableAll)
        DisableAll();
    if (r.okButtonEnabled)
        BitBtn1->setEnabled(*r.okButtonEnabled);
    if (r.outcome == rw::SwitchOutcome::Ok) {
        M2->setVisible(r.middleLevelsVisible);
        M3->setVisible(r.middleLevelsVisible);
        page(product).showList(r.list);
        // Resumed, the tree keeps the levels it showed, unsaved ones included.
        if (!r.resumed)
            page(product).noteLoad(r.list.load, m_store->currentName());
    }
    if (r.focusTree)
        page(product).treeView()->setFocus();
    // A user who may read but not write is told now, before editing, not at "OK".
    if (r.outcome == rw::SwitchOutcome::Ok) {
        const QString readOnly = rw::readOnlyNote(ProgramDir, product);
        if (!readOnly.isEmpty())
            setStatus(readOnly);
        else if (suiStatusBar1->text().startsWith(QStringLiteral("Nur Lesen: ")))
            setStatus(m_idleStatus);
    }
}

void TBenutzerprofile::suitempPageControl1Change()
{
    // 0 when no product was found, so nothing is switched.
    const int product = activeProduct();
    if (product < 1)
        return;
    rw::SwitchResult result;
    {
        // Scoped so that the cursor is back before the widgets change in applySwitch.
        WaitCursor wait;
        result = m_store->switchProduct(tree(product));
    }
    applySwitch(product, result);
}

// Returns the result so that FormActivate can tell whether resuming worked or whether it must
// start over with the first installed product.
rw::SwitchResult TBenutzerprofile::resumeActiveProduct()
{
    const int product = activeProduct();
    rw::SwitchResult result;
    {
        WaitCursor wait;
        result = m_store->resumeProduct(tree(product));
    }
    applySwitch(product, result);
    return result;
}

void TBenutzerprofile::UpdateBox()
{
    if (const int product = activeProduct()) {
        // The list and the loaded profile both come from the store, and noteLoad records which
        // profile the tree now shows.
        const rw::ProfileList list = m_store->updateBox(tree(product));
        page(product).showList(list);
        page(product).noteLoad(list.load, m_store->currentName());
    }
}

void TBenutzerprofile::LoadItems()
{
    if (const int product = activeProduct()) {
        ProductPage& shown = page(product);
        // Loads the levels of the profile named by the list's current text, then redraws so the
        // tree shows them.
        shown.noteLoad(m_store->loadItems(tree(product), shown.comboBox()->currentText()),
                       m_store->currentName());
        shown.redrawTree();
    }
}

void TBenutzerprofile::DisableAll()
{
    // Every page is disabled, not only the active one, together with all level buttons and OK, so
    // nothing can write to a table that could not be opened.
    for (ProductPage* each : m_pages)
        each->disableListAndTree();
    for (QToolButton* b : allProfileAndLevelButtons())
        b->setEnabled(false);
    BitBtn1->setEnabled(false);
    setStatus(QStringLiteral("FEHLER: Kann Profiledatenbank nicht öffnen."));
}

void TBenutzerprofile::suitempComboBox1Change()
{
    const int product = activeProduct();
    if (product < 1)
        return;
    ProductPage& shown = page(product);
    const QString text = shown.comboBox()->currentText();
    // Taken as committed before the save, whose message box moves the focus out of the list.
    shown.setCommittedText(text);
    const rw::ListChangeResult r = m_store->listChanged(tree(product), text);
    // A load resets the page's record. A save only marks it as stored, and any other save outcome
    // leaves the unsaved mark as it is.
    if (r.load)
        shown.noteLoad(*r.load, m_store->currentName());
    else if (r.save.outcome == rw::SaveOutcome::Saved)
        shown.noteStored();
    shown.redrawTree();
}

void TBenutzerprofile::suitempBitBtn1Click()
{
    commitTypedName();
    const int product = activeProduct();
    // When the store refuses (okClicked false), the window stays open with the user's levels. With
    // no product, the window closes at once.
    if (product >= 1 && !m_store->okClicked(tree(product)))
        return;
    if (product >= 1)
        page(product).noteStored();
    close();
}

void TBenutzerprofile::suitempBitBtn2Click()
{
    close();
}

void TBenutzerprofile::newBTNClick()
{
    commitTypedName();
    const int product = activeProduct();
    if (product < 1)
        return;
    // Only a created profile updates the list and tree; every other outcome leaves the page as it
    // was.
    const rw::NewProfileResult r = m_store->newProfile(tree(product));
    if (r.outcome == rw::NewProfileResult::Outcome::Created) {
        page(product).showList(r.list);
        page(product).noteLoad(r.list.load, m_store->currentName());
    }
}

void TBenutzerprofile::DeleteBTNClick()
{
    commitTypedName();
    const int product = activeProduct();
    if (product < 1)
        return;
    const rw::DeleteProfileResult r =
        m_store->deleteProfile(tree(product), page(product).comboBox()->currentText());
    using O = rw::DeleteProfileResult::Outcome;
    // NotFound refreshes the list too, since the store returns an updated list for it.
    if (r.outcome == O::Deleted || r.outcome == O::NotFound) {
        page(product).showList(r.list);
        page(product).noteLoad(r.list.load, m_store->currentName());
    }
}

// --- Caption and unsaved changes ------------------------------------------------------

void TBenutzerprofile::setCaption(const QString& caption)
{
    // Kept so that updateTitle can rebuild the title whenever a page signals that unsaved changes
    // began or ended.
    m_caption = caption;
    updateTitle();
}

void TBenutzerprofile::updateTitle()
{
    const int p = activeProduct();
    const bool modified = p >= 1 && page(p).hasUnsavedChanges();
    // For example, a caption "X" with unsaved levels gives "X *". An empty caption leaves the
    // current title alone.
    if (!m_caption.isEmpty())
        setWindowTitle(modified ? m_caption + QStringLiteral(" *") : m_caption);
}

bool TBenutzerprofile::hasUnsavedChanges(int product) const
{
    return product >= 1 && page(product).hasUnsavedChanges();
}

// --- Backups and the comparison -------------------------------------------------------

QString TBenutzerprofile::backupRoot() const
{
    return m_backups ? m_backups->root() : QString();
}

void TBenutzerprofile::backupsClick()
{
    const int p = activeProduct();
    if (p < 1 || !m_backups)
        return;
    std::vector<tb::Backup> all;
    // A failure to list the backups is shown in the error box; the dialog then opens with an empty
    // list.
    guarded([&] { all = rw::productBackups(*m_backups, p); });
    BackupsDialog dialog(rw::product(p).tabCaption, all, m_backups->root(), this);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenDir().isEmpty())
        return;
    restoreBackup(dialog.chosenDir());
}

bool TBenutzerprofile::restoreBackup(const QString& dir)
{
    if (activeProduct() < 1 || !m_backups)
        return false;
    // The status is shown whatever the outcome. A reload runs the full product switch again, so
    // the list and tree show the restored table.
    const rw::RestoreResult r = rw::restoreBackup(*m_store, *m_backups, ProgramDir, dir, prompts());
    if (!r.status.isEmpty())
        setStatus(r.status);
    if (r.reloadProduct())
        suitempPageControl1Change();
    // True only when the restore really happened, not when it was declined or failed.
    return r.outcome == rw::RestoreResult::Outcome::Restored;
}

CompareWindow* TBenutzerprofile::compareClick()
{
    const int p = activeProduct();
    if (p < 1)
        return nullptr;
    // Parented to the main window and shown without blocking. The window is returned to the
    // caller, or nullptr when no product is active.
    auto* window = new CompareWindow(m_dm.ToolSession, ProgramDir, tree(p), prompts(), this);
    window->show();
    return window;
}
