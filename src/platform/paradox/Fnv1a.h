// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// FNV-1a, 64 bits: the journal's and the lease's checksums and the writer lock's byte of a
// table name. One definition, as journals written by one version are read by another.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdx::detail {

inline std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

inline std::uint64_t fnv1a(const std::string& s)
{
    return fnv1a(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

} // namespace pdx::detail
