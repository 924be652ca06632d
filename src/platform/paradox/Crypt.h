// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Table encryption: a password yields a 32-bit key stored in the header; data blocks (and
// blob blocks) are scrambled with that key in 256-byte chunks.

#include <cstdint>
#include <string_view>

namespace pdx::detail {

std::uint32_t passwordKey(std::string_view password);
// blockNumber is the 1-based data block number (0 for header-less blob blocks).
void decryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber);
void encryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber);

} // namespace pdx::detail
