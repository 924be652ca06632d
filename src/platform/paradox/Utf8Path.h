// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Paths are UTF-8 everywhere in the engine. std::filesystem::path built from a narrow string
// takes it in the ANSI code page on Windows, so a directory such as "Łódź" would be lost there;
// these two conversions keep UTF-8 on every platform (on POSIX they copy the bytes).

#include <filesystem>
#include <string>

namespace pdx {

inline std::filesystem::path pathFromUtf8(const std::string& utf8)
{
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string u = path.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

} // namespace pdx
