// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test seam: makes the engine's file layer fail on purpose. Counting starts when armed; the
// n-th write, truncation or sync from then on (1-based) fails with an I/O error, and every
// later one as well until disarmed. Only for tests; the engine never arms it itself.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pdx::testing {

void failFileWritesAfter(int okOperations);
void disarmFileFaults();
int fileWriteOperations(); // counted since the last arming
// Crash points: the process ends at once (_exit, as a kill would end it) just before the
// n-th (1-based) write, truncation, sync, directory sync, link or removal from now on.
// Meant for a child process of a test.
void exitAtFileOperation(int n);
// The n-th (1-based) sync of a file or directory from now on fails with an I/O error, that
// one only (the writes around it and later syncs go through). 0 disarms.
void failSyncNumber(int n);
int syncOperations(); // counted since the last failSyncNumber

// What the engine did to the disk, in order, as a power-cut model needs it.
struct FileOp {
    enum class Kind {
        Create,   // a new, empty file under path (also a create that truncates)
        Write,    // bytes at offset
        Truncate, // to offset
        Sync,     // the file's data
        SyncDir,  // the directory path's entries
        Link,     // path gets the second name target
        Remove,   // the name path
    };
    Kind kind;
    std::string path;
    std::string target;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};
// Hands every file operation of this process to recorder until called with an empty one.
void recordFileOps(std::function<void(const FileOp&)> recorder);

// Journal leases refreshed every refreshMs and running out after durationMs (0: the
// defaults), for tests that cannot wait a minute.
void setJournalLease(int refreshMs, int durationMs);
// The host name this process writes into the leases of its journals and compares with
// theirs: a child process stands in for a program on another computer.
void setLeaseHostName(const std::string& host);
// Writer locks that take nothing, as on a mount that passes no byte-range locks between
// computers: this process sees no other writer's lock.
void ignoreWriterLocks(bool ignore);
// Runs hook once a commit has published its journal, before the first byte of the table
// changes (an empty hook: none).
void onJournalPublished(std::function<void()> hook);

} // namespace pdx::testing

namespace pdx::detail {

// Called by the file layer after each operation succeeded (cheap while nothing records).
void noteFileOp(testing::FileOp::Kind kind, const std::string& path, std::uint64_t offset = 0,
                const void* bytes = nullptr, std::size_t n = 0, const std::string& target = {});
// Called by the file layer before each sync: throws Io when the test seam makes it fail.
void injectedSyncFault(const std::string& path);
// What the seams above set, for the engine.
int leaseRefreshMs();
int leaseDurationMs();
const std::string& leaseHostOverride();
bool writerLocksIgnored();
void journalPublished();

} // namespace pdx::detail
