// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Checks of a keyed table's indexes for `pdxtool verify` and the tests: the primary index
// tree against the table's block chain, and every secondary index against the rows.

#include "TableFile.h"

#include <string>
#include <vector>

namespace pdx::detail {

void verifyKeyedIndexes(const TableFile& table, const std::vector<std::uint8_t>& records,
                        const std::vector<RowLoc>& locs, const std::vector<std::string>& passwords,
                        std::vector<std::string>& problems);

} // namespace pdx::detail
