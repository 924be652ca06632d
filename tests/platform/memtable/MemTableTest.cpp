// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemTable.h"

#include <gtest/gtest.h>

using namespace mt;

namespace {

MemTable twoFields()
{
    // "Name" holds at most 5 characters, which the cutting test relies on.
    return MemTable({{"Name", FieldType::String, 5}, {"N", FieldType::Integer, 0}});
}

} // namespace

TEST(MemTable, ClosingDiscardsTheRows)
{
    MemTable t = twoFields();
    t.open();
    t.appendRow({Value(std::string("a")), Value(std::int64_t(1))});
    ASSERT_EQ(t.rowCount(), 1u);
    t.close();
    EXPECT_FALSE(t.isOpen());
    // Reopening after close yields an empty table, so rows do not outlive close().
    t.open();
    EXPECT_EQ(t.rowCount(), 0u);
}

TEST(MemTable, AppendSetPostKeepsOrderAndCutsTextAtTheFieldSize)
{
    MemTable t = twoFields();
    t.open();
    for (const char* name : {"erste Zeile", "Öäüßé-Zeile"}) {
        t.append();
        // The lower-case "name" still finds the field "Name".
        t.set("name", Value(std::string(name))); // field names without regard to case
        t.post();
    }
    ASSERT_EQ(t.rowCount(), 2u);
    EXPECT_EQ(t.string(0, "Name"), "erste");
    // Cut after five characters, not five bytes, never inside a character.
    EXPECT_EQ(t.string(1, "Name"), "Öäüßé");
    // N was never set, so it reads as no value rather than 0.
    EXPECT_EQ(t.integer(0, "N"), std::nullopt);
}

TEST(MemTable, RefusesWrongTypesUnknownFieldsAndAppendsToAClosedTable)
{
    MemTable t = twoFields();
    // append() is refused while the table is not open.
    EXPECT_THROW(t.append(), MemTableError);
    t.open();
    t.append();
    EXPECT_THROW(t.set("N", Value(std::string("x"))), MemTableError);
    EXPECT_THROW(t.set("Nope", Value(true)), MemTableError);
    // appendRow refuses a single Boolean value for a String and Integer layout.
    EXPECT_THROW(t.appendRow({Value(true)}), MemTableError);
}
