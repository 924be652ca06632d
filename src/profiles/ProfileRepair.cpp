// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileRepair.h"

#include "Backups.h"
#include "EngineHelpers.h"
#include "Paradox.h"
#include "ProfileStore.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace rw {

using detail::cancelPending;
using detail::errorText;
using detail::utf8;

namespace {

struct RepairTable {
    const char16_t* file;
    // Field names that receive the old level of the row's field "2".
    std::span<const char* const> targets;
};

// Product 1's "Stammdaten" without 171; product 2's "Stammdaten" and its "Datenprüfung".
constexpr std::array<const char*, 10> kCareTargets = {"161", "162", "163", "164", "165",
                                                      "166", "167", "168", "169", "170"};
constexpr std::array<const char*, 12> kBillingTargets = {"71", "72", "73", "74", "75", "76",
                                                         "77", "78", "54", "55", "56", "84"};
constexpr std::array<RepairTable, 2> kRepairTables = {{
    {u"KUR_Profile.DB", kCareTargets},
    {u"AMB_Profile.DB", kBillingTargets},
}};

using detail::kMarkerField;
// Compared as text with the field's string, so the marker counts as done only when the field reads
// exactly "1".
constexpr const char* kDone = "1";

void repairRows(pdx::Table& table, const RepairTable& spec, RepairResult& result, Backups* backups)
{
    // Both looked up at the first row that needs them: an empty table, or one whose rows are
    // all done, never fails on a field that no row would have used.
    std::optional<int> marker;
    std::vector<int> targets;
    // If an error escapes before a commit, the batch's destructor rolls back whatever was
    // gathered.
    detail::PostBatch batch(table);
    int gathered = 0;
    try {
        for (table.first(); !table.eof(); table.next()) {
            // Looked up only once a row exists, so an empty table never asks for field "2".
            if (!marker)
                marker = table.fieldIndex(kMarkerField);
            const std::string old = table.asString(*marker);
            // Rows already marked are skipped, so a second run over a repaired table changes
            // nothing.
            if (old == kDone)
                continue;
            if (targets.empty()) {
                for (const char* name : spec.targets)
                    targets.push_back(table.fieldIndex(name));
            }
            // The backup comes before batch.start and edit. If the backup fails, no lock is taken
            // and no row is open, and only the rows gathered earlier are kept.
            if (backups)
                backups->beforeWrite(table.path());
            batch.start();
            table.edit();
            if (!old.empty()) {
                // For example, old "3" writes "3" into each target field. With a blank old value,
                // only the marker is set.
                for (int field : targets)
                    table.setString(field, old);
            }
            table.setString(*marker, kDone);
            table.post();
            ++gathered;
        }
    } catch (const pdx::Error& error) {
        batch.keepRowsBeforeFailure(error, gathered);
        // This line is reached only when keepRowsBeforeFailure returned, which means the earlier
        // rows were stored or there were none. When that store fails, it throws a combined error
        // and nothing is counted.
        result.rowsChanged += gathered;
        throw;
    }
    batch.commit();
    result.rowsChanged += gathered;
}

} // namespace

RepairResult FixProfileTables(pdx::Session& session, const QString& programDir, Prompts& prompts,
                              Backups* backups)
{
    RepairResult result;
    // One table object is reused for both files and is closed before each reopen.
    pdx::Table table(session); // UserIDFixTAB
    for (const RepairTable& spec : kRepairTables) {
        const QString file = QString::fromUtf16(spec.file);
        // A missing file is neither opened nor counted in tablesVisited.
        if (!findFileNoCase(programDir, file))
            continue;
        try {
            table.close();
            table.setDirectory(utf8(programDir));
            table.setTableName(utf8(file));
            table.open();
            // Counted once open succeeds, even if repairRows then fails.
            ++result.tablesVisited;
            repairRows(table, spec, result, backups);
            table.close();
        } catch (const pdx::Error& error) {
            // The first failure returns at once, so any later table in kRepairTables is not
            // visited at all.
            cancelPending(table);
            table.close();
            prompts.errorBox(errorText(error));
            result.failed = true;
            return result;
        }
    }
    return result;
}

} // namespace rw
