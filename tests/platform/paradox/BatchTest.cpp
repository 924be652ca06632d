// SPDX-License-Identifier: GPL-3.0-or-later
// Batches: many posts gathered into one journalled change.

#include "EngineFixture.h"
#include "Verify.h"

#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace pdxtest;

namespace {

// Name and age of each row, in cursor order.
using Rows = std::vector<std::pair<std::string, std::int64_t>>;

Rows nameAndAge(pdx::Table& t)
{
    Rows out;
    for (t.first(); !t.eof(); t.next())
        out.emplace_back(t.asString(0), t.asInteger(1));
    return out;
}

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the table (data, indexes) with its contents.
std::map<std::string, std::vector<std::uint8_t>> tableFiles(const std::string& dir)
{
    std::map<std::string, std::vector<std::uint8_t>> out;
    // Our writers' lock file lives beside the tables; it is no part of them.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != "RWPDXW.LCK")
            out[e.path().filename().string()] = readAll(e.path().string());
    return out;
}

void expectSound(const std::string& path)
{
    auto problems = pdx::detail::verifyTable(path, {});
    EXPECT_TRUE(problems.empty()) << problems.front();
}

#ifdef RW_HAVE_PXREF
// pxlib reads the rows in file order with the same names and ages.
void expectPxlibReads(const std::string& path, const Rows& want)
{
    auto ref = pxref::readTable(path);
    ASSERT_EQ(ref.records.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(ref.records[i][0], want[i].first) << "row " << i;
        EXPECT_EQ(ref.records[i][1], std::to_string(want[i].second)) << "row " << i;
    }
}
#endif

enum class Ending { Commit, Rollback, Close, Destroy };

class UnkeyedBatch : public EngineTest, public ::testing::WithParamInterface<Ending> {};

// Updates, appends (into a new block) and deletes (a whole first block, rows from the middle
// of a block, the last row) in one batch; rows that moved inside their block are changed
// again afterwards. The cursor shows every change at once, the file none before the commit.
TEST_P(UnkeyedBatch, ChangesReachTheFileOnlyWhenCommitted)
{
    pdx::TableSpec s = peopleSpec(0);
    s.blockSizeKb = 1; // 23 rows per block
    std::vector<std::vector<std::optional<std::string>>> initial;
    Rows shadow;
    for (int i = 0; i < 60; ++i) {
        initial.push_back({"R" + std::to_string(i), std::to_string(i)});
        shadow.emplace_back("R" + std::to_string(i), i);
    }
    pdx::createTableWithRows(file("U.DB"), s, initial);
    const Rows original = shadow;
    const auto before = bytes("U.DB");

    auto t = open("U.DB");
    t->beginBatch();
    EXPECT_TRUE(t->inBatch());
    auto setAge = [&](int pos, int age) {
        t->first();
        for (int i = 0; i < pos; ++i)
            t->next();
        t->edit();
        t->setInteger(1, age);
        t->post();
        shadow[static_cast<std::size_t>(pos)].second = age;
    };
    auto remove = [&](int pos) {
        t->first();
        for (int i = 0; i < pos; ++i)
            t->next();
        t->deleteRecord();
        shadow.erase(shadow.begin() + pos);
    };
    setAge(5, 500);
    for (int i = 60; i < 90; ++i) {
        t->append();
        t->setString(0, "R" + std::to_string(i));
        t->setInteger(1, i);
        t->post();
        shadow.emplace_back("R" + std::to_string(i), i);
        EXPECT_EQ(t->asString(0), "R" + std::to_string(i));
    }
    for (int i = 0; i < 23; ++i)
        remove(0); // the first block empties and takes over its successor's rows
    remove(10);
    remove(static_cast<int>(shadow.size()) - 1);
    setAge(10, 1010); // moved one slot down by the delete before it
    setAge(0, 1000);  // moved into the first block
    setAge(static_cast<int>(shadow.size()) - 1, 1089);

    EXPECT_EQ(nameAndAge(*t), shadow);
    EXPECT_EQ(bytes("U.DB"), before);
    EXPECT_EQ(nameAndAge(*open("U.DB")), original); // others read the file as it is

    switch (GetParam()) {
    case Ending::Commit:
        t->commitBatch();
        EXPECT_FALSE(t->inBatch());
        EXPECT_EQ(nameAndAge(*t), shadow);
        EXPECT_EQ(nameAndAge(*open("U.DB")), shadow);
        expectSound(file("U.DB"));
#ifdef RW_HAVE_PXREF
        expectPxlibReads(file("U.DB"), shadow);
#endif
        return;
    case Ending::Rollback:
        t->rollbackBatch();
        EXPECT_FALSE(t->inBatch());
        EXPECT_EQ(nameAndAge(*t), original);
        break;
    case Ending::Close:
        t->close();
        t->open();
        EXPECT_EQ(nameAndAge(*t), original);
        break;
    case Ending::Destroy:
        t.reset();
        break;
    }
    EXPECT_EQ(bytes("U.DB"), before);
    // Writing goes on normally afterwards.
    auto again = open("U.DB");
    again->edit();
    again->setInteger(1, 77);
    again->post();
    EXPECT_EQ(open("U.DB")->asInteger(1), 77);
}

std::string endingName(const ::testing::TestParamInfo<Ending>& info)
{
    static const char* const names[] = {"commit", "rollback", "close", "destroy"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, UnkeyedBatch,
                         ::testing::Values(Ending::Commit, Ending::Rollback, Ending::Close,
                                           Ending::Destroy),
                         endingName);

// A real keyed table with a secondary index on City: non-key updates of every row, changes
// of the indexed field, inserts, deletes and a key change in one batch. The cursor in City
// order places every changed row as the index does after the commit.
TEST_F(EngineTest, KeyedBatchKeepsIndexesInStep)
{
    copyFixture("CUSTOMER.DB");
    const auto before = tableFiles(dataDir());
    auto t = open("CUSTOMER.DB", "City");
    const int city = t->fieldIndex("City");
    const int last = t->fieldIndex("LastName");
    const std::vector<std::string> cities = {"Aptos", "Bonn", "Soquel", "Zwickau", "Essen"};
    std::map<std::int64_t, std::pair<std::string, std::string>> shadow; // CustNo -> city, name
    std::vector<std::int64_t> numbers;
    for (t->first(); !t->eof(); t->next())
        numbers.push_back(t->asInteger(0));
    t->beginBatch();
    int n = 0;
    for (std::int64_t no : numbers) {
        // Rows whose city changes move in the cursor's order: each is found by its number.
        ASSERT_TRUE(t->locateCaseInsensitive("CustNo", std::to_string(no)));
        t->edit();
        std::string name = "Name" + std::to_string(n);
        t->setString(last, name);
        std::string c = t->asString(city);
        if (n % 3 == 0) {
            c = cities[static_cast<std::size_t>(n) % cities.size()];
            t->setString(city, c);
        }
        t->post();
        EXPECT_EQ(t->asInteger(0), no); // the posted row stays current
        shadow[no] = {c, name};
        ++n;
    }
    for (int i = 0; i < 30; ++i) {
        t->append();
        std::string c = cities[static_cast<std::size_t>(i) % cities.size()];
        t->setString(city, c);
        t->setString(last, "New" + std::to_string(i));
        t->post();
        shadow[t->asInteger(0)] = {c, "New" + std::to_string(i)};
    }
    for (std::int64_t no : {numbers[0], numbers[7], numbers.back(), shadow.rbegin()->first}) {
        ASSERT_TRUE(t->locateCaseInsensitive("CustNo", std::to_string(no)));
        t->deleteRecord();
        shadow.erase(no);
    }
    ASSERT_TRUE(t->locateCaseInsensitive("CustNo", std::to_string(numbers[3])));
    t->edit();
    t->setInteger(0, 9000);
    t->post();
    shadow[9000] = shadow[numbers[3]];
    shadow.erase(numbers[3]);

    std::vector<std::int64_t> inBatchOrder;
    for (t->first(); !t->eof(); t->next()) {
        inBatchOrder.push_back(t->asInteger(0));
        EXPECT_EQ(t->asString(last), shadow.at(t->asInteger(0)).second);
    }
    EXPECT_EQ(inBatchOrder.size(), shadow.size());
    EXPECT_EQ(tableFiles(dataDir()), before);

    t->commitBatch();
    expectSound(file("CUSTOMER.DB"));
    std::vector<std::int64_t> byIndex;
    auto byCity = open("CUSTOMER.DB", "City");
    for (byCity->first(); !byCity->eof(); byCity->next())
        byIndex.push_back(byCity->asInteger(0));
    EXPECT_EQ(byIndex, inBatchOrder);
    std::vector<std::string> keys;
    auto byKey = open("CUSTOMER.DB");
    for (byKey->first(); !byKey->eof(); byKey->next()) {
        keys.push_back(byKey->asString(0));
        auto it = shadow.find(byKey->asInteger(0));
        ASSERT_NE(it, shadow.end());
        EXPECT_EQ(byKey->asString(city), it->second.first);
        EXPECT_EQ(byKey->asString(last), it->second.second);
    }
    EXPECT_EQ(keys.size(), shadow.size());
#ifdef RW_HAVE_PXREF
    auto ref = pxref::readTable(file("CUSTOMER.DB"));
    ASSERT_EQ(ref.records.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(ref.records[i][0], keys[i]);
#endif
}

// A row the table refuses is not part of the batch; the rows before it still commit.
TEST_F(EngineTest, RefusedRowLeavesTheBatchAsItWas)
{
    pdx::TableSpec s = peopleSpec(1);
    pdx::createTable(file("K.DB"), s);
    auto t = open("K.DB");
    t->beginBatch();
    for (const char* name : {"Berta", "Anton"}) {
        t->append();
        t->setString(0, name);
        t->setInteger(1, 1);
        t->post();
    }
    t->append();
    EXPECT_THROW(t->setString(0, std::string(21, 'x')), pdx::Error); // too long: not set
    t->setString(0, "Anton");
    EXPECT_EQ(refusal([&] { t->post(); }, "duplicate key accepted").code(),
              pdx::ErrorCode::Duplicate);
    EXPECT_EQ(t->state(), pdx::Table::State::Insert); // the caller may still correct the row
    t->cancel();
    t->first();
    t->edit();
    t->setInteger(1, 2);
    t->post();
    t->append();
    t->setString(0, "Anton"); // refused again, and left pending when the batch commits
    EXPECT_THROW(t->post(), pdx::Error);
    t->commitBatch();
    EXPECT_EQ(t->state(), pdx::Table::State::Browse);
    EXPECT_EQ(nameAndAge(*open("K.DB")), (Rows{{"Anton", 2}, {"Berta", 1}}));
    expectSound(file("K.DB"));
}

// Blocks of an encrypted table are sealed again when a batch commits.
TEST_F(EngineTest, BatchOnAnEncryptedTable)
{
    pdx::TableSpec s = peopleSpec(0);
    s.blockSizeKb = 1;
    s.password = "kwolbe";
    pdx::createTable(file("E.DB"), s);
    session().addPassword("kwolbe");
    auto t = open("E.DB");
    Rows want;
    t->beginBatch();
    for (int i = 0; i < 50; ++i) {
        t->append();
        t->setString(0, "E" + std::to_string(i));
        t->setInteger(1, i);
        t->post();
        want.emplace_back("E" + std::to_string(i), i);
    }
    t->first();
    t->deleteRecord();
    want.erase(want.begin());
    t->commitBatch();
    EXPECT_EQ(nameAndAge(*open("E.DB")), want);
    auto problems = pdx::detail::verifyTable(file("E.DB"), {"kwolbe"});
    EXPECT_TRUE(problems.empty()) << problems.front();
#ifdef RW_HAVE_PXREF
    auto ref = pxref::readTable(file("E.DB"), "kwolbe");
    ASSERT_EQ(ref.records.size(), want.size());
    EXPECT_EQ(ref.records.back()[0], want.back().first);
#endif
}

// A legacy client that takes the directory while a batch that adds rows is gathered stops
// the commit; nothing is written and the cursor shows the file as it is.
TEST_F(EngineTest, LegacyClientArrivingDuringABatchStopsItsCommit)
{
    pdx::createTableWithRows(file("L.DB"), peopleSpec(0), {{"A", "1"}, {"B", "2"}});
    const auto before = bytes("L.DB");
    auto t = open("L.DB");
    t->beginBatch();
    t->edit();
    t->setInteger(1, 10);
    t->post();
    t->append();
    t->setString(0, "C");
    t->post();

    std::string lockFile = file("PDOXUSRS.LCK");
    {
        std::ofstream(lockFile) << "x";
    }
    rwtest::ForeignLock legacy(lockFile, 0, 1);
    ASSERT_TRUE(legacy.held());
    EXPECT_EQ(refusal([&] { t->commitBatch(); }, "commit despite a legacy client").code(),
              pdx::ErrorCode::LegacyClients);
    legacy.release();
    EXPECT_FALSE(t->inBatch());
    EXPECT_EQ(bytes("L.DB"), before);
    EXPECT_EQ(nameAndAge(*t), (Rows{{"A", 1}, {"B", 2}}));
}

TEST_F(EngineTest, BatchCallsOutOfPlaceAreRefused)
{
    pdx::createTableWithRows(file("S.DB"), peopleSpec(0), {{"A", "1"}});
    auto t = open("S.DB");
    EXPECT_THROW(t->commitBatch(), pdx::Error);
    t->rollbackBatch(); // nothing to drop
    t->beginBatch();
    EXPECT_THROW(t->beginBatch(), pdx::Error);
    EXPECT_THROW(t->setIndexFieldNames("Age"), pdx::Error); // the order comes from the files
    t->edit();
    EXPECT_THROW(t->beginBatch(), pdx::Error);
    t->cancel();
    t->commitBatch(); // nothing gathered: nothing written
    EXPECT_FALSE(t->inBatch());
    t->beginBatch();
    t->close();
    EXPECT_FALSE(t->inBatch());
    t->rollbackBatch(); // closing dropped it already
}

// ---- the cursor follows its own changes without re-reading the table ----

struct OrderCase {
    const char* name;
    bool keyed;     // keyed on Name
    const char* by; // the cursor's index field, "" for file order
    bool batch;     // the changes gathered in batches
};

// Random appends, deletes and changes of the ordering field (names from a small set, so
// that equal values are common); after each round the cursor must show exactly the rows,
// in exactly the order, that a freshly opened cursor reads from the files.
class CursorFollowsChanges : public EngineTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CursorFollowsChanges, LikeAFreshlyOpenedCursor)
{
    const OrderCase c = GetParam();
    pdx::TableSpec s = peopleSpec(c.keyed ? 1 : 0);
    s.blockSizeKb = 1;
    std::vector<std::vector<std::optional<std::string>>> initial;
    for (int i = 0; i < 40; ++i)
        initial.push_back({"K" + std::to_string(1000 + i * 3), std::to_string(i % 4)});
    pdx::createTableWithRows(file("O.DB"), s, initial);
    auto t = open("O.DB", c.by);
    std::mt19937 rng(31);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto seek = [&](int pos) {
        t->first();
        for (int i = 0; i < pos; ++i)
            t->next();
    };
    int serial = 0;
    // Single posts each sync the disk: fewer rounds of them.
    const int rounds = c.batch ? 12 : 4;
    for (int round = 0; round < rounds; ++round) {
        if (c.batch)
            t->beginBatch();
        for (int op = 0; op < 25; ++op) {
            const int kind = pick(4);
            if (kind == 0 || t->recordCount() < 5) {
                t->append();
                // Unkeyed rows may share a name; keyed ones get a fresh key.
                t->setString(0, c.keyed ? "K" + std::to_string(2000 + serial++)
                                        : "K" + std::to_string(1000 + pick(10) * 3));
                t->setInteger(1, pick(4));
                t->post();
            } else if (kind == 1) {
                seek(pick(t->recordCount()));
                t->deleteRecord();
            } else {
                seek(pick(t->recordCount()));
                const std::string before = t->asString(0);
                t->edit();
                if (kind == 2 && c.keyed)
                    t->setString(0, "K" + std::to_string(2000 + serial++)); // moves the row
                else if (kind == 2)
                    t->setString(0, "K" + std::to_string(1000 + pick(10) * 3));
                t->setInteger(1, pick(4)); // the age orders one of the cursors
                t->post();
                if (kind == 3) {
                    EXPECT_EQ(t->asString(0), before); // the posted row stays current
                }
            }
        }
        if (c.batch)
            t->commitBatch();
        ASSERT_EQ(rows(*t), rows(*open("O.DB", c.by))) << "round " << round;
    }
    expectSound(file("O.DB"));
}

INSTANTIATE_TEST_SUITE_P(Orders, CursorFollowsChanges,
                         ::testing::Values(OrderCase{"unkeyed_file", false, "", false},
                                           OrderCase{"unkeyed_by_name", false, "Name", false},
                                           OrderCase{"unkeyed_by_age_batched", false, "Age", true},
                                           OrderCase{"keyed", true, "", false},
                                           OrderCase{"keyed_by_age", true, "Age", false},
                                           OrderCase{"keyed_by_age_batched", true, "Age", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a writer killed while it commits batches ----

struct KillCase {
    const char* name;
    bool keyed;
};

// Each batch stamps every row with the batch's number (the key stays), appends a row with
// it and deletes the first row once the table has grown, so a half-written batch shows as
// rows with different numbers, a wrong count, or tables and indexes that disagree.
// Arguments: private directory, network directory, the table's directory, "keyed" or not.
RW_CHILD_ROLE(BatchWriter)
{
    const std::string& privDir = args.at(0);
    const std::string& netDir = args.at(1);
    const std::string& dir = args.at(2);
    const KillCase c{"", args.at(3) == "keyed"};
    try {
        pdx::Session s("CHILD");
        s.setPrivateDir(privDir);
        s.setNetDir(netDir);
        s.activate();
        pdx::Table t(s);
        t.setDirectory(dir);
        t.setTableName(c.keyed ? "CUSTOMER.DB" : "B.DB");
        t.open();
        const int stamp = c.keyed ? t.fieldIndex("Zip/Postal Code") : 1;
        const int city = c.keyed ? t.fieldIndex("City") : -1;
        for (int g = 1;; ++g) {
            t.beginBatch();
            int n = 0;
            for (t.first(); !t.eof(); t.next(), ++n) {
                t.edit();
                t.setInteger(stamp, g);
                if (city >= 0)
                    t.setString(city, "C" + std::to_string((g + n) % 7)); // moves index entries
                t.post();
            }
            t.append();
            if (c.keyed)
                t.setString(t.fieldIndex("LastName"), "N" + std::to_string(g));
            else
                t.setString(0, "N" + std::to_string(g));
            t.setInteger(stamp, g);
            t.post();
            if (t.recordCount() > 40) {
                t.first();
                t.deleteRecord();
            }
            t.commitBatch();
        }
    } catch (...) {
    }
    std::_Exit(3);
}

class KilledBatch : public EngineTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledBatch, LeavesTheWholeBatchOrNone)
{
    const KillCase c = GetParam();
    std::string table = c.keyed ? "CUSTOMER.DB" : "B.DB";
    int stamp = 1;
    if (c.keyed) {
        copyFixture("CUSTOMER.DB");
        stamp = 7;
        // Every row starts with the same stamp, so that the table before the first commit
        // reads like a whole batch too.
        auto t = open(table);
        t->beginBatch();
        for (t->first(); !t->eof(); t->next()) {
            t->edit();
            t->setInteger(stamp, 0);
            t->post();
        }
        t->commitBatch();
    } else {
        pdx::TableSpec s = peopleSpec(0);
        s.blockSizeKb = 1;
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (int i = 0; i < 35; ++i)
            rows.push_back({"R" + std::to_string(i), "0"});
        pdx::createTableWithRows(file(table), s, rows);
    }
    std::mt19937 rng(777);
    // A commit syncs the journal, every file and the directory twice: on a busy disk a
    // keyed batch takes tens of milliseconds.
    std::uniform_int_distribution<int> delayUs(500, 200000);
    int rounds = 0;
    std::set<std::string> seen;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Slow builds (sanitizers) and busy disks get later kills until some batches got through.
    auto slowdown = [&] { return seen.size() < 3 ? 1 + rounds / 10 : 1; };
    // Where starting a child is slow (an emulator), the rounds take longer, not fewer.
    while ((std::chrono::steady_clock::now() < until && rounds < 40) ||
           (seen.size() < 3 && rounds < 80) || rounds < 10) {
        ASSERT_NO_FATAL_FAILURE(killAfter(delayUs(rng) * slowdown(), "BatchWriter",
                                          {session().privateDir(), session().netDir(), dataDir(),
                                           c.keyed ? "keyed" : "unkeyed"}));
        ++rounds;

        auto t = open(table); // rolls back what the killed writer left half-done
        auto problems = pdx::detail::verifyTable(file(table), {});
        ASSERT_TRUE(problems.empty()) << problems.front() << " (round " << rounds << ")";
        t->first();
        const std::string g = t->asString(stamp);
        int count = 0;
        for (t->first(); !t->eof(); t->next(), ++count)
            ASSERT_EQ(t->asString(stamp), g) << "round " << rounds << ", row " << count;
        seen.insert(g);
#ifdef RW_HAVE_PXREF
        auto ref = pxref::readTable(file(table));
        ASSERT_EQ(static_cast<int>(ref.records.size()), count);
        for (const auto& r : ref.records)
            EXPECT_EQ(r[static_cast<std::size_t>(stamp)], g);
#endif
    }
    EXPECT_GE(rounds, 10);
    EXPECT_GE(seen.size(), 3u) << "the writer hardly ever got to commit";
}

INSTANTIATE_TEST_SUITE_P(Tables, KilledBatch,
                         ::testing::Values(KillCase{"unkeyed", false}, KillCase{"keyed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
