// SPDX-License-Identifier: GPL-3.0-or-later
// The kill test at scale: two writers of ours at once, each in its own session with its own
// private directory, one reaching the table's directory by its path and one through a
// symbolic link (on Windows: another spelling of the path), are killed at random moments and
// at every write, sync, link and removal of a commit, on a keyed and an unkeyed table, with
// batches that change rows in place, insert and delete. After every run a third session opens
// the table: it must be whole (our check and pxlib), each writer's rows must show one whole
// batch, and no batch a writer saw committed may be lost. RW_KILL_RUNS sets the random runs
// per table (default 30, on Windows 10: each run starts two programs, which costs far more
// there and more again under wine, and every point of a commit is run all the same); the
// figures are printed.

#include "EngineFixture.h"
#include "FaultInjection.h"
#include "Journal.h"
#include "Verify.h"

#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

constexpr int kKeep = 30; // rows a writer keeps: its last kKeep batches

std::string rowName(char writer, int version)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%06d", writer, version);
    return buf;
}

struct Seen {
    int version = 0;     // the stamp all of the writer's rows carry
    std::set<int> names; // versions named by its rows
    bool whole = true;   // one stamp on all its rows
};

std::map<char, Seen> readWriters(pdx::Table& t)
{
    std::map<char, Seen> out;
    std::map<char, std::set<int>> stamps;
    for (t.first(); !t.eof(); t.next()) {
        std::string name = t.asString(0);
        if (name.size() != 7 || (name[0] != 'A' && name[0] != 'B'))
            continue;
        out[name[0]].names.insert(std::stoi(name.substr(1)));
        stamps[name[0]].insert(t.asInteger(1));
    }
    for (auto& [w, s] : out) {
        s.whole = stamps[w].size() == 1;
        s.version = *stamps[w].rbegin();
    }
    return out;
}

// The rows a writer has after its batch v: versions max(1, v-kKeep+1) .. v.
std::set<int> expectedNames(int v)
{
    std::set<int> s;
    for (int k = std::max(1, v - kKeep + 1); k <= v; ++k)
        s.insert(k);
    return s;
}

fs::path utf8Path(const std::string& s)
{
    return fs::path(std::u8string(s.begin(), s.end()));
}

// Writer w, a child process: batch after batch gives all its rows the next stamp, adds one row
// and drops its oldest beyond kKeep. "P v" is logged before a commit, "C v" after it returned.
// Arguments: w, private directory, network directory, the table's directory, the table, the
// log, the file operation of its first commit to die at (0: none).
RW_CHILD_ROLE(ScaleWriter)
{
    const char w = args.at(0).at(0);
    const std::string& priv = args.at(1);
    const std::string& net = args.at(2);
    const std::string& dir = args.at(3);
    const std::string& table = args.at(4);
    const int exitAt = std::stoi(args.at(6));
    try {
        // Each line reaches the operating system at once: what was logged survives the kill.
        std::ofstream log(utf8Path(args.at(5)), std::ios::app | std::ios::binary);
        auto note = [&](char what, int v) {
            log << what << ' ' << v << '\n' << std::flush;
            if (!log)
                std::_Exit(5);
        };
        pdx::Session s(std::string("W") + w);
        s.setPrivateDir(priv);
        s.setNetDir(net);
        s.activate();
        pdx::Table t(s);
        t.setDirectory(dir);
        t.setTableName(table);
        t.open();
        int v = readWriters(t)[w].version;
        for (bool first = true;; first = false) {
            ++v;
            t.beginBatch();
            int own = 0;
            for (t.first(); !t.eof(); t.next())
                if (t.asString(0)[0] == w) {
                    t.edit();
                    t.setInteger(1, v);
                    t.post();
                    ++own;
                }
            t.append();
            t.setString(0, rowName(w, v));
            t.setInteger(1, v);
            t.post();
            if (own + 1 > kKeep) {
                const std::string oldest = rowName(w, v - kKeep);
                for (t.first(); !t.eof(); t.next())
                    if (t.asString(0) == oldest) {
                        t.deleteRecord();
                        break;
                    }
            }
            note('P', v);
            if (first && exitAt > 0)
                pdx::testing::exitAtFileOperation(exitAt);
            t.commitBatch();
            if (exitAt > 0)
                std::_Exit(0); // the commit ran past its last point
            note('C', v);
            // A user's saves come seconds apart; a writer that takes the lock again at once
            // would keep the other one waiting beyond its patience.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + v % 9));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "writer %c: %s\n", w, e.what());
    }
    std::_Exit(3);
}

struct Log {
    int pending = 0;
    int committed = 0;
};

Log readLog(const std::string& path)
{
    Log l;
    std::ifstream in(utf8Path(path));
    char what;
    int v;
    while (in >> what >> v)
        (what == 'P' ? l.pending : l.committed) = v;
    return l;
}

struct Figures {
    int runs = 0;
    int killedMidWrite = 0; // a journal lay beside the table after the kill
    int writersPending = 0; // a writer killed between "P" and "C"
    int recoveredOld = 0;
    int recoveredNew = 0;
    int damaged = 0;
    int lostUpdates = 0;
    int points = 0;
};

class KillScale : public EngineTest, public ::testing::WithParamInterface<bool> {
protected:
    KillScale()
    {
#ifndef _WIN32
        fs::create_symlink(m_tmp.path(), m_far / "alias");
#endif
        for (const char* d : {"privA", "privB", "privC"})
            fs::create_directory(m_far / d);
    }

    // The second computer's path to the directory. Windows makes symbolic links a privilege:
    // there another spelling of the same directory stands in for it.
    std::string aliasDir() const
    {
#ifdef _WIN32
        return respelled(m_tmp.path());
#else
        return (m_far / "alias").string();
#endif
    }

    std::string table() const
    {
        return GetParam() ? "KEYED.DB" : "PLAIN.DB";
    }
    // The other computer names the table in another case.
    std::string lowerName() const
    {
        return GetParam() ? "keyed.db" : "plain.db";
    }

    std::uintmax_t logSize(char w) const
    {
        std::error_code ec;
        auto n = fs::file_size(m_far / (std::string("log") + w), ec);
        return ec ? 0 : n;
    }

    std::unique_ptr<rwtest::Child> spawn(char w, int exitAt)
    {
        const bool viaLink = w == 'B';
        auto child = std::make_unique<rwtest::Child>(
            "ScaleWriter",
            rwtest::ChildArgs{std::string(1, w), (m_far / (std::string("priv") + w)).string(),
                              session().netDir(), viaLink ? aliasDir() : dataDir(),
                              viaLink ? lowerName() : table(),
                              (m_far / (std::string("log") + w)).string(), std::to_string(exitAt)});
        EXPECT_TRUE(child->started()) << "writer " << w;
        return child;
    }

    // One run: both writers start; A dies at its exitAt-th file operation (or is killed at
    // random with B), then the table is checked. Returns whether A ran past its last point.
    bool run(int exitAt, int delayUs, Figures& f)
    {
        for (char w : {'A', 'B'})
            m_logBefore[w] = logSize(w);
        auto a = spawn('A', exitAt), b = spawn('B', 0);
        bool finished = false;
        if (exitAt > 0) {
            const rwtest::Child::End end = a->wait();
            finished = end.exitCode == 0;
            EXPECT_TRUE(end.exitCode == 77 || finished)
                << "writer A ended otherwise at point " << exitAt << ": " << end.exitCode;
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            b->kill();
        } else {
            // The moment counts from the writers' start, however long starting a program takes.
            a->waitUntilRunning();
            b->waitUntilRunning();
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            a->kill();
            b->kill();
            a->wait();
        }
        b->wait();
        ++f.runs;
        if (pdx::detail::journalPending(file(table())))
            ++f.killedMidWrite;
        check(f);
        return finished;
    }

    void check(Figures& f)
    {
        pdx::Session s("CHECK");
        s.setPrivateDir((m_far / "privC").string());
        s.setNetDir(session().netDir());
        s.activate();
        pdx::Table t(s);
        t.setDirectory(dataDir());
        t.setTableName(table());
        std::map<char, Seen> seen;
        try {
            t.open();
            seen = readWriters(t);
        } catch (const pdx::Error& e) {
            ADD_FAILURE() << e.what();
            ++f.damaged;
            return;
        }
        auto problems = pdx::detail::verifyTable(file(table()), {});
        bool damaged = !problems.empty();
        EXPECT_TRUE(problems.empty()) << problems.front();
#ifdef RW_HAVE_PXREF
        auto ref = pxref::readTable(file(table()));
        if (static_cast<int>(ref.records.size()) != t.recordCount()) {
            damaged = true;
            ADD_FAILURE() << "pxlib reads " << ref.records.size() << " rows, we "
                          << t.recordCount();
        }
#endif
        for (char w : {'A', 'B'}) {
            Log l = readLog((m_far / (std::string("log") + w)).string());
            Seen s = seen.count(w) ? seen[w] : Seen{};
            if (!s.whole || s.names != expectedNames(s.version)) {
                damaged = true;
                ADD_FAILURE() << "writer " << w << " shows part of a batch at version "
                              << s.version;
            }
            if (s.version < l.committed) {
                ++f.lostUpdates;
                ADD_FAILURE() << "writer " << w << " lost batch " << l.committed;
            }
            if (s.version > l.pending)
                ADD_FAILURE() << "writer " << w << " shows a batch it never began";
            if (l.pending > l.committed && logSize(w) != m_logBefore[w]) {
                ++f.writersPending;
                (s.version == l.pending ? f.recoveredNew : f.recoveredOld) += 1;
            }
        }
        f.damaged += damaged ? 1 : 0;
    }

    rwtest::TempDir m_far;
    std::map<char, std::uintmax_t> m_logBefore;
};

int randomRuns()
{
    const char* n = std::getenv("RW_KILL_RUNS");
#ifdef _WIN32
    constexpr int byDefault = 10;
#else
    constexpr int byDefault = 30;
#endif
    return n && *n ? std::max(1, std::atoi(n)) : byDefault;
}

TEST_P(KillScale, TwoWritersTwoPathsKilledAnywhere)
{
    pdx::TableSpec spec = peopleSpec(GetParam() ? 1 : 0);
    spec.blockSizeKb = 1;
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back({"other" + std::to_string(i), "0"}); // rows of neither writer
    pdx::createTableWithRows(file(table()), spec, rows);
    Figures f;
    std::mt19937 rng(GetParam() ? 4242 : 2424);
    std::uniform_int_distribution<int> delayUs(500, 150000);
    // Random kills; then, once both writers hold their full share of rows, every point of a
    // commit (as far as A's first batch of the run reaches); then random kills again.
    const int half = randomRuns() / 2;
    for (int i = 0; i < half && !HasFatalFailure(); ++i)
        run(0, delayUs(rng), f);
    for (int n = 1; !HasFatalFailure(); ++n) {
        ++f.points;
        if (run(n, 20000, f))
            break;
        ASSERT_LT(n, 400) << "a commit that never ends";
    }
    for (int i = half; i < randomRuns() && !HasFatalFailure(); ++i)
        run(0, delayUs(rng), f);
    std::printf("[ figures  ] %s: runs %d (every point: %d), killed mid-write %d, writers killed "
                "in a commit %d, recovered to old %d / new %d, damaged %d, lost updates %d\n",
                GetParam() ? "keyed" : "unkeyed", f.runs, f.points, f.killedMidWrite,
                f.writersPending, f.recoveredOld, f.recoveredNew, f.damaged, f.lostUpdates);
    EXPECT_EQ(f.damaged, 0);
    EXPECT_EQ(f.lostUpdates, 0);
    EXPECT_GT(f.killedMidWrite, 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, KillScale, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "keyed" : "unkeyed"; });

} // namespace
