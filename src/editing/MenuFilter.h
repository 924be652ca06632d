// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finding a menu item: which items of a permission tree a typed text leaves visible.

#include "PermissionTree.h"

#include <QString>

#include <unordered_set>

namespace rw {

// The text as matching sees it: accents dropped ("Ä" as "A", "é" as "e"), "ß" as "ss", case
// folded. A user searching "lohne" finds "Löhne", and "LÖHNE" as well.
QString foldForSearch(const QString& text);

struct MenuFilterResult {
    // Items whose caption contains the text, together with their ancestors.
    std::unordered_set<const PermissionItem*> shown;
    // The ancestors among them: expanded, so every match is in sight.
    std::unordered_set<const PermissionItem*> expanded;
};

// An empty (or blank) text shows every item and expands none.
MenuFilterResult filterMenu(const PermissionTree& tree, const QString& text);

} // namespace rw
