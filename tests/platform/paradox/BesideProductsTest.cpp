// SPDX-License-Identifier: GPL-3.0-or-later
// Writing rows while the products run, through their own engine, without taking our locks: a
// product that moves rows within a block, one that locks a block while it reads it and writes
// it back, and one that writes back a stale copy of a block without any lock. Each stands in
// as a child process of the test program and acts at the moment of our commit that the test
// chooses (the file layer's operation record tells when the journal is synced or removed).

#include "EngineFixture.h"
#include "FaultInjection.h"
#include "Journal.h"
#include "Verify.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Where block n of a table lies, from its header.
struct BlockPlace {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    std::size_t recordSize = 0;
};

[[maybe_unused]] BlockPlace blockPlace(const std::string& path, int block)
{
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    unsigned char h[6] = {};
    in.read(reinterpret_cast<char*>(h), 6);
    BlockPlace p;
    p.recordSize = static_cast<std::size_t>(h[0] | h[1] << 8);
    p.size = static_cast<std::size_t>(h[5]) * 1024;
    p.offset = static_cast<std::uint64_t>(h[2] | h[3] << 8) +
               static_cast<std::uint64_t>(block - 1) * p.size;
    return p;
}

// Calls each act once, when the commit of a change reaches its moment (Sync: the journal is
// published, on disk under its name, and the table not yet touched; Remove: the rows are
// written and synced and the journal goes).
class AtJournal {
public:
    using Kind = pdx::testing::FileOp::Kind;
    using Acts = std::vector<std::pair<Kind, std::function<void()>>>;
    explicit AtJournal(Acts acts)
    {
        Acts atRemove;
        for (auto& act : acts) {
            if (act.first != Kind::Sync) {
                atRemove.push_back(std::move(act));
                continue;
            }
            pdx::testing::onJournalPublished([fired = false, f = std::move(act.second)]() mutable {
                if (!fired) {
                    fired = true;
                    f();
                }
            });
        }
        std::vector<bool> none(atRemove.size(), false);
        pdx::testing::recordFileOps([acts = std::move(atRemove), fired = std::move(none)](
                                        const pdx::testing::FileOp& op) mutable {
            const std::string suffix = "-rwjournal";
            if (op.path.size() < suffix.size() ||
                op.path.compare(op.path.size() - suffix.size(), suffix.size(), suffix) != 0)
                return;
            for (std::size_t i = 0; i < acts.size(); ++i)
                if (!fired[i] && acts[i].first == op.kind) {
                    fired[i] = true;
                    acts[i].second();
                }
        });
    }
    ~AtJournal()
    {
        pdx::testing::recordFileOps({});
        pdx::testing::onJournalPublished({});
    }
    AtJournal(const AtJournal&) = delete;
    AtJournal& operator=(const AtJournal&) = delete;
};

#ifndef _WIN32

struct RawFile {
    explicit RawFile(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~RawFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    std::vector<char> read(const BlockPlace& b) const
    {
        std::vector<char> block(b.size);
        if (::pread(fd, block.data(), block.size(), static_cast<off_t>(b.offset)) !=
            static_cast<ssize_t>(block.size()))
            std::_Exit(2);
        return block;
    }
    void write(const BlockPlace& b, const std::vector<char>& block) const
    {
        if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(b.offset)) !=
            static_cast<ssize_t>(block.size()))
            std::_Exit(3);
    }
    // A classic POSIX lock as another program takes it, waiting for it.
    void lock(const BlockPlace& b, short type) const
    {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(b.offset);
        fl.l_len = static_cast<off_t>(b.size);
        if (::fcntl(fd, F_SETLKW, &fl) != 0)
            std::_Exit(4);
    }
    int fd;
};

// The product deleting the row at slot args[1] of block args[2]: the rows after it move up
// one slot, the block's fill level and the header's row count go down by one.
RW_CHILD_ROLE(ProductDeletesRow)
{
    const std::string& path = args.at(0);
    const auto slot = static_cast<std::size_t>(std::stoi(args.at(1)));
    RawFile f(path);
    const BlockPlace b = blockPlace(path, std::stoi(args.at(2)));
    std::vector<char> block = f.read(b);
    auto fill = static_cast<std::uint16_t>(static_cast<unsigned char>(block[4]) |
                                           static_cast<unsigned char>(block[5]) << 8);
    const std::size_t rows = fill / b.recordSize + 1;
    char* base = block.data() + 6;
    std::memmove(base + slot * b.recordSize, base + (slot + 1) * b.recordSize,
                 (rows - slot - 1) * b.recordSize);
    std::memset(base + (rows - 1) * b.recordSize, 0, b.recordSize);
    fill = static_cast<std::uint16_t>(fill - b.recordSize);
    block[4] = static_cast<char>(fill & 0xFF);
    block[5] = static_cast<char>(fill >> 8);
    f.write(b, block);
    unsigned char count[4];
    if (::pread(f.fd, count, 4, 6) != 4)
        std::_Exit(5);
    std::uint32_t n =
        count[0] | count[1] << 8 | count[2] << 16 | static_cast<std::uint32_t>(count[3]) << 24;
    --n;
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<unsigned char>(n >> (8 * i));
    if (::pwrite(f.fd, count, 4, 6) != 4)
        std::_Exit(6);
}

// A careful product: locks block 1, reads it, says so (args[1] appears), and a moment later
// writes its copy back and unlocks. args[2]: "hold" keeps the lock until it is killed.
RW_CHILD_ROLE(ProductWritesBackLocked)
{
    const std::string& path = args.at(0);
    RawFile f(path);
    const BlockPlace b = blockPlace(path, 1);
    f.lock(b, F_WRLCK);
    const std::vector<char> block = f.read(b);
    std::ofstream(args.at(1)) << "read";
    if (args.at(2) == "hold")
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.write(b, block);
    f.lock(b, F_UNLCK);
}

// A product without locks: reads block 1, says so (args[1]), waits for args[2] to appear and
// writes its now stale copy back.
RW_CHILD_ROLE(ProductWritesBackStale)
{
    const std::string& path = args.at(0);
    RawFile f(path);
    const BlockPlace b = blockPlace(path, 1);
    const std::vector<char> block = f.read(b);
    std::ofstream(args.at(1)) << "read";
    waitForFile(args.at(2));
    f.write(b, block);
}

#endif // !_WIN32

// Sets the age of the row named name to age through the cursor. (The helpers serve the
// stand-ins, which write through POSIX calls.)
[[maybe_unused]] void setAge(pdx::Table& t, const std::string& name, int age)
{
    for (t.first(); !t.eof(); t.next())
        if (t.asString(0) == name) {
            t.edit();
            t.setInteger(1, age);
            t.post();
            return;
        }
    ADD_FAILURE() << "no row " << name;
}

} // namespace

// A product deletes a row before ours in the block while our commit syncs its journal: the
// slots shift, and the slot we read our row from holds the next row. Our row is identified by
// its content, so nothing is written onto that row (nor anywhere), and the change is refused.
// Against a single change and against a batch over three blocks, whose first block was
// already written when the moved rows are found, keyed and unkeyed.
TEST_F(EngineTest, RowsMovedByAProductBeforeOurWriteAreNeverOverwritten)
{
#ifdef _WIN32
    RW_SKIP_ON_WINDOWS("the stand-in writes through POSIX calls");
#else
    struct Case {
        const char* name;
        int keyFields;
        int rows;
        bool batch;
    };
    int writtenElsewhere = 0;
    for (const Case& c : {Case{"unkeyed", 0, 20, false}, Case{"keyed", 1, 20, false},
                          Case{"unkeyed batch", 0, 70, true}, Case{"keyed batch", 1, 70, true}}) {
        SCOPED_TRACE(c.name);
        const std::string name =
            std::string(c.keyFields ? "K" : "U") + (c.batch ? "B" : "") + ".DB";
        pdx::createTableWithRows(file(name), smallBlocks(c.keyFields), namedRows(c.rows));
        auto t = open(name);
        // The product deletes the third row of a block: block 1 before everything we change
        // there, or, against the batch, block 2, when block 1 is already written.
        const int block = c.batch ? 2 : 1;
        std::string gone;
        {
            const BlockPlace b = blockPlace(file(name), block);
            std::ifstream in(fs::path(file(name)), std::ios::binary);
            in.seekg(static_cast<std::streamoff>(b.offset + 6 + 2 * b.recordSize));
            char field[21] = {};
            in.read(field, 20);
            gone = field;
        }
        std::vector<std::vector<std::string>> expected;
        for (const auto& r : rows(*t))
            if (r[0] != gone)
                expected.push_back(r);
        ASSERT_EQ(expected.size() + 1, static_cast<std::size_t>(c.rows));
        const auto e = refusal(
            [&] {
                AtJournal product(
                    {{AtJournal::Kind::Sync, [&] {
                          EXPECT_EQ(rwtest::runChild("ProductDeletesRow",
                                                     {file(name), "2", std::to_string(block)}),
                                    0);
                      }}});
                if (c.batch) {
                    t->beginBatch();
                    for (t->first(); !t->eof(); t->next()) {
                        t->edit();
                        t->setInteger(1, 999);
                        t->post();
                    }
                    t->commitBatch();
                } else {
                    setAge(*t, "R5", 999);
                }
            },
            "written over rows that moved");
        EXPECT_EQ(e.code(), pdx::ErrorCode::Locked) << e.what();
        auto check = open(name);
        const auto now = rows(*check);
        EXPECT_EQ(now, expected);
        for (const auto& r : now)
            writtenElsewhere += r[1] == "999" ? 1 : 0;
        EXPECT_FALSE(pdx::detail::journalPending(file(name)));
        if (!c.keyFields) {
            EXPECT_TRUE(pdx::detail::verifyTable(file(name), {}).empty());
        }
    }
    EXPECT_EQ(writtenElsewhere, 0);
    std::printf("[ figures  ] row-moving stand-in: rows written elsewhere %d\n", writtenElsewhere);
#endif
}

// A careful product locks block 1 while it reads it and writes it back. Our commit, which
// comes in between, waits for the block's lock and then finds the bytes it read: our row
// stays, where before the product's write-back undid a write we had reported done. A product
// that keeps the block locked makes the change wait, then refuse it so that it can be tried
// again, with nothing written.
TEST_F(EngineTest, AProductLockingItsBlockNeitherUndoesOurRowNorIsOverwritten)
{
#ifdef _WIN32
    RW_SKIP_ON_WINDOWS("the stand-in locks and writes through POSIX calls");
#else
    pdx::createTableWithRows(file("C.DB"), smallBlocks(0), namedRows(20));
    int falseSuccesses = 0;
    constexpr int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) {
        const std::string ready = file("ready" + std::to_string(run));
        std::unique_ptr<rwtest::Child> product;
        bool stored = true;
        {
            AtJournal atSync({{AtJournal::Kind::Sync, [&] {
                                   product = std::make_unique<rwtest::Child>(
                                       "ProductWritesBackLocked",
                                       rwtest::ChildArgs{file("C.DB"), ready, "once"});
                                   waitForFile(ready);
                               }}});
            auto t = open("C.DB");
            try {
                setAge(*t, "R5", 100 + run);
            } catch (const pdx::Error& e) {
                stored = false;
                EXPECT_EQ(e.code(), pdx::ErrorCode::LegacyClients) << e.what();
            }
        }
        ASSERT_TRUE(product);
        EXPECT_EQ(product->wait().exitCode, 0);
        auto check = open("C.DB");
        check->first();
        for (int i = 0; i < 5; ++i)
            check->next();
        const bool there = check->asString(1) == std::to_string(100 + run);
        EXPECT_TRUE(stored);
        if (stored && !there)
            ++falseSuccesses;
    }
    EXPECT_EQ(falseSuccesses, 0);
    std::printf("[ figures  ] locking stand-in: runs %d, writes undone after success %d\n", kRuns,
                falseSuccesses);

    // (A lock on the table file seen when the change starts refuses it at once; this one
    // comes while the commit syncs its journal.)
    const auto before = bytes("C.DB");
    std::unique_ptr<rwtest::Child> holder;
    {
        AtJournal atSync({{AtJournal::Kind::Sync, [&] {
                               holder = std::make_unique<rwtest::Child>(
                                   "ProductWritesBackLocked",
                                   rwtest::ChildArgs{file("C.DB"), file("held"), "hold"});
                               waitForFile(file("held"));
                           }}});
        auto t = open("C.DB");
        const auto e =
            refusal([&] { setAge(*t, "R7", 7000); }, "written into a block another program holds");
        EXPECT_EQ(e.code(), pdx::ErrorCode::LegacyClients);
        EXPECT_TRUE(mentions(e, "später noch einmal versuchen"));
    }
    ASSERT_TRUE(holder);
    holder->kill();
    EXPECT_EQ(bytes("C.DB"), before);
    EXPECT_FALSE(pdx::detail::journalPending(file("C.DB")));
#endif
}

// While the products hold the directory, a product without locks writes back its stale copy
// of block 1 just after our commit: the read-back after the pause finds our row gone and the
// change is reported as overwritten, not as stored. Without such a write-back the same change
// is stored and reported so.
TEST_F(EngineTest, ARowAProductWritesBackOverIsReportedAsOverwritten)
{
#ifdef _WIN32
    RW_SKIP_ON_WINDOWS("the stand-in writes through POSIX calls");
#else
    pdx::createTableWithRows(file("S.DB"), smallBlocks(0), namedRows(20));
    {
        std::ofstream(file("PDOXUSRS.LCK")) << "x";
    }
    rwtest::ForeignLock products(file("PDOXUSRS.LCK"), 0, 1);
    ASSERT_TRUE(products.held());
    session().setReadBackMs(5);

    std::unique_ptr<rwtest::Child> product;
    {
        AtJournal acts({{AtJournal::Kind::Sync,
                         [&] {
                             product = std::make_unique<rwtest::Child>(
                                 "ProductWritesBackStale",
                                 rwtest::ChildArgs{file("S.DB"), file("read"), file("go")});
                             waitForFile(file("read"));
                         }},
                        {AtJournal::Kind::Remove, [&] {
                             std::ofstream(file("go")) << "go";
                             EXPECT_EQ(product->wait().exitCode, 0);
                         }}});
        auto t = open("S.DB");
        const auto e = refusal([&] { setAge(*t, "R5", 555); },
                               "reported as stored, though the product wrote the row back");
        EXPECT_EQ(e.code(), pdx::ErrorCode::Locked);
        EXPECT_EQ(std::string(e.what()),
                  "Der Datensatz in der Tabelle \"S.DB\" wurde von einem laufenden "
                  "Zelvo-Programm überschrieben. Bitte erneut speichern.");
    }
    auto t = open("S.DB");
    EXPECT_EQ(rows(*t).at(5).at(1), "5");
    setAge(*t, "R5", 556);
    auto check = open("S.DB");
    EXPECT_EQ(rows(*check).at(5).at(1), "556");
#endif
}
