// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One product's tab of the main window: its profile list with label, unsaved-changes marker and
// version check, the field that finds a menu item, and its permission tree with the tree's
// model, the unsaved-changes bookkeeping and the filter's state. The window keeps one page per
// product and acts on the active one; the page never talks to the profile table itself.

#include "Catalogue.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPixmap;
class QTreeView;

namespace rw {
struct VersionCheck;
class PermissionItem;
class PermissionTree;
class PermissionTreeModel;
class UnsavedChanges;
enum class LoadOutcome;
struct ProfileList;
} // namespace rw

class ProductPage : public QWidget {
    Q_OBJECT

public:
    explicit ProductPage(int product, QWidget* parent = nullptr);
    ~ProductPage() override;

    int product() const { return m_product; }
    rw::PermissionTree& tree() const { return *m_tree; }
    rw::PermissionTreeModel& model() const { return *m_model; }

    // The page's widgets; their object names are those of the design (ComboBox1, TreeView1,
    // Rx1, I1, L1, ...).
    QComboBox* comboBox() const { return m_combo; }
    QLabel* profileLabel() const { return m_label; }
    QLabel* versionPicture() const { return m_versionPicture; }
    QLabel* versionLabel() const { return m_versionLabel; }
    QTreeView* treeView() const { return m_view; }
    QLabel* unsavedMark() const { return m_unsavedMark; }
    QLineEdit* menuFilterEdit() const { return m_filterEdit; }

    // The profile list's entries and text as the program sets them; taken as committed.
    void showList(const rw::ProfileList& list);
    // The list's text as last committed; any other text in the list is typed and not
    // committed yet.
    void setCommittedText(const QString& text) { m_listText = text; }
    bool hasTypedName() const;
    // Whether focus is the profile list or a part of it.
    bool listHasFocus(const QWidget* focus) const;

    // The "Profil: " label, the list, the filter field and the tree.
    void enableProduct(bool enabled);
    // The list, the filter field and the tree; the label keeps its state.
    void disableListAndTree();
    void showVersionCheck(const rw::VersionCheck& check, const QPixmap& good, const QPixmap& bad);

    void redrawTree();
    // The item the tree's selection holds, null when none is selected.
    rw::PermissionItem* selectedItem() const;
    void expandAll();
    // Collapses every item; a selected item hands its selection to the top item above it.
    void collapseAll();
    // Ctrl+F: into the filter field, its text selected, where the field is usable.
    void focusMenuFilter();

    // Whether the tree shows levels its stored row does not hold.
    bool hasUnsavedChanges() const;
    // The tree's levels are those of the stored row.
    void noteStored();
    // After a load: currentName is the store's current row after it, empty when none.
    void noteLoad(rw::LoadOutcome outcome, const QString& currentName);

signals:
    // hasUnsavedChanges() has flipped.
    void unsavedChanged();

private:
    void createProfileStrip();
    void createMenuFilter();
    void createTree();
    void createInfoStrip();
    void applyMenuFilter();

    const int m_product;
    QComboBox* m_combo = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_versionPicture = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_unsavedMark = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    QTreeView* m_view = nullptr;
    // Declared in this order so that the tracker and the model let go of the tree before it goes.
    std::unique_ptr<rw::PermissionTree> m_tree;
    std::unique_ptr<rw::PermissionTreeModel> m_model;
    std::unique_ptr<rw::UnsavedChanges> m_unsaved;
    QString m_listText;
    bool m_filterActive = false;
    // The user's own expanded items, given back when the filter is emptied.
    QList<QPersistentModelIndex> m_expandedBeforeFilter;
};

// The pages' widgets of one kind by index 0..3, as handlers and tests reach them:
// ComboBox[2] is the third product's profile list.
template <class W>
class PageWidgets {
public:
    using Part = W* (ProductPage::*)() const;
    PageWidgets(const std::array<ProductPage*, rw::kProductCount>& pages, Part part)
        : m_pages(pages), m_part(part)
    {
    }
    W* operator[](std::size_t i) const { return (m_pages[i]->*m_part)(); }
    static constexpr std::size_t size() { return rw::kProductCount; }

private:
    const std::array<ProductPage*, rw::kProductCount>& m_pages;
    Part m_part;
};
