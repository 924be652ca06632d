// SPDX-License-Identifier: GPL-3.0-or-later
#include "OverviewExport.h"
#include "PermissionTree.h"
#include "ProfilListe2.h"

#include "TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace rw;

namespace {

// One exported row read back as plain values. flags keeps the column order used in rowsOf, so
// comparing whole arrays checks which single flag is set.
struct ExportRow {
    std::string bkbz, recht;
    std::array<bool, 5> flags; // InfoOnly, kein, RO, RW, alles
    std::int64_t level;
};

// Every column except BNR must hold a value in each row, since each optional read here is
// dereferenced.
std::vector<ExportRow> rowsOf(const mt::MemTable& t)
{
    std::vector<ExportRow> rows;
    for (std::size_t i = 0; i < t.rowCount(); ++i) {
        EXPECT_EQ(t.integer(i, "BNR"), std::nullopt); // never filled
        rows.push_back({*t.string(i, "BKBZ"),
                        *t.string(i, "Recht"),
                        {*t.boolean(i, "InfoOnly"), *t.boolean(i, "kein"), *t.boolean(i, "RO"),
                         *t.boolean(i, "RW"), *t.boolean(i, "alles")},
                        *t.integer(i, "ALevel")});
    }
    return rows;
}

// Linear search in which the first row with that text wins. The throw turns a missing item into a
// test error instead of a reference to nothing.
const ExportRow& rowNamed(const std::vector<ExportRow>& rows, const std::string& recht)
{
    for (const ExportRow& r : rows) {
        if (r.recht == recht)
            return r;
    }
    throw std::runtime_error("no row " + recht);
}

} // namespace

TEST(Export, DepthProfileAndSuffixOnEveryRowOfProductOne)
{
    // Product 1 with its own menu yields 197 rows, one per tree item, and groups are included.
    PermissionTree tree(1);
    mt::MemTable MT1;
    fillPrintTable(MT1, tree, QStringLiteral("Pflege"));
    const auto rows = rowsOf(MT1);
    ASSERT_EQ(rows.size(), 197u);
    for (const ExportRow& r : rows)
        EXPECT_EQ(r.bkbz, "Pflege (Zelvo kurat)");
    // level is the item's depth: a top-level item is 0, its children are 1, their children are 2.
    EXPECT_EQ(rowNamed(rows, "Erfassung").level, 0);
    EXPECT_EQ(rowNamed(rows, "Angebote").level, 1);
    EXPECT_EQ(rowNamed(rows, "neues Angebot planen").level, 2);
    // Rows come out in the order the tree is walked, so the first and last item of the menu end
    // the table.
    EXPECT_EQ(rows.front().recht, "Betreute"); // tree order
    EXPECT_EQ(rows.back().recht, "Zelvo Quicksupport (Teamviewer)");
}

TEST(Export, OneTrueBooleanPerLevelCode)
{
    // Each case gives item 1000 a level code and expects at most one flag to be true. Codes 1 to 4
    // map to kein, RO, RW and alles, and 5 maps to InfoOnly. No state, 0 and 9 set no flag.
    const struct {
        int product;
        LevelState state;
        std::array<bool, 5> flags; // InfoOnly, kein, RO, RW, alles
        const char* suffix;
    } cases[] = {
        {2, 1, {false, true, false, false, false}, " (Zelvo ambor)"},
        {2, 2, {false, false, true, false, false}, " (Zelvo ambor)"},
        {2, 3, {false, false, false, true, false}, " (Zelvo ambor)"},
        {2, 4, {false, false, false, false, true}, " (Zelvo ambor)"},
        {2, 5, {true, false, false, false, false}, " (Zelvo ambor)"},
        {2, std::nullopt, {false, false, false, false, false}, " (Zelvo ambor)"},
        {2, 0, {false, false, false, false, false}, " (Zelvo ambor)"},
        {2, 9, {false, false, false, false, false}, " (Zelvo ambor)"},
        // In the short set code 2 is full access and still goes to RO.
        {3, 2, {false, false, true, false, false}, " (Zelvo fennik)"},
        {4, 1, {false, true, false, false, false}, " (Zelvo loram)"},
    };
    for (const auto& c : cases) {
        PermissionTree tree(c.product);
        // findById returns every match; the first one is used.
        PermissionItem* item = tree.findById(1000).front();
        tree.setState(item, c.state);
        mt::MemTable MT1;
        fillPrintTable(MT1, tree, QStringLiteral("Administrator"));
        const auto rows = rowsOf(MT1);
        const ExportRow& r = rowNamed(rows, "Benutzer/Rechte");
        EXPECT_EQ(r.flags, c.flags) << c.product << " " << c.state.value_or(-1);
        // The suffix depends only on the product, not on the level that was set.
        EXPECT_EQ(r.bkbz, std::string("Administrator") + c.suffix);
    }
}

TEST(Export, TopLevelAndChildDepthOnProductThree)
{
    PermissionTree tree(3);
    mt::MemTable MT1;
    fillPrintTable(MT1, tree, QStringLiteral("Kasse"));
    const auto rows = rowsOf(MT1);
    EXPECT_EQ(rowNamed(rows, "Stammdaten").level, 0);
    EXPECT_EQ(rowNamed(rows, "Betreutenstamm").level, 1);
    EXPECT_EQ(rowNamed(rows, "Standard").level, 2);
}

TEST(Export, LongTextsAreCutEmptyTextsSkippedRemovedAddOnsAbsent)
{
    static const std::u16string longCaption(100, u'x');
    static const std::u16string umlauts = u"Ärzte" + std::u16string(90, u'ü');
    const MenuEntry menu[] = {
        {0, u"Gruppe", kGroupId, 0},
        {1, longCaption, 1, 0},
        {1, u"", 2, 0},
        {1, umlauts, 3, 0},
    };
    // A group with three children. The child with an empty caption is not exported, which leaves
    // three rows: the group, the long caption and the umlauts.
    PermissionTree tree(2, menu);
    mt::MemTable MT1;
    fillPrintTable(MT1, tree, QString(100, QLatin1Char('P')));
    const auto rows = rowsOf(MT1);
    ASSERT_EQ(rows.size(), 3u);
    // 100 'x' are cut to 80.
    EXPECT_EQ(rows[1].recht, std::string(80, 'x'));
    // The cut counts characters, not bytes: Ä plus 90 ü make 91 characters and come out as 80,
    // although their UTF-8 form is longer.
    EXPECT_EQ(QString::fromStdString(rows[2].recht).size(), 80);
    // 100 'P' plus the suffix are cut as one text, to 80 characters.
    EXPECT_EQ(QString::fromStdString(rows[0].bkbz).size(), 80); // name and suffix cut too

    PermissionTree care(1);
    // Removing two tags shrinks the tree. The items named below are absent from the next export.
    care.removeTag(5);
    care.removeTag(1);
    // The table is reused: the new export replaces the three earlier rows, so the row count equals
    // the reduced tree size.
    fillPrintTable(MT1, care, QStringLiteral("Pflege"));
    const auto careRows = rowsOf(MT1);
    EXPECT_EQ(careRows.size(), std::size_t(care.size()));
    for (const char* gone : {"Ostrahain spezial", "Anamnese (ZQN)", "Zelvo stovan", "Hilfe"}) {
        for (const ExportRow& r : careRows)
            EXPECT_NE(r.recht, gone);
    }
}

TEST(Export, TwoPrintsGiveTheSameRowsAndTheFileReadsBack)
{
    rwtest::TempDir dir;
    const QString workDir = QString::fromStdString(dir.str());
    PermissionTree tree(1);
    // Gives item 161 level 3, so at least one row carries a set level through the file.
    tree.setState(tree.findById(161).front(), 3);
    mt::MemTable MT1;
    mt::CsvFormat sfCSV;
    // A quote and a comma in the profile name force the CSV writer to quote the field. The
    // read-back at the end must return the name unchanged.
    const QString hostile = QStringLiteral("Pflege \"Nacht\", 2");
    exportItems(MT1, sfCSV, tree, hostile, workDir);
    const auto first = rowsOf(MT1);
    // A second export into the same table replaces its rows rather than appending them.
    exportItems(MT1, sfCSV, tree, hostile, workDir);
    EXPECT_EQ(MT1.rowCount(), first.size());

    EXPECT_EQ(exportFilePath(workDir),
              QDir::toNativeSeparators(workDir) + QDir::separator() + "xlsltret514470.txt");
    // The report reads the file written to workDir, not MT1, so matching rows show the file
    // round-trips.
    TPrintProfilListe2 report(sfCSV, workDir, QStringLiteral("A"));
    report.FormCreate();
    EXPECT_EQ(report.title(), QStringLiteral("Drucken Übersicht Benutzerprofil-Berechtigungen"));
    EXPECT_EQ(report.table().rows(), MT1.rows());
    EXPECT_EQ(rowsOf(report.table()).front().bkbz, "Pflege \"Nacht\", 2 (Zelvo kurat)");
}

TEST(Export, WriteErrorKeepsTheRowsAndSaysWhy)
{
    rwtest::TempDir dir;
    // A directory at the file's path makes the write fail.
    std::filesystem::create_directory(dir / "xlsltret514470.txt");
    PermissionTree tree(4);
    mt::MemTable MT1;
    mt::CsvFormat sfCSV;
    try {
        exportItems(MT1, sfCSV, tree, QStringLiteral("Kasse"), QString::fromStdString(dir.str()));
        // Reaching this line means exportItems returned without throwing.
        ADD_FAILURE() << "written";
    } catch (const mt::MemTableError& e) {
        EXPECT_NE(std::string(e.what()).find("xlsltret514470.txt"), std::string::npos);
    }
    // The rows filled before the failed write stay in the table: product 4 gives 33.
    EXPECT_EQ(MT1.rowCount(), 33u);
}
