// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Hand-built 16-bit NE executables for the tests and the fuzzer's seeds. No tool of the build
// machine writes this format any more, so the images are laid out here from the documented
// header: DOS header, NE header, resource table, resident-name table, resource data.
namespace fvtest {

struct NeResource {
    std::uint16_t typeId = 0; // with the high bit for integer types (0x8010: RT_VERSION)
    std::uint16_t nameId = 0; // with the high bit for integer IDs (0x8001)
    std::vector<std::uint8_t> data;
};

struct NeSpec {
    std::uint16_t alignShift = 4;
    bool lengthInUnits = true; // resource lengths in alignment units (as loaders read them)
    std::vector<NeResource> resources;
};

std::vector<std::uint8_t> buildNe(const NeSpec& spec);

// A VS_VERSIONINFO root in the 16-bit layout (8-bit key, no type word) with the fixed file
// information of the two versions.
std::vector<std::uint8_t> versionInfo16(std::array<std::uint16_t, 4> fileVersion,
                                        std::array<std::uint16_t, 4> productVersion);

inline constexpr std::uint16_t kNeRtVersion = 0x8010;
inline constexpr std::uint16_t kNeRtIcon = 0x8003;
inline constexpr std::uint16_t kNeVersionName = 0x8001;

} // namespace fvtest
