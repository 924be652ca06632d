// SPDX-License-Identifier: GPL-3.0-or-later
#include "Readers.h"

#include <array>

namespace rw::fileversion {

namespace {

constexpr char kRootKey[] = "VS_VERSION_INFO"; // 15 characters and the terminator

// 32-bit layout: wLength, wValueLength, wType, then the key in UTF-16 (32 bytes with its
// terminator), padded to a 32-bit boundary: the value starts at 40.
constexpr std::size_t kWideValueOffset = 40;
// 16-bit layout: wLength, wValueLength, then the key in 8-bit characters (16 bytes); 20 is
// already on a 32-bit boundary.
constexpr std::size_t kNarrowValueOffset = 20;

bool keyMatches(const std::uint8_t* key, bool wide)
{
    for (std::size_t i = 0; i < sizeof kRootKey; ++i) {
        const auto expected = static_cast<std::uint8_t>(kRootKey[i]);
        if (wide ? (key[2 * i] != expected || key[2 * i + 1] != 0) : key[i] != expected)
            return false;
    }
    return true;
}

} // namespace

std::optional<FileVersion> versionFromFixedInfo(const std::uint8_t* record, std::size_t size)
{
    if (size < kFixedInfoSize || le32(record) != kFixedInfoSignature)
        return std::nullopt;
    return FileVersion::fromWords(le32(record + 8), le32(record + 12));
}

std::optional<FileVersion> versionFromRecord(const ByteSource& src, std::uint64_t offset,
                                             std::uint64_t available, bool wide)
{
    const std::size_t valueOffset = wide ? kWideValueOffset : kNarrowValueOffset;
    const std::size_t need = valueOffset + kFixedInfoSize;
    // Only the header and the fixed information are read, never the whole resource: its
    // declared size is not trusted beyond saying where it ends.
    if (available < need)
        return std::nullopt;
    std::array<std::uint8_t, kWideValueOffset + kFixedInfoSize> buf{};
    if (!src.read(offset, buf.data(), need))
        return std::nullopt;
    const std::uint16_t wLength = le16(buf.data());
    const std::uint16_t wValueLength = le16(buf.data() + 2);
    // A block that claims to end inside its own header, or a root without a complete fixed
    // information value, carries no file version.
    if (wLength < need || wValueLength < kFixedInfoSize)
        return std::nullopt;
    if (!keyMatches(buf.data() + (wide ? 6 : 4), wide))
        return std::nullopt;
    return versionFromFixedInfo(buf.data() + valueOffset, kFixedInfoSize);
}

} // namespace rw::fileversion
