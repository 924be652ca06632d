// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inserting, deleting and re-keying rows of keyed tables, with the primary index and every
// secondary index of the table kept valid. One call is one journalled change over all the
// files involved, so a process killed at any moment leaves table and indexes consistent.
// A change the engine cannot make exactly as the legacy engine would (a sort order it does
// not reproduce, an index kind it does not maintain, a place in the order it cannot be sure
// of) is refused before any file is touched.

#include "TableFile.h"
#include "Writer.h"

#include <memory>
#include <string>
#include <vector>

namespace pdx::detail {

class BlockCache;
class Transaction;

// The primary and secondary indexes of a keyed table, changed in memory together with the
// table's blocks, which the caller owns and flushes. Every call leaves table and indexes in
// step; mark()/undo() take the indexes back to the last mark (the caller does the same for
// the table's blocks) when an operation is refused half-way.
class KeyedIndexes {
public:
    // Reads the primary index and every secondary index; throws Unsupported when one of
    // them cannot be kept.
    KeyedIndexes(BlockCache& table, const std::string& path,
                 const std::vector<std::string>& passwords);
    ~KeyedIndexes();
    KeyedIndexes(const KeyedIndexes&) = delete;
    KeyedIndexes& operator=(const KeyedIndexes&) = delete;

    RowLoc insert(std::vector<std::uint8_t>& record);
    void erase(RowLoc loc, const std::vector<std::uint8_t>& oldRecord);
    RowLoc update(RowLoc loc, const std::vector<std::uint8_t>& oldRecord,
                  const std::vector<std::uint8_t>& newRecord);
    // Where the record the caller read is now (by its key when it moved); throws Locked when
    // it was changed or removed meanwhile.
    RowLoc locate(RowLoc loc, const std::vector<std::uint8_t>& oldRecord);
    void flush(Transaction& tx);
    void mark();
    void undo();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

// Single changes, each its own journalled transaction (see TableChange in Writer.h).

// Counter fields left blank get the table's next value, written into record.
RowLoc keyedInsert(const WriteContext& ctx, const std::string& path,
                   std::vector<std::uint8_t>& record);
void keyedDelete(const WriteContext& ctx, const std::string& path, RowLoc loc,
                 const std::vector<std::uint8_t>& oldRecord);

// A secondary index of a table as found beside it.
struct SecondaryIndexInfo {
    std::string dataPath;    // .Xnn / .XGn
    std::string indexPath;   // .Ynn / .YGn
    std::vector<int> fields; // table fields it orders by, 0-based
    bool caseInsensitive = false;
    int flags = 0;       // the index's direction and uniqueness byte
    std::string problem; // why it cannot be written, empty when it can
};

// The secondary indexes beside a keyed table. Throws Unsupported when one cannot be read.
std::vector<SecondaryIndexInfo> findSecondaryIndexes(const std::string& tablePath,
                                                     const Header& table,
                                                     const std::vector<std::string>& passwords);

} // namespace pdx::detail
