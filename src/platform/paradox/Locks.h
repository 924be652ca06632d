// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Locks between writers, and what the legacy clients' lock files allow.
//
// Our own processes serialise their writes to a table through an OS byte-range lock in one
// lock file beside the table; the lock goes away with the process, so a crash never leaves a
// table blocked. Its identity is what every writer agrees on, however it reaches the table
// (another mount, a link, another letter case): the table's file name as found on disk,
// upper-cased, in the lock file of the table's own directory.
//
// Legacy clients (the products, through their own database engine) show themselves by live
// byte-range locks on their lock files. Only the concepts of those files are public, not
// their layout, so nothing here reads their contents; a look never creates or changes a file.
// A lock on one of the table's own files, or on a lock file named after the table, is
// evidence against that table: nothing is written to it. A lock on the directory's lock files
// (PDOXUSRS.LCK, PARADOX.LCK) means a legacy client works in the directory: rows may change in
// place, but rows are not added, deleted or re-keyed until it ends. A lock file that cannot be
// opened or checked counts as held.

#include "Paradox.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdx::detail {

class WriterLock {
public:
    // Waits up to timeoutMs for the table's write lock; throws Locked when it stays taken.
    explicit WriterLock(const std::string& tablePath, int timeoutMs = 10000);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
#ifdef _WIN32
    void* m_handle = nullptr; // HANDLE of the lock file
    unsigned long m_byte = 0;
#else
    int m_fd = -1;
#endif
};

// The byte of the writer lock file that stands for the table fileName (as found on disk).
long long writerLockByte(const std::string& fileName);

// One lock file or table file and what a look at its locks found.
struct LockProbe {
    enum class State {
        Free,
        Held,
        Unchecked, // could not be opened or checked: counts as held
    };
    std::string name; // as found on disk
    State state = State::Free;
    long pid = 0;           // the local process holding it, where the system tells (else 0)
    std::string reason;     // Unchecked: why
    bool directory = false; // the table's directory, which could not be listed
    bool held() const { return state != State::Free; }
};

// Looks at the locks on dir/name without creating or changing anything. A file that is gone
// is free.
LockProbe probeLockFile(const std::string& dir, const std::string& name);
// Whether any process holds the byte `offset` of dir/name (Unchecked when it cannot tell).
LockProbe probeLockByte(const std::string& dir, const std::string& name, long long offset);

// The platform's part of the probes: any lock conflicting with a write lock on
// [offset, offset + length) of dir/name (length 0: to the end). A file that is gone is free.
LockProbe probeRange(const std::string& dir, const std::string& name, long long offset,
                     long long length);
// A probe that could not look (counts as held), with the reason.
LockProbe unchecked(LockProbe p, const std::string& why);
// The table's file name as written in its directory (as spelled when it does not exist yet).
std::string lockIdentity(const std::string& tablePath);

// German description of what a probe found, e.g. "die Sperrdatei PDOXUSRS.LCK ist belegt
// (Prozess 4711)".
std::string describeHold(const LockProbe& probe);

// The legacy engine's lock files of a directory that exist, each probed; a directory that
// cannot be listed is one probe that counts as held.
std::vector<LockProbe> directoryLocks(const std::string& dir);
// The table's own files (.DB, .PX, .Xnn/.Ynn, .MB, ...) and a lock file named after it
// (TABLE.LCK) that exist, each probed.
std::vector<LockProbe> tableLocks(const std::string& dir, const std::string& tableFileName);

// What the legacy clients allow for one table now.
struct LegacyVerdict {
    std::optional<LockProbe> tableHold;     // set: nothing may be written to the table
    std::optional<LockProbe> directoryHold; // set: only rows changed in place (policy Rows)
    bool rows(WriteWhileProductsRun policy) const
    {
        return !tableHold && (!directoryHold || policy == WriteWhileProductsRun::Rows);
    }
    bool structure() const { return !tableHold && !directoryHold; }
};
LegacyVerdict lookAtLegacyClients(const std::string& dir, const std::string& tableFileName);

// The legacy clients' side of one change to a table: checked when the change starts, when it
// first moves rows or indexes, and again just before it commits (a batch may have been
// gathered for a while). Every refusal names the table and what holds it.
class LegacyGuard {
public:
    LegacyGuard(const std::string& tablePath, WriteWhileProductsRun policy);
    // Before the change adds, deletes or re-keys a row: throws LegacyClients while a legacy
    // client holds the directory.
    void structural();
    void recheck();
    // Whether a check found legacy clients in the directory (and the policy let rows go on).
    bool directoryHeld() const { return m_directoryHeld; }

private:
    void check(bool directoryOnly);

    std::string m_dir;
    std::string m_name;
    WriteWhileProductsRun m_policy;
    bool m_structural = false;
    bool m_directoryHeld = false;
};

// Creating a table is a structural change of its directory: throws LegacyClients while a
// legacy client holds it.
void checkTableCreation(const std::string& tablePath);

} // namespace pdx::detail
