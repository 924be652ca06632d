// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileVersion.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fvtest {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output and error together
};
// Runs a shell command line; arguments must already be quoted.
CommandResult run(const std::string& commandLine);
std::string quoted(const std::filesystem::path& path);

// Where the build put the linked PE test images.
std::filesystem::path peFixture(const std::string& name);

// Offset of the fixed file information record (its signature) in an image; npos if absent.
std::size_t fixedInfoOffset(const std::vector<std::uint8_t>& bytes);

// The version of the project that built these tests.
rw::FileVersion projectVersion();

} // namespace fvtest

namespace rw {
void PrintTo(const FileVersion& v, std::ostream* os);
}
