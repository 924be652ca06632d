// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Structural check of a table and its primary index, for support and tests: every problem
// found, in German, naming the file. An empty list means the table is sound.

#include <string>
#include <vector>

namespace pdx::detail {

std::vector<std::string> verifyTable(const std::string& path,
                                     const std::vector<std::string>& passwords);

} // namespace pdx::detail
