// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"
#include "FaultInjection.h"
#include "Locks.h"
#include "Verify.h"

#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Rows are named N1000, N1001 and so on; the age equals the row's index, and born and salary are
// the same in every row.
Rows numberedRows(int n)
{
    Rows r;
    for (int i = 0; i < n; ++i)
        r.push_back({"N" + std::to_string(1000 + i), std::to_string(i), "2001-01-01", "1.25"});
    return r;
}

// Our reader's verdict and, where available, the independent reader's rows.
void expectSound(const std::string& path, const std::vector<std::vector<std::string>>& ourRows)
{
    // The streamed message is built only when the expectation fails, that is when the list is not
    // empty, so front() always has an element.
    EXPECT_TRUE(pdx::detail::verifyTable(path, {}).empty())
        << pdx::detail::verifyTable(path, {}).front();
#ifdef RW_HAVE_PXREF
    // Only the first column is compared. The independent reader shows an empty name as "\N".
    auto ref = pxref::readTable(path);
    ASSERT_EQ(ref.records.size(), ourRows.size());
    for (std::size_t i = 0; i < ourRows.size(); ++i)
        EXPECT_EQ(ref.records[i][0], ourRows[i][0].empty() ? "\\N" : ourRows[i][0]) << i;
#else
    (void)ourRows;
#endif
}

TEST_F(EngineTest, EditPostUpdatesInPlace)
{
    // The same edit runs on an unkeyed table and on one keyed by its first field.
    for (int keys : {0, 1}) {
        std::string name = "E" + std::to_string(keys) + ".DB";
        pdx::createTableWithRows(file(name), peopleSpec(keys), numberedRows(100));
        {
            auto t = open(name, "Name");
            ASSERT_TRUE(t->findKey("N1050"));
            t->edit();
            EXPECT_EQ(t->state(), pdx::Table::State::Edit);
            t->setInteger(t->fieldIndex("age"), 4711);
            t->setString(t->fieldIndex("born"), "1999-12-31");
            t->setNull(t->fieldIndex("salary"));
            EXPECT_EQ(t->asString(1), "4711"); // the buffer is what fields show while editing
            t->post();
            EXPECT_EQ(t->state(), pdx::Table::State::Browse);
            // After post the cursor stays on the edited row.
            EXPECT_EQ(t->asString(0), "N1050");
        }
        // A fresh open proves that the change reached the file and did not stay in the buffer.
        auto t = open(name, "Name");
        ASSERT_TRUE(t->findKey("N1050"));
        EXPECT_EQ(t->asInteger(1), 4711);
        EXPECT_EQ(t->asString(2), "1999-12-31");
        EXPECT_TRUE(t->isNull(3));
        // An in-place edit must not add or drop rows.
        EXPECT_EQ(t->recordCount(), 100);
        expectSound(file(name), rows(*t));
    }
}

// Values encoded once and copied into many rows store what the single setters store, and
// are checked as those are: a value that does not fit fails before any row changes, and
// values of another table are refused.
TEST_F(EngineTest, EncodedValuesStoreWhatTheSettersStore)
{
    pdx::createTableWithRows(file("V.DB"), peopleSpec(0), numberedRows(6));
    pdx::createTableWithRows(file("W.DB"), peopleSpec(0), numberedRows(6));
    // The values are for age, born, salary (left null) and active, in the order of the fields
    // below.
    const std::vector<std::optional<std::string>> values = {"17", "1999-12-31", std::nullopt,
                                                            "true"};
    {
        auto t = open("V.DB");
        const std::vector<int> fields = {1, 2, 3, 4};
        const pdx::EncodedValues encoded = t->encodeValues(fields, values);
        int row = 0;
        for (t->first(); !t->eof(); t->next(), ++row) {
            t->edit();
            // Even rows take the pre-encoded values and odd rows take the single setters. The
            // check below then requires every row to be identical, so both paths must store the
            // same bytes.
            if (row % 2 == 0) {
                t->setValues(encoded);
            } else {
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    if (values[i])
                        t->setString(fields[i], *values[i]);
                    else
                        t->setNull(fields[i]);
                }
            }
            t->post();
        }
        EXPECT_THROW(t->setValues(encoded), pdx::Error) << "only while editing";
        // 70000 does not fit the age field. The second call fails because it gives two fields but
        // only one value.
        EXPECT_THROW(t->encodeValues({1}, {std::string("70000")}), pdx::Error);
        EXPECT_THROW(t->encodeValues({1, 2}, {std::string("1")}), pdx::Error);

        auto other = open("W.DB");
        other->first();
        other->edit();
        try {
            other->setValues(encoded);
            ADD_FAILURE() << "values of another table were taken";
        } catch (const pdx::Error& e) {
            // Values encoded by one table are refused by another with a State error, even though
            // both share the same spec.
            EXPECT_EQ(e.code(), pdx::ErrorCode::State);
        }
        other->cancel();
    }
    auto t = open("V.DB");
    const auto all = rows(*t);
    ASSERT_EQ(all.size(), 6u);
    for (const auto& r : all)
        EXPECT_EQ(std::vector<std::string>(r.begin() + 1, r.end()),
                  (std::vector<std::string>{"17", "1999-12-31", "", "true"}));
    expectSound(file("V.DB"), all);
}

TEST_F(EngineTest, CancelAndCloseDropTheBuffer)
{
    pdx::createTableWithRows(file("C.DB"), peopleSpec(0), numberedRows(3));
    auto before = bytes("C.DB");
    auto t = open("C.DB");
    t->edit();
    t->setInteger(1, 99);
    t->cancel();
    // Cancel restores the stored age, which is 0 for the first numbered row.
    EXPECT_EQ(t->asString(1), "0");
    t->edit();
    t->setInteger(1, 99);
    // Closing while editing drops the buffer; the file bytes must equal the snapshot taken before.
    t->close();
    EXPECT_EQ(bytes("C.DB"), before);
}

TEST_F(EngineTest, AppendAndDeleteOnUnkeyedTables)
{
    pdx::TableSpec s = peopleSpec(0);
    s.blockSizeKb = 1; // 23 rows per block: many block boundaries
    pdx::createTable(file("U.DB"), s);
    auto t = open("U.DB");
    EXPECT_TRUE(t->isEmpty());
    for (int i = 0; i < 60; ++i) {
        t->append();
        t->setString(0, "R" + std::to_string(i));
        t->setInteger(1, i);
        t->post();
        EXPECT_EQ(t->asString(0), "R" + std::to_string(i)); // the new row is current
    }
    EXPECT_EQ(t->recordCount(), 60);
    // Empty the first block entirely, then rows from the middle and the end.
    t->first();
    // Deleting 23 rows from the front removes every row of the first block. Each deletion moves
    // the cursor to the following row, so it ends on R23.
    for (int i = 0; i < 23; ++i)
        t->deleteRecord();
    EXPECT_EQ(t->asString(0), "R23");
    // The lookup ignores case, so "r40" finds R40.
    ASSERT_TRUE(t->locateCaseInsensitive("Name", "r40"));
    t->deleteRecord();
    ASSERT_TRUE(t->locateCaseInsensitive("Name", "R59"));
    t->deleteRecord();
    // A freed block is reused by the next append.
    for (int i = 60; i < 70; ++i) {
        t->append();
        t->setString(0, "R" + std::to_string(i));
        t->post();
    }
    // 60 appended, minus 23, minus R40 and R59, plus 10 appended gives 45 rows.
    auto all = rows(*t);
    ASSERT_EQ(all.size(), 45u);
    EXPECT_EQ(all.front()[0], "R23");
    EXPECT_EQ(all.back()[0], "R69");
    // The file may grow to at most 2048 bytes plus four 1 KB blocks. Without reuse of the freed
    // block, the appends would go past that.
    EXPECT_LE(fs::file_size(file("U.DB")), 2048u + 4 * 1024u);
    auto reopened = open("U.DB");
    EXPECT_EQ(rows(*reopened), all);
    expectSound(file("U.DB"), all);
}

TEST_F(EngineTest, BadValuesFailBeforeAnythingIsWritten)
{
    pdx::TableSpec s = peopleSpec(0);
    s.codePage = 1252;
    pdx::createTableWithRows(file("V.DB"), s, numberedRows(2));
    auto before = bytes("V.DB");
    struct Case {
        const char* field;
        const char* value;
    } cases[] = {
        {"Name", "ABCDEFGHIJKLMNOPQRSTU"}, // 21 characters into 20
        {"Name", "Жук"},                   // not in code page 1252
        {"Age", "32768"},
        {"Age", "-32768"}, // would read back as blank
        {"Age", "12a"},
        {"Born", "2023-02-29"},
        {"Born", "gestern"},
        {"Salary", "1,2,3"},
        {"Active", "vielleicht"},
    };
    auto t = open("V.DB");
    t->edit();
    for (const auto& c : cases) {
        // Each bad value must be refused with a Range error that names the field. No partial value
        // may be left in the buffer.
        const auto e = refusal([&] { t->setString(t->fieldIndex(c.field), c.value); },
                               std::string(c.field) + " = " + c.value);
        EXPECT_EQ(e.code(), pdx::ErrorCode::Range) << c.value;
        EXPECT_TRUE(mentions(e, c.field));
    }
    // 100000 is outside the short integer range, just like the 32768 case above.
    EXPECT_THROW(t->setInteger(1, 100000), pdx::Error);
    EXPECT_THROW(t->fieldIndex("Gibtsnicht"), pdx::Error);
    // Refusals leave the table in Edit state, so post still works.
    EXPECT_EQ(t->state(), pdx::Table::State::Edit);
    t->post(); // nothing changed: nothing written
    EXPECT_EQ(bytes("V.DB"), before);
}

// The cautious setting: no write at all while a legacy client holds the directory.
TEST_F(EngineTest, NeverPolicyLetsALegacyLockBlockWritesButNotReads)
{
    session().setWriteWhileProductsRun(pdx::WriteWhileProductsRun::Never);
    pdx::createTableWithRows(file("L.DB"), peopleSpec(0), numberedRows(3));
    std::string lockFile = file("pdoxusrs.lck");
    {
        // The file exists but nobody holds a lock on it, so it must not count as a running client.
        std::ofstream(lockFile) << "x";
    } // stale: no live lock on it
    auto t = open("L.DB");
    t->edit();
    t->setInteger(1, 7);
    t->post(); // a stale lock file does not block

    // Only from here on does a live lock on the same file stand for a running legacy client.
    rwtest::ForeignLock legacy(lockFile, 0, 1);
    ASSERT_TRUE(legacy.held());

    auto before = bytes("L.DB");
    auto reader = open("L.DB");
    // Under the Never policy, reads go on while the lock is held.
    EXPECT_EQ(reader->recordCount(), 3);
    t->edit();
    t->setInteger(1, 8);
    const auto e = refusal([&] { t->post(); });
    EXPECT_EQ(e.code(), pdx::ErrorCode::LegacyClients);
    EXPECT_TRUE(mentions(e, "L.DB"));
    EXPECT_TRUE(mentions(e, "pdoxusrs.lck"));
    // The error points at the lock file itself, so the user can see which product holds the
    // directory.
    EXPECT_EQ(e.file(), lockFile);
    EXPECT_EQ(bytes("L.DB"), before);
    legacy.release();
    t->post(); // the buffer survived the refusal
    auto again = open("L.DB");
    again->first();
    EXPECT_EQ(again->asInteger(1), 8);
}

TEST_F(EngineTest, WriteProtectedTableIsNotWritten)
{
    pdx::createTableWithRows(file("P.DB"), peopleSpec(0), numberedRows(2));
    auto b = bytes("P.DB");
    // Setting the byte at 0x38 makes the table write-protected. The refusal at post and its
    // message bear this out.
    b[0x38] = 1;
    {
        std::ofstream out(file("P.DB"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    auto t = open("P.DB");
    // A write-protected table still opens and reads normally.
    EXPECT_EQ(t->recordCount(), 2);
    t->edit();
    t->setInteger(1, 5);
    const auto e = refusal([&] { t->post(); });
    EXPECT_EQ(e.code(), pdx::ErrorCode::Locked);
    EXPECT_TRUE(mentions(e, "schreibgeschützt"));
    EXPECT_EQ(bytes("P.DB"), b);
}

TEST_F(EngineTest, OurWritersWaitForEachOther)
{
    pdx::createTableWithRows(file("W.DB"), peopleSpec(0), numberedRows(2));
    auto t = open("W.DB");
    std::atomic<bool> released{false};
    std::thread holder;
    {
        // The lock is moved into the thread so that it is released there after 100 ms. Meanwhile
        // post on the main thread must wait for it rather than fail.
        auto lock = std::make_unique<pdx::detail::WriterLock>(t->path());
        holder = std::thread([&, l = std::move(lock)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            released = true;
            l.reset();
        });
    }
    t->append();
    t->setString(0, "after");
    t->post();
    // If post had not waited, released would still be false when it returned.
    EXPECT_TRUE(released.load());
    holder.join();
    EXPECT_EQ(t->recordCount(), 3);
}

// Every write, sync and truncation of a change fails in turn: the table must always hold
// either the complete old or the complete new contents, and the same for the next change. A
// change whose last directory sync fails while nothing can be written any more stands, and
// the failure says so.
TEST_F(EngineTest, FailedWritesLeaveOldOrNewTable)
{
    pdx::TableSpec s = peopleSpec(0);
    s.blockSizeKb = 1;
    // 23 rows fill the single 1 KB block, so the append has to take a new block.
    pdx::createTableWithRows(file("F.DB"), s, numberedRows(23)); // exactly one full block
    auto t = open("F.DB");
    auto oldRows = rows(*t);
    // k is the number of file operations allowed to succeed before the next one fails. The loop
    // stops at the first k where post succeeds, or where the error says the change stands anyway.
    for (int k = 0;; ++k) {
        pdx::testing::failFileWritesAfter(k);
        bool ok = true;
        bool stands = false;
        try {
            t->append(); // needs a new block, a link in the old one and the header
            t->setString(0, "X");
            t->post();
        } catch (const pdx::Error& e) {
            ok = false;
            EXPECT_EQ(e.code(), pdx::ErrorCode::Io);
            // This message marks a change that was already complete on disk when only its final
            // sync failed.
            stands = std::string(e.what()).find("nicht sicher gespeichert") != std::string::npos;
            // Cancel drops the unposted buffer, so the next round starts from the table's current
            // state.
            t->cancel();
        }
        // Faults are disarmed before the check so that reopening and reading the table is not hit
        // by them.
        pdx::testing::disarmFileFaults();
        auto check = open("F.DB");
        auto now = rows(*check);
        if (ok) {
            EXPECT_EQ(now.size(), oldRows.size() + 1);
            expectSound(file("F.DB"), now);
            break;
        }
        if (stands) {
            EXPECT_EQ(now.size(), oldRows.size() + 1) << "failure at operation " << k;
            expectSound(file("F.DB"), now);
            break;
        }
        EXPECT_EQ(now, oldRows) << "failure at operation " << k;
        EXPECT_TRUE(pdx::detail::verifyTable(file("F.DB"), {}).empty());
        // Bounds the loop in case the failure never goes away.
        ASSERT_LT(k, 50);
    }
    // No failed round may leave temporary files in the private directory.
    EXPECT_TRUE(fs::is_empty(session().privateDir()));
}

TEST_F(EngineTest, CreateRefusesBadSpecsAndExistingFiles)
{
    pdx::createTable(file("X.DB"), peopleSpec(0));
    // Creating over an existing table is refused.
    EXPECT_THROW(pdx::createTable(file("X.DB"), peopleSpec(0)), pdx::Error);
    struct Case {
        const char* why;
        pdx::TableSpec spec;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh keyed spec and changes a single thing.
    auto add = [&](const char* why, auto change) {
        pdx::TableSpec s = peopleSpec(1);
        change(s);
        cases.push_back({why, s});
    };
    add("alpha 0", [](auto& s) { s.fields[0].size = 0; });
    add("alpha 256", [](auto& s) { s.fields[0].size = 256; });
    // "NAME" clashes with "Name", so field names are compared without regard to case.
    add("duplicate name", [](auto& s) { s.fields[1].name = "NAME"; });
    add("no fields", [](auto& s) {
        s.fields.clear();
        // The key count is reset too, so the empty field list is the only fault.
        s.keyFields = 0;
    });
    add("level 6", [](auto& s) { s.version = 6; });
    add("block 3", [](auto& s) { s.blockSizeKb = 3; });
    add("code page", [](auto& s) { s.codePage = 1253; });
    add("sort order", [](auto& s) { s.sortOrder = "klingon"; });
    add("keys", [](auto& s) { s.keyFields = 6; });
    add("time in level 4", [](auto& s) {
        s.version = 4;
        s.fields.push_back({"At", pdx::FieldType::Time, 0});
    });
    for (auto& c : cases)
        EXPECT_THROW(pdx::createTable(file(std::string("S") + c.why + ".DB"), c.spec), pdx::Error)
            << c.why;
    // Two rows with the same key "a" in a keyed table are refused. The check below then requires
    // that no file is left behind.
    EXPECT_THROW(pdx::createTableWithRows(file("D.DB"), peopleSpec(1), {{"a"}, {"a"}}), pdx::Error);
    EXPECT_FALSE(fs::exists(file("D.DB")));
}

#ifndef _WIN32
// The first writer's umask does not decide who may take the writer lock later: the lock file
// gets the directory's read and write bits.
TEST_F(EngineTest, TheWriterLockFileIsOpenToWhoMayWriteTheDirectory)
{
    struct Case {
        mode_t dir;
        mode_t lock;
    };
    // The lock gets the directory's read and write bits without execute: 0700 gives 0600, 0775
    // gives 0664, 0777 gives 0666.
    for (const Case c : {Case{0700, 0600}, Case{0775, 0664}, Case{0777, 0666}}) {
        SCOPED_TRACE(c.dir);
        const std::string dir = file("d" + std::to_string(c.dir));
        fs::create_directory(dir);
        ASSERT_EQ(::chmod(dir.c_str(), c.dir), 0);
        // Under umask 077 the file would be created as 0600 unless the engine sets its mode
        // itself.
        const mode_t old = ::umask(077);
        pdx::createTable(dir + "/T.DB", peopleSpec(1));
        ::umask(old);
        struct stat st {};
        // Creating the table is enough to make the writer lock file in its directory.
        ASSERT_EQ(::stat((dir + "/" + pdx::kWriterLockFile).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.lock);
    }
}
#endif

} // namespace
