// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace pdx::detail {

extern const std::uint8_t kMaskA[256];
extern const std::uint8_t kMaskB[256];
extern const std::uint8_t kShuffle[256]; // a permutation of 0..255

} // namespace pdx::detail
