// SPDX-License-Identifier: GPL-3.0-or-later
#include "TableFile.h"

#include "Bytes.h"
#include "Crypt.h"
#include "TablePaths.h"

#include <algorithm>

namespace pdx::detail {

// Opens the file read-only and checks the header before anything else uses it: the file and the
// declared header must each be at least 0x58 bytes, the whole header must be readable, and its own
// size field must agree with the size found from the first four bytes. Field names are then
// converted to UTF-8, and an encrypted table needs a matching password. Any failure throws, so a
// constructed TableFile always has a parsed header and a known code page.
TableFile::TableFile(const std::string& path, const std::vector<std::string>& passwords)
    : m_path(path), m_fileName(baseName(path))
{
    m_file = File(path, File::Mode::Read);
    m_fileSize = m_file.size();
    if (m_fileSize < 0x58)
        throwCorrupt(m_fileName, "die Datei ist kürzer als ein Dateikopf.");
    std::uint8_t first[4];
    m_file.readAt(0, first, 4);
    int headerSize = declaredHeaderSize(first, m_fileSize);
    if (headerSize < 0x58)
        throwCorrupt(m_fileName, "die Größe des Dateikopfs ist ungültig.");
    // The max guards the conversion to size_t against a negative size from declaredHeaderSize.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(std::max(headerSize, 0)));
    if (m_file.readAt(0, raw.data(), raw.size()) != raw.size())
        throwCorrupt(m_fileName, "der Dateikopf ist unvollständig.");
    // The full header's size field must agree with what the first four bytes gave; otherwise
    // parseHeader would read a header of a different length than the one loaded.
    if (le16(&raw[hdr::HeaderSize]) != headerSize)
        throwCorrupt(m_fileName, "der Dateikopf reicht über das Dateiende hinaus.");
    m_header = parseHeader(raw, m_fileSize, m_fileName);
    // The raw bytes are kept beside the parsed fields after parsing.
    m_header.raw = std::move(raw);

    int cp = m_header.codePage;
    if (cp == 0)
        cp = 437; // level 3 tables predate the code page field and were written under DOS
    m_codePage = CodePage::forNumber(cp);
    if (!m_codePage)
        throw Error(ErrorCode::Unsupported,
                    "Die Tabelle \"" + m_fileName +
                        "\" verwendet die nicht unterstützte Codeseite " + std::to_string(cp) + ".",
                    m_fileName);
    // Names arrive in the table's code page; converting once here means every later user of the
    // fields sees UTF-8.
    for (auto& f : m_header.fields)
        f.name =
            m_codePage->toUtf8(reinterpret_cast<const std::uint8_t*>(f.name.data()), f.name.size());

    // The count rounds up, so a short last block still counts: with a 0x800-byte header and blocks
    // of 0x800, a file of 0x800 + 0x1400 bytes has 3 blocks.
    std::uint64_t dataBytes = m_fileSize - static_cast<std::uint64_t>(m_header.headerSize);
    // At most 65535 blocks are addressable (block numbers are 16 bits).
    m_blocksInFile = static_cast<int>(
        std::min<std::uint64_t>((dataBytes + m_header.blockSize - 1) / m_header.blockSize, 65535));

    // With encryption zero, the passwords are not looked at; otherwise each password's key is
    // compared with the header's value, and the first match is enough.
    if (m_header.encryption != 0) {
        bool found = false;
        for (const auto& pw : passwords)
            if (passwordKey(pw) == m_header.encryption) {
                found = true;
                break;
            }
        if (!found)
            throw Error(ErrorCode::Password,
                        "Die Tabelle \"" + m_fileName +
                            "\" ist verschlüsselt, und die Sitzung kennt kein passendes Kennwort.",
                        m_fileName);
    }
}

// Block numbers run from 1 to m_blocksInFile. The buffer starts zeroed, so a short last block
// reads as zeros past the file's end. Decryption is keyed by the block number, so a block must be
// decrypted under the number it was read from.
std::vector<std::uint8_t> TableFile::readBlock(int number) const
{
    if (number < 1 || number > m_blocksInFile)
        throwCorrupt(m_fileName,
                     "Verweis auf Block " + std::to_string(number) + " außerhalb der Datei.");
    std::vector<std::uint8_t> block(static_cast<std::size_t>(m_header.blockSize), 0);
    m_file.readAt(blockOffset(number), block.data(), block.size());
    if (encrypted())
        decryptBlock(block.data(), block.size(), m_header.encryption,
                     static_cast<std::uint32_t>(number));
    return block;
}

// The inverse of readBlock: it encrypts in place under the block's number when the table is
// encrypted and returns the bytes ready to be written there. Plain tables get them back unchanged.
std::vector<std::uint8_t> TableFile::sealBlock(int number, std::vector<std::uint8_t> plain) const
{
    if (encrypted())
        encryptBlock(plain.data(), plain.size(), m_header.encryption,
                     static_cast<std::uint32_t>(number));
    return plain;
}

int TableFile::recordsInBlock(const std::vector<std::uint8_t>& block, int number) const
{
    return recordsInBlock(block.data(), number);
}

// A block holds 6 header bytes (next, previous, last record offset) and then the records. With
// record size 20 and last offset 40, the block holds 3 records. The end check keeps those records
// inside the file.
int TableFile::recordsInBlock(const std::uint8_t* block, int number) const
{
    // The block header holds the offset of its last record; negative means empty.
    auto lastOffset = static_cast<std::int16_t>(le16(&block[4]));
    if (lastOffset < 0)
        return 0;
    int rs = m_header.recordSize;
    if (lastOffset % rs != 0)
        throwCorrupt(m_fileName,
                     "Block " + std::to_string(number) + " hat einen ungültigen Füllstand.");
    int records = lastOffset / rs + 1;
    if (records > m_header.recordsPerBlock())
        throwCorrupt(m_fileName, "Block " + std::to_string(number) + " nennt " +
                                     std::to_string(records) + " Datensätze, Platz ist für " +
                                     std::to_string(m_header.recordsPerBlock()) + ".");
    std::uint64_t end = blockOffset(number) + 6 + static_cast<std::uint64_t>(records) * rs;
    if (end > m_fileSize)
        throwCorrupt(m_fileName,
                     "Block " + std::to_string(number) + " reicht über das Dateiende hinaus.");
    return records;
}

namespace {

// Blocks are read a window at a time: a chain in file order, the usual case, costs one read
// per window instead of two per block. 256 KB bounds the buffer whatever the file says.
constexpr std::size_t kWindowBytes = 256 * 1024;

} // namespace

// Follows next links from firstBlock until a link of zero. Each block must be in range, must not
// have been seen before, and must link back to the block before it (the first block back to 0).
// visit gets the number, a pointer valid only during the call, and the record count.
template <typename Visit> void TableFile::forEachChainBlock(Visit&& visit) const
{
    int number = m_header.firstBlock;
    if (m_header.fileBlocks == 0 || number == 0)
        return;
    const auto bs = static_cast<std::size_t>(m_header.blockSize);
    // With 4096-byte blocks this gives 64 blocks per window; a block larger than the window still
    // gives one.
    const int perWindow = static_cast<int>(std::max<std::size_t>(1, kWindowBytes / bs));
    std::vector<std::uint8_t> window;
    int windowFirst = 0, windowCount = 0;
    std::vector<std::uint8_t> plain; // a decrypted copy of the current block
    std::vector<bool> seen(static_cast<std::size_t>(m_blocksInFile) + 1, false);
    int prev = 0;
    while (number != 0) {
        if (number < 1 || number > m_blocksInFile)
            throwCorrupt(m_fileName, "die Blockkette verweist auf Block " + std::to_string(number) +
                                         " außerhalb der Datei.");
        if (seen[static_cast<std::size_t>(number)])
            throwCorrupt(m_fileName, "die Blockkette enthält eine Schleife (Block " +
                                         std::to_string(number) + ").");
        seen[static_cast<std::size_t>(number)] = true;
        // A chain in file order stays inside the current window, so the file is read again only on
        // a jump.
        if (number < windowFirst || number >= windowFirst + windowCount) {
            windowFirst = number;
            // The window never reaches past the last block the file holds.
            windowCount = std::min(perWindow, m_blocksInFile - number + 1);
            window.resize(static_cast<std::size_t>(windowCount) * bs);
            // A short last block reads as far as the file goes and the rest is zero; the
            // record count is checked against the file's end before any record is used.
            std::size_t got = m_file.readAt(blockOffset(number), window.data(), window.size());
            std::fill(window.begin() + static_cast<std::ptrdiff_t>(got), window.end(), 0);
        }
        const std::uint8_t* block = &window[static_cast<std::size_t>(number - windowFirst) * bs];
        // The copy leaves the window holding the file's bytes, so other blocks in it still decrypt
        // from what is on disk.
        if (encrypted()) {
            plain.assign(block, block + bs);
            decryptBlock(plain.data(), plain.size(), m_header.encryption,
                         static_cast<std::uint32_t>(number));
            block = plain.data();
        }
        int next = le16(&block[0]);
        int back = le16(&block[2]);
        if (back != prev)
            throwCorrupt(m_fileName, "der Rückverweis von Block " + std::to_string(number) +
                                         " stimmt nicht (" + std::to_string(back) + " statt " +
                                         std::to_string(prev) + ").");
        visit(number, block, recordsInBlock(block, number));
        prev = number;
        number = next;
    }
}

// Keeps only each block's number and record count, in chain order.
std::vector<ChainBlock> TableFile::walkChain() const
{
    std::vector<ChainBlock> chain;
    forEachChainBlock([&](int number, const std::uint8_t*, int records) {
        chain.push_back({number, records});
    });
    return chain;
}

// Empty blocks are skipped. visit gets a pointer past the 6-byte block header.
void TableFile::forEachRecordBlock(
    const std::function<void(const std::uint8_t* records, int count)>& visit) const
{
    forEachChainBlock([&](int, const std::uint8_t* block, int count) {
        if (count > 0)
            visit(block + 6, count);
    });
}

// Concatenates every record in chain order. locs[i] names the block and slot of the record at
// records[i * rs], and both vectors are cleared first. The cap on the reservation stops a header
// that overstates numRecords from forcing a huge allocation.
void TableFile::readRecords(std::vector<std::uint8_t>& records, std::vector<RowLoc>& locs) const
{
    const auto rs = static_cast<std::size_t>(m_header.recordSize);
    // Room for the rows the header announces, but never more than the file can hold.
    const std::uint64_t fits = m_fileSize / std::max<std::size_t>(rs, 1);
    const auto expected =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_header.numRecords, fits));
    records.clear();
    records.reserve(expected * rs);
    locs.clear();
    locs.reserve(expected);
    forEachChainBlock([&](int number, const std::uint8_t* block, int count) {
        records.insert(records.end(), block + 6, block + 6 + static_cast<std::size_t>(count) * rs);
        for (int s = 0; s < count; ++s)
            locs.push_back({static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(s)});
    });
}

} // namespace pdx::detail
