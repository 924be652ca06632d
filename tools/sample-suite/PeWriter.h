// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A writer of minimal but complete PE32 executables with a version resource, so that a sample
// installation needs no Windows toolchain: a DOS stub, one code section whose entry point
// returns at once, and a resource section with one VERSIONINFO resource.
namespace rw::samplesuite {

struct VersionSpec {
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    std::uint16_t language = 0x0407; // German (Germany)
    std::string companyName;         // UTF-8, as all texts here
    std::string fileDescription;
    std::string productName;
    std::string originalFilename;
};

// Where the resource parts of a written image sit, as file offsets.
struct PeLayout {
    std::size_t resourceDirectory = 0; // the root (type level) directory
    std::size_t nameDirectory = 0;
    std::size_t languageDirectory = 0;
    std::size_t dataEntry = 0;
    std::size_t versionInfo = 0; // the VS_VERSIONINFO block
    std::size_t versionInfoSize = 0;
};

// The VS_VERSIONINFO block (32-bit layout): fixed file information, a string table for the
// spec's language in Unicode, and the translation entry.
std::vector<std::uint8_t> buildVersionInfo(const VersionSpec& spec);

// A complete PE32 image; layout, when given, receives the places of the resource parts.
std::vector<std::uint8_t> buildPe32(const VersionSpec& spec, PeLayout* layout = nullptr);

} // namespace rw::samplesuite
