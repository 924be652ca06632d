// SPDX-License-Identifier: GPL-3.0-or-later
// Writing while legacy clients work in the directory: rows in place go ahead, rows added,
// deleted or re-keyed wait, a table with a lock on its own files is left alone; our writers'
// lock is the table's, however it is reached; `pdxtool locks` tells an administrator why.

#include "Locks.h"
#include "EngineFixture.h"
#include "TablePaths.h"
#include "Verify.h"

#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

// A lock on a whole file (made where missing) as another program holds it: through an opening
// of its own, which the engine's look sees as foreign although this process holds it.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& path) : m_lock(created(path), 0, ~std::uint64_t(0) >> 1)
    {
    }
    bool held() const { return m_lock.held(); }

private:
    static std::filesystem::path created(const std::string& path)
    {
        if (!fs::exists(path))
            std::ofstream create(path);
        return path;
    }
    rwtest::ForeignLock m_lock;
};

std::set<std::string> entries(const std::string& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

class Coexist : public EngineTest {
protected:
    // K.DB keyed on Name (with K.PX), U.DB unkeyed, each with rows A, B, C.
    void SetUp() override
    {
        const Rows3 rows = {{"A", "1"}, {"B", "2"}, {"C", "3"}};
        pdx::createTableWithRows(file("K.DB"), peopleSpec(1), rows);
        pdx::createTableWithRows(file("U.DB"), peopleSpec(0), rows);
    }
    using Rows3 = std::vector<std::vector<std::optional<std::string>>>;

    void setAge(pdx::Table& t, const std::string& name, int age)
    {
        ASSERT_TRUE(t.locateCaseInsensitive("Name", name));
        t.edit();
        t.setInteger(1, age);
        t.post();
    }
    int ageOf(const std::string& table, const std::string& name)
    {
        auto t = open(table);
        EXPECT_TRUE(t->locateCaseInsensitive("Name", name));
        return static_cast<int>(t->asInteger(1));
    }
    void expectSound(const std::string& table, int rows)
    {
        const auto problems = pdx::detail::verifyTable(file(table), {});
        EXPECT_TRUE(problems.empty()) << problems.front();
#ifdef RW_HAVE_PXREF
        EXPECT_EQ(pxref::readTable(file(table)).records.size(), static_cast<std::size_t>(rows));
#else
        (void)rows;
#endif
    }
};

TEST_F(Coexist, RowsChangeInPlaceWhileALegacyClientHoldsTheDirectory)
{
    ForeignLock client(file("PDOXUSRS.LCK"));
    ASSERT_TRUE(client.held());

    auto k = open("K.DB", "Name");
    setAge(*k, "B", 20); // a single post
    k->beginBatch();     // a batch, as the user update and the repair write
    setAge(*k, "A", 10);
    setAge(*k, "C", 30);
    k->commitBatch();
    auto u = open("U.DB");
    setAge(*u, "B", 21);

    EXPECT_EQ(ageOf("K.DB", "A"), 10);
    EXPECT_EQ(ageOf("K.DB", "B"), 20);
    EXPECT_EQ(ageOf("K.DB", "C"), 30);
    EXPECT_EQ(ageOf("U.DB", "B"), 21);
    expectSound("K.DB", 3);
    expectSound("U.DB", 3);
}

// Adding, deleting and re-keying rows move rows and change the index: they wait, and the
// refusal names the table and the lock file. Nothing is written; once the client has gone the
// same cursor goes on.
TEST_F(Coexist, RowsAreNotAddedDeletedOrReKeyedWhileALegacyClientHoldsTheDirectory)
{
    const auto kBefore = bytes("K.DB"), pxBefore = bytes("K.PX"), uBefore = bytes("U.DB");
    auto k = open("K.DB", "Name");
    auto u = open("U.DB");
    {
        ForeignLock client(file("PARADOX.LCK"));
        ASSERT_TRUE(client.held());
        struct Case {
            const char* what;
            std::function<void()> change;
        };
        const Case cases[] = {
            {"keyed insert",
             [&] {
                 k->append();
                 k->setString(0, "D");
                 k->post();
             }},
            {"keyed delete",
             [&] {
                 k->cancel();
                 ASSERT_TRUE(k->locateCaseInsensitive("Name", "A"));
                 k->deleteRecord();
             }},
            {"key change",
             [&] {
                 ASSERT_TRUE(k->locateCaseInsensitive("Name", "B"));
                 k->edit();
                 k->setString(0, "BB");
                 k->post();
             }},
            {"append",
             [&] {
                 u->append();
                 u->setString(0, "D");
                 u->post();
             }},
            {"unkeyed delete", [&] { u->deleteRecord(); }},
        };
        for (const Case& c : cases) {
            const pdx::Error e = refusal(c.change);
            EXPECT_EQ(e.code(), pdx::ErrorCode::LegacyClients) << c.what;
            EXPECT_EQ(e.file(), file("PARADOX.LCK")) << c.what;
            EXPECT_TRUE(contains(e.what(), "PARADOX.LCK")) << e.what();
            EXPECT_TRUE(contains(e.what(), "K.DB") || contains(e.what(), "U.DB")) << e.what();
            EXPECT_EQ(e.holder(), "die Sperrdatei PARADOX.LCK ist belegt");
            if (u->state() != pdx::Table::State::Browse)
                u->cancel();
        }
        EXPECT_EQ(bytes("K.DB"), kBefore);
        EXPECT_EQ(bytes("K.PX"), pxBefore);
        EXPECT_EQ(bytes("U.DB"), uBefore);
    }
    // The key change's buffer is still there.
    k->post();
    k->append();
    k->setString(0, "D");
    k->post();
    EXPECT_EQ(k->recordCount(), 4);
    expectSound("K.DB", 4);
}

// Evidence against one table refuses that table only, under either setting and even for a
// change in place; the message names the table and what holds it.
TEST_F(Coexist, ALockOnOneTablesFilesRefusesOnlyThatTable)
{
    for (const char* held : {"K.DB", "K.PX", "K.LCK", "k.lck"}) {
        SCOPED_TRACE(held);
        const auto before = bytes("K.DB");
        const pdx::Error e = [&] {
            ForeignLock client(file(held));
            EXPECT_TRUE(client.held());
            auto k = open("K.DB", "Name");
            return refusal([&] { setAge(*k, "A", 50); });
        }();
        EXPECT_EQ(e.code(), pdx::ErrorCode::Locked);
        EXPECT_TRUE(contains(e.what(), "\"K.DB\"")) << e.what();
        EXPECT_TRUE(contains(e.what(), held)) << e.what();
        EXPECT_EQ(bytes("K.DB"), before);
        if (pdx::detail::equalsNoCase(fs::path(held).extension().string(), ".lck"))
            fs::remove(file(held));
    }
    // Meanwhile the other table of the directory is written, rows and structure alike.
    ForeignLock client(file("K.PX"));
    auto u = open("U.DB");
    setAge(*u, "A", 11);
    u->append();
    u->setString(0, "D");
    u->post();
    EXPECT_EQ(open("U.DB")->recordCount(), 4);
}

#ifndef _WIN32
// POSIX only, as the next two tests: a link to nowhere, a FIFO, Unix permission bits and a
// child that gives up root.

// A lock file we cannot look into counts as held, and the message says why.
TEST_F(Coexist, ALegacyLockFileThatCannotBeCheckedCountsAsHeld)
{
    // The directory's lock file, a link to nowhere: rows go ahead, rows are not added.
    fs::create_symlink(file("gone/PDOXUSRS.LCK"), file("PDOXUSRS.LCK"));
    auto u = open("U.DB");
    setAge(*u, "A", 12);
    const pdx::Error e = refusal([&] {
        u->append();
        u->setString(0, "D");
        u->post();
    });
    EXPECT_EQ(e.code(), pdx::ErrorCode::LegacyClients);
    EXPECT_TRUE(contains(e.what(), "kann nicht auf Sperren geprüft werden")) << e.what();
    EXPECT_TRUE(contains(e.what(), "gilt deshalb als belegt")) << e.what();
    u->cancel();
    fs::remove(file("PDOXUSRS.LCK"));

    // A FIFO under the table's lock file name neither makes us wait nor lets us in.
    ASSERT_EQ(::mkfifo(file("U.LCK").c_str(), 0644), 0);
    const auto before = bytes("U.DB");
    const pdx::Error f = refusal([&] { setAge(*u, "B", 13); });
    EXPECT_EQ(f.code(), pdx::ErrorCode::Locked);
    EXPECT_TRUE(contains(f.what(), "U.LCK")) << f.what();
    EXPECT_TRUE(contains(f.what(), "gilt deshalb als belegt")) << f.what();
    EXPECT_EQ(bytes("U.DB"), before);
}

// A lock file without read permission for us (a sharing violation on Windows is the same to
// us). Root reads every file, so the look is made by a child that is not root.
TEST_F(Coexist, ALockFileWeMayNotOpenCountsAsHeld)
{
    const std::string lock = file("K.LCK");
    {
        std::ofstream(lock) << "x";
    }
    ASSERT_EQ(::chmod(lock.c_str(), 0), 0);
    ASSERT_EQ(::chmod(dataDir().c_str(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        const auto v = pdx::detail::lookAtLegacyClients(dataDir(), "K.DB");
        if (!v.tableHold)
            ::_exit(11);
        if (v.tableHold->state != pdx::detail::LockProbe::State::Unchecked)
            ::_exit(12);
        if (v.rows(pdx::WriteWhileProductsRun::Rows) || v.structure())
            ::_exit(13);
        if (!contains(pdx::detail::describeHold(*v.tableHold), "gilt deshalb als belegt"))
            ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A writer lock file someone else made for themselves only: the change is refused with the
// file's name before anything is written, after a few short tries (its maker may be about to
// open it up).
TEST_F(Coexist, AWriterLockFileWeMayNotOpenRefusesTheChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: the lock file is ours to open otherwise";
    const std::string lock = file(pdx::kWriterLockFile);
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(dataDir().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(file("U.DB").c_str(), 0666), 0);
    const auto before = bytes("U.DB");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        try {
            pdx::detail::WriterLock writer(file("U.DB"));
        } catch (const pdx::Error& e) {
            ::_exit(e.code() == pdx::ErrorCode::Io && contains(e.what(), "RWPDXW.LCK") ? 0 : 11);
        }
        ::_exit(12);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bytes("U.DB"), before);
}

#endif

TEST_F(Coexist, TableCreationWaitsForLegacyClients)
{
    ForeignLock client(file("pdoxusrs.lck"));
    const pdx::Error e = refusal([&] { pdx::createTable(file("N.DB"), peopleSpec(1)); });
    EXPECT_EQ(e.code(), pdx::ErrorCode::LegacyClients);
    EXPECT_TRUE(contains(e.what(), "N.DB")) << e.what();
    EXPECT_FALSE(fs::exists(file("N.DB")));
    EXPECT_FALSE(fs::exists(file("N.PX")));
}

// Two spellings of one table, through a second path to the directory (another computer's
// mount) and in another letter case (a file system that ignores case), are one writer lock.
TEST_F(Coexist, TheWriterLockIsTheTableHoweverItIsReached)
{
    const std::string alias = otherPathToDataDir();
    pdx::detail::WriterLock held(file("K.DB"));
    for (const char* spelling : {"K.DB", "k.db", "K.db"}) {
        const pdx::Error e =
            refusal([&] { pdx::detail::WriterLock again(alias + "/" + spelling, 50); });
        EXPECT_EQ(e.code(), pdx::ErrorCode::Locked) << spelling;
    }
    pdx::detail::WriterLock other(alias + "/U.DB", 50); // another table is not kept waiting
    // Only the one lock file beside the tables.
    EXPECT_TRUE(fs::exists(file(pdx::kWriterLockFile)));
    EXPECT_TRUE(entries(session().netDir()).empty());
}

// A second session of ours (another user or computer: its own private directory) reaching the
// table through the second path waits for the first one's batch instead of writing into it.
TEST_F(Coexist, ASecondSessionThroughAnotherPathWaitsForTheFirst)
{
    const std::string alias = otherPathToDataDir();
    fs::create_directory(m_tmp / "priv2");
    pdx::Session second("SECOND");
    second.setPrivateDir((m_tmp / "priv2").string());
    second.setNetDir(alias);
    second.activate();

    auto first = open("U.DB");
    first->beginBatch();
    setAge(*first, "A", 100);
    std::atomic<bool> committed{false};
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        committed = true;
        first->commitBatch();
    });
    pdx::Table t(second);
    t.setDirectory(alias);
    t.setTableName("u.db");
    t.open();
    ASSERT_TRUE(t.locateCaseInsensitive("Name", "B"));
    t.edit();
    t.setInteger(1, 200);
    t.post();
    EXPECT_TRUE(committed.load());
    finisher.join();
    EXPECT_EQ(ageOf("U.DB", "A"), 100);
    EXPECT_EQ(ageOf("U.DB", "B"), 200);
}

#ifndef _WIN32
// An installed program's directory (/usr/bin) is not the user's to write into: a session on it
// starts, reads and is refused only where the directory cannot be read.
TEST_F(Coexist, ASessionStartsOnADirectoryItMayOnlyRead)
{
    const std::string shared = (m_tmp / "shared").string();
    const std::string priv = (m_tmp / "priv-other").string();
    fs::create_directory(shared);
    fs::create_directory(priv);
    fs::copy_file(file("U.DB"), shared + "/U.DB");
    ASSERT_EQ(::chmod(dataDir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0555), 0);
    ASSERT_EQ(::chmod((shared + "/U.DB").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(priv.c_str(), 0777), 0);
    // As another user where we are root (root may write anywhere), else as ourselves.
    const auto asOtherUser = [&](const std::function<int()>& f) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(10);
            ::_exit(f());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    };
    const auto start = [&]() -> int {
        pdx::Session s("READER");
        s.setPrivateDir(priv);
        s.setNetDir(shared);
        try {
            s.activate();
        } catch (const pdx::Error& e) {
            return contains(e.what(), "nicht lesbar") ? 20 : 21;
        }
        pdx::Table t(s);
        t.setDirectory(shared);
        t.setTableName("u.db");
        t.open();
        return t.locateCaseInsensitive("Name", "C") && t.asInteger(1) == 3 ? 0 : 22;
    };
    EXPECT_EQ(asOtherUser(start), 0);

    ASSERT_EQ(::chmod(shared.c_str(), 0111), 0);
    EXPECT_EQ(asOtherUser(start), 20);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
}
#endif

// Starting a session writes nothing into the products' directory, and a write leaves only
// our one lock file there.
TEST_F(Coexist, OnlyOurWriterLockFileIsLeftInTheProductsDirectory)
{
    // Creating the tables took our writer lock already; start without its file.
    fs::remove(file(pdx::kWriterLockFile));
    const auto before = entries(dataDir());
    pdx::Session s("START");
    s.setPrivateDir(session().privateDir());
    s.setNetDir(dataDir());
    s.activate();
    EXPECT_EQ(entries(dataDir()), before);

    auto u = open("U.DB");
    setAge(*u, "A", 5);
    u->append();
    u->setString(0, "D");
    u->post();
    auto after = entries(dataDir());
    after.erase(pdx::kWriterLockFile);
    EXPECT_EQ(after, before);
}

// --- pdxtool locks ---------------------------------------------------------------------------

std::string runTool(const std::string& args, int& exitCode)
{
    const auto r = rwtest::runCommand(rwtest::shellQuote(RW_PDXTOOL) + " " + args);
    exitCode = r.exitCode;
    return r.output;
}

TEST_F(Coexist, PdxtoolLocksTellsWhyAChangeIsRefused)
{
    {
        std::ofstream(file("PARADOX.LCK")) << "x";
    } // stale: nobody holds it
    const std::string dirArg = rwtest::shellQuote(dataDir());
    fs::remove(file(pdx::kWriterLockFile)); // left by creating the tables
    const auto before = entries(dataDir());
    int rc = 0;

    std::string out = runTool("locks " + dirArg, rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(contains(out, "PARADOX.LCK\tfrei\tVerzeichnis\n")) << out;
    EXPECT_TRUE(contains(out, "K.DB\tZeilen: ja\tStruktur: ja\n")) << out;
    EXPECT_TRUE(contains(out, "U.DB\tZeilen: ja\tStruktur: ja\n")) << out;

#ifndef _WIN32
    {
        // A classic lock of this process: the tool, another process, is told who holds it
        // (POSIX: Windows does not say who holds a lock).
        const int fd = ::open(file("PDOXUSRS.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
        out = runTool("locks " + dirArg, rc);
        ::close(fd);
        const std::string pid = std::to_string(::getpid());
        EXPECT_TRUE(contains(out, "PDOXUSRS.LCK\tbelegt\tProzess " + pid + "\tVerzeichnis\n"))
            << out;
        EXPECT_TRUE(contains(out, "K.DB\tZeilen: ja\tStruktur: nein\tdie Sperrdatei PDOXUSRS.LCK "
                                  "ist belegt (Prozess " +
                                      pid + ")\n"))
            << out;
    }
#endif
    {
        ForeignLock index(file("K.PX"));
        ForeignLock perTable(file("U.LCK"));
        out = runTool("locks " + dirArg, rc);
        EXPECT_TRUE(contains(out, "K.DB\tZeilen: nein\tStruktur: nein\tdie Datei K.PX ist "
                                  "gesperrt\n"))
            << out;
        EXPECT_TRUE(contains(out, "U.LCK\tbelegt\tTabelle U.DB\n")) << out;
        EXPECT_TRUE(contains(out, "U.DB\tZeilen: nein\tStruktur: nein\tdie Sperrdatei U.LCK ist "
                                  "belegt\n"))
            << out;
    }
    fs::remove(file("U.LCK"));
    {
        pdx::detail::WriterLock ours(file("U.DB"));
        out = runTool("locks " + dirArg, rc);
        EXPECT_TRUE(contains(out, "RWPDXW.LCK\tbelegt\tSchreibsperre von Rechtewart\n")) << out;
        EXPECT_TRUE(contains(out, "U.DB\tZeilen: wartet\tStruktur: wartet\tein Schreibvorgang von "
                                  "Rechtewart läuft gerade\n"))
            << out;
        EXPECT_TRUE(contains(out, "K.DB\tZeilen: ja\tStruktur: ja\n")) << out;
    }
    fs::remove(file(pdx::kWriterLockFile));
    fs::remove(file("PDOXUSRS.LCK"));
    EXPECT_EQ(entries(dataDir()), before); // the tool itself left nothing

    out = runTool("locks " + rwtest::shellQuote(file("nowhere")), rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(contains(out, "existiert nicht")) << out;
}

} // namespace
