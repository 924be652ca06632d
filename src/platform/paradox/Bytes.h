// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Byte primitives of the table format. Control structures (file and block headers, blob
// pointers) are little-endian; field values in records are big-endian with the sign bit
// inverted, so that an all-zero field means "blank" and byte order equals numeric order.

#include <cstdint>
#include <cstring>
#include <optional>

namespace pdx::detail {

inline std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void putLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline bool allZero(const std::uint8_t* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// The raw big-endian bytes of a 2- or 4-byte number field; 0 is a blank field.
inline std::uint16_t rawBe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}

inline std::uint32_t rawBe32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// The value of such raw bytes: the stored sign bit is inverted, so that byte order is
// numeric order.
inline std::int16_t signFlipped16(std::uint16_t raw)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw ^ 0x8000u));
}

inline std::int32_t signFlipped32(std::uint32_t raw)
{
    return static_cast<std::int32_t>(raw ^ 0x80000000u);
}

// Signed integer of n bytes (2 or 4) in record order; nullopt for blank.
inline std::optional<std::int64_t> decodeInt(const std::uint8_t* p, int n)
{
    if (allZero(p, n))
        return std::nullopt;
    if (n == 2)
        return signFlipped16(rawBe16(p));
    return signFlipped32(rawBe32(p));
}

inline void encodeInt(std::uint8_t* p, int n, std::int64_t v)
{
    std::uint32_t raw = static_cast<std::uint32_t>(v);
    raw ^= 1u << (8 * n - 1);
    for (int i = n - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(raw);
        raw >>= 8;
    }
}

// Doubles: positive values get the sign bit set, negative values are complemented entirely.
inline std::optional<double> decodeDouble(const std::uint8_t* p)
{
    if (allZero(p, 8))
        return std::nullopt;
    std::uint64_t raw = 0;
    for (int i = 0; i < 8; ++i)
        raw = (raw << 8) | p[i];
    if (raw & (std::uint64_t{1} << 63))
        raw &= ~(std::uint64_t{1} << 63);
    else
        raw = ~raw;
    double d;
    std::memcpy(&d, &raw, 8);
    return d;
}

inline void encodeDouble(std::uint8_t* p, double d)
{
    std::uint64_t raw;
    std::memcpy(&raw, &d, 8);
    if (raw & (std::uint64_t{1} << 63))
        raw = ~raw;
    else
        raw |= std::uint64_t{1} << 63;
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(raw);
        raw >>= 8;
    }
}

} // namespace pdx::detail
