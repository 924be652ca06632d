// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelCommands.h"

namespace rw {

namespace {

// The deepest menu has three generations below a top item; four keeps every item reachable
// while a malformed tree cannot make the walk unbounded.
constexpr int kMaxGenerations = 4;

void applyBelow(PermissionTree& tree, PermissionItem* node, int level, int generation)
{
    if (generation > kMaxGenerations)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        PermissionItem* child = node->child(i);
        tree.setState(child, itemLevel(tree, *child, level));
        applyBelow(tree, child, level, generation + 1);
    }
}

} // namespace

int itemLevel(const PermissionTree& tree, const PermissionItem& item, int level)
{
    if (tree.levelSet() == LevelSet::Full && item.isGroup())
        return level::InfoOnly;
    return level;
}

void ApplyLevel(PermissionTree& tree, PermissionItem* node, int level, Prompts& prompts)
{
    if (!node)
        return;
    tree.setState(node, itemLevel(tree, *node, level));
    if (!node->hasChildren())
        return;
    const int answer =
        prompts.message(QString::fromUtf16(kApplyToChildrenQuestion), mtConfirmation, mbSetYesNo);
    if (answer != mrYes)
        return;
    PermissionTree::BulkUpdate bulk(tree);
    applyBelow(tree, node, level, 1);
}

bool runLevelCommand(PermissionTree& tree, PermissionItem* selected, int command, Prompts& prompts)
{
    const std::optional<int> code = commandLevel(tree.levelSet(), command);
    if (!code)
        return false;
    ApplyLevel(tree, selected, *code, prompts);
    return true;
}

} // namespace rw
