// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"
#include "Verify.h"

#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

#include <cstdlib>
#include <random>
#include <thread>

using namespace pdxtest;

namespace {

// Blocks of 1 KB, so that few rows fill a block and the writer soon adds blocks to the chain and
// frees them again.
pdx::TableSpec crashSpec()
{
    pdx::TableSpec s;
    s.blockSizeKb = 1;
    s.fields = {{"A", pdx::FieldType::Long, 0},
                {"B", pdx::FieldType::Long, 0},
                {"Text", pdx::FieldType::Alpha, 200},
                {"C", pdx::FieldType::Long, 0}};
    return s;
}

// The child writes until it is killed: appends (new blocks, links, header), deletes of the
// first row (blocks leaving the chain) and in-place updates, each row holding one number in
// all its fields, so a half-applied change shows as a row whose fields disagree.
// Arguments: private directory, network directory, the table's directory.
RW_CHILD_ROLE(CrashWriter)
{
    const std::string& privDir = args.at(0);
    const std::string& netDir = args.at(1);
    const std::string& dir = args.at(2);
    // A failing step ends the loop and the child exits with code 3, rather than letting an
    // exception leave the role.
    try {
        pdx::Session s("CHILD");
        s.setPrivateDir(privDir);
        s.setNetDir(netDir);
        s.activate();
        pdx::Table t(s);
        t.setDirectory(dir);
        t.setTableName("CRASH.DB");
        t.open();
        for (int i = 1;; ++i) {
            // Each field gets v, and the text is 150 copies of the letter 'a' + v % 26, e.g. v =
            // 28 gives 'c'; expectConsistent derives the same from field A.
            auto fill = [&](int v) {
                t.setInteger(0, v);
                t.setInteger(1, v);
                t.setString(2, std::string(150, static_cast<char>('a' + v % 26)));
                t.setInteger(3, v);
            };
            // The delete is tested first. Every fifth step deletes while more than three rows
            // remain, and steps 3, 6, 9 and 12 edit. Of steps 1 to 15, three delete, four edit and
            // eight append, so the table keeps growing.
            if (i % 5 == 0 && t.recordCount() > 3) {
                t.first();
                t.deleteRecord();
            } else if (i % 3 == 0 && !t.isEmpty()) {
                t.first();
                t.edit();
                fill(i);
                t.post();
            } else {
                t.append();
                fill(i);
                t.post();
            }
        }
    } catch (...) {
    }
    // std::_Exit skips destructors and exit handlers, so the table is never closed in order, just
    // as after a kill.
    std::_Exit(3);
}

// Every row must carry one number in A, B and C and the text built from it; a change applied to
// only some fields breaks this.
void expectConsistent(pdx::Table& t)
{
    for (t.first(); !t.eof(); t.next()) {
        auto a = t.asInteger(0);
        EXPECT_EQ(t.asInteger(1), a);
        EXPECT_EQ(t.asInteger(3), a);
        EXPECT_EQ(t.asString(2), std::string(150, static_cast<char>('a' + a % 26)));
    }
}

TEST_F(EngineTest, KilledWriterLeavesOldOrNewTable)
{
    pdx::createTable(file("CRASH.DB"), crashSpec());
    // A fixed seed, so each run tries the same kill delays of 0.2 to 40 ms.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(200, 40000);
    int rounds = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    // Where starting a child is slow (an emulator), the rounds take longer, not fewer.
    while ((std::chrono::steady_clock::now() < until && rounds < 60) || rounds < 10) {
        ASSERT_NO_FATAL_FAILURE(killAfter(delayUs(rng), "CrashWriter",
                                          {session().privateDir(), session().netDir(), dataDir()}));
        ++rounds;

        // Opening rolls back what the killed writer left half-done.
        auto t = open("CRASH.DB");
        // The message, and with it problems.front(), is evaluated only when the assertion fails,
        // that is, when the list is not empty.
        auto problems = pdx::detail::verifyTable(file("CRASH.DB"), {});
        ASSERT_TRUE(problems.empty()) << problems.front() << " (round " << rounds << ")";
        expectConsistent(*t);
#ifdef RW_HAVE_PXREF
        // The independent reader must see as many rows as the engine and the same number in A, B
        // and C.
        auto ref = pxref::readTable(file("CRASH.DB"));
        ASSERT_EQ(static_cast<int>(ref.records.size()), t->recordCount());
        for (const auto& r : ref.records) {
            EXPECT_EQ(r[0], r[1]);
            EXPECT_EQ(r[0], r[3]);
        }
#endif
    }
    EXPECT_GE(rounds, 10);
}

// Three threads each use their own session on the fixture's private and network directories. Two
// append 40 rows each to CRASH.DB at the same time and one appends to OTHER.DB, hence 80 and 40.
TEST_F(EngineTest, TwoSessionsShareOnePrivateDirectory)
{
    pdx::createTable(file("CRASH.DB"), crashSpec());
    pdx::createTable(file("OTHER.DB"), crashSpec());
    auto worker = [&](const std::string& name, int base) {
        pdx::Session s("S" + name);
        s.setPrivateDir(session().privateDir());
        s.setNetDir(session().netDir());
        s.activate();
        pdx::Table t(s);
        t.setDirectory(dataDir());
        t.setTableName(name);
        t.open();
        for (int i = 0; i < 40; ++i) {
            t.append();
            for (int f : {0, 1, 3})
                t.setInteger(f, base + i);
            t.setString(2, std::string(150, static_cast<char>('a' + (base + i) % 26)));
            t.post();
        }
    };
    std::thread a(worker, "CRASH.DB", 1000), b(worker, "OTHER.DB", 2000),
        c(worker, "CRASH.DB", 3000);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(open("CRASH.DB")->recordCount(), 80);
    EXPECT_EQ(open("OTHER.DB")->recordCount(), 40);
    expectConsistent(*open("CRASH.DB"));
}

} // namespace
