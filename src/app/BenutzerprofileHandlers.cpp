// SPDX-License-Identifier: GPL-3.0-or-later
// Handlers of the main window: activation, product detection, tree and level commands.
// Each is a few lines that pick the active product's parts and call the logic.
#include "Benutzerprofile.h"

#include "About.h"
#include "Catalogue.h"
#include "LevelCommands.h"
#include "PermissionTree.h"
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
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <utility>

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
    for (ProductPage* each : m_pages) {
        QTreeView* tree = each->treeView();
        connect(tree, &QTreeView::clicked, this, [this, tree] { TreeView1Click(tree); });
        connect(tree, &QWidget::customContextMenuRequested, this,
                [this, tree](const QPoint& pos) { showTreePopup(tree, pos); });
        connect(each, &ProductPage::unsavedChanged, this, &TBenutzerprofile::updateTitle);
        QComboBox* combo = each->comboBox();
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
    connect(BackupsBtn, &QPushButton::clicked, this, [this] {
        commitTypedName();
        backupsClick();
    });
    connect(CompareBtn, &QPushButton::clicked, this, [this] {
        commitTypedName();
        compareClick();
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        if (const int p = activeProduct())
            page(p).focusMenuFilter();
    });
}

void TBenutzerprofile::commitTypedName()
{
    const int product = activeProduct();
    if (product < 1)
        return;
    if (page(product).hasTypedName())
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
        for (const ProductPage* each : m_pages) {
            if (each->listHasFocus(focus))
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
    return page(product).tree();
}

int TBenutzerprofile::activeProduct() const
{
    return m_activeProduct;
}

// --- Product detection ---------------------------------------------------------------

void TBenutzerprofile::RemoveMissingAddOns()
{
    for (const rw::AddOn& addOn : rw::addOns()) {
        if (!rw::addOnPresent(addOn.tag, ProgramDir))
            tree(1).removeTag(addOn.tag);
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
        page(p).showVersionCheck(check, G->pixmap(), R->pixmap());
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

void TBenutzerprofile::TreeView1Click(QTreeView* Sender)
{
    const auto owner = std::find_if(m_pages.begin(), m_pages.end(), [Sender](const ProductPage* p) {
        return p->treeView() == Sender;
    });
    if (owner == m_pages.end())
        return;
    const int product = (*owner)->product();
    rw::PermissionItem* item = (*owner)->selectedItem();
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
    ProductPage& shown = page(product);
    guarded([&] { rw::runLevelCommand(shown.tree(), shown.selectedItem(), command, prompts()); });
    shown.redrawTree();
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
    if (const int p = activeProduct())
        page(p).expandAll();
}

void TBenutzerprofile::allesAusblenden1Click()
{
    if (const int p = activeProduct())
        page(p).collapseAll();
}

void TBenutzerprofile::suiStatusBar1DblClick()
{
    // Made for this opening and freed when it has been closed.
    TAboutBox box(rw::systemInfo(), VersionText, ProgramDir, prompts(), this);
    box.exec();
}
