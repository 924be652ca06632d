// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"
#include "EngineFixture.h"
#include "FaultInjection.h"
#include "Locks.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

Rows threeRows()
{
    return {{"A", "1"}, {"B", "2"}, {"C", "3"}};
}

// The writer dies after its journal and the first rows reached the disk: the failing file
// layer lets six operations through (journal, its sync, its link, the removal of its own
// name, the directory's sync, the row) and
// fails everything after, the in-process rollback included, so the journal stays beside the
// table as a dead writer leaves it.
TEST_F(EngineTest, LeftoverJournalIsRolledBackAtOpen)
{
    pdx::createTableWithRows(file("J.DB"), peopleSpec(0), threeRows());
    auto before = bytes("J.DB");
    std::string path = open("J.DB")->path();
    std::vector<std::uint8_t> was(before.begin() + 0x806, before.begin() + 0x807);
    pdx::detail::Transaction tx(path);
    tx.write(path, 0x806, {'Z'}, was);
    pdx::testing::failFileWritesAfter(6);
    EXPECT_THROW(tx.commit(), pdx::Error);
    pdx::testing::disarmFileFaults();
    EXPECT_NE(bytes("J.DB"), before);
    EXPECT_TRUE(fs::exists(file("J.DB-rwjournal")));

    auto t = open("J.DB");
    EXPECT_EQ(bytes("J.DB"), before);
    EXPECT_FALSE(fs::exists(file("J.DB-rwjournal")));
    t->first();
    EXPECT_EQ(t->asString(0), "A");
}

// A journal whose writer died while writing it (no trailer) was never followed by a write:
// the next open removes it and leaves the table as it is.
TEST_F(EngineTest, IncompleteJournalIsDiscardedWithoutTouchingTheTable)
{
    pdx::createTableWithRows(file("J.DB"), peopleSpec(0), threeRows());
    auto before = bytes("J.DB");
    {
        std::ofstream out(file("J.DB-rwjournal"), std::ios::binary);
        out << "RWPDXJ02";
    }
    auto t = open("J.DB");
    EXPECT_EQ(t->recordCount(), 3);
    EXPECT_FALSE(fs::exists(file("J.DB-rwjournal")));
    EXPECT_EQ(bytes("J.DB"), before);
}

TEST_F(EngineTest, CounterFieldsAreNumbered)
{
    pdx::TableSpec s;
    s.fields = {{"Nr", pdx::FieldType::AutoInc, 0}, {"Name", pdx::FieldType::Alpha, 10}};
    pdx::createTableWithRows(file("A.DB"), s,
                             {{std::nullopt, "a"}, {"10", "b"}, {std::nullopt, "c"}});
    auto t = open("A.DB");
    auto all = rows(*t);
    EXPECT_EQ(all[0][0], "1");
    EXPECT_EQ(all[1][0], "10");
    EXPECT_EQ(all[2][0], "11");
    t->append();
    t->setString(1, "d");
    t->post();
    EXPECT_EQ(t->asString(0), "12");
}

} // namespace
