// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultInjection.h"

#include "FileIo.h"
#include "Paradox.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace pdx {
namespace {

// Successful write operations left before injectedFault throws. Once it reaches 0 it stays there,
// so every later operation throws until disarmFileFaults sets it back to -1.
std::atomic<int> g_faultBudget{-1}; // -1: disarmed
// failFileWritesAfter and exitAtFileOperation share this counter, and arming either one resets it
// to 0, so both count from the most recent arming of either.
std::atomic<int> g_writeOps{0};
std::atomic<int> g_exitAt{-1};  // -1: disarmed
std::atomic<int> g_failSync{0}; // 0: disarmed
std::atomic<int> g_syncOps{0};
// Lets noteFileOp return without taking the mutex while no recorder is installed.
std::atomic<bool> g_recording{false};

// The mutex and the recorder are function-local statics, so both exist on first use no matter when
// other globals are initialised.
std::mutex& recorderMutex()
{
    static std::mutex m;
    return m;
}
std::function<void(const testing::FileOp&)>& recorder()
{
    static std::function<void(const testing::FileOp&)> r;
    return r;
}
std::atomic<int> g_leaseRefreshMs{0};
std::atomic<int> g_leaseDurationMs{0};
std::atomic<bool> g_ignoreWriterLocks{false};
// Set by a test before the engine runs, never while it does.
std::string g_leaseHost;
std::function<void()> g_journalPublished;

} // namespace

namespace testing {
// With okOperations 2, calls 1 and 2 of injectedFault pass (budget 2→1→0), and call 3 and every
// later one throw.
void failFileWritesAfter(int okOperations)
{
    g_writeOps = 0;
    g_faultBudget = okOperations;
}
void disarmFileFaults()
{
    g_faultBudget = -1;
}
int fileWriteOperations()
{
    return g_writeOps.load();
}
void exitAtFileOperation(int n)
{
    g_writeOps = 0;
    g_exitAt = n;
}
void failSyncNumber(int n)
{
    g_syncOps = 0;
    g_failSync = n;
}
int syncOperations()
{
    return g_syncOps.load();
}
// The flag and the callback are changed under one lock. Because noteFileOp calls the recorder
// while holding that lock, a recorder must not call recordFileOps itself, or it blocks on the
// non-recursive mutex.
void recordFileOps(std::function<void(const FileOp&)> r)
{
    std::lock_guard<std::mutex> g(recorderMutex());
    g_recording = static_cast<bool>(r);
    recorder() = std::move(r);
}
void setJournalLease(int refreshMs, int durationMs)
{
    g_leaseRefreshMs = refreshMs;
    g_leaseDurationMs = durationMs;
}
void setLeaseHostName(const std::string& host)
{
    g_leaseHost = host;
}
void ignoreWriterLocks(bool ignore)
{
    g_ignoreWriterLocks = ignore;
}
void onJournalPublished(std::function<void()> hook)
{
    g_journalPublished = std::move(hook);
}
} // namespace testing

namespace detail {

// Zero or negative means not set, and falls back to refreshing every 1000 ms.
int leaseRefreshMs()
{
    const int ms = g_leaseRefreshMs.load();
    return ms > 0 ? ms : 1000;
}
int leaseDurationMs()
{
    // Well beyond any pause between two refreshes of a live writer.
    const int ms = g_leaseDurationMs.load();
    return ms > 0 ? ms : 60000;
}
const std::string& leaseHostOverride()
{
    return g_leaseHost;
}
bool writerLocksIgnored()
{
    return g_ignoreWriterLocks.load();
}
void journalPublished()
{
    if (g_journalPublished)
        g_journalPublished();
}

// The crash point is checked before the budget, so it ends the process even while write faults are
// disarmed. Because it compares with >=, any operation past n also exits.
void injectedFault(const std::string& path)
{
    int op = ++g_writeOps;
    if (g_exitAt.load() > 0 && op >= g_exitAt.load())
        std::_Exit(77);
    int budget = g_faultBudget.load();
    if (budget < 0)
        return;
    if (budget == 0)
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + path + "\": Eingabe-/Ausgabefehler", path);
    g_faultBudget = budget - 1;
}

void noteFileOp(testing::FileOp::Kind kind, const std::string& path, std::uint64_t offset,
                const void* bytes, std::size_t n, const std::string& target)
{
    if (!g_recording.load())
        return;
    std::lock_guard<std::mutex> g(recorderMutex());
    // Checked again under the lock: the flag may have been read just before the recorder was
    // cleared.
    if (!recorder())
        return;
    testing::FileOp op{kind, path, target, offset, {}};
    if (bytes != nullptr)
        op.bytes.assign(static_cast<const std::uint8_t*>(bytes),
                        static_cast<const std::uint8_t*>(bytes) + n);
    recorder()(op);
}

void injectedSyncFault(const std::string& path)
{
    // Compared with ==, so only the n-th sync throws; counting goes on, and later syncs pass.
    const int op = ++g_syncOps;
    if (g_failSync.load() > 0 && op == g_failSync.load())
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + path + "\": Eingabe-/Ausgabefehler", path);
}

} // namespace detail
} // namespace pdx
