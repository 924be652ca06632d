// SPDX-License-Identifier: GPL-3.0-or-later
#include "Blob.h"

#include "Bytes.h"
#include "Crypt.h"
#include "FileIo.h"
#include "TableFile.h"
#include "TablePaths.h"

#include <algorithm>
#include <cstring>

namespace pdx::detail {

namespace {

constexpr std::uint32_t kChunk = 4096; // .MB files are made of 4 KB units

// Reports a damaged .MB file through throwCorrupt, naming the file and prefixing the text with
// "Blob-Datei".
[[noreturn]] void badBlob(const std::string& name, const std::string& what)
{
    throwCorrupt(name, "Blob-Datei: " + what);
}

} // namespace

// The eight bytes after the leader hold, little-endian, the .MB reference (block offset and index)
// and then the total length.
BlobRef blobRef(const FieldInfo& f, const std::uint8_t* field)
{
    BlobRef r;
    r.leaderSize = blobLeaderSize(f);
    const std::uint8_t* p = field + r.leaderSize;
    r.offsetAndIndex = le32(p);
    r.length = le32(p + 4);
    return r;
}

// An empty value leaves the field untouched. Otherwise the bytes go at the start of the field, the
// reference after the leader is set to 0 so that readBlob takes them from the leader, and the
// length records how many were written.
void putLeaderBlob(const FieldInfo& f, std::uint8_t* field, std::string_view bytes)
{
    if (bytes.empty())
        return;
    const int leader = blobLeaderSize(f);
    std::memcpy(field, bytes.data(), bytes.size());
    putLe32(field + leader, 0); // no .MB part
    putLe32(field + leader + 4, static_cast<std::uint32_t>(bytes.size()));
}

std::string readBlob(const std::string& tablePath, const FieldInfo& f, const std::uint8_t* field,
                     std::uint32_t key)
{
    BlobRef r = blobRef(f, field);
    if (r.length == 0)
        return {};
    // The value fits in the leader and there is no reference, so it lies wholly in the field.
    if (r.length <= static_cast<std::uint32_t>(r.leaderSize) && (r.offsetAndIndex == 0))
        return std::string(reinterpret_cast<const char*>(field), r.length);
    if (r.offsetAndIndex == 0) {
        // Length beyond the leader but no pointer: return what the leader has.
        return std::string(reinterpret_cast<const char*>(field),
                           static_cast<std::size_t>(r.leaderSize));
    }
    const std::string dir = parentDir(tablePath);
    const std::string base = baseName(tablePath);
    std::string mbName = findFileNoCase(dir, stemOf(base) + ".MB");
    if (mbName.empty())
        throw Error(ErrorCode::NotFound, "Die Blob-Datei zur Tabelle \"" + base + "\" fehlt.",
                    base);
    File mb(joinPath(dir, mbName), File::Mode::Read);
    std::uint64_t size = mb.size();
    // The reference packs a 4 KB-aligned offset into its upper 24 bits and an index into its low
    // byte. Example: 0x00003005 gives offset 0x3000 (12288, unit 3 counted from 0) and index 5.
    std::uint32_t blockOffset = r.offsetAndIndex & 0xFFFFFF00u;
    int index = static_cast<int>(r.offsetAndIndex & 0xFF);
    // An offset of 0 is refused, and the first 4 KB unit must lie wholly inside the file before it
    // is read.
    if (blockOffset == 0 || blockOffset + std::uint64_t{kChunk} > size)
        badBlob(mbName, "Verweis außerhalb der Datei.");
    std::vector<std::uint8_t> head(kChunk);
    mb.readAt(blockOffset, head.data(), head.size());
    // Each 4 KB unit is decrypted on its own with the same key; with key 0 nothing is decrypted.
    if (key != 0)
        decryptBlock(head.data(), head.size(), key, 0);
    if (index == 0xFF) {
        // A block of its own: type 2, size in 4 KB units, length, modification number, data.
        if (head[0] != 2)
            badBlob(mbName, "unerwarteter Blocktyp.");
        // The size is read from bytes 1–2, the length from bytes 3–6, and the data starts at byte
        // 9. The length must equal the field's, the data must fit in the block, and the block must
        // fit in the file. Example: 2 units are 8192 bytes, room for at most 8183 bytes of data.
        std::uint64_t blockBytes = std::uint64_t{le16(&head[1])} * kChunk;
        std::uint32_t len = le32(&head[3]);
        if (len != r.length || 9 + std::uint64_t{len} > blockBytes ||
            blockOffset + blockBytes > size)
            badBlob(mbName, "ungültige Blob-Länge.");
        // Read again in full, because head holds only the first 4 KB unit.
        std::vector<std::uint8_t> all(static_cast<std::size_t>(blockBytes));
        mb.readAt(blockOffset, all.data(), all.size());
        if (key != 0)
            for (std::size_t off = 0; off < all.size(); off += kChunk)
                decryptBlock(all.data() + off, kChunk, key, 0);
        return std::string(reinterpret_cast<const char*>(all.data() + 9), len);
    }
    // A shared block: type 3, then 64 five-byte entries (offset/16, length/16, mod, rest).
    if (head[0] != 3 || index >= 64)
        badBlob(mbName, "unerwarteter Blocktyp.");
    // Entries start at byte 12 and take five bytes each, so index 2 uses bytes 22 to 26. The
    // entry's first byte times 16 is the value's start within this unit, while its length is taken
    // from the field. Example: a first byte of 0x10 gives a start of 256.
    const std::uint8_t* e = &head[12 + 5 * static_cast<std::size_t>(index)];
    std::uint32_t start = std::uint32_t{e[0]} * 16;
    std::uint32_t len = r.length;
    // A start of 0 is refused, and the value must end inside the 4 KB unit that was read.
    if (start == 0 || start + std::uint64_t{len} > kChunk)
        badBlob(mbName, "ungültiger Eintrag im Blockverzeichnis.");
    return std::string(reinterpret_cast<const char*>(head.data() + start), len);
}

} // namespace pdx::detail
