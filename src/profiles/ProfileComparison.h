// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Two profiles of one product side by side, read-only: every item of the product's menu with
// the level each profile gives it, as loading the profile into the tree would show it.

#include "Comparison.h"
#include "PermissionTree.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pdx {
class Session;
} // namespace pdx

namespace rw {

// The profile names of the product's table in its index order. Throws pdx::Error.
QStringList comparableProfiles(pdx::Session& session, const QString& programDir, int product);

// Reads both profiles through a table object of its own (the window's current row stays where
// it is) and compares them over tree, which gives the items (add-ons already removed). Throws
// pdx::Error when the table or a profile cannot be read; a name no profile has is NotFound.
ProfileComparison compareProfiles(pdx::Session& session, const QString& programDir,
                                  const PermissionTree& tree, const QString& left,
                                  const QString& right);

} // namespace rw
