// SPDX-License-Identifier: GPL-3.0-or-later
// Handlers of the main window: activation, product detection, tree and level commands.
// Each is a few lines that pick the active product's parts and call the logic.
#include "Benutzerprofile.h"

#include "About.h"
#include "Catalogue.h"
#include "LevelCommands.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"
#include "Pictures.h"
#include "ProductDetection.h"
#include "ProfileStore.h"
#include "SystemInfo.h"
#include "ToolDatamod1.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <array>
#include <utility>

namespace {

// A click into the tree's empty space below the last item keeps the selection: the level
// buttons act on the selected item, and a selection cleared by a stray click would make the
// next one do nothing without a word. The tree still takes the focus.
class EmptySpaceClicks : public QObject {
public:
    explicit EmptySpaceClicks(QTreeView* tree) : QObject(tree), m_tree(tree) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(e);
            if (m_tree->indexAt(mouse->position().toPoint()).isValid())
                break;
            if (e->type() == QEvent::MouseButtonPress)
                m_tree->setFocus(Qt::MouseFocusReason);
            // A right click still opens the tree's popup through its context menu event.
            return true;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QTreeView* m_tree;
};

} // namespace

void TBenutzerprofile::connectHandlers()
{
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        // The tab has changed on the screen, but the product left is still the active one.
        commitTypedName();
        m_activeProduct = index + 1;
        suitempPageControl1Change();
    });
    // Ctrl+Tab and Ctrl+Shift+Tab go to the next and previous shown product from anywhere in
    // the window, not only from inside the tab control: after a table that did not open, its
    // controls are disabled and the focus stands in the right-hand panel.
    const auto stepTab = [this](int step) {
        const int count = PageControl1->count();
        for (int i = 1; i < count; ++i) {
            const int index = ((PageControl1->currentIndex() + step * i) % count + count) % count;
            if (PageControl1->isTabVisible(index)) {
                PageControl1->setCurrentIndex(index);
                return;
            }
        }
    };
    // The keys themselves, not the platform's "next child" binding: on X11 without a desktop
    // theme that binding does not include Ctrl+Shift+Tab.
    auto* next = new QShortcut(this);
    next->setKeys(
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    connect(next, &QShortcut::activated, this, [stepTab] { stepTab(1); });
    auto* previous = new QShortcut(this);
    previous->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                       QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    connect(previous, &QShortcut::activated, this, [stepTab] { stepTab(-1); });
    for (int i = 0; i < rw::kProductCount; ++i) {
        QTreeView* tree = TreeView[i];
        tree->viewport()->installEventFilter(new EmptySpaceClicks(tree));
        connect(tree, &QTreeView::clicked, this, [this, tree] { TreeView1Click(tree); });
        connect(tree, &QWidget::customContextMenuRequested, this,
                [this, tree](const QPoint& pos) { showTreePopup(tree, pos); });
        QComboBox* combo = ComboBox[i];
        // A pick from the list, or typed text once it is committed (Enter, leaving the list or
        // any other command): saving on every keystroke would show a message after each
        // character. Enter on a typed name that is in the list also activates it: one commit.
        connect(combo, &QComboBox::activated, this, &TBenutzerprofile::suitempComboBox1Change);
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this] {
            // Leaving the window for another of ours (the preview) closed the table; the
            // text is committed by the next command instead.
            if (!m_deactivated)
                commitTypedName();
        });
    }
    // Every command commits a typed name first (levelCommand, newBTNClick, ...), as leaving the
    // list would: header buttons do not take the focus from the list when clicked.
    for (QToolButton* b : {TB1, TB101, TB10})
        connect(b, &QToolButton::clicked, this, &TBenutzerprofile::M1Click);
    for (QToolButton* b : {TB2, TB102})
        connect(b, &QToolButton::clicked, this, &TBenutzerprofile::M2Click);
    for (QToolButton* b : {TB3, TB103})
        connect(b, &QToolButton::clicked, this, &TBenutzerprofile::M3Click);
    for (QToolButton* b : {TB4, TB104, TB11})
        connect(b, &QToolButton::clicked, this, &TBenutzerprofile::M4Click);
    // Choosing a checkable entry marks it; the mark is put back at once, as it follows only the
    // clicks into a tree.
    const std::array<std::pair<QAction*, void (TBenutzerprofile::*)()>, 4> levelEntries = {{
        {M1, &TBenutzerprofile::M1Click},
        {M2, &TBenutzerprofile::M2Click},
        {M3, &TBenutzerprofile::M3Click},
        {M4, &TBenutzerprofile::M4Click},
    }};
    for (const auto& [entry, handler] : levelEntries) {
        connect(entry, &QAction::triggered, this, [this, handler] {
            m_markedEntry->setChecked(true);
            (this->*handler)();
        });
    }
    connect(allesEinblenden1, &QAction::triggered, this, &TBenutzerprofile::allesEinblenden1Click);
    connect(allesAusblenden1, &QAction::triggered, this, &TBenutzerprofile::allesAusblenden1Click);
    for (QToolButton* b : {NewBTN, NewBtn1})
        connect(b, &QToolButton::clicked, this, &TBenutzerprofile::newBTNClick);
    for (QToolButton* b : {DeleteBTN, DeleteBtn1})
        connect(b, &QToolButton::clicked, this, &TBenutzerprofile::DeleteBTNClick);
    connect(suiButton1, &QToolButton::clicked, this, [this] {
        commitTypedName();
        suiButton1Click();
    });
    connect(BitBtn1, &QPushButton::clicked, this, &TBenutzerprofile::suitempBitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TBenutzerprofile::suitempBitBtn2Click);
}

void TBenutzerprofile::commitTypedName()
{
    const int product = activeProduct();
    if (product < 1)
        return;
    const size_t i = size_t(product - 1);
    if (!ComboBox[i]->isEnabled() || ComboBox[i]->currentText() == m_listText[i])
        return;
    suitempComboBox1Change();
}

// Runs a handler the way the event loop runs one: a failure nobody handled ends the
// command and is shown in the error box; the program goes on.
void TBenutzerprofile::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        prompts().errorBox(QString::fromUtf8(e.what()));
    }
}

bool TBenutzerprofile::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) {
        // Our own modal dialogs and other applications neither deactivate nor activate the
        // window; only a return from another window of ours (the preview) counts.
        runActivation();
    } else if (e->type() == QEvent::WindowDeactivate) {
        QWidget* now = QApplication::activeWindow();
        if (now && now != this && !QApplication::activeModalWidget() && !now->isModal())
            FormDeactivate();
    }
    return QMainWindow::event(e);
}

void TBenutzerprofile::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The first activation belongs to the first showing, also where the window manager does
    // not give the new window the focus. Queued, so that its boxes come over a shown window;
    // an activation event that comes first has done the work already.
    QMetaObject::invokeMethod(this, &TBenutzerprofile::runActivation, Qt::QueuedConnection);
}

void TBenutzerprofile::runActivation()
{
    if (m_deactivated)
        guarded([this] { FormActivate(); });
}

bool TBenutzerprofile::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == suiStatusBar1 && e->type() == QEvent::MouseButtonDblClick) {
        commitTypedName();
        suiStatusBar1DblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void TBenutzerprofile::keyPressEvent(QKeyEvent* e)
{
    // Enter that no widget took: a button with the focus takes it itself; in a profile list it
    // commits the typed name (done by the list); anywhere else it presses "OK".
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        QWidget* focus = focusWidget();
        for (QComboBox* combo : ComboBox) {
            if (focus && (focus == combo || combo->isAncestorOf(focus)))
                return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
            if (button->isEnabled() && button->isVisible())
                button->click();
            return;
        }
        if (BitBtn1->isEnabled() && BitBtn1->isVisible()) {
            BitBtn1->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(e);
}

rw::PermissionTree& TBenutzerprofile::tree(int product)
{
    return *m_trees[size_t(product - 1)];
}

int TBenutzerprofile::activeProduct() const
{
    return m_activeProduct;
}

// --- Product detection ---------------------------------------------------------------

void TBenutzerprofile::showVersionCheck(int product, const rw::VersionCheck& check)
{
    const int i = product - 1;
    const bool ok = check.passes;
    I[i]->setPixmap(ok ? G->pixmap() : R->pixmap());
    I[i]->setAccessibleName(ok ? QStringLiteral("Version in Ordnung")
                               : QStringLiteral("Version zu alt"));
    I[i]->setAccessibleDescription(check.label);
    L[i]->setText(check.label);
    L[i]->adjustSize();
    L[i]->setToolTip(check.hint);
    L[i]->setAccessibleDescription(check.hint);
}

void TBenutzerprofile::RemoveMissingAddOns()
{
    for (const rw::AddOn& addOn : rw::addOns()) {
        if (!rw::addOnPresent(addOn.tag, ProgramDir))
            m_trees[0]->removeTag(addOn.tag);
    }
}

// Returns the first installed product, 0 when none is; shows the tabs of the installed ones.
int TBenutzerprofile::detectProducts()
{
    int first = 0;
    for (int p = 1; p <= rw::kProductCount; ++p) {
        const rw::VersionCheck check = rw::checkProduct(p, ProgramDir);
        PageControl1->setTabVisible(p - 1, check.installed);
        if (!check.installed)
            continue;
        if (!first)
            first = p;
        showVersionCheck(p, check);
        if (p == 1)
            RemoveMissingAddOns();
    }
    PageControl1->setVisible(first != 0);
    return first;
}

void TBenutzerprofile::setActiveTab(int product)
{
    // Chosen by code: the caller runs the product switch itself, once.
    const QSignalBlocker block(PageControl1);
    PageControl1->setCurrentIndex(product - 1);
    m_activeProduct = product;
}

void TBenutzerprofile::FormActivate()
{
    m_deactivated = false;
    const int previous = m_activeProduct;
    int first = 0;
    {
        const QSignalBlocker block(PageControl1);
        first = detectProducts();
    }
    // A later activation (the return from the preview) keeps the active product while it
    // is installed, and with it the levels the user has not saved yet, as long as the shown
    // profile is still there. Without it, the first installed product with its first profile.
    if (m_firstActivationDone && previous && PageControl1->isTabVisible(previous - 1)) {
        setActiveTab(previous);
        const rw::SwitchResult resumed = resumeActiveProduct();
        if (resumed.resumed || resumed.outcome != rw::SwitchOutcome::Ok || previous == first)
            return;
    }
    m_firstActivationDone = true;
    // The backups and the comparison belong to a product; "Profil drucken" stays usable and
    // says why there is nothing to print.
    BackupsBtn->setEnabled(first != 0);
    CompareBtn->setEnabled(first != 0);
    m_noProductHint->setText(first ? QString() : noProductText());
    m_noProductHint->setVisible(!first);
    if (!first) {
        m_activeProduct = 0;
        // No product to act on: the three sets of level buttons, which share their places,
        // would otherwise stand on top of each other with their captions run together.
        for (QToolButton* b : allProfileAndLevelButtons())
            b->setVisible(false);
        setStatus(noProductText());
        return;
    }
    if (suiStatusBar1->text() == noProductText())
        setStatus(m_idleStatus);
    setActiveTab(first);
    suitempPageControl1Change();
}

QString TBenutzerprofile::noProductText() const
{
    return QStringLiteral("Kein Zelvo-Programm in \"%1\" gefunden. Starten Sie Rechtewart mit "
                          "dem Verzeichnis der Zelvo-Programme oder mit --choose-dir.")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(ProgramDir)));
}

void TBenutzerprofile::FormDeactivate()
{
    m_deactivated = true;
    m_store->closeTable();
}

// --- Tree and level commands ----------------------------------------------------------

rw::PermissionItem* TBenutzerprofile::selectedItem(int product) const
{
    if (product < 1)
        return nullptr;
    QTreeView* view = TreeView[size_t(product - 1)];
    const QModelIndex current =
        view->selectionModel() ? view->selectionModel()->currentIndex() : QModelIndex();
    if (!current.isValid() || !view->selectionModel()->isSelected(current))
        return nullptr;
    return m_models[size_t(product - 1)]->itemFromIndex(current);
}

void TBenutzerprofile::TreeView1Click(QTreeView* Sender)
{
    const int product =
        int(std::find(TreeView.begin(), TreeView.end(), Sender) - TreeView.begin()) + 1;
    if (product > rw::kProductCount)
        return;
    rw::PermissionItem* item = selectedItem(product);
    if (!item)
        return;
    const std::optional<int> command =
        rw::commandForState(rw::product(product).levelSet, item->state());
    if (!command)
        return;
    QAction* entries[] = {M1, M2, M3, M4};
    m_markedEntry = entries[*command - 1];
    m_markedEntry->setChecked(true);
}

void TBenutzerprofile::showTreePopup(QTreeView* tree, const QPoint& pos)
{
    // A right-click on an item selects it first, so the level lands where the user pointed.
    const QModelIndex index = tree->indexAt(pos);
    if (index.isValid()) {
        tree->setCurrentIndex(index);
        TreeView1Click(tree);
    }
    PopupMenu1->popup(tree->viewport()->mapToGlobal(pos));
}

void TBenutzerprofile::levelCommand(int command)
{
    commitTypedName();
    const int product = activeProduct();
    if (product < 1)
        return;
    guarded([&] { rw::runLevelCommand(tree(product), selectedItem(product), command, prompts()); });
    TreeView[size_t(product - 1)]->viewport()->update();
}

void TBenutzerprofile::M1Click()
{
    levelCommand(1);
}
void TBenutzerprofile::M2Click()
{
    levelCommand(2);
}
void TBenutzerprofile::M3Click()
{
    levelCommand(3);
}
void TBenutzerprofile::M4Click()
{
    levelCommand(4);
}

void TBenutzerprofile::allesEinblenden1Click()
{
    if (int p = activeProduct())
        TreeView[size_t(p - 1)]->expandAll();
}

void TBenutzerprofile::allesAusblenden1Click()
{
    const int p = activeProduct();
    if (!p)
        return;
    QTreeView* view = TreeView[size_t(p - 1)];
    const bool hadSelection = selectedItem(p) != nullptr;
    QModelIndex top = view->currentIndex();
    while (top.parent().isValid())
        top = top.parent();
    view->collapseAll();
    // A following level command must act on an item the user can see: the top item that held
    // the selected one takes the selection.
    if (hadSelection)
        view->selectionModel()->setCurrentIndex(top, QItemSelectionModel::ClearAndSelect);
}

void TBenutzerprofile::suiStatusBar1DblClick()
{
    // Made for this opening and freed when it has been closed.
    TAboutBox box(rw::systemInfo(), VersionText, ProgramDir, prompts(), this);
    box.exec();
}
