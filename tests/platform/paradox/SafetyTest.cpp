// SPDX-License-Identifier: GPL-3.0-or-later
// What keeps a shared table whole when other sessions, other paths to its directory and
// other programs are involved: recovery by whoever comes next, journals tied to their files
// and kept inside them, writes of only the changed rows, crash-safe creation, readers that
// never see half a change, and no structural writes on a damaged index.

#include "EngineFixture.h"
#include "FaultInjection.h"
#include "Journal.h"
#include "Locks.h"
#include "Verify.h"

#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The children of these tests: a session of ours (a third computer) that stamps every row of a
// table, or a create, each dying at its n-th file operation; and a legacy client writing a row
// straight into a table file.

// Arguments: the file operation to die at, private directory, network directory, the table's
// directory, the table, the stamp.
RW_CHILD_ROLE(StampDying)
{
    pdx::testing::exitAtFileOperation(std::stoi(args.at(0)));
    pdx::Session s("CRASH");
    s.setPrivateDir(args.at(1));
    s.setNetDir(args.at(2));
    s.activate();
    pdx::Table t(s);
    t.setDirectory(args.at(3));
    t.setTableName(args.at(4));
    t.open();
    stampAll(t, std::stoi(args.at(5)));
}

// Arguments: the file operation to die at, the table to create.
RW_CHILD_ROLE(CreateDying)
{
    pdx::testing::exitAtFileOperation(std::stoi(args.at(0)));
    pdx::createTableWithRows(args.at(1), smallBlocks(1), stampedRows(40, 1));
}

class Safety : public EngineTest {
protected:
    Safety()
    {
        fs::create_directory(m_far / "priv");
#ifndef _WIN32
        fs::create_symlink(m_tmp.path(), m_far / "alias");
#endif
    }

    // The data directory as another computer's mount reaches it. Windows makes symbolic links
    // a privilege: there another spelling of the same directory stands in for it.
    std::string aliasDir() const
    {
#ifdef _WIN32
        return respelled(m_tmp.path());
#else
        return (m_far / "alias").string();
#endif
    }

    // Another user or computer: a session with its own private directory.
    std::unique_ptr<pdx::Session> otherSession()
    {
        auto s = std::make_unique<pdx::Session>("OTHER");
        s->setPrivateDir((m_far / "priv").string());
        s->setNetDir(session().netDir());
        s->activate();
        return s;
    }

    static std::unique_ptr<pdx::Table> openIn(pdx::Session& s, const std::string& dir,
                                              const std::string& name)
    {
        auto t = std::make_unique<pdx::Table>(s);
        t->setDirectory(dir);
        t->setTableName(name);
        t->open();
        return t;
    }

    // Runs a dying role (its first argument: n) in a child process that dies (as a kill would
    // end it) just before its n-th file operation. Returns whether it died there rather than
    // finishing.
    static bool dieAt(int n, const std::string& role, rwtest::ChildArgs args)
    {
        args.insert(args.begin(), std::to_string(n));
        const int code = rwtest::runChild(role, args);
        EXPECT_NE(code, 90) << "the child failed before its crash point";
        EXPECT_TRUE(code == 0 || code == 77) << "the child ended with " << code;
        return code == 77;
    }

    // A session of ours in its own private directory (a third computer) stamps every row of
    // NAME and dies at its n-th file operation.
    bool stampDiesAt(int n, const std::string& name, int stamp)
    {
        std::string priv = (m_far / ("crash" + std::to_string(n))).string();
        fs::create_directory(priv);
        return dieAt(n, "StampDying",
                     {priv, session().netDir(), dataDir(), name, std::to_string(stamp)});
    }

    // Leaves NAME torn as a killed writer does: the journal synced, one block of three
    // written, the rest not.
    void tornStamp(const std::string& name, int stamp)
    {
        ASSERT_TRUE(stampDiesAt(7, name, stamp));
        ASSERT_TRUE(pdx::detail::journalPending(file(name)));
    }

    rwtest::TempDir m_far;
};

// Item: whoever of ours comes next recovers, through another private directory and another
// path to the directory; dump and verify never call a recoverable table damaged.
TEST_F(Safety, AnotherSessionThroughAnotherPathRecoversACrashedChange)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    const auto before = bytes("T.DB");
    tornStamp("T.DB", 2);
    EXPECT_NE(bytes("T.DB"), before);

    auto problems = pdx::detail::verifyTable(file("T.DB"), {});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("unterbrochenen Änderung aus"), std::string::npos) << problems[0];

    auto other = otherSession();
    auto t = openIn(*other, aliasDir(), "t.db");
    EXPECT_EQ(stamps(*t), std::set<std::string>{"1"});
    EXPECT_EQ(bytes("T.DB"), before);
    EXPECT_FALSE(pdx::detail::journalPending(file("T.DB")));
    EXPECT_TRUE(pdx::detail::verifyTable(file("T.DB"), {}).empty());
}

// A session that had the table open before the crash writes only after rolling it back:
// its change lands on the old rows, nothing is undone later.
TEST_F(Safety, AWriterOpenedBeforeTheCrashRecoversBeforeWriting)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    auto other = otherSession();
    auto t = openIn(*other, aliasDir(), "T.DB");
    tornStamp("T.DB", 2);

    t->first();
    t->edit();
    t->setInteger(1, 9);
    t->post();
    EXPECT_FALSE(pdx::detail::journalPending(file("T.DB")));
    auto check = open("T.DB");
    std::multiset<std::string> all;
    for (check->first(); !check->eof(); check->next())
        all.insert(check->asString(1));
    EXPECT_EQ(all.count("9"), 1u);
    EXPECT_EQ(all.count("1"), 69u);
    EXPECT_TRUE(pdx::detail::verifyTable(file("T.DB"), {}).empty());
}

TEST_F(Safety, PdxtoolVerifyAndDumpRecoverFirst)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    tornStamp("T.DB", 2);
    const auto verified = rwtest::runCommand(rwtest::shellQuote(RW_PDXTOOL) + " verify " +
                                             rwtest::shellQuote(file("T.DB")));
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_FALSE(pdx::detail::journalPending(file("T.DB")));
    EXPECT_EQ(stamps(*open("T.DB")), std::set<std::string>{"1"});
}

// Item: a journal is tied to the files it was written for. A table put back from a backup
// (or replaced by another program) after the crash is not "recovered" into damage.
TEST_F(Safety, AJournalIsNotRolledBackOntoAReplacedTable)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    tornStamp("T.DB", 2);
    pdx::createTableWithRows(file("B.DB"), smallBlocks(0), stampedRows(70, 5));
    fs::remove(file("T.DB"));
    fs::copy_file(file("B.DB"), file("T.DB"));
    const auto restored = bytes("T.DB");

    const auto e = refusal([&] { open("T.DB"); }, "a journal of other files was rolled back");
    EXPECT_TRUE(mentions(e, "nicht zurückgenommen"));
    EXPECT_TRUE(mentions(e, "T.DB-rwjournal"));
    EXPECT_EQ(bytes("T.DB"), restored);
    EXPECT_TRUE(pdx::detail::journalPending(file("T.DB"))); // kept for inspection
}

// A journal whose table has gone is nobody's business: sessions start, other tables open,
// and it stays where it is.
TEST_F(Safety, AJournalOfAVanishedTableIsLeftAlone)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    pdx::createTableWithRows(file("O.DB"), smallBlocks(0), stampedRows(3, 1));
    tornStamp("T.DB", 2);
    fs::remove(file("T.DB"));
    auto other = otherSession();
    EXPECT_EQ(openIn(*other, aliasDir(), "O.DB")->recordCount(), 3);
    EXPECT_TRUE(fs::exists(file("T.DB-rwjournal")));
}

// Item: a journal never makes us write outside its table's own files.
TEST_F(Safety, AJournalDoesNotFollowALinkOutOfTheDirectory)
{
    RW_SKIP_ON_WINDOWS("symbolic links are a privilege there");
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    const auto before = bytes("T.DB");
    tornStamp("T.DB", 2);
    // The torn table swapped for a link to a file elsewhere that looks just like it.
    const std::string victim = (m_far.path() / "victim.db").string();
    fs::copy_file(file("T.DB"), victim);
    fs::remove(file("T.DB"));
    fs::create_symlink(victim, file("T.DB"));
    const auto victimBefore = readText(victim);

    EXPECT_THROW(pdx::detail::recoverTable(file("T.DB")), pdx::Error);
    EXPECT_EQ(readText(victim), victimBefore);
    EXPECT_TRUE(pdx::detail::journalPending(file("T.DB")));
    (void)before;
}

TEST_F(Safety, AJournalThatOthersCouldHaveWrittenIsRefused)
{
    RW_SKIP_ON_WINDOWS("Unix permission bits and symbolic links");
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    tornStamp("T.DB", 2);
    const auto torn = bytes("T.DB");
    fs::permissions(file("T.DB"), fs::perms(0644));
    fs::permissions(file("T.DB-rwjournal"), fs::perms(0666));
    EXPECT_TRUE(mentions(refusal([&] { pdx::detail::recoverTable(file("T.DB")); },
                                 "a world-writable journal was trusted"),
                         "für alle Benutzer beschreibbar"));
    EXPECT_EQ(bytes("T.DB"), torn);

    // A journal reached through a link is no journal of ours either.
    fs::permissions(file("T.DB-rwjournal"), fs::perms(0644));
    fs::rename(file("T.DB-rwjournal"), m_far / "moved");
    fs::create_symlink(m_far / "moved", file("T.DB-rwjournal"));
    EXPECT_THROW(pdx::detail::recoverTable(file("T.DB")), pdx::Error);
    EXPECT_EQ(bytes("T.DB"), torn);
}

// A journal planted with names that lead out of the table's directory, checksummed as ours.
std::vector<std::uint8_t> plantedJournal(const std::string& table, const std::string& target,
                                         std::uint64_t targetSize)
{
    std::vector<std::uint8_t> j = {'R', 'W', 'P', 'D', 'X', 'J', '0', '2'};
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            j.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            j.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto str = [&](const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        j.insert(j.end(), s.begin(), s.end());
    };
    str(table);
    u32(1);
    str(target);
    u64(0); // old size: truncate it
    u64(targetSize);
    str("");
    u32(1);
    u32(0);
    u64(0);
    str("");
    str("pwned");
    std::uint64_t h = 1469598103934665603ULL;
    for (auto b : j) {
        h ^= b;
        h *= 1099511628211ULL;
    }
    for (char c : std::string("COMMITOK"))
        j.push_back(static_cast<std::uint8_t>(c));
    u64(h);
    return j;
}

TEST_F(Safety, AJournalNamingFilesOutsideItsTableIsRefused)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(3, 1));
    const std::string outside = (m_far.path() / "secret.txt").string();
    {
        std::ofstream(outside) << "keep me";
    }
    for (const std::string& target :
         {std::string("../") + "secret.txt", outside, std::string("OTHER.DB")}) {
        auto j = plantedJournal("T.DB", target, 7);
        {
            std::ofstream out(file("T.DB-rwjournal"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(j.data()),
                      static_cast<std::streamsize>(j.size()));
        }
        EXPECT_THROW(open("T.DB"), pdx::Error) << target;
        EXPECT_EQ(readText(outside), "keep me") << target;
        fs::remove(file("T.DB-rwjournal"));
    }
}

#ifndef _WIN32
// pdxtool keeps its private directory to this user: a journal planted in the shared
// temporary directory is never read, and the directory it makes is the user's alone. (POSIX:
// a shared temporary directory with Unix permissions; Windows gives each user their own.)
TEST_F(Safety, PdxtoolNeverUsesTheSharedTemporaryDirectory)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(3, 1));
    const fs::path shared = m_far.path() / "tmp";
    fs::create_directory(shared);
    const std::string victim = (m_far.path() / "victim.txt").string();
    {
        std::ofstream(victim) << "keep me";
    }
    auto j = plantedJournal("victim.txt", victim, 7);
    {
        std::ofstream out(shared / "pdxj-1-1-0.jnl", std::ios::binary);
        out.write(reinterpret_cast<const char*>(j.data()), static_cast<std::streamsize>(j.size()));
    }
    std::string cmd = "env -u PDX_PRIVDIR TMPDIR='" + shared.string() + "' " +
                      std::string(RW_PDXTOOL) + " set '" + file("T.DB") +
                      "' 1 Age 5 >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(readText(victim), "keep me");
    struct stat st {};
    const fs::path own = shared / ("pdxtool-" + std::to_string(::geteuid()));
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
#endif

// Item: a create killed at any of its writes, syncs, links or removals leaves either no
// table or a whole one; a later create of the same name succeeds where none was left.
TEST_F(Safety, CreateKilledAnywhereLeavesNoHalfTable)
{
    int points = 0;
    for (int n = 1;; ++n) {
        bool died = dieAt(n, "CreateDying", {file("K.DB")});
        if (!died)
            break;
        ++points;
        if (fs::exists(file("K.DB"))) {
            EXPECT_TRUE(pdx::detail::verifyTable(file("K.DB"), {}).empty()) << "point " << n;
            EXPECT_EQ(open("K.DB")->recordCount(), 40) << "point " << n;
        } else {
            EXPECT_NO_THROW(
                pdx::createTableWithRows(file("K.DB"), smallBlocks(1), stampedRows(40, 1)))
                << "point " << n;
            EXPECT_TRUE(pdx::detail::verifyTable(file("K.DB"), {}).empty()) << "point " << n;
        }
        for (const auto& e : fs::directory_iterator(m_tmp.path()))
            if (e.path().stem() == "K")
                fs::remove(e.path());
        ASSERT_LT(n, 40);
    }
    EXPECT_GE(points, 6);
    for (const auto& e : fs::directory_iterator(m_tmp.path()))
        EXPECT_EQ(e.path().filename().string().find("rwnew"), std::string::npos);
}

// Item: a change writes only the rows it changed, compared with what it read. A legacy
// client (a child process writing a row straight into the file) changes a neighbouring row
// of the same block while our batch is gathered: its row survives our commit.

struct RawTable {
    int headerSize;
    int recordSize;
};

RawTable rawLayout(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char h[4];
    in.read(reinterpret_cast<char*>(h), 4);
    return {h[2] | h[3] << 8, h[0] | h[1] << 8};
}

// The legacy client: overwrites the name of row slot in block 1, in a process of its own.
// Arguments: the table file, the slot, the name.
RW_CHILD_ROLE(LegacyRename)
{
    const std::string& path = args.at(0);
    const std::string& name = args.at(2);
    RawTable l = rawLayout(path);
    std::fstream out(fs::path(std::u8string(path.begin(), path.end())),
                     std::ios::in | std::ios::out | std::ios::binary);
    std::string field(20, '\0');
    field.replace(0, name.size(), name);
    out.seekp(l.headerSize + 6 + std::stoi(args.at(1)) * l.recordSize);
    out.write(field.data(), static_cast<std::streamsize>(field.size()));
    out.flush();
    std::_Exit(out ? 0 : 1);
}

void legacyRenames(const std::string& path, int slot, const std::string& name)
{
    ASSERT_EQ(rwtest::runChild("LegacyRename", {path, std::to_string(slot), name}), 0);
}

TEST_F(Safety, ANeighbouringRowChangedMeanwhileSurvivesOurCommit)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(5, 1));
    auto t = open("T.DB");
    t->beginBatch();
    t->first();
    t->edit();
    t->setInteger(1, 7);
    t->post();
    legacyRenames(file("T.DB"), 2, "LEGACY");
    t->commitBatch();

    auto check = open("T.DB");
    auto all = rows(*check);
    EXPECT_EQ(all[0][1], "7");
    EXPECT_EQ(all[2][0], "LEGACY");
    EXPECT_TRUE(pdx::detail::verifyTable(file("T.DB"), {}).empty());
#ifdef RW_HAVE_PXREF
    auto ref = pxref::readTable(file("T.DB"));
    EXPECT_EQ(ref.records[2][0], "LEGACY");
    EXPECT_EQ(ref.records[0][1], "7");
#endif
}

TEST_F(Safety, TheSameRowChangedMeanwhileIsRefusedAndNothingIsWritten)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(5, 1));
    auto t = open("T.DB");
    t->beginBatch();
    for (t->first(); !t->eof(); t->next()) {
        t->edit();
        t->setInteger(1, 7);
        t->post();
    }
    legacyRenames(file("T.DB"), 3, "LEGACY");
    const auto theirs = bytes("T.DB");
    const auto e =
        refusal([&] { t->commitBatch(); }, "a row changed by another program was overwritten");
    EXPECT_EQ(e.code(), pdx::ErrorCode::Locked);
    EXPECT_TRUE(mentions(e, "anderen Programm"));
    EXPECT_EQ(bytes("T.DB"), theirs);
    EXPECT_FALSE(pdx::detail::journalPending(file("T.DB")));
}

// Inserting into a keyed table moves the rows after the new one; a row among them that the
// legacy client changed meanwhile makes the insert refuse rather than damage the table.
TEST_F(Safety, AKeyedInsertOverARowChangedMeanwhileIsRefused)
{
    pdx::createTableWithRows(file("K.DB"), smallBlocks(1), stampedRows(5, 1));
    auto t = open("K.DB");
    t->beginBatch();
    t->append();
    t->setString(0, "R0a"); // sorts second: every later row of the block moves
    t->setInteger(1, 1);
    t->post();
    legacyRenames(file("K.DB"), 3, "R3x"); // still between R3 and R4 in key order
    const auto theirs = bytes("K.DB");
    EXPECT_THROW(t->commitBatch(), pdx::Error);
    EXPECT_EQ(bytes("K.DB"), theirs);
    EXPECT_TRUE(pdx::detail::verifyTable(file("K.DB"), {}).empty());
}

// Item: a reader of ours never sees a change half-written. One session stamps every row of
// a three-block table again and again; another, through the other path, reads meanwhile.
TEST_F(Safety, ReadersNeverSeeHalfAChange)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 0));
    std::atomic<bool> stop{false};
    std::string writerError;
    std::thread writer([&] {
        try {
            auto t = open("T.DB");
            for (int g = 1; !stop; ++g)
                stampAll(*t, g);
        } catch (const std::exception& e) {
            writerError = e.what();
        }
    });
    // A failure stops the writer before it is reported: a running thread must not outlive
    // the test.
    auto other = otherSession();
    int reads = 0;
    std::string failure;
    // Two seconds of reading, and at least a few reads however slow the machine (or wine) is.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(2);
    const auto giveUp = start + std::chrono::seconds(120);
    auto reading = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < giveUp && (now < until || reads <= 5);
    };
    while (failure.empty() && reading()) {
        try {
            auto t = openIn(*other, aliasDir(), "T.DB");
            if (stamps(*t).size() != 1)
                failure = "read " + std::to_string(reads) + " saw two states";
        } catch (const std::exception& e) {
            failure = "read " + std::to_string(reads) + ": " + e.what();
        }
        ++reads;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(writerError, "");
    EXPECT_GT(reads, 5);
}

// A reader that meets a change in progress (our writer lock held, a journal beside the
// table) waits for it instead of calling the table damaged.
TEST_F(Safety, AReaderWaitsForAChangeInProgress)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    tornStamp("T.DB", 2);
    auto lock = std::make_unique<pdx::detail::WriterLock>(file("T.DB"));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.reset();
    });
    auto other = otherSession();
    std::unique_ptr<pdx::Table> t;
    EXPECT_NO_THROW(t = openIn(*other, aliasDir(), "T.DB"));
    release.join();
    ASSERT_TRUE(t);
    EXPECT_EQ(stamps(*t), std::set<std::string>{"1"});
}

// Item: no inserts, deletes or key changes on a keyed table whose index is damaged; other
// fields may still be changed in place.
TEST_F(Safety, ADamagedIndexRefusesStructuralChangesOnly)
{
    pdx::createTableWithRows(file("K.DB"), smallBlocks(1), stampedRows(70, 1));
    // The first key of the index's first block no longer names a row.
    auto px = bytes("K.PX");
    RawTable l = rawLayout(file("K.PX"));
    px[static_cast<std::size_t>(l.headerSize + 6 + 1)] = 'Z';
    {
        std::ofstream out(file("K.PX"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(px.data()),
                  static_cast<std::streamsize>(px.size()));
    }
    ASSERT_FALSE(pdx::detail::verifyTable(file("K.DB"), {}).empty());

    auto t = open("K.DB");
    t->append();
    t->setString(0, "NEW");
    EXPECT_TRUE(
        mentions(refusal([&] { t->post(); }, "insert into a table with a damaged index"), "K.PX"));
    t->cancel();
    EXPECT_EQ(bytes("K.PX"), px);
    t->first();
    EXPECT_THROW(t->deleteRecord(), pdx::Error);
    t->first();
    t->edit();
    t->setInteger(1, 9);
    EXPECT_NO_THROW(t->post());
}

// Issue counters: per the public format notes, changeCount1 (0x2D) is raised whenever a
// file's header is written; a change that leaves the header alone leaves it alone.
TEST_F(Safety, ChangeCounterFollowsHeaderUpdates)
{
    pdx::createTableWithRows(file("U.DB"), smallBlocks(0), stampedRows(3, 1));
    auto counter = [&] { return bytes("U.DB")[0x2D]; };
    const auto c0 = counter();
    auto t = open("U.DB");
    t->first();
    t->edit();
    t->setInteger(1, 2);
    t->post();
    EXPECT_EQ(counter(), c0); // in place: header untouched
    t->append();
    t->setString(0, "N");
    t->post();
    EXPECT_EQ(counter(), static_cast<std::uint8_t>(c0 + 1));
    t->first();
    t->deleteRecord();
    EXPECT_EQ(counter(), static_cast<std::uint8_t>(c0 + 2));
    EXPECT_TRUE(pdx::detail::verifyTable(file("U.DB"), {}).empty());
#ifdef RW_HAVE_PXREF
    EXPECT_EQ(pxref::readTable(file("U.DB")).records.size(), 3u);
#endif
}

} // namespace
