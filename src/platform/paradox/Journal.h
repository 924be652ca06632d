// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Rollback journal: a change to one or more files of one table (the table, its primary and
// secondary indexes) is applied as one unit. The journal lives beside the table under a
// name derived from the table's file name, so whichever of our sessions next reads or
// writes the table finds it, whatever private directory or path it uses.
//
// Before the first byte of a file changes, every region to be written is re-read and
// compared with what the change read earlier (bytes another program changed meanwhile are
// refused, never overwritten); the old and new contents of the regions, each file's sizes
// and identity go into the journal, which is synced with a checksummed trailer, and the
// directory is synced. Only then are the regions written, block by block, each block locked
// and its regions compared once more right before they are written (programs that move rows
// do not wait for our journal); then the files are synced, the journal removed and the
// directory synced again. A failed sync at any step fails the change. A journal found later means
// its writer died in between: if the files still hold, in every journalled region, only the old or
// the new bytes, the old contents are written back; otherwise the files are not the ones the
// journal was written for and nothing is written. A journal without a valid trailer was never
// followed by any write and is removed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pdx::detail {

class Transaction {
public:
    // tablePath: the table whose files change; the journal goes beside it. The caller holds
    // the table's writer lock from before the commit until after it.
    explicit Transaction(std::string tablePath);

    // Replaces the bytes at offset with bytes. expected: what the change read there; the
    // commit refuses the whole change when the file holds anything else by then. Without
    // expected the region is new (past the file's end when it was read) and the commit
    // refuses when the file has grown into it meanwhile.
    // unitOffset, unitLength: the block (or header) the bytes lie in, which the commit locks
    // while it re-reads and writes them; 0, 0: the region alone.
    void write(const std::string& path, std::uint64_t offset, std::vector<std::uint8_t> bytes,
               std::optional<std::vector<std::uint8_t>> expected = std::nullopt,
               std::uint64_t unitOffset = 0, std::uint64_t unitLength = 0);
    // A one-byte counter, re-read at commit and written one higher.
    void bump(const std::string& path, std::uint64_t offset, std::uint64_t unitOffset = 0,
              std::uint64_t unitLength = 0);
    // After the commit, the rows it wrote into the table's blocks are read once more after
    // pauseMs (0: not at all): a program that wrote back a stale copy of their block meanwhile
    // makes the commit report that the change was overwritten.
    void setReadBack(int pauseMs);
    // Checks, journals, applies and syncs all writes. Each block is locked (RegionLock) and
    // its bytes re-read and compared right before they are written; bytes another program
    // changed since the first check refuse the change, and what was written of it is taken
    // back. Every failed write or sync fails the commit: the files are rolled back before the
    // error is rethrown; if even that fails, the journal stays for the next open.
    void commit();

private:
    struct Commit; // the steps of commit()
    struct Change {
        std::string path;
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
        std::optional<std::vector<std::uint8_t>> expected;
        bool bump;
        std::uint64_t unitOffset;
        std::uint64_t unitLength;
    };
    std::string m_tablePath;
    std::vector<Change> m_changes;
    int m_readBackMs = 0;
};

// The journal's name beside the table (the table's file name as on disk, plus a suffix).
std::string journalPathFor(const std::string& tablePath);
bool journalPending(const std::string& tablePath);

// Rolls back the table's journal, if one lies beside it, under the table's writer lock
// (waiting up to waitMs for a live writer to finish). Returns whether it rolled one back;
// throws when a journal is there that cannot or must not be rolled back, or when the lock
// stays taken while a journal is there. No journal costs one stat.
bool recoverTable(const std::string& tablePath, int waitMs = 10000);
// The same for a caller that already holds the writer lock.
bool recoverTableLocked(const std::string& tablePath);

// Reads a table (load) so that it never sees a change of ours half-written: a journal found
// before the read is rolled back first; a read during which a journal appeared or the
// table's files changed (or that found them damaged while they changed) is repeated, and
// the last attempt is made under the writer lock.
void readConsistent(const std::string& path, const std::function<void()>& load);

// What readConsistent compares before and after a read: size, time stamps and identity of
// every file of the table, and whether a journal lies beside it.
std::string changeStamp(const std::string& tablePath);

} // namespace pdx::detail
