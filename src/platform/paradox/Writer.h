// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Changes to a table file: in-place update of a record, append to and delete from unkeyed
// tables, and (through KeyedIndexes) inserts, deletes and key changes of keyed tables. A
// change takes the table's writer lock, refuses tables that a legacy client holds (while one
// holds their directory, it refuses adding, deleting and re-keying rows), reads the
// file's current state, checks that each record is still the one the caller read, and
// commits the changed rows and header fields as one journalled unit, refused when another
// program changed those bytes meanwhile.

#include "Paradox.h"
#include "TableFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pdx::detail {

struct WriteContext {
    std::string privateDir;
    std::string netDir;
    std::vector<std::string> passwords;
    WriteWhileProductsRun policy = WriteWhileProductsRun::Rows;
    // While legacy clients hold the directory, how long after a commit its rows are read once
    // more to see whether a stale write-back of their block replaced them (0: not at all).
    int readBackMs = kDefaultReadBackMs;
};

// A row of an unkeyed table that an operation moved to another place.
struct RowMove {
    RowLoc from;
    RowLoc to;
};

// Every write to one table between taking its writer lock and one journalled commit: a
// single post, or a batch of them. The writer lock is taken and legacy clients are checked
// when the change starts; both hold until commit() or destruction. Operations change the
// table's (and its indexes') blocks in memory only. Each operation is all or nothing: one
// that is refused leaves the earlier ones as they were. commit() writes everything as one
// unit; destroying the change without commit leaves every file untouched.
class TableChange {
public:
    TableChange(const WriteContext& ctx, const std::string& path);
    ~TableChange();
    TableChange(const TableChange&) = delete;
    TableChange& operator=(const TableChange&) = delete;

    const Header& header() const;
    // The record now at loc; reindex: the change touches a key or an indexed field of a
    // keyed table, which moves the row and its index entries.
    RowLoc update(RowLoc loc, const std::vector<std::uint8_t>& oldRecord,
                  const std::vector<std::uint8_t>& newRecord, bool reindex);
    // Counter (+) fields left blank get the table's next value, written into record.
    RowLoc insert(std::vector<std::uint8_t>& record);
    // Rows of an unkeyed table that had to move go to moves. (In keyed tables rows move on
    // most changes; callers find them again by their key.)
    void erase(RowLoc loc, const std::vector<std::uint8_t>& oldRecord, std::vector<RowMove>& moves);
    // Fields that a secondary index of the table covers, looked up once per change (a batch
    // holds the writer lock, so the set of indexes it saw at its start is the one it keeps).
    const std::vector<int>& indexedFields();
    bool pending() const; // something to commit
    // recheckLegacy: a batch may have been gathered for a while, so a legacy client that took
    // the table meanwhile is looked for again; a single post has just done so.
    void commit(bool recheckLegacy = false);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Gives blank counter (+) fields of the record the table's next values and keeps the last one
// handed out in the header.
void assignAutoIncrement(const Header& h, std::vector<std::uint8_t>& header,
                         std::vector<std::uint8_t>& record);
// Field numbers (0-based) that a secondary index of the table covers.
std::vector<int> secondaryIndexFields(const std::string& tablePath, const Header& table);

} // namespace pdx::detail
