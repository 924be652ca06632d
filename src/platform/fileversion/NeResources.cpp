// SPDX-License-Identifier: GPL-3.0-or-later
// The version resource of a 16-bit NE executable. Its resource table (offset at 0x24 of the NE
// header) starts with the alignment shift, followed by type blocks: type ID, resource count,
// four reserved bytes, then one 12-byte entry per resource (offset in alignment units, length,
// flags, resource ID, two reserved words). A type ID of 0 ends the table. Integer IDs
// carry the high bit; the 16-bit layout has no languages.
#include "Readers.h"

#include <array>

namespace rw::fileversion {

namespace {

constexpr std::uint16_t kIntegerId = 0x8000;
constexpr std::uint16_t kRtVersion = kIntegerId | 16;
constexpr std::uint16_t kVersionName = kIntegerId | 1;
constexpr std::size_t kTypeHeaderSize = 8;
constexpr std::size_t kNameEntrySize = 12;
// The header tables of an NE file are all addressed by 16-bit offsets from the NE header, and
// the resource table is followed by the resident-name table, so it cannot reach further than
// 64 KiB past the header; the walk below stops there even if the table never ends.
constexpr std::uint64_t kHeaderTablesSpan = 0x10000;
// Shifting a 16-bit unit count by more than 31 cannot name a place in any real file and would
// be undefined for 32-bit arithmetic; the 64-bit products below stay exact up to this bound.
constexpr std::uint16_t kMaxAlignShift = 31;

} // namespace

std::optional<FileVersion> versionFromNe(const ByteSource& src, std::uint64_t neHeader)
{
    std::uint16_t resourceTable = 0;
    std::uint16_t residentNames = 0;
    if (!src.u16le(neHeader + 0x24, resourceTable) || !src.u16le(neHeader + 0x26, residentNames))
        return std::nullopt;
    // Equal offsets mean the file has no resource table.
    if (resourceTable == residentNames)
        return std::nullopt;

    const std::uint64_t table = neHeader + resourceTable;
    const std::uint64_t limit = neHeader + kHeaderTablesSpan;
    std::uint16_t shift = 0;
    if (!src.u16le(table, shift) || shift > kMaxAlignShift)
        return std::nullopt;

    std::uint64_t pos = table + 2;
    // Every block moves pos forward by at least its 8-byte header, and pos may not pass limit,
    // so the walk ends after at most 8,192 blocks.
    while (pos + kTypeHeaderSize <= limit) {
        std::array<std::uint8_t, kTypeHeaderSize> type{};
        if (!src.read(pos, type.data(), 2))
            return std::nullopt;
        const std::uint16_t typeId = le16(type.data());
        if (typeId == 0)
            return std::nullopt;
        if (!src.read(pos, type.data(), type.size()))
            return std::nullopt;
        const std::uint16_t count = le16(type.data() + 2);
        const std::uint64_t entries = pos + kTypeHeaderSize;
        const std::uint64_t next = entries + std::uint64_t(count) * kNameEntrySize;
        if (next > limit)
            return std::nullopt;
        if (typeId == kRtVersion) {
            for (std::uint16_t i = 0; i < count; ++i) {
                std::array<std::uint8_t, kNameEntrySize> e{};
                if (!src.read(entries + std::uint64_t(i) * kNameEntrySize, e.data(), e.size()))
                    return std::nullopt;
                if (le16(e.data() + 6) != kVersionName)
                    continue;
                const std::uint64_t offset = std::uint64_t(le16(e.data())) << shift;
                // Descriptions of the format disagree on whether the length counts bytes or
                // alignment units; loaders use units. Taken in units it is the larger value,
                // and it only caps what the record may claim, so a file written either way reads.
                const std::uint64_t length = std::uint64_t(le16(e.data() + 2)) << shift;
                return versionFromRecord(src, offset, length, false);
            }
            return std::nullopt;
        }
        pos = next;
    }
    return std::nullopt;
}

} // namespace rw::fileversion
