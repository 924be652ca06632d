// SPDX-License-Identifier: GPL-3.0-or-later
// A table shared with other computers and users: a live writer's journal is never rolled back
// (also where our writer lock is not seen), a dead writer's is, whoever of those who may write
// the table left it; rollback writes only into the table's own files; journals and the writer
// lock file are no more and no less open than they must be; every spelling of a table names
// one journal; a directory that cannot be listed counts as held; pdxtool reads as the
// program does.

#include "EngineFixture.h"
#include "FaultInjection.h"
#include "Journal.h"
#include "Locks.h"
#include "Verify.h"
#include "Writer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;
using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<pdx::Table> openWith(pdx::Session& s, const std::string& dir,
                                     const std::string& name)
{
    auto t = std::make_unique<pdx::Table>(s);
    t->setDirectory(dir);
    t->setTableName(name);
    t->open();
    return t;
}

std::unique_ptr<pdx::Session> sessionIn(const std::string& priv, const std::string& net)
{
    auto s = std::make_unique<pdx::Session>("CHILD");
    s->setPrivateDir(priv);
    s->setNetDir(net);
    s->activate();
    return s;
}

// The children. A writer of ours stamps every row of a table. Arguments: private directory,
// the table's directory, the table, the stamp, the host name its journal gives ("" for this
// computer's), then its mode: "pause:<published file>|<go file>" (a bar: Windows paths hold
// colons) stops after publishing its
// journal until the go file appears; "die:<n>" dies at its n-th file operation, its lease
// running out after 300 ms; "loop" stamps until it is killed.
RW_CHILD_ROLE(LeaseWriter)
{
    const std::string& mode = args.at(5);
    if (!args.at(4).empty())
        pdx::testing::setLeaseHostName(args.at(4));
    if (mode.rfind("pause:", 0) == 0) {
        const auto bar = mode.find('|', 6);
        const std::string published = mode.substr(6, bar - 6);
        const std::string go = mode.substr(bar + 1);
        pdx::testing::onJournalPublished([published, go] {
            std::ofstream(published) << "x";
            waitForFile(go);
        });
    }
    auto s = sessionIn(args.at(0), args.at(1));
    auto t = openWith(*s, args.at(1), args.at(2));
    if (mode.rfind("die:", 0) == 0) {
        pdx::testing::setJournalLease(50, 300);
        pdx::testing::exitAtFileOperation(std::stoi(mode.substr(4)));
    }
    // A user's saves come apart; a writer that takes the lock again at once would keep every
    // reader waiting beyond its patience.
    if (mode == "loop")
        for (int g = 2;; ++g) {
            stampAll(*t, g);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    stampAll(*t, std::stoi(args.at(3)));
}

class SharedTable : public EngineTest {
protected:
    SharedTable()
    {
        fs::create_directory(m_tmp.path() / "priv");
#ifndef _WIN32
        ::chmod((m_tmp.path() / "priv").string().c_str(), 0777);
#endif
    }
    ~SharedTable() override
    {
        pdx::testing::ignoreWriterLocks(false);
    }

    rwtest::ChildArgs writerArgs(const std::string& name, int stamp, const std::string& host,
                                 const std::string& mode) const
    {
        return {
            (m_tmp.path() / "priv").string(), dataDir(), name, std::to_string(stamp), host, mode};
    }

    // A writer of another computer (host) that stamps NAME and dies after the first block of
    // its change reached the disk.
    void tornByAnotherComputer(const std::string& name, int stamp)
    {
        EXPECT_EQ(
            rwtest::runChild("LeaseWriter", writerArgs(name, stamp, "ANDERER-RECHNER", "die:7")),
            77);
        ASSERT_TRUE(pdx::detail::journalPending(file(name)));
    }
    void tornHere(const std::string& name, int stamp)
    {
        EXPECT_EQ(rwtest::runChild("LeaseWriter", writerArgs(name, stamp, "", "die:7")), 77);
        ASSERT_TRUE(pdx::detail::journalPending(file(name)));
    }
};

// A writer (this computer, or another one) that has published its journal and works on; the
// reader does not see its writer lock, as on a mount that passes no byte-range locks between
// computers. The reader must neither roll the journal back nor read the half-made change.
TEST_F(SharedTable, ALiveWritersJournalIsNeverRolledBack)
{
    for (const std::string& host : {std::string(), std::string("ANDERER-RECHNER")}) {
        SCOPED_TRACE(host.empty() ? "this computer" : "another computer");
        pdx::testing::ignoreWriterLocks(false);
        fs::remove(file("T.DB"));
        pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
        const std::string published = file("published"), go = file("go");
        fs::remove(published);
        fs::remove(go);
        rwtest::Child writer("LeaseWriter",
                             writerArgs("T.DB", 2, host, "pause:" + published + "|" + go));
        ASSERT_TRUE(waitForFile(published));
        const auto before = bytes("T.DB");
        pdx::testing::ignoreWriterLocks(true);
        EXPECT_EQ(refusal([&] { pdx::detail::recoverTable(file("T.DB"), 200); },
                          "a live writer's journal was rolled back")
                      .code(),
                  pdx::ErrorCode::Locked);
        EXPECT_TRUE(pdx::detail::journalPending(file("T.DB")));
        EXPECT_EQ(bytes("T.DB"), before);
        std::ofstream(go) << "x";
        const auto end = writer.wait();
        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(stamps(*open("T.DB")), std::set<std::string>{"2"});
        EXPECT_TRUE(pdx::detail::verifyTable(file("T.DB"), {}).empty());
    }
}

// A writer of another computer that died: its lease runs out, then its change is rolled back;
// until then the table waits as for a live writer.
TEST_F(SharedTable, ADeadWriterOfAnotherComputerIsRolledBackWhenItsLeaseRunsOut)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    tornByAnotherComputer("T.DB", 2);
    const auto torn = bytes("T.DB");
    EXPECT_THROW(pdx::detail::recoverTable(file("T.DB"), 0), pdx::Error);
    EXPECT_EQ(bytes("T.DB"), torn);
    // Its lease (300 ms) stands still while we watch; then it has run out.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(pdx::detail::recoverTable(file("T.DB"), 0));
    EXPECT_EQ(stamps(*open("T.DB")), std::set<std::string>{"1"});
}

// The lease rides after the trailer: the journal up to it is what versions without a lease
// read (magic, body, trailer and checksum), and a journal of such a version, which has no
// lease, is rolled back as it always was.
TEST_F(SharedTable, JournalsStayReadableWithoutTheirLease)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    tornHere("T.DB", 2);
    Bytes j = readBytes(file("T.DB-rwjournal"));
    ASSERT_GE(j.size(), 24u);
    EXPECT_EQ(std::string(j.begin(), j.begin() + 8), "RWPDXJ02");
    const std::string text(j.begin(), j.end());
    const auto trailer = text.find("COMMITOK");
    ASSERT_NE(trailer, std::string::npos);
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < trailer; ++i) {
        h ^= j[i];
        h *= 1099511628211ULL;
    }
    std::uint64_t stored = 0;
    for (int i = 7; i >= 0; --i)
        stored = (stored << 8) | j[trailer + 8 + static_cast<std::size_t>(i)];
    EXPECT_EQ(stored, h);
    EXPECT_TRUE(contains(text.substr(trailer + 16), "RWPDXL01"));

    j.resize(trailer + 16);
    writeBytes(file("T.DB-rwjournal"), j);
    EXPECT_EQ(stamps(*open("T.DB")), std::set<std::string>{"1"});
    EXPECT_FALSE(pdx::detail::journalPending(file("T.DB")));
}

// A journal planted beside a table, checksummed as ours: one file with the identity given
// and one region.
Bytes plantedJournal(const std::string& table, std::uint64_t oldSize, const Bytes& identity,
                     std::uint64_t offset, const Bytes& before, const Bytes& after)
{
    Bytes j = {'R', 'W', 'P', 'D', 'X', 'J', '0', '2'};
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            j.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            j.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto bytesOf = [&](const Bytes& b) {
        u32(static_cast<std::uint32_t>(b.size()));
        j.insert(j.end(), b.begin(), b.end());
    };
    bytesOf(Bytes(table.begin(), table.end()));
    u32(1);
    bytesOf(Bytes(table.begin(), table.end()));
    u64(oldSize);
    u64(oldSize);
    bytesOf(identity);
    u32(1);
    u32(0);
    u64(offset);
    bytesOf(before);
    bytesOf(after);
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

// Rollback writes nothing it cannot check: a journal that leaves out part of a file's
// identity, or a region whose old bytes it does not hold in full, is refused, and the table
// keeps its bytes.
TEST_F(SharedTable, AJournalThatCannotBeCheckedIsRefused)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(3, 1));
    const Bytes table = bytes("T.DB");
    const Bytes id(table.begin(), table.begin() + 6);
    const std::uint64_t size = table.size();
    const Bytes row(table.begin() + 0x806, table.begin() + 0x80A);
    const Bytes other = {'X', 'X', 'X', 'X'};
    struct Case {
        const char* what;
        Bytes journal;
    } cases[] = {
        {"no identity", plantedJournal("T.DB", size, {}, 0x806, row, other)},
        {"part of the identity",
         plantedJournal("T.DB", size, Bytes(id.begin(), id.begin() + 2), 0x806, row, other)},
        {"old bytes left out",
         plantedJournal("T.DB", size, id, 0x806, Bytes(row.begin(), row.begin() + 1), other)},
        {"a region past the end", plantedJournal("T.DB", size, id, size + 10, {}, other)},
    };
    Bytes unreadableWriter = plantedJournal("T.DB", size, id, 0x806, row, other);
    for (char ch : std::string("RWPDXL01\x05\0\0\0hostx", 17))
        unreadableWriter.push_back(static_cast<std::uint8_t>(ch));
    for (const auto& c : cases) {
        writeBytes(file("T.DB-rwjournal"), c.journal);
        EXPECT_TRUE(mentions(refusal([&] { pdx::detail::recoverTable(file("T.DB")); },
                                     std::string(c.what) + ": rolled back"),
                             "nicht zurückgenommen"))
            << c.what;
        EXPECT_EQ(bytes("T.DB"), table) << c.what;
        fs::remove(file("T.DB-rwjournal"));
    }
    // A writer named so that it cannot be read is none of ours.
    writeBytes(file("T.DB-rwjournal"), unreadableWriter);
    EXPECT_TRUE(mentions(refusal([&] { pdx::detail::recoverTable(file("T.DB")); },
                                 "an unreadable writer was taken for a gone one"),
                         "nicht lesbar vermerkt"));
    EXPECT_EQ(bytes("T.DB"), table);
}

// Every spelling of a table names one journal and one lock: the table's name as its
// directory lists it. pdxtool dump and verify find the table in any spelling, as set does.
TEST_F(SharedTable, EverySpellingNamesOneJournal)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(3, 1));
    EXPECT_EQ(pdx::detail::journalPathFor(file("t.db")), file("T.DB") + "-rwjournal");
    EXPECT_EQ(pdx::detail::lockIdentity(file("t.Db")), "T.DB");
    const std::string tool = rwtest::shellQuote(RW_PDXTOOL);
    const auto dumped = rwtest::runCommand(tool + " dump " + rwtest::shellQuote(file("t.db")));
    EXPECT_EQ(dumped.exitCode, 0) << dumped.output;
    EXPECT_TRUE(contains(dumped.output, "records: 3")) << dumped.output;
    const auto verified = rwtest::runCommand(tool + " verify " + rwtest::shellQuote(file("t.db")));
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

// pdxtool reads as the program does: while another program of ours stamps every row of a
// 35-block table again and again, every dump shows one stamp and every check finds nothing.
TEST_F(SharedTable, PdxtoolNeverShowsHalfAChange)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(1000, 1));
    rwtest::Child writer("LeaseWriter", writerArgs("T.DB", 0, "", "loop"));
    ASSERT_TRUE(writer.waitUntilRunning());
    const std::string tool = rwtest::shellQuote(RW_PDXTOOL);
    for (int round = 0; round < 25; ++round) {
        const auto dumped = rwtest::runCommand(tool + " dump " + rwtest::shellQuote(file("T.DB")));
        ASSERT_EQ(dumped.exitCode, 0) << dumped.output;
        std::set<std::string> seen;
        std::istringstream lines(dumped.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("rec ", 0) == 0) {
                std::istringstream fields(line);
                std::string rec, name, stamp;
                std::getline(fields, rec, '\t');
                std::getline(fields, name, '\t');
                std::getline(fields, stamp, '\t');
                seen.insert(stamp);
            }
        EXPECT_EQ(seen.size(), 1u) << "dump " << round << " showed a change half-made";
        const auto verified =
            rwtest::runCommand(tool + " verify " + rwtest::shellQuote(file("T.DB")));
        EXPECT_EQ(verified.exitCode, 0) << "verify " << round << ": " << verified.output;
    }
    writer.kill();
}

#ifndef _WIN32

// Runs body in a forked child that gives up root first (where the test runs as root) and
// returns its exit code.
template <typename F> int asOtherUser(F body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A writer of ours stamps NAME as user 65534 (a member of group 65534) and dies after the
// first block of its change reached the disk.
RW_CHILD_ROLE(TornAsOtherUser)
{
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        std::_Exit(10);
    auto s = sessionIn(args.at(0), args.at(1));
    auto t = openWith(*s, args.at(1), args.at(2));
    pdx::testing::exitAtFileOperation(7);
    stampAll(*t, 2);
}

// A journal left by a member of the group that may write the table is rolled back by the
// table's owner (here root); once the table no longer lets that user write, it is refused.
TEST_F(SharedTable, AJournalOfAnyoneWhoMayWriteTheTableIsRolledBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user, which only root can become";
    ASSERT_EQ(::chmod(dataDir().c_str(), 0777), 0);
    struct Case {
        const char* what;
        mode_t mode;
        gid_t group;
        bool rolledBack;
    } cases[] = {
        {"written by the group's member", 0664, 65534, true},
        {"by a user who may not write it", 0644, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file("T.DB"));
        pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
        ASSERT_EQ(::chown(file("T.DB").c_str(), 0, 65534), 0);
        ASSERT_EQ(::chmod(file("T.DB").c_str(), 0664), 0);
        EXPECT_EQ(rwtest::runChild("TornAsOtherUser",
                                   {(m_tmp.path() / "priv").string(), dataDir(), "T.DB"}),
                  77);
        ASSERT_TRUE(pdx::detail::journalPending(file("T.DB")));
        struct stat j {};
        ASSERT_EQ(::stat(file("T.DB-rwjournal").c_str(), &j), 0);
        EXPECT_EQ(j.st_uid, 65534u);
        ASSERT_EQ(::chown(file("T.DB").c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(file("T.DB").c_str(), c.mode), 0);
        const auto torn = bytes("T.DB");
        if (c.rolledBack) {
            EXPECT_TRUE(pdx::detail::recoverTable(file("T.DB")));
            EXPECT_EQ(stamps(*open("T.DB")), std::set<std::string>{"1"});
        } else {
            EXPECT_TRUE(
                mentions(refusal([&] { pdx::detail::recoverTable(file("T.DB")); }, "rolled back"),
                         "nicht schreiben darf"));
            EXPECT_EQ(bytes("T.DB"), torn);
        }
        fs::remove(file("T.DB-rwjournal"));
    }
}

// A journal is no more readable than its table: it gets the table's owner, group and bits.
TEST_F(SharedTable, AJournalHasItsTablesOwnerAndBits)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file("T.DB").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(file("T.DB").c_str(), 0640), 0);
    const std::string published = file("published"), go = file("go");
    rwtest::Child writer("LeaseWriter", writerArgs("T.DB", 2, "", "pause:" + published + "|" + go));
    ASSERT_TRUE(waitForFile(published));
    struct stat j {
    }, t{};
    ASSERT_EQ(::stat(file("T.DB-rwjournal").c_str(), &j), 0);
    ASSERT_EQ(::stat(file("T.DB").c_str(), &t), 0);
    EXPECT_EQ(j.st_mode & 0777, 0640u);
    EXPECT_EQ(j.st_gid, t.st_gid);
    if (root) {
        EXPECT_EQ(j.st_uid, t.st_uid);
    }
    std::ofstream(go) << "x";
    EXPECT_EQ(writer.wait().exitCode, 0);
}

// Rollback never writes through a second name of a table file: the table swapped for a hard
// link to a file elsewhere that looks just like it is refused, and that file keeps its bytes.
TEST_F(SharedTable, RollbackRefusesAFileWithMoreThanOneName)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(70, 1));
    tornHere("T.DB", 2);
    const std::string victim = (m_tmp.path() / "priv" / "victim.db").string();
    fs::copy_file(file("T.DB"), victim);
    fs::remove(file("T.DB"));
    fs::create_hard_link(victim, file("T.DB"));
    const auto before = readBytes(victim);
    EXPECT_TRUE(mentions(refusal([&] { pdx::detail::recoverTable(file("T.DB")); },
                                 "rolled back through a hard link"),
                         "weitere Namen"));
    EXPECT_EQ(readBytes(victim), before);

    // Nor is a change written to such a file: it could never be rolled back.
    pdx::createTableWithRows(file("U.DB"), smallBlocks(0), stampedRows(3, 1));
    fs::create_hard_link(file("U.DB"), (m_tmp.path() / "priv" / "second.db"));
    const auto unchanged = bytes("U.DB");
    auto t = open("U.DB");
    t->first();
    t->edit();
    t->setInteger(1, 9);
    EXPECT_THROW(t->post(), pdx::Error);
    EXPECT_EQ(bytes("U.DB"), unchanged);
}

// The writer lock file appears under its name only with its final bits, whatever our umask:
// it is made under a name of our own and linked into place, so no writer killed half-way can
// leave it closed to others.
TEST_F(SharedTable, TheWriterLockFileAppearsWithItsFinalBits)
{
    ASSERT_EQ(::chmod(dataDir().c_str(), 0777), 0);
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(3, 1));
    fs::remove(file(pdx::kWriterLockFile));
    // A leftover of a process that had our id, under the name we make ours under.
    const std::string leftover =
        file(pdx::kWriterLockFile) + "." + std::to_string(::getpid()) + ".tmp";
    std::ofstream(leftover) << "x";
    ::chmod(leftover.c_str(), 0600);
    const mode_t old = ::umask(077);
    {
        pdx::detail::WriterLock lock(file("T.DB"));
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(file(pdx::kWriterLockFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(asOtherUser([&] {
                  try {
                      pdx::detail::WriterLock lock(file("T.DB"));
                      return 0;
                  } catch (...) {
                      return 1;
                  }
              }),
              0);
}

// A table directory that cannot be listed hides the products' lock files and the table's
// indexes: it counts as held, and changes that need the list of index files are refused.
TEST_F(SharedTable, ADirectoryThatCannotBeListedFailsClosed)
{
    pdx::createTableWithRows(file("T.DB"), smallBlocks(0), stampedRows(3, 1));
    pdx::createTableWithRows(file("K.DB"), smallBlocks(1), stampedRows(3, 1));
    for (const char* f : {"T.DB", "K.DB", "K.PX"})
        ASSERT_EQ(::chmod(file(f).c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dataDir().c_str(), 0777), 0);
    fs::remove(file(pdx::kWriterLockFile)); // made again with the directory's bits
    {
        pdx::detail::WriterLock lock(file("T.DB"));
    }
    ASSERT_EQ(::chmod(dataDir().c_str(), 0333), 0); // entries reachable, not listable
    const std::string priv = (m_tmp.path() / "priv").string();
    const int code = asOtherUser([&] {
        pdx::detail::WriteContext ctx;
        ctx.privateDir = priv;
        ctx.netDir = dataDir();
        ctx.policy = pdx::WriteWhileProductsRun::Rows;
        const auto v = pdx::detail::lookAtLegacyClients(dataDir(), "T.DB");
        if (!v.directoryHold || v.structure())
            return 20;
        std::vector<std::uint8_t> row;
        try {
            pdx::detail::TableChange c(ctx, file("T.DB"));
            row.assign(static_cast<std::size_t>(c.header().recordSize), 0);
            c.insert(row);
            c.commit();
            return 21; // inserted beside a directory nobody could look into
        } catch (const pdx::Error& e) {
            if (e.code() != pdx::ErrorCode::LegacyClients) {
                std::fprintf(stderr, "%s\n", e.what());
                return 22;
            }
        }
        try {
            pdx::detail::TableChange c(ctx, file("K.DB"));
            c.indexedFields();
            return 23; // the indexes were taken as none
        } catch (const pdx::Error& e) {
            if (!contains(e.what(), "Indexdateien"))
                return 24;
        }
        return 0;
    });
    ::chmod(dataDir().c_str(), 0777);
    EXPECT_EQ(code, 0);
}

#endif // !_WIN32

} // namespace
