// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A product's menu as a tree of items with their shown access levels. Plain C++ (QString for
// the captions); views reach it through PermissionTreeModel, which listens as an observer.

#include "Catalogue.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace rw {

class PermissionTree;

class PermissionItem {
public:
    const QString& caption() const { return m_caption; }
    int id() const { return m_id; }
    int tag() const { return m_tag; }
    bool isGroup() const { return m_id == kGroupId; }
    const LevelState& state() const { return m_state; }
    int depth() const { return m_depth; }

    PermissionItem* parent() const { return m_parent; }
    // Index among the parent's children (or among the top-level items).
    int row() const { return m_row; }
    int childCount() const { return static_cast<int>(m_children.size()); }
    PermissionItem* child(int row) const { return m_children[static_cast<size_t>(row)].get(); }
    bool hasChildren() const { return !m_children.empty(); }

private:
    friend class PermissionTree;
    PermissionItem(const MenuEntry& entry, PermissionItem* parent);

    QString m_caption;
    int m_id;
    int m_tag;
    int m_depth;
    int m_row = 0;
    LevelState m_state;
    PermissionItem* m_parent;
    std::vector<std::unique_ptr<PermissionItem>> m_children;
};

// Told about every change of a tree, e.g. by a model adapter. Calls arrive synchronously.
class PermissionTreeObserver {
public:
    virtual ~PermissionTreeObserver() = default;
    // One item's state changed (outside a bulk update).
    virtual void stateChanged(PermissionItem* item) = 0;
    // Any number of states changed at once: clearStates() or the end of a bulk update.
    virtual void statesReset() = 0;
    // item (row `row` below parent, nullptr for top level) is about to go with its subtree;
    // itemRemoved follows once it is gone and its pointer, and those below it, are invalid.
    virtual void aboutToRemove(PermissionItem* parent, int row) = 0;
    virtual void itemRemoved(PermissionItem* parent, int row) = 0;
};

class PermissionTree {
public:
    // Builds the menu of product (1..kProductCount), every item without state.
    explicit PermissionTree(int product);
    // Builds an arbitrary menu in tree order; product decides the level set reported.
    PermissionTree(int product, std::span<const MenuEntry> menu);
    ~PermissionTree();
    PermissionTree(const PermissionTree&) = delete;
    PermissionTree& operator=(const PermissionTree&) = delete;

    int product() const { return m_product; }
    LevelSet levelSet() const;

    int topLevelCount() const { return static_cast<int>(m_top.size()); }
    PermissionItem* topLevelItem(int row) const { return m_top[static_cast<size_t>(row)].get(); }
    // Number of items left in the tree.
    int size() const { return m_size; }

    // Every item in tree order: parent before children, children in order.
    std::vector<PermissionItem*> items() const;
    void forEach(const std::function<void(PermissionItem*)>& visit) const;
    // Every item with this identifier, in tree order (180..185 exist twice in product 1).
    std::vector<PermissionItem*> findById(int id) const;
    // The first item in tree order with this caption, or nullptr.
    PermissionItem* findByCaption(const QString& caption) const;

    // Sets one item's state and tells the observers (unless a bulk update is running).
    void setState(PermissionItem* item, const LevelState& state);
    // Every item loses its state.
    void clearStates();

    // While a bulk update runs, state changes are collected and reported once, as
    // statesReset(), when the outermost update ends. Nesting is allowed.
    void beginBulkUpdate();
    void endBulkUpdate();
    class BulkUpdate {
    public:
        explicit BulkUpdate(PermissionTree& tree) : m_tree(tree) { m_tree.beginBulkUpdate(); }
        ~BulkUpdate() { m_tree.endBulkUpdate(); }
        BulkUpdate(const BulkUpdate&) = delete;
        BulkUpdate& operator=(const BulkUpdate&) = delete;

    private:
        PermissionTree& m_tree;
    };

    // Removes item together with the items below it. item must belong to this tree.
    void remove(PermissionItem* item);
    // Walks from the last to the first item in tree order and removes every item carrying
    // tag, with its subtree. Returns the number of items that went (subtrees included).
    int removeTag(int tag);

    void addObserver(PermissionTreeObserver* observer);
    void removeObserver(PermissionTreeObserver* observer);

private:
    void build(std::span<const MenuEntry> menu);
    std::vector<std::unique_ptr<PermissionItem>>& siblingsOf(PermissionItem* item);

    int m_product;
    int m_size = 0;
    int m_bulkDepth = 0;
    bool m_bulkChanged = false;
    std::vector<std::unique_ptr<PermissionItem>> m_top;
    std::vector<PermissionTreeObserver*> m_observers;
};

} // namespace rw
