#pragma once

#include <functional>
#include <string>

// Test seam: makes the engine's file layer fail on purpose. Counting starts when armed; the
// n-th write, truncation or sync from then on (1-based) fails with an I/O error, and every
// later one as well until disarmed. Only for tests; the engine never arms it itself.

namespace pdx::testing {

void failFileWritesAfter(int okOperations);
void disarmFileFaults();
int fileWriteOperations(); // counted since the last arming
// Crash points: the process ends at once (_exit, as a kill would end it) just before the
// n-th (1-based) write, truncation, sync, directory sync, link or removal from now on.
// Meant for a child process of a test.
void exitAtFileOperation(int n);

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

// What the seams above set, for the engine.
int leaseRefreshMs();
int leaseDurationMs();
const std::string& leaseHostOverride();
bool writerLocksIgnored();
void journalPublished();

} // namespace pdx::detail
