// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The start-up repair of old profile rows of the care and the service-billing product: the
// level they kept under identifier 2 is handed on to a fixed list of items, and field "2" is
// set to 1 to mark the row as done.

#include "Prompts.h"

#include <QString>

namespace pdx {
class Session;
} // namespace pdx

namespace rw {

class Backups;

struct RepairResult {
    int tablesVisited = 0; // tables found and opened
    int rowsChanged = 0;   // rows stored with the marker set
    bool failed = false;   // a failure stopped the repair; its text went to the error box
};

// FixProfileTables: "KUR_Profile.DB", then "AMB_Profile.DB", each looked up in programDir
// without regard to case; a missing file is skipped silently. A row whose field "2" is not
// "1" gets the text of field "2" in every target field, then "2" = 1. A row whose field "2"
// is blank only gets the marker: it carries no old level, and its target fields may hold
// levels configured since. The first failure ends the repair: the row being changed is left as
// it was, the error goes to prompts.errorBox, and start-up goes on.
// With backups, each table is backed up before its first changed row.
RepairResult FixProfileTables(pdx::Session& session, const QString& programDir, Prompts& prompts,
                              Backups* backups = nullptr);

} // namespace rw
