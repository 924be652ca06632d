// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's one rule for a table's files and for the parts of a path.

#include "TablePaths.h"

#include <gtest/gtest.h>

namespace {

using pdx::detail::TableFileKind;

// Each case gives a file name and what the classifier must report: the kind, the index number
// taken from the extension, and whether the index is composite (a G after the X or Y).
struct FileCase {
    const char* name;
    TableFileKind kind;
    int field;
    bool composite;
};

// All names are classified against the stem "Kunde", so upper, lower and mixed case must match
// alike. The index number is hex: "y0a" gives field 10. The last group must come out as None: a
// longer or shorter stem, the journal suffix, a missing or empty extension, and an index extension
// one character short.
const FileCase kFiles[] = {
    {"KUNDE.DB", TableFileKind::Rows, 0, false},
    {"kunde.db", TableFileKind::Rows, 0, false},
    {"Kunde.PX", TableFileKind::PrimaryIndex, 0, false},
    {"KUNDE.MB", TableFileKind::Blobs, 0, false},
    {"KUNDE.VAL", TableFileKind::Validity, 0, false},
    {"KUNDE.X02", TableFileKind::SecondaryEntries, 2, false},
    {"KUNDE.y0a", TableFileKind::SecondaryTree, 10, false},
    {"KUNDE.XG0", TableFileKind::SecondaryEntries, 0, true},
    {"kunde.yg1", TableFileKind::SecondaryTree, 0, true},
    {"KUNDE.XZZ", TableFileKind::IndexLike, 0, false},
    {"KUNDE.LCK", TableFileKind::LockFile, 0, false},
    // Not the table's: another stem, a longer one, our journal, no extension.
    {"KUNDEN.DB", TableFileKind::None, 0, false},
    {"KUND.DB", TableFileKind::None, 0, false},
    {"KUNDE.DB-rwjournal", TableFileKind::None, 0, false},
    {"KUNDE", TableFileKind::None, 0, false},
    {"KUNDE.", TableFileKind::None, 0, false},
    {"KUNDE.X1", TableFileKind::None, 0, false},
};

class TableFileName : public ::testing::TestWithParam<FileCase> {};

TEST_P(TableFileName, IsClassifiedByTheFormatsRule)
{
    const FileCase& c = GetParam();
    // The stem is passed in mixed case while the names are upper or lower. Matching therefore has
    // to ignore case on both sides.
    const auto got = pdx::detail::classifyTableFile(c.name, "Kunde");
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.field, c.field) << c.name;
    EXPECT_EQ(got.composite, c.composite) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Names, TableFileName, ::testing::ValuesIn(kFiles));

TEST(TableFiles, AJournalNamesOnlyFilesAChangeWrites)
{
    // Only the rows file and index files count as written by a change; the .VAL, .LCK and
    // unrelated extensions do not.
    EXPECT_TRUE(pdx::detail::isWrittenTableFile("T.DB", "T"));
    EXPECT_TRUE(pdx::detail::isWrittenTableFile("t.xg0", "T"));
    EXPECT_FALSE(pdx::detail::isWrittenTableFile("T.VAL", "T"));
    EXPECT_FALSE(pdx::detail::isWrittenTableFile("T.LCK", "T"));
    EXPECT_FALSE(pdx::detail::isWrittenTableFile("T.TXT", "T"));
    // Every file named after the table counts for a change stamp, our journal too.
    EXPECT_TRUE(pdx::detail::isNamedAfterTable("T.DB-rwjournal", "T"));
    // The stem must match the whole name before the extension, not just a prefix.
    EXPECT_FALSE(pdx::detail::isNamedAfterTable("TT.DB", "T"));
}

struct PathCase {
    const char* path;
    const char* dir;
    const char* name;
    const char* stem;
};

// Both slash and backslash split a path. A bare name has "." as its directory. The stem drops only
// the last extension ("T.X.DB" gives "T.X"), and a name without one is its own stem.
const PathCase kPaths[] = {
    {"/data/T.DB", "/data", "T.DB", "T"},
    {"/T.DB", "/", "T.DB", "T"}, // the root keeps its separator
    {"T.DB", ".", "T.DB", "T"},
    {"a\\b\\T.DB", "a\\b", "T.DB", "T"},
    {"dir/T.X.DB", "dir", "T.X.DB", "T.X"},
    {"dir/T", "dir", "T", "T"},
};

TEST(TablePaths, SplitEveryPathAlike)
{
    for (const auto& c : kPaths) {
        EXPECT_EQ(pdx::detail::parentDir(c.path), c.dir) << c.path;
        EXPECT_EQ(pdx::detail::baseName(c.path), c.name) << c.path;
        EXPECT_EQ(pdx::detail::stemOf(pdx::detail::baseName(c.path)), c.stem) << c.path;
    }
    // An empty directory adds no separator, and the root adds none beyond its own.
    EXPECT_EQ(pdx::detail::joinPath("", "T.DB"), "T.DB");
    EXPECT_EQ(pdx::detail::joinPath("/", "T.DB"), "/T.DB");
}

} // namespace
