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

    // Per row, whether it stays when only the differences are shown: a row that differs, and
    // every row above it in the menu, so that each difference is seen in its place.
    std::vector<bool> rowsWithDifferences() const
    {
        std::vector<bool> keep(rows.size(), false);
        std::vector<size_t> above; // the rows above the current one, by depth
        for (size_t i = 0; i < rows.size(); ++i) {
            const size_t depth = size_t(rows[i].depth < 0 ? 0 : rows[i].depth);
            if (above.size() > depth)
                above.resize(depth);
            if (rows[i].differs) {
                keep[i] = true;
                for (const size_t a : above)
                    keep[a] = true;
            }
            above.push_back(i);
        }
        return keep;
    }
};

} // namespace rw
