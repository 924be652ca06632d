// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockCache.h"

#include "Bytes.h"

#include <algorithm>
#include <cstring>

namespace pdx::detail {

void throwFileCorrupt(const std::string& fileName, const std::string& what)
{
    throw Error(ErrorCode::Corrupt, "Die Datei \"" + fileName + "\" ist beschädigt: " + what,
                fileName);
}

BlockCache::BlockCache(std::unique_ptr<TableFile> file) : m_file(std::move(file))
{
    m_header = m_file->rawHeader();
    m_originalHeader = m_header;
}

int BlockCache::get16(int offset) const
{
    return le16(&m_header[static_cast<std::size_t>(offset)]);
}

std::uint32_t BlockCache::get32(int offset) const
{
    return le32(&m_header[static_cast<std::size_t>(offset)]);
}

void BlockCache::set16(int offset, int value)
{
    putLe16(&m_header[static_cast<std::size_t>(offset)], static_cast<std::uint32_t>(value));
}

void BlockCache::set32(int offset, std::uint32_t value)
{
    putLe32(&m_header[static_cast<std::size_t>(offset)], value);
}

void BlockCache::remember(int number)
{
    if (!m_marking || m_saved.count(number))
        return;
    auto it = m_blocks.find(number);
    if (it == m_blocks.end())
        m_saved.emplace(number, Saved{false, false, {}});
    else
        m_saved.emplace(number, Saved{true, m_dirty.count(number) != 0, it->second});
}

void BlockCache::mark()
{
    m_marking = true;
    m_markHeader = m_header;
    m_saved.clear();
}

void BlockCache::undo()
{
    if (!m_marking)
        return;
    for (auto& [number, saved] : m_saved) {
        if (!saved.present) {
            m_blocks.erase(number);
            m_dirty.erase(number);
            continue;
        }
        m_blocks[number] = std::move(saved.bytes);
        if (saved.dirty)
            m_dirty.insert(number);
        else
            m_dirty.erase(number);
    }
    m_saved.clear();
    m_header = m_markHeader;
}

Bytes& BlockCache::block(int number)
{
    remember(number);
    auto it = m_blocks.find(number);
    if (it != m_blocks.end())
        return it->second;
    // Block numbers are 16 bits; a block past the file's end exists only once allocated.
    if (number < 1 || number > 65535 || number > std::max(fileBlocks(), m_file->blocksInFile()))
        throwFileCorrupt(fileName(),
                         "Verweis auf Block " + std::to_string(number) + " außerhalb der Datei.");
    Bytes b = number <= m_file->blocksInFile() ? m_file->readBlock(number)
                                               : Bytes(static_cast<std::size_t>(blockSize()), 0);
    if (number <= m_file->blocksInFile())
        m_read.emplace(number, b);
    return m_blocks.emplace(number, std::move(b)).first->second;
}

int BlockCache::le16At(int number, int offset)
{
    return le16(&block(number)[static_cast<std::size_t>(offset)]);
}

int BlockCache::records(int number)
{
    const Bytes& b = block(number);
    auto last = static_cast<std::int16_t>(le16(&b[4]));
    if (last < 0)
        return 0;
    // The fill level must name a whole record that fits into the block.
    if (last % recordSize() != 0 || last / recordSize() + 1 > capacity())
        throwFileCorrupt(fileName(),
                         "Block " + std::to_string(number) + " hat einen ungültigen Füllstand.");
    return last / recordSize() + 1;
}

void BlockCache::setRecords(int number, int records)
{
    int v = (records - 1) * recordSize();
    putLe16(&block(number)[4], static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    changed(number);
}

void BlockCache::setNext(int number, int value)
{
    putLe16(&block(number)[0], static_cast<std::uint32_t>(value));
    changed(number);
}

void BlockCache::setPrev(int number, int value)
{
    putLe16(&block(number)[2], static_cast<std::uint32_t>(value));
    changed(number);
}

int BlockCache::allocate()
{
    int head = get16(hdr::FirstFreeBlock);
    // A free block is empty and outside the chain; anything else in the list is not taken,
    // and the block goes to the end of the file instead.
    if (head >= 1 && head <= fileBlocks() && head <= m_file->blocksInFile() &&
        head != get16(hdr::FirstBlock) && records(head) == 0) {
        set16(hdr::FirstFreeBlock, next(head));
        block(head).assign(static_cast<std::size_t>(blockSize()), 0);
        changed(head);
        return head;
    }
    int number = fileBlocks() + 1;
    if (number > 65535)
        throw Error(ErrorCode::Range, "Die Datei \"" + fileName() + "\" ist voll.", fileName());
    set16(hdr::FileBlocks, number);
    set16(hdr::MaxBlocks, number);
    if (number <= m_file->blocksInFile()) {
        // Bytes past the last block the header counts: read, so that the commit replaces
        // only what it saw there.
        block(number).assign(static_cast<std::size_t>(blockSize()), 0);
    } else {
        remember(number);
        m_blocks[number].assign(static_cast<std::size_t>(blockSize()), 0);
    }
    changed(number);
    return number;
}

void BlockCache::release(int number)
{
    Bytes& b = block(number);
    b.assign(static_cast<std::size_t>(blockSize()), 0);
    putLe16(&b[0], static_cast<std::uint32_t>(get16(hdr::FirstFreeBlock)));
    changed(number);
    setRecords(number, 0);
    set16(hdr::FirstFreeBlock, number);
}

void BlockCache::flush(Transaction& tx)
{
    const std::string& path = m_file->path();
    const std::size_t bs = static_cast<std::size_t>(blockSize());
    const std::size_t rs = static_cast<std::size_t>(recordSize());
    // The units a block is written in: plain blocks by their header, each record slot and
    // the unused tail; encrypted blocks by cipher chunk, as each chunk's bytes are mixed.
    std::vector<std::size_t> bounds{0};
    if (m_file->encrypted()) {
        for (std::size_t at = 256; at < bs; at += 256)
            bounds.push_back(at);
    } else {
        for (std::size_t at = 6; at + rs <= bs; at += rs)
            bounds.push_back(at);
        if (bounds.size() > 1)
            bounds.push_back(bounds.back() + rs);
    }
    bounds.push_back(bs);
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    for (int n : m_dirty) {
        Bytes now = m_file->sealBlock(n, m_blocks.at(n));
        auto read = m_read.find(n);
        const std::uint64_t at = m_file->blockOffset(n);
        if (read == m_read.end()) {
            tx.write(path, at, std::move(now), std::nullopt, at, bs); // past the file's end
            continue;
        }
        Bytes was = m_file->sealBlock(n, read->second);
        // Adjacent changed units go out as one write.
        std::size_t u = 0;
        while (u + 1 < bounds.size()) {
            auto differs = [&](std::size_t k) {
                return std::memcmp(&now[bounds[k]], &was[bounds[k]], bounds[k + 1] - bounds[k]) !=
                       0;
            };
            if (!differs(u)) {
                ++u;
                continue;
            }
            std::size_t v = u + 1;
            while (v + 1 < bounds.size() && differs(v))
                ++v;
            const auto from = static_cast<std::ptrdiff_t>(bounds[u]);
            const auto to = static_cast<std::ptrdiff_t>(bounds[v]);
            tx.write(path, at + bounds[u], Bytes(now.begin() + from, now.begin() + to),
                     Bytes(was.begin() + from, was.begin() + to), at, bs);
            u = v;
        }
    }
    // Header fields that changed, each with what was read there. The public format notes
    // (pxlib doc/pxformat.txt, also paradoxdriver doc/PxFORMAT.txt) give the byte at 0x2D
    // (changeCount1) as raised by one on every write of a file's header, in the common part
    // of data and index headers; so every header we write gets it raised, from its value on
    // disk at commit, so that another program's raise in between is not lost. Nothing else
    // is counted: the same notes do not know when changeCount2 (0x2E) changes, say the word
    // at 0x12 only seems to change when records or blocks are added, and that 0x74 only seems
    // to be one more change count (0x70 is named a change count without a rule); guessing
    // those into the file could mislead the products more than leaving them.
    bool headerChanged = false;
    for (std::size_t i = 0; i < m_header.size();) {
        if (m_header[i] == m_originalHeader[i] ||
            i == static_cast<std::size_t>(hdr::ChangeCount1)) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < m_header.size() && j != static_cast<std::size_t>(hdr::ChangeCount1) &&
               m_header[j] != m_originalHeader[j])
            ++j;
        const auto from = static_cast<std::ptrdiff_t>(i), to = static_cast<std::ptrdiff_t>(j);
        tx.write(path, i, Bytes(m_header.begin() + from, m_header.begin() + to),
                 Bytes(m_originalHeader.begin() + from, m_originalHeader.begin() + to), 0,
                 m_header.size());
        headerChanged = true;
        i = j;
    }
    if (headerChanged)
        tx.bump(path, hdr::ChangeCount1, 0, m_header.size());
}

} // namespace pdx::detail
