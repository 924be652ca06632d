// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Giving menu items of a permission tree an access level, as the popup menu and the
// header buttons do.

#include "PermissionTree.h"
#include "Prompts.h"

#include <QString>

#include <optional>
#include <unordered_set>

namespace rw {

// The question before a level is handed down to the items below the chosen one.
inline constexpr const char16_t* kApplyToChildrenQuestion =
    u"Berechtigung für untergeordnete Menüpunkte mit übernehmen?";

// The level an item takes when `level` is given to it: a grouping item of the full level set
// keeps InfoOnly, every other item takes `level`.
int itemLevel(const PermissionTree& tree, const PermissionItem& item, int level);

// The items a search leaves in sight; the rest of the tree is hidden from the user.
using ShownItems = std::unordered_set<const PermissionItem*>;

// The question before a level is handed down: with a search that hides some of the items
// below, it says how many of them it hides, as the level reaches them all the same.
QString applyToChildrenQuestion(int below, int hidden);

// Gives node the level and, when it has items below it and the user answers "Ja" to the
// question, the items down to the fourth generation below it. A null node does nothing.
// shown, when given, is what a search leaves in sight: the level still reaches every item
// below, and the question names those the search hides.
void ApplyLevel(PermissionTree& tree, PermissionItem* node, int level, Prompts& prompts,
                const ShownItems* shown = nullptr);

// Runs level command 1..4 (M1Click..M4Click) on the selected item of the tree.
// Returns false when the command does nothing for the tree's level set.
bool runLevelCommand(PermissionTree& tree, PermissionItem* selected, int command, Prompts& prompts,
                     const ShownItems* shown = nullptr);

} // namespace rw
