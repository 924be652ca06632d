// SPDX-License-Identifier: GPL-3.0-or-later
// The reference reader must itself be right before it can judge our engine: tables that
// pxlib writes have to read back with exactly the values put in.

#include "PxRef.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using Row = std::vector<std::optional<std::string>>;

// Builds a spec with one field of each type that putValue can write. Row 1 puts a tab and a
// backslash in the text, row 2 uses the edge dates and times, and row 3 leaves everything but Nr
// blank. Every value is spelled exactly as formatValue prints it, for example "-1234.50" for a BCD
// with two decimals and "-1e-06" for the shortest form of a double, so that the text read back can
// be compared with the text put in.
pxref::NewTable everyWritableType()
{
    pxref::NewTable t;
    t.fields = {{"Nr", 'I', 4},      {"Name", 'A', 24}, {"Tag", 'D', 4},     {"Klein", 'S', 2},
                {"Betrag", '$', 8},  {"Zahl", 'N', 8},  {"Ja", 'L', 1},      {"Zeit", 'T', 4},
                {"Stempel", '@', 8}, {"Lfd", '+', 4},   {"Bcd", '#', 17, 2}, {"Roh", 'Y', 3}};
    t.rows = {
        {"1", "Müller\tBüro\\A", "2024-02-29", "-32767", "12.5", "0.1", "true", "00:00:00.000",
         "1999-12-31 23:59:59.999", "1", "-1234.50", "00ff7f"},
        {"2", "ÄÖÜ äöü ß", "0001-01-01", "0", "0", "-1e-06", "false", "23:59:59.999",
         "2000-01-01 00:00:00.000", "2", "0.00", "010203"},
        {"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    return t;
}

// Turns a spec row into the strings readTable yields for it: a blank becomes "\N", alpha text goes
// through escapeText as formatValue escapes it, and every other value is expected back unchanged.
std::vector<std::string> expectedValues(const Row& row, const pxref::NewTable& t)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i])
            out.push_back("\\N");
        else
            out.push_back(t.fields[i].type == 'A' ? pxref::escapeText(*row[i]) : *row[i]);
    }
    return out;
}

TEST(PxRef, ReadsBackWhatPxlibWrote)
{
    // The umlauts in the text exist in all three code pages. Each pass writes into a fresh
    // directory, so no table from an earlier pass is read.
    for (int codePage : {1252, 850, 437}) {
        SCOPED_TRACE(codePage);
        rwtest::TempDir dir;
        pxref::NewTable spec = everyWritableType();
        spec.codePage = codePage;
        pxref::createTable((dir / "T.DB").string(), spec);

        pxref::Table t = pxref::readTable((dir / "T.DB").string());
        EXPECT_EQ(t.header.codePage, codePage);
        // keyFields is left at its default, so createTable writes an unkeyed file.
        EXPECT_EQ(t.header.keyFields, 0);
        ASSERT_EQ(t.fields.size(), spec.fields.size());
        // The alpha and BCD widths, and the BCD decimals, must survive the round trip; makeFields
        // forces BCD to 17 bytes whatever the spec says.
        EXPECT_EQ(t.fields[1].size, 24);
        EXPECT_EQ(t.fields[10].size, 17);
        EXPECT_EQ(t.fields[10].decimals, 2);
        ASSERT_EQ(t.records.size(), spec.rows.size());
        for (size_t r = 0; r < spec.rows.size(); ++r)
            EXPECT_EQ(t.records[r], expectedValues(spec.rows[r], spec)) << "row " << r;
    }
}

// There are 200 records of more than 200 bytes each, so they cannot share one block, and the index
// must hold more than one entry.
TEST(PxRef, KeyedTableAndItsPrimaryIndex)
{
    rwtest::TempDir dir;
    pxref::NewTable spec;
    spec.fields = {{"Id", 'I', 4}, {"Text", 'A', 200}};
    spec.keyFields = 1;
    for (int i = 1; i <= 200; ++i)
        spec.rows.push_back({std::to_string(i * 10), "Zeile " + std::to_string(i)});
    pxref::createTable((dir / "K.DB").string(), spec);

    pxref::Table t = pxref::readTable((dir / "K.DB").string());
    EXPECT_EQ(t.header.fileType, 0);
    EXPECT_EQ(t.header.keyFields, 1);
    ASSERT_EQ(t.records.size(), 200u);
    // Records come back in the order written, so the last id is 200 * 10 = 2000.
    EXPECT_EQ(t.records[199][0], "2000");

    pxref::PrimaryIndex ix = pxref::readPrimaryIndex((dir / "K.PX").string());
    ASSERT_EQ(ix.keyFields.size(), 1u);
    EXPECT_EQ(ix.keyFields[0].type, 'I');
    // Every entry sits at level 1, and their record counts add up to all 200 rows, so a single
    // index level covers the whole table.
    ASSERT_GT(ix.entries.size(), 1u);
    int total = 0;
    for (const pxref::IndexEntry& e : ix.entries) {
        EXPECT_EQ(e.level, 1);
        total += e.recordCount;
    }
    EXPECT_EQ(total, 200);
    // The first index entry carries the lowest key, the first id written.
    EXPECT_EQ(ix.entries.front().key, std::vector<std::string>{"10"});
}

TEST(PxRef, BodyLinesStartAtTheFieldList)
{
    // Everything before the "fields:" line is dropped, and the trailing \r of a CRLF line is
    // stripped.
    auto lines = pxref::bodyLines("version: 7\nfields: 1\r\nfield 0: A\tA\t3\nrec 1:\tx\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"fields: 1", "field 0: A\tA\t3", "rec 1:\tx"}));
}

TEST(PxRef, FormatsDoublesInTheShortestForm)
{
    // to_chars gives the shortest text that reads back as the same double, hence "1e+21" and "-3"
    // without a trailing ".0".
    EXPECT_EQ(pxref::formatDouble(0.1), "0.1");
    EXPECT_EQ(pxref::formatDouble(1e21), "1e+21");
    EXPECT_EQ(pxref::formatDouble(-3), "-3");
}

} // namespace
