// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One table file opened for reading its structure and records: the header, the chain of data
// blocks as the file links them, and decrypted block images. Every block number, link and
// count is checked against the file before it is used.

#include "CodePage.h"
#include "FileIo.h"
#include "Header.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pdx::detail {

struct ChainBlock {
    int number = 0;  // 1-based
    int records = 0; // records stored in the block
};

struct RowLoc {
    std::uint16_t block; // 1-based block number
    std::uint16_t slot;  // record index inside the block
};

class TableFile {
public:
    // Opens the file read-only and parses its header. passwords: candidates for encrypted
    // tables; a table whose key matches none of them fails with ErrorCode::Password.
    TableFile(const std::string& path, const std::vector<std::string>& passwords);

    const std::string& path() const { return m_path; }
    const std::string& fileName() const { return m_fileName; } // for messages
    const Header& header() const { return m_header; }
    const CodePage& codePage() const { return *m_codePage; }
    std::uint64_t fileSize() const { return m_fileSize; }
    bool encrypted() const { return m_header.encryption != 0; }
    std::uint32_t key() const { return m_header.encryption; }
    int blocksInFile() const { return m_blocksInFile; }

    std::uint64_t blockOffset(int number) const
    {
        return static_cast<std::uint64_t>(m_header.headerSize) +
               static_cast<std::uint64_t>(number - 1) *
                   static_cast<std::uint64_t>(m_header.blockSize);
    }

    // The block's decrypted bytes (blockSize of them; a short last block is zero-filled).
    std::vector<std::uint8_t> readBlock(int number) const;
    // Encrypts a block image for writing when the table is encrypted.
    std::vector<std::uint8_t> sealBlock(int number, std::vector<std::uint8_t> plain) const;
    // Records in a decrypted block image, checked against the block's capacity.
    int recordsInBlock(const std::vector<std::uint8_t>& block, int number) const;
    int recordsInBlock(const std::uint8_t* block, int number) const;

    // Follows the chain from the first block; throws Corrupt on a loop, a link outside the
    // file, a wrong back link or an impossible record count.
    std::vector<ChainBlock> walkChain() const;
    // Calls visit(records, count) with the records of each block in chain order, checked as
    // walkChain describes; the file is read a window of blocks at a time, so memory stays flat.
    void forEachRecordBlock(
        const std::function<void(const std::uint8_t* records, int count)>& visit) const;
    // Reads every record in chain order.
    void readRecords(std::vector<std::uint8_t>& records, std::vector<RowLoc>& locs) const;

    // Header bytes as they are on disk.
    const std::vector<std::uint8_t>& rawHeader() const { return m_header.raw; }

private:
    // Calls visit(number, decrypted block bytes, records) for each block in chain order,
    // checking links, loops and counts as walkChain describes.
    template <typename Visit> void forEachChainBlock(Visit&& visit) const;

    std::string m_path;
    std::string m_fileName;
    File m_file;
    std::uint64_t m_fileSize = 0;
    Header m_header;
    const CodePage* m_codePage = nullptr;
    int m_blocksInFile = 0;
};

} // namespace pdx::detail
