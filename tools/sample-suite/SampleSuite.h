// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace rw::samplesuite {

struct SampleProduct {
    const char* fileName;
    const char* productName;
    std::array<std::uint16_t, 4> version;
};

// The four product executables of the sample installation. FENNIX.EXE is older than the
// version the tool requires of it, so the sample also shows a rejected product.
std::span<const SampleProduct> sampleProducts();

// The customer add-on files present in the sample; the other known add-ons are left out.
std::span<const char* const> sampleAddOnFiles();

// Writes the sample installation into dir (created when missing; existing files of the same
// names are replaced). Throws std::runtime_error with a readable text on failure.
void writeSampleInstallation(const std::filesystem::path& dir);

} // namespace rw::samplesuite
