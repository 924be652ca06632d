// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The first half of the printed overview: the shown tree with its levels into the print
// table, and the print table into the export file.

#include "CsvFormat.h"
#include "MemTable.h"

#include <QString>

namespace rw {

class PermissionTree;

// The export file's name inside the print directory.
inline constexpr char16_t kExportFileName[] = u"xlsltret514470.txt";
// The print directory inside the user's temporary directory.
inline constexpr char16_t kPrintDirName[] = u"PETMP";

// The nine fields of the print table, in order: BNR, BKBZ, Recht, InfoOnly, kein, RO, RW,
// alles, ALevel.
std::vector<mt::FieldDef> printTableFields();

// "A" for the full level set (products 1, 2), "B" for the short one (products 3, 4).
QString printLevelSetOf(int product);

// The export file in workDir, joined with the platform's separator.
QString exportFilePath(const QString& workDir);

// Closes MT1 (so no row of an earlier print survives), then appends one row per item of
// tree in tree order, collapsed ones included, skipping items without text. profileName
// names the profile whose levels the tree shows; BKBZ is it followed by the product's
// suffix. Texts are cut to 80 characters by the table.
void fillPrintTable(mt::MemTable& MT1, const PermissionTree& tree, const QString& profileName);

// fillPrintTable, then the whole table into the export file in workDir through sfCSV.
// A write failure is thrown as mt::MemTableError with its own text; MT1 keeps its rows.
void exportItems(mt::MemTable& MT1, const mt::CsvFormat& sfCSV, const PermissionTree& tree,
                 const QString& profileName, const QString& workDir);

} // namespace rw
