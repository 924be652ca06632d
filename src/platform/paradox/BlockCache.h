// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The blocks of one file as a change sees them: read once, changed in memory, and handed
// to the journal when the change commits (only the parts that changed, each with the bytes
// read there). Nothing reaches the disk before that,
// so a change that is refused half-way leaves every file untouched.

#include "Journal.h"
#include "TableFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace pdx::detail {

using Bytes = std::vector<std::uint8_t>;

class BlockCache {
public:
    explicit BlockCache(std::unique_ptr<TableFile> file);

    const TableFile& file() const { return *m_file; }
    const std::string& fileName() const { return m_file->fileName(); }
    const Header& parsed() const { return m_file->header(); }
    int blockSize() const { return m_file->header().blockSize; }
    int recordSize() const { return m_file->header().recordSize; }
    int capacity() const { return m_file->header().recordsPerBlock(); }

    // Header fields as they will be written.
    int get16(int offset) const;
    std::uint32_t get32(int offset) const;
    void set16(int offset, int value);
    void set32(int offset, std::uint32_t value);
    Bytes& header() { return m_header; }

    // A block for reading or changing; changed() marks it for writing.
    Bytes& block(int number);
    void changed(int number) { m_dirty.insert(number); }
    int records(int number);                  // checked against the block's capacity
    void setRecords(int number, int records); // the block header's fill level
    std::uint8_t* record(int number, int slot)
    {
        return &block(number)[6 + static_cast<std::size_t>(slot) * recordSize()];
    }
    int next(int number) { return le16At(number, 0); }
    int prev(int number) { return le16At(number, 2); }
    void setNext(int number, int value);
    void setPrev(int number, int value);

    // A fresh empty block: the head of the free list when it is sound, else one past the
    // last block. release() puts an emptied block at the head of the free list.
    int allocate();
    void release(int number);
    int fileBlocks() const { return get16(hdr::FileBlocks); }

    // Queues into the transaction only the parts that changed: in each changed block its
    // link/fill header and each changed record (256-byte chunks of encrypted blocks, which
    // the cipher mixes), in the header each changed field, each with the bytes this change
    // read there, so that the commit refuses what another program changed meanwhile. A
    // changed header also gets its change counter raised, re-read at commit.
    void flush(Transaction& tx);

    // Savepoints for changes that gather several operations before they commit: mark()
    // starts remembering the blocks an operation touches, undo() puts them and the header
    // back as they were at the mark, so a refused operation leaves the earlier ones intact.
    // The cost is one copy of each block the operation touches.
    void mark();
    void undo();

private:
    int le16At(int number, int offset);
    void remember(int number);

    struct Saved {
        bool present; // the block was in memory at the mark
        bool dirty;   // and marked for writing
        Bytes bytes;  // its contents then
    };
    bool m_marking = false;
    Bytes m_markHeader;
    std::map<int, Saved> m_saved;
    std::unique_ptr<TableFile> m_file;
    Bytes m_header;
    Bytes m_originalHeader;
    std::map<int, Bytes> m_blocks;
    std::map<int, Bytes> m_read; // blocks as they were read from the file
    std::set<int> m_dirty;
};

[[noreturn]] void throwFileCorrupt(const std::string& fileName, const std::string& what);

} // namespace pdx::detail
