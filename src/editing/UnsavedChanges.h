// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a permission tree shows levels that its profile row does not hold. The tree is
// compared with the levels it had when it was last loaded from or saved into the row; a
// grouping item has no field and never counts.

#include "PermissionTree.h"

#include <functional>
#include <unordered_map>

namespace rw {

class UnsavedChanges : private PermissionTreeObserver {
public:
    // changed runs whenever isModified() flips. The tree must outlive the tracker.
    UnsavedChanges(PermissionTree& tree, std::function<void()> changed);
    ~UnsavedChanges() override;
    UnsavedChanges(const UnsavedChanges&) = delete;
    UnsavedChanges& operator=(const UnsavedChanges&) = delete;

    // The tree's levels are now those of the stored row (after a load or a save).
    void markStored();
    // No row is behind the tree (an empty table): nothing could be saved, nothing is unsaved.
    void detach();

    bool isModified() const { return m_modified; }

private:
    void stateChanged(PermissionItem* item) override;
    void statesReset() override;
    void aboutToRemove(PermissionItem*, int) override {}
    void itemRemoved(PermissionItem*, int) override;
    void recompute();

    PermissionTree& m_tree;
    std::function<void()> m_changed;
    // Per item: the level it showed when the row was loaded or saved. Kept by item, not by
    // field, so that one of two items sharing a field changed alone still counts.
    std::unordered_map<const PermissionItem*, LevelState> m_stored;
    bool m_attached = false;
    bool m_modified = false;
};

} // namespace rw
