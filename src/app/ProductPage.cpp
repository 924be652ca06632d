// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductPage.h"

#include "MenuFilter.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"
#include "Pictures.h"
#include "ProductDetection.h"
#include "ProfileStore.h"
#include "UnsavedChanges.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

constexpr int kProfileStripHeight = 41;
constexpr int kInfoStripHeight = 35;

const QString kUnsavedHint = QStringLiteral("Nicht gespeicherte Änderungen");
const QString kFilterHint = QStringLiteral("Menüpunkt suchen …");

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

// Keys of the filter field. Escape empties it, as users know from search fields; an empty
// field passes Escape on. Enter goes on to the tree, where the level commands act: passed on
// to the window, it would press "OK", which saves and closes.
class FilterKeys : public QObject {
public:
    FilterKeys(QLineEdit* edit, QTreeView* tree) : QObject(edit), m_tree(tree) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, e);
        const int key = static_cast<QKeyEvent*>(e)->key();
        auto* edit = static_cast<QLineEdit*>(watched);
        if (key == Qt::Key_Escape && !edit->text().isEmpty()) {
            edit->clear();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_tree->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QTreeView* m_tree;
};

} // namespace

ProductPage::ProductPage(int product, QWidget* parent) : QWidget(parent), m_product(product)
{
    const rw::ProductInfo& info = rw::product(product);
    setObjectName(info.tabName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    createProfileStrip();
    createMenuFilter();
    createTree();
    if (info.levelSet == rw::LevelSet::Full)
        createInfoStrip();
    // Tab goes where the eye goes: profile list, filter field, tree.
    QWidget::setTabOrder(m_combo, m_filterEdit);
    QWidget::setTabOrder(m_filterEdit, m_view);
}

ProductPage::~ProductPage() = default;

void ProductPage::createProfileStrip()
{
    const rw::ProductInfo& info = rw::product(m_product);
    auto* strip = new QWidget(this);
    strip->setFixedHeight(kProfileStripHeight);
    m_label = new QLabel(QStringLiteral("Profil: "), strip);
    m_label->setObjectName(QStringLiteral("Rx%1").arg(m_product));
    QFont bold = m_label->font();
    bold.setBold(true);
    bold.setPointSize(10);
    m_label->setFont(bold);
    m_label->move(8, 11);
    m_label->adjustSize();

    m_combo = new QComboBox(strip);
    m_combo->setObjectName(info.comboName);
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // Completion suggests only names in the typed letter case: Enter would otherwise replace
    // "kasse" by "Kasse" and load (and later save into) a profile that was not typed.
    m_combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_combo->setGeometry(56, 8, 201, 22);
    m_combo->setAccessibleName(QStringLiteral("Profil"));
    m_label->setBuddy(m_combo);

    m_versionPicture = new QLabel(strip);
    m_versionPicture->setObjectName(QStringLiteral("I%1").arg(m_product));
    m_versionPicture->setGeometry(280, 8, 16, 16);

    m_versionLabel = new QLabel(QStringLiteral("Versionscheck ..."), strip);
    m_versionLabel->setObjectName(QStringLiteral("L%1").arg(m_product));
    m_versionLabel->move(304, 10);
    m_versionLabel->setMinimumWidth(300);
    m_versionLabel->adjustSize();

    // Between the profile list and the version symbol, where it is seen while editing.
    m_unsavedMark = new QLabel(QStringLiteral("●"), strip);
    m_unsavedMark->setObjectName(QStringLiteral("Unsaved%1").arg(m_product));
    m_unsavedMark->setGeometry(262, 8, 14, 22);
    m_unsavedMark->setAlignment(Qt::AlignCenter);
    m_unsavedMark->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_unsavedMark->setToolTip(kUnsavedHint);
    m_unsavedMark->setAccessibleName(kUnsavedHint);
    m_unsavedMark->setAccessibleDescription(kUnsavedHint);
    m_unsavedMark->hide();
    layout()->addWidget(strip);
}

void ProductPage::createMenuFilter()
{
    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setObjectName(QStringLiteral("MenuFilter%1").arg(m_product));
    m_filterEdit->setPlaceholderText(kFilterHint);
    m_filterEdit->setAccessibleName(QStringLiteral("Menüpunkt suchen"));
    m_filterEdit->setClearButtonEnabled(true);
    layout()->addWidget(m_filterEdit);
}

void ProductPage::createTree()
{
    const rw::ProductInfo& info = rw::product(m_product);
    m_view = new QTreeView(this);
    m_view->setObjectName(info.treeName);
    m_view->setHeaderHidden(true);
    m_view->setIndentation(19);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setIconSize(QSize(16, 16));
    QFont treeFont = m_view->font();
    treeFont.setBold(true);
    m_view->setFont(treeFont);
    m_view->setAccessibleName(info.tabCaption);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_view, 1);

    const bool shortSet = info.levelSet == rw::LevelSet::Short;
    m_tree = std::make_unique<rw::PermissionTree>(m_product);
    m_model = std::make_unique<rw::PermissionTreeModel>(
        *m_tree, shortSet ? rw::pics::imageList4() : rw::pics::imageList1());
    m_view->setModel(m_model.get());
    m_view->viewport()->installEventFilter(new EmptySpaceClicks(m_view));
    m_unsaved = std::make_unique<rw::UnsavedChanges>(*m_tree, [this] {
        m_unsavedMark->setVisible(m_unsaved && m_unsaved->isModified());
        emit unsavedChanged();
    });

    m_filterEdit->installEventFilter(new FilterKeys(m_filterEdit, m_view));
    connect(m_filterEdit, &QLineEdit::textChanged, this, &ProductPage::applyMenuFilter);
}

void ProductPage::createInfoStrip()
{
    auto* infoStrip = new QWidget(this);
    infoStrip->setObjectName(QStringLiteral("InfoStrip%1").arg(m_product));
    infoStrip->setFixedHeight(kInfoStripHeight);
    auto* row = new QHBoxLayout(infoStrip);
    row->setContentsMargins(8, 2, 8, 2);
    auto* symbol = new QLabel(infoStrip);
    symbol->setPixmap(rw::pics::level(rw::level::InfoOnly, false).pixmap(16, 16));
    symbol->setFixedSize(16, 16);
    symbol->setAccessibleName(rw::pics::levelDescription(rw::level::InfoOnly, false));
    symbol->setAccessibleDescription(rw::pics::levelDescription(rw::level::InfoOnly, false));
    auto* note = new QLabel(
        QStringLiteral("Auf Menüpunkte mit diesem Symbol, können keine Rechte vergeben werden, "
                       "da sie nur der Organisation des Menüs dienen und keine Unterprogramme "
                       "aufrufen."),
        infoStrip);
    note->setWordWrap(true);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(note, 1);
    layout()->addWidget(infoStrip);
}

// --- Profile list ---------------------------------------------------------------------

void ProductPage::showList(const rw::ProfileList& list)
{
    // Setting entries and text from code is no user change: the change handlers only
    // listen to picks and committed typing.
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    m_combo->addItems(list.names);
    m_combo->setCurrentIndex(list.names.indexOf(list.text));
    m_combo->setEditText(list.text);
    m_listText = list.text;
    redrawTree();
}

bool ProductPage::hasTypedName() const
{
    return m_combo->isEnabled() && m_combo->currentText() != m_listText;
}

bool ProductPage::listHasFocus(const QWidget* focus) const
{
    return focus && (focus == m_combo || m_combo->isAncestorOf(focus));
}

// --- Enabling and the version check ---------------------------------------------------

void ProductPage::enableProduct(bool enabled)
{
    m_label->setEnabled(enabled);
    m_combo->setEnabled(enabled);
    m_view->setEnabled(enabled);
    // The search field works on the tree: usable exactly when the tree is.
    m_filterEdit->setEnabled(enabled);
}

void ProductPage::disableListAndTree()
{
    m_view->setEnabled(false);
    m_combo->setEnabled(false);
    m_filterEdit->setEnabled(false);
}

void ProductPage::showVersionCheck(const rw::VersionCheck& check, const QPixmap& good,
                                   const QPixmap& bad)
{
    const bool ok = check.passes;
    m_versionPicture->setPixmap(ok ? good : bad);
    m_versionPicture->setAccessibleName(ok ? QStringLiteral("Version in Ordnung")
                                           : QStringLiteral("Version zu alt"));
    m_versionPicture->setAccessibleDescription(check.label);
    m_versionLabel->setText(check.label);
    m_versionLabel->adjustSize();
    m_versionLabel->setToolTip(check.hint);
    m_versionLabel->setAccessibleDescription(check.hint);
}

// --- Tree -----------------------------------------------------------------------------

void ProductPage::redrawTree()
{
    m_view->viewport()->update();
}

rw::PermissionItem* ProductPage::selectedItem() const
{
    const QModelIndex current =
        m_view->selectionModel() ? m_view->selectionModel()->currentIndex() : QModelIndex();
    if (!current.isValid() || !m_view->selectionModel()->isSelected(current))
        return nullptr;
    return m_model->itemFromIndex(current);
}

void ProductPage::expandAll()
{
    m_view->expandAll();
}

void ProductPage::collapseAll()
{
    const bool hadSelection = selectedItem() != nullptr;
    QModelIndex top = m_view->currentIndex();
    while (top.parent().isValid())
        top = top.parent();
    m_view->collapseAll();
    // A following level command must act on an item the user can see: the top item that held
    // the selected one takes the selection.
    if (hadSelection)
        m_view->selectionModel()->setCurrentIndex(top, QItemSelectionModel::ClearAndSelect);
}

// --- Unsaved changes ------------------------------------------------------------------

bool ProductPage::hasUnsavedChanges() const
{
    return m_unsaved->isModified();
}

void ProductPage::noteStored()
{
    m_unsaved->markStored();
}

void ProductPage::noteLoad(rw::LoadOutcome outcome, const QString& currentName)
{
    if (outcome != rw::LoadOutcome::NoSuchProfile)
        m_unsaved->markStored();
    else if (currentName.isEmpty())
        m_unsaved->detach();
    // Otherwise the tree and the current row stay as they were, and so does the comparison.
}

// --- Finding a menu item --------------------------------------------------------------

void ProductPage::focusMenuFilter()
{
    if (m_filterEdit->isEnabled()) {
        m_filterEdit->setFocus(Qt::ShortcutFocusReason);
        m_filterEdit->selectAll();
    }
}

void ProductPage::applyMenuFilter()
{
    const QString text = m_filterEdit->text();
    const bool filtering = !text.trimmed().isEmpty();

    // The tree comes back as it was before the search: the user's own expanded items.
    if (filtering && !m_filterActive) {
        m_expandedBeforeFilter.clear();
        m_tree->forEach([&](rw::PermissionItem* item) {
            const QModelIndex index = m_model->indexFromItem(item);
            if (m_view->isExpanded(index))
                m_expandedBeforeFilter.push_back(QPersistentModelIndex(index));
        });
    }

    const rw::MenuFilterResult result = rw::filterMenu(*m_tree, text);
    m_tree->forEach([&](rw::PermissionItem* item) {
        const QModelIndex index = m_model->indexFromItem(item);
        m_view->setRowHidden(index.row(), index.parent(), !result.shown.contains(item));
    });
    if (filtering) {
        m_view->collapseAll();
        for (const rw::PermissionItem* item : result.expanded)
            m_view->expand(m_model->indexFromItem(item));
    } else if (m_filterActive) {
        m_view->collapseAll();
        for (const QPersistentModelIndex& index : m_expandedBeforeFilter) {
            if (index.isValid())
                m_view->expand(index);
        }
        m_expandedBeforeFilter.clear();
    }
    m_filterActive = filtering;

    // A level command must never land on an item the user cannot see.
    if (rw::PermissionItem* selected = selectedItem();
        selected && !result.shown.contains(selected)) {
        m_view->selectionModel()->clear();
    } else if (selected) {
        m_view->scrollTo(m_model->indexFromItem(selected));
    }
}
