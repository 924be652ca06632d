// SPDX-License-Identifier: GPL-3.0-or-later
#include "Crypt.h"

#include "CryptTables.h"

#include <algorithm>
#include <cstring>

namespace pdx::detail {

namespace {

// One 256-byte chunk: byte i moves to position shuffle[i] - d and is masked with values
// that depend on both positions and on the parameters a, b, c. Unscrambling reads the byte
// back from that position and applies the same mask.
struct ChunkParams {
    std::uint8_t a, b, c, d;
};

void scramble(std::uint8_t* chunk, ChunkParams p)
{
    std::uint8_t out[256];
    for (int i = 0; i < 256; ++i) {
        std::uint8_t to = static_cast<std::uint8_t>(kShuffle[i] - p.d);
        out[to] =
            static_cast<std::uint8_t>(chunk[i] ^ kMaskA[(i + p.a) & 0xFF] ^
                                      kMaskB[(to + p.b) & 0xFF] ^ kShuffle[(to + p.c) & 0xFF]);
    }
    std::memcpy(chunk, out, 256);
}

void unscramble(std::uint8_t* chunk, ChunkParams p)
{
    std::uint8_t out[256];
    for (int i = 0; i < 256; ++i) {
        std::uint8_t from = static_cast<std::uint8_t>(kShuffle[i] - p.d);
        out[i] =
            static_cast<std::uint8_t>(chunk[from] ^ kMaskA[(i + p.a) & 0xFF] ^
                                      kMaskB[(from + p.b) & 0xFF] ^ kShuffle[(from + p.c) & 0xFF]);
    }
    std::memcpy(chunk, out, 256);
}

// Data blocks use the chunk's index and the block's number; blob blocks, which have no
// number, use the key bytes again.
ChunkParams paramsFor(std::uint32_t key, std::uint32_t blockNumber, std::size_t chunk)
{
    auto a = static_cast<std::uint8_t>(key);
    auto b = static_cast<std::uint8_t>(key >> 8);
    if (blockNumber == 0)
        return {a, b, static_cast<std::uint8_t>(a + 1), static_cast<std::uint8_t>(b + 1)};
    return {a, b, static_cast<std::uint8_t>(chunk), static_cast<std::uint8_t>(blockNumber)};
}

} // namespace

std::uint32_t passwordKey(std::string_view password)
{
    if (password.empty())
        return 0;
    const std::size_t len = std::min<std::size_t>(password.size(), 255);
    std::uint8_t buf[256];
    // The low half: the password repeated over the whole chunk, scrambled with its own
    // first four bytes.
    for (std::size_t i = 0; i < 256; ++i)
        buf[i] = static_cast<std::uint8_t>(password[i % len]);
    scramble(buf, {buf[0], buf[1], buf[2], buf[3]});
    std::uint32_t low =
        static_cast<std::uint32_t>(buf[0]) | (static_cast<std::uint32_t>(buf[1]) << 8);
    // The high half: the password once more at the start, the rest of the chunk derived
    // from the bytes len places before, scrambled again and folded to 16 bits.
    std::memcpy(buf, password.data(), len);
    for (std::size_t i = len; i < 256; ++i)
        buf[i] = static_cast<std::uint8_t>(kMaskA[buf[i - len]] ^ i);
    scramble(buf, {buf[0], buf[20], buf[40], buf[255]});
    std::uint8_t even = 0, odd = 0;
    for (std::size_t i = 0; i < 256; i += 2) {
        even ^= buf[i];
        odd ^= buf[i + 1];
    }
    std::uint32_t high = static_cast<std::uint32_t>(even) | (static_cast<std::uint32_t>(odd) << 8);
    if (high == 0)
        high = 1;
    return (high << 16) | low;
}

void decryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber)
{
    for (std::size_t c = 0; c + 256 <= size; c += 256)
        unscramble(data + c, paramsFor(key, blockNumber, c / 256));
}

void encryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber)
{
    for (std::size_t c = 0; c + 256 <= size; c += 256)
        scramble(data + c, paramsFor(key, blockNumber, c / 256));
}

} // namespace pdx::detail
