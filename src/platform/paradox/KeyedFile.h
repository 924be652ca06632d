// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A file whose records are kept in key order, together with the index over its blocks: a
// keyed table with its primary index (.DB/.PX), or a secondary index with its own index
// (.Xnn/.Ynn, .XGn/.YGn), which have the same layout.
//
// Records go in the legacy engine's way: into the block holding the preceding key; a full
// block splits in halves, except the last block of the chain, which gets a new block after
// it; an emptied block leaves the chain for the free list, the first block excepted, which
// takes over its successor's records instead. The index holds one entry per block (its
// first key, its number, its record count) on the lowest level and one entry per index
// block on each level above, up to the root; it is changed along the path to the touched
// block only, so the cost of a change grows with the depth of the tree, not with the table.

#include "BlockCache.h"
#include "Collation.h"

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pdx::detail {

// Thrown where an insert would depend on a comparison that the sort order leaves open.
struct UncertainOrder : std::exception {
    UncertainOrder(Bytes a, Bytes b) : first(std::move(a)), second(std::move(b)) {}
    const char* what() const noexcept override { return "uncertain order"; }
    Bytes first, second; // the two key prefixes compared
};

struct MovedRecord {
    Bytes record;
    int block;
};

class KeyedFile {
public:
    // data and index stay owned by the caller. key: the leading fields forming the key.
    KeyedFile(BlockCache& data, BlockCache& index, std::vector<KeyField> key, Collation order);

    int keyBytes() const { return m_keyBytes; }
    const Collation& order() const { return m_order; }
    const std::vector<KeyField>& key() const { return m_key; }

    // Inserts a whole record. Throws Duplicate (an equal key exists, nothing changed) or
    // UncertainOrder. Records that moved to another block go to moved.
    RowLoc insert(const std::uint8_t* record, std::vector<MovedRecord>& moved);
    // Removes the record at loc; moved as for insert.
    void erase(RowLoc loc, std::vector<MovedRecord>& moved);
    // The record whose key prefix has exactly these bytes.
    std::optional<RowLoc> find(const std::uint8_t* key);
    // A copy of the first record whose key is not below this one; throws UncertainOrder.
    std::optional<Bytes> lowerBound(const std::uint8_t* key);

    // Structure checks that make writing safe: throws Unsupported naming the files.
    void checkShape() const;

private:
    struct Step {
        int block;
        int index;
    };
    struct Entry {
        Bytes key;
        int child;
        int count;
    };
    struct Result {
        bool emptied = false;
        std::optional<Entry> split;
    };
    enum class Op { Refresh, InsertAfter, Remove };

    Cmp compare(const std::uint8_t* a, const std::uint8_t* b) const;
    Cmp compareChecked(const std::uint8_t* a, const std::uint8_t* b) const;
    int levels() const;
    int root() const;
    std::uint8_t* entryAt(int block, int i);
    int entryChild(int block, int i);
    int entryCount(int block, int i);
    void setEntry(int block, int i, const Entry& e);
    Entry entryForData(int dataBlock);
    Entry entryForIndex(int indexBlock);
    std::optional<Entry> insertEntry(int block, int at, const Entry& e);
    void removeEntry(int block, int i);
    int allocateIndexBlock();

    std::vector<Step> descend(const std::uint8_t* key);
    std::vector<Step> pathTo(const std::uint8_t* key, int dataBlock);
    bool search(int block, int level, int dataBlock, std::vector<Step>& path, int depth,
                std::set<int>& visited);
    void modify(const std::vector<Step>& path, int dataBlock, Op op,
                const std::optional<Entry>& added = std::nullopt);
    Result modifyAt(const std::vector<Step>& path, std::size_t depth, int dataBlock, Op op,
                    const std::optional<Entry>& added);
    int slotFor(int block, const std::uint8_t* record); // first slot with a greater key
    std::optional<RowLoc> scanFor(const std::uint8_t* key);

    BlockCache& m_data;
    BlockCache& m_index;
    std::vector<KeyField> m_key;
    Collation m_order;
    int m_keyBytes = 0;
};

} // namespace pdx::detail
