// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Row order of a cursor by its index field: the primary key when it begins with that field
// (the file keeps its rows in key order), a secondary index on the field when there is one,
// otherwise the rows sorted in memory by the table's sort order.

#include "TableFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace pdx::detail {

// How rowOrder ordered the rows, so that a cursor can place changed rows the same way.
struct OrderSource {
    bool secondary = false;       // by a secondary index on the field
    bool caseInsensitive = false; // that index ignores case
};

// Physical row numbers in cursor order. records/locs are the table's rows in file order.
std::vector<int> rowOrder(const TableFile& table, int field,
                          const std::vector<std::uint8_t>& records, std::size_t rowCount,
                          OrderSource* source = nullptr);

// Comparison of two field values under the table's sort order (<0, 0, >0); blank first.
int compareField(const FieldInfo& f, const std::uint8_t* a, const std::uint8_t* b,
                 const CodePage& cp, bool ascii);

// Text folded for comparisons without regard to case.
std::string foldCase(std::string_view utf8);

} // namespace pdx::detail
