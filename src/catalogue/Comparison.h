// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Two profiles of one product side by side: every item of the product's menu with the level
// each profile gives it. Filled by the profile layer, shown by the window, printed by the
// printout.

#include "Catalogue.h"

#include <QString>

#include <vector>

namespace rw {

struct ComparisonRow {
    QString caption;
    int id = kGroupId;
    int depth = 0;
    LevelState left;
    LevelState right;
    bool differs = false; // only items with a field can differ
};

struct ProfileComparison {
    int product = 0;
    QString left; // the profile names as stored
    QString right;
    std::vector<ComparisonRow> rows; // in tree order

    int differences() const
    {
        int n = 0;
        for (const ComparisonRow& row : rows)
            n += row.differs ? 1 : 0;
        return n;
    }
};

} // namespace rw
