// SPDX-License-Identifier: GPL-3.0-or-later
#include "OverviewExport.h"

#include "Catalogue.h"
#include "PermissionTree.h"

#include <QDir>

namespace rw {

std::vector<mt::FieldDef> printTableFields()
{
    using mt::FieldType;
    // Only the two string fields carry a length (80); the others have 0.
    return {{"BNR", FieldType::Integer, 0},   {"BKBZ", FieldType::String, 80},
            {"Recht", FieldType::String, 80}, {"InfoOnly", FieldType::Boolean, 0},
            {"kein", FieldType::Boolean, 0},  {"RO", FieldType::Boolean, 0},
            {"RW", FieldType::Boolean, 0},    {"alles", FieldType::Boolean, 0},
            {"ALevel", FieldType::Integer, 0}};
}

QString printLevelSetOf(int product)
{
    // Any product whose level set is not Full gives "B".
    return rw::product(product).levelSet == LevelSet::Full ? QStringLiteral("A")
                                                           : QStringLiteral("B");
}

QString exportFilePath(const QString& workDir)
{
    // Separators are made native first so the trailing-separator test compares like with like; one
    // is added only when missing, so a directory with or without a trailing separator yields the
    // same path.
    QString dir = QDir::toNativeSeparators(workDir);
    if (!dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir + QString::fromUtf16(kExportFileName);
}

void fillPrintTable(mt::MemTable& MT1, const PermissionTree& tree, const QString& profileName)
{
    // Fields are set only on first use; a table that already has fields keeps them.
    if (MT1.fields().empty())
        MT1.setFields(printTableFields());
    MT1.close();
    const std::string bkbz = (profileName + product(tree.product()).printSuffix).toStdString();
    // Boolean field per level code 1..5.
    static const char* const kByCode[] = {"kein", "RO", "RW", "alles", "InfoOnly"};
    tree.forEach([&](PermissionItem* item) {
        if (item->caption().isEmpty())
            return;
        // The table is opened only once an item with a caption is found, so with none it stays
        // closed after the close above.
        if (!MT1.isOpen())
            MT1.open();
        MT1.append();
        // All five flags are cleared on every row so only the item's own code ends up true.
        for (const char* name : kByCode)
            MT1.set(name, mt::Value(false));
        MT1.set("BKBZ", mt::Value(bkbz));
        MT1.set("Recht", mt::Value(item->caption().toStdString()));
        MT1.set("ALevel", mt::Value(std::int64_t(item->depth())));
        if (const LevelState& s = item->state(); s && *s >= 1 && *s <= 5)
            MT1.set(kByCode[*s - 1], mt::Value(true));
        MT1.post();
    });
}

void exportItems(mt::MemTable& MT1, const mt::CsvFormat& sfCSV, const PermissionTree& tree,
                 const QString& profileName, const QString& workDir)
{
    fillPrintTable(MT1, tree, profileName);
    // The path goes through UTF-16 so non-ASCII characters in the work directory survive.
    sfCSV.saveToFile(MT1, std::filesystem::path(exportFilePath(workDir).toStdU16String()));
}

} // namespace rw
