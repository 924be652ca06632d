// SPDX-License-Identifier: GPL-3.0-or-later
// Additions of our own to the main window that a user may ignore: the marker for unsaved
// levels and the filter that finds a menu item. They hang on the window's existing parts
// without changing what those do.
#include "Benutzerprofile.h"

#include "Backups.h"
#include "BackupsDialog.h"
#include "CompareWindow.h"
#include "TableBackup.h"
#include "ToolDatamod1.h"

#include "Catalogue.h"
#include "MenuFilter.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"
#include "ProfileStore.h"
#include "UnsavedChanges.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kUnsavedHint = QStringLiteral("Nicht gespeicherte Änderungen");
const QString kFilterHint = QStringLiteral("Menüpunkt suchen …");

// Keys of the filter field. Escape empties it, as users know from search fields; an empty
// field passes Escape on. Enter goes on to the tree, where the level commands act: passed on
// to the window, it would press "OK", which saves and closes.
class FilterKeys : public QObject {
public:
    FilterKeys(std::function<void(QObject*)> toTree, QObject* parent)
        : QObject(parent), m_toTree(std::move(toTree))
    {
    }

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
            m_toTree(watched);
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void(QObject*)> m_toTree;
};

} // namespace

void TBenutzerprofile::createExtras()
{
    auto* keys = new FilterKeys(
        [this](QObject* edit) {
            for (size_t i = 0; i < MenuFilterEdit.size(); ++i)
                if (MenuFilterEdit[i] == edit)
                    TreeView[i]->setFocus(Qt::OtherFocusReason);
        },
        this);
    for (int p = 1; p <= rw::kProductCount; ++p) {
        const size_t i = size_t(p - 1);
        m_unsaved[i] =
            std::make_unique<rw::UnsavedChanges>(*m_trees[i], [this] { updateUnsavedMarker(); });

        // Between the profile list and the version symbol, where it is seen while editing.
        auto* mark = new QLabel(QStringLiteral("●"), Rx[i]->parentWidget());
        mark->setObjectName(QStringLiteral("Unsaved%1").arg(p));
        mark->setGeometry(262, 8, 14, 22);
        mark->setAlignment(Qt::AlignCenter);
        mark->setStyleSheet(QStringLiteral("color: #c0392b;"));
        mark->setToolTip(kUnsavedHint);
        mark->setAccessibleName(kUnsavedHint);
        mark->setAccessibleDescription(kUnsavedHint);
        mark->hide();
        UnsavedMark[i] = mark;

        auto* edit = new QLineEdit(TabSheet[i]);
        edit->setObjectName(QStringLiteral("MenuFilter%1").arg(p));
        edit->setPlaceholderText(kFilterHint);
        edit->setAccessibleName(QStringLiteral("Menüpunkt suchen"));
        edit->setClearButtonEnabled(true);
        edit->installEventFilter(keys);
        static_cast<QVBoxLayout*>(TabSheet[i]->layout())->insertWidget(1, edit);
        // Tab goes where the eye goes: profile list, filter field, tree.
        QWidget::setTabOrder(ComboBox[i], edit);
        QWidget::setTabOrder(edit, TreeView[i]);
        MenuFilterEdit[i] = edit;
        connect(edit, &QLineEdit::textChanged, this, [this, p] { applyMenuFilter(p); });
    }
    // Below "OK" and "Abbruch" and the version symbols, apart from the specified buttons.
    BackupsBtn = new QPushButton(QStringLiteral("Sicherungen …"), BitBtn1->parentWidget());
    BackupsBtn->setObjectName(QStringLiteral("BackupsBtn"));
    BackupsBtn->setGeometry(8, 120, 103, 30);
    BackupsBtn->setToolTip(QStringLiteral("Sicherungen der Tabellen dieses Produkts ansehen und "
                                          "zurückschreiben"));
    connect(BackupsBtn, &QPushButton::clicked, this, [this] {
        commitTypedName();
        backupsClick();
    });

    CompareBtn = new QPushButton(QStringLiteral("Profile vergleichen …"), BitBtn1->parentWidget());
    CompareBtn->setObjectName(QStringLiteral("CompareBtn"));
    CompareBtn->setGeometry(8, 158, 103, 30);
    CompareBtn->setToolTip(QStringLiteral("Zwei Profile dieses Produkts nebeneinander ansehen"));
    connect(CompareBtn, &QPushButton::clicked, this, [this] {
        commitTypedName();
        compareClick();
    });

    // The captions stand whole in the narrow panel; where the font is wider than the one the
    // panel was made for, the text gets a little smaller instead.
    for (QPushButton* b : {BackupsBtn, CompareBtn}) {
        QFont font = b->font();
        while (font.pointSizeF() > 6.0 &&
               QFontMetrics(font).horizontalAdvance(b->text()) > b->width() - 12)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        b->setFont(font);
    }

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        if (const int p = activeProduct()) {
            QLineEdit* edit = MenuFilterEdit[size_t(p - 1)];
            if (edit->isEnabled()) {
                edit->setFocus(Qt::ShortcutFocusReason);
                edit->selectAll();
            }
        }
    });
}

// --- Unsaved changes ------------------------------------------------------------------

void TBenutzerprofile::setCaption(const QString& caption)
{
    m_caption = caption;
    updateUnsavedMarker();
}

void TBenutzerprofile::updateUnsavedMarker()
{
    for (size_t i = 0; i < UnsavedMark.size(); ++i) {
        if (UnsavedMark[i] && m_unsaved[i])
            UnsavedMark[i]->setVisible(m_unsaved[i]->isModified());
    }
    const int p = activeProduct();
    const bool modified =
        p >= 1 && m_unsaved[size_t(p - 1)] && m_unsaved[size_t(p - 1)]->isModified();
    if (!m_caption.isEmpty())
        setWindowTitle(modified ? m_caption + QStringLiteral(" *") : m_caption);
}

void TBenutzerprofile::noteStored(int product)
{
    if (product >= 1)
        m_unsaved[size_t(product - 1)]->markStored();
}

void TBenutzerprofile::noteLoad(int product, rw::LoadOutcome outcome)
{
    if (product < 1)
        return;
    rw::UnsavedChanges& unsaved = *m_unsaved[size_t(product - 1)];
    if (outcome != rw::LoadOutcome::NoSuchProfile)
        unsaved.markStored();
    else if (m_store->currentName().isEmpty())
        unsaved.detach();
    // Otherwise the tree and the current row stay as they were, and so does the comparison.
}

bool TBenutzerprofile::hasUnsavedChanges(int product) const
{
    return product >= 1 && m_unsaved[size_t(product - 1)]->isModified();
}

// --- Finding a menu item --------------------------------------------------------------

void TBenutzerprofile::applyMenuFilter(int product)
{
    const size_t i = size_t(product - 1);
    QTreeView* view = TreeView[i];
    rw::PermissionTreeModel* model = m_models[i];
    const QString text = MenuFilterEdit[i]->text();
    const bool filtering = !text.trimmed().isEmpty();

    // The tree comes back as it was before the search: the user's own expanded items.
    if (filtering && !m_filterActive[i]) {
        m_expandedBeforeFilter[i].clear();
        m_trees[i]->forEach([&](rw::PermissionItem* item) {
            const QModelIndex index = model->indexFromItem(item);
            if (view->isExpanded(index))
                m_expandedBeforeFilter[i].push_back(QPersistentModelIndex(index));
        });
    }

    const rw::MenuFilterResult result = rw::filterMenu(*m_trees[i], text);
    m_trees[i]->forEach([&](rw::PermissionItem* item) {
        const QModelIndex index = model->indexFromItem(item);
        view->setRowHidden(index.row(), index.parent(), !result.shown.contains(item));
    });
    if (filtering) {
        view->collapseAll();
        for (const rw::PermissionItem* item : result.expanded)
            view->expand(model->indexFromItem(item));
    } else if (m_filterActive[i]) {
        view->collapseAll();
        for (const QPersistentModelIndex& index : m_expandedBeforeFilter[i]) {
            if (index.isValid())
                view->expand(index);
        }
        m_expandedBeforeFilter[i].clear();
    }
    m_filterActive[i] = filtering;

    // A level command must never land on an item the user cannot see.
    if (rw::PermissionItem* selected = selectedItem(product);
        selected && !result.shown.contains(selected)) {
        view->selectionModel()->clear();
    } else if (selected) {
        view->scrollTo(model->indexFromItem(selected));
    }
}

// --- Backups --------------------------------------------------------------------------

QString TBenutzerprofile::backupRoot() const
{
    return m_backups ? m_backups->root() : QString();
}

void TBenutzerprofile::backupsClick()
{
    const int p = activeProduct();
    if (p < 1 || !m_backups)
        return;
    const rw::ProductInfo& info = rw::product(p);
    std::vector<pdx::Backup> all;
    guarded([&] {
        all = m_backups->list(info.profileTable);
        if (info.hasUserTable()) {
            const std::vector<pdx::Backup> users = m_backups->list(info.userTable);
            all.insert(all.end(), users.begin(), users.end());
        }
    });
    std::stable_sort(all.begin(), all.end(),
                     [](const pdx::Backup& a, const pdx::Backup& b) { return a.stamp > b.stamp; });
    BackupsDialog dialog(info.tabCaption, all, m_backups->root(), this);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenDir().isEmpty())
        return;
    restoreBackup(dialog.chosenDir());
}

bool TBenutzerprofile::restoreBackup(const QString& dir)
{
    const int p = activeProduct();
    if (p < 1 || !m_backups)
        return false;
    pdx::Backup backup;
    try {
        backup = pdx::readBackup(dir.toStdString());
    } catch (const std::exception& e) {
        prompts().errorBox(QString::fromUtf8(e.what()));
        return false;
    }
    const QString table = QString::fromStdString(backup.tableFile);
    const QString when = QDateTime::fromString(QString::fromStdString(backup.stamp),
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             .toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm:ss"));
    const QString question =
        QStringLiteral("Soll die Tabelle >>%1<< auf den Stand vom %2 zurückgesetzt werden?\n\n"
                       "Alle Änderungen, die seitdem an dieser Tabelle gemacht wurden, gehen "
                       "dabei verloren. Der jetzige Stand wird vorher gesichert, falls das in "
                       "dieser Sitzung noch nicht geschehen ist.")
            .arg(table, when);
    if (MSDialog(question, rw::mtConfirmation, rw::mbSetYesNo, 0) != rw::mrYes)
        return false;

    // Our own table object lets go of the file first; the product is loaded anew afterwards.
    m_store->closeTable();
    bool restored = false;
    try {
        const std::optional<QString> current = rw::findFileNoCase(ProgramDir, table);
        if (current)
            m_backups->beforeWrite(current->toStdString());
        pdx::restoreBackup(backup.dir, ProgramDir.toStdString());
        restored = true;
        setStatus(
            QStringLiteral("Die Tabelle %1 steht wieder auf dem Stand vom %2.").arg(table, when));
    } catch (const std::exception& e) {
        prompts().errorBox(QString::fromUtf8(e.what()));
    }
    suitempPageControl1Change();
    return restored;
}

// --- Comparing two profiles -----------------------------------------------------------

CompareWindow* TBenutzerprofile::compareClick()
{
    const int p = activeProduct();
    if (p < 1)
        return nullptr;
    auto* window = new CompareWindow(m_dm.ToolSession, ProgramDir, tree(p), prompts(), this);
    window->show();
    return window;
}
