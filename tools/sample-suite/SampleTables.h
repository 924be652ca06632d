// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace rw::samplesuite {

// Writes the products' tables of the sample installation into dir. Throws std::runtime_error
// with a readable text when a table cannot be written.
void writeSampleTables(const std::filesystem::path& dir);

} // namespace rw::samplesuite
