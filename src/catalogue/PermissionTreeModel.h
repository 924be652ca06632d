// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Read-only adapter that shows one PermissionTree in a tree view: caption in bold, the state
// symbol as decoration, the level as accessible text.

#include "PermissionTree.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QIcon>
#include <QList>

#include <functional>

namespace rw {

class PermissionTreeModel : public QAbstractItemModel, private PermissionTreeObserver {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // int identifier, -1 for a grouping item
        TagRole,                   // int add-on tag
        StateRole,                 // int level code, invalid QVariant for no state
        DepthRole,                 // int depth, 0 for top-level items
    };

    // Gives the German text of a level for Qt::AccessibleDescriptionRole.
    using Describer = std::function<QString(const LevelState&)>;

    // symbols[n] is drawn for code n; code 0, no state and codes outside the list draw
    // nothing. The describer defaults to levelDescription() for the tree's level set.
    // The tree must outlive the model.
    explicit PermissionTreeModel(PermissionTree& tree, QList<QIcon> symbols = {},
                                 QObject* parent = nullptr);
    ~PermissionTreeModel() override;

    PermissionTree& tree() const { return m_tree; }
    void setSymbols(QList<QIcon> symbols);
    void setDescriber(Describer describer);

    PermissionItem* itemFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromItem(const PermissionItem* item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void stateChanged(PermissionItem* item) override;
    void statesReset() override;
    void aboutToRemove(PermissionItem* parent, int row) override;
    void itemRemoved(PermissionItem* parent, int row) override;
    void emitAllChanged(const QModelIndex& parent, int rows);

    PermissionTree& m_tree;
    QList<QIcon> m_symbols;
    Describer m_describer;
    QFont m_font;
};

} // namespace rw
