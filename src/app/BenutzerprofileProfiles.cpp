// SPDX-License-Identifier: GPL-3.0-or-later
// Handlers of the main window around the profile table: product switch, list, saving,
// creating and deleting. The logic lives in ProfileStore; here its results reach the widgets.
#include "Benutzerprofile.h"

#include "Catalogue.h"
#include "PermissionTree.h"
#include "ProfileStore.h"
#include "ToolDatamod1.h"
#include "WriteAccess.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

namespace {

// The hourglass for the length of a product switch, restored however the switch ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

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

QList<QToolButton*> TBenutzerprofile::allProfileAndLevelButtons() const
{
    return {NewBTN, DeleteBTN, NewBtn1, DeleteBtn1, TB1,   TB2,   TB3,
            TB4,    TB10,      TB11,    TB101,      TB102, TB103, TB104};
}

void TBenutzerprofile::enableProduct(int product, bool enabled)
{
    const size_t i = size_t(product - 1);
    Rx[i]->setEnabled(enabled);
    ComboBox[i]->setEnabled(enabled);
    TreeView[i]->setEnabled(enabled);
    // The search field works on the tree: usable exactly when the tree is.
    if (MenuFilterEdit[i])
        MenuFilterEdit[i]->setEnabled(enabled);
}

void TBenutzerprofile::redrawTree(int product)
{
    TreeView[size_t(product - 1)]->viewport()->update();
}

void TBenutzerprofile::showList(int product, const rw::ProfileList& list)
{
    // Setting entries and text from code is no user change: the change handlers only
    // listen to picks and committed typing.
    QComboBox* combo = ComboBox[size_t(product - 1)];
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(list.names);
    combo->setCurrentIndex(list.names.indexOf(list.text));
    combo->setEditText(list.text);
    m_listText[size_t(product - 1)] = list.text;
    redrawTree(product);
}

void TBenutzerprofile::applySwitch(int product, const rw::SwitchResult& r)
{
    setCaption(r.caption);
    enableProduct(product, r.productControlsEnabled);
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
        showList(product, r.list);
        // Resumed, the tree keeps the levels it showed, unsaved ones included.
        if (!r.resumed)
            noteLoad(product, r.list.load);
    }
    if (r.focusTree)
        TreeView[size_t(product - 1)]->setFocus();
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
    const int product = activeProduct();
    if (product < 1)
        return;
    rw::SwitchResult result;
    {
        WaitCursor wait;
        result = m_store->switchProduct(tree(product));
    }
    applySwitch(product, result);
}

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
        const rw::ProfileList list = m_store->updateBox(tree(product));
        showList(product, list);
        noteLoad(product, list.load);
    }
}

void TBenutzerprofile::LoadItems()
{
    if (const int product = activeProduct()) {
        noteLoad(product,
                 m_store->loadItems(tree(product), ComboBox[size_t(product - 1)]->currentText()));
        redrawTree(product);
    }
}

void TBenutzerprofile::DisableAll()
{
    for (size_t i = 0; i < TreeView.size(); ++i) {
        TreeView[i]->setEnabled(false);
        ComboBox[i]->setEnabled(false);
        if (MenuFilterEdit[i])
            MenuFilterEdit[i]->setEnabled(false);
    }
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
    const QString text = ComboBox[size_t(product - 1)]->currentText();
    // Taken as committed before the save, whose message box moves the focus out of the list.
    m_listText[size_t(product - 1)] = text;
    const rw::ListChangeResult r = m_store->listChanged(tree(product), text);
    if (r.load)
        noteLoad(product, *r.load);
    else if (r.save.outcome == rw::SaveOutcome::Saved)
        noteStored(product);
    redrawTree(product);
}

void TBenutzerprofile::suitempBitBtn1Click()
{
    commitTypedName();
    const int product = activeProduct();
    if (product >= 1 && !m_store->okClicked(tree(product)))
        return;
    noteStored(product);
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
    const rw::NewProfileResult r = m_store->newProfile(tree(product));
    if (r.outcome == rw::NewProfileResult::Outcome::Created) {
        showList(product, r.list);
        noteLoad(product, r.list.load);
    }
}

void TBenutzerprofile::DeleteBTNClick()
{
    commitTypedName();
    const int product = activeProduct();
    if (product < 1)
        return;
    const rw::DeleteProfileResult r =
        m_store->deleteProfile(tree(product), ComboBox[size_t(product - 1)]->currentText());
    using O = rw::DeleteProfileResult::Outcome;
    if (r.outcome == O::Deleted || r.outcome == O::NotFound) {
        showList(product, r.list);
        noteLoad(product, r.list.load);
    }
}
