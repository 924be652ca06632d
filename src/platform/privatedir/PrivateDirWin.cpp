// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateDir.h"

#include <filesystem>
#include <system_error>

namespace rw::privdir {
namespace {

std::filesystem::path fromUtf8(const std::string& path)
{
    // Builds the path from the bytes as UTF-8 through std::u8string, so names with non-ASCII
    // characters are not read in the narrow system code page.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

} // namespace

// The user's profile is closed to other users by its ACLs; owners and modes are no
// question here.
Problem check(const std::string& path)
{
    std::error_code ec;
    // The error_code form does not throw: a path that cannot be queried counts as Missing, like
    // one that does not exist.
    const auto status = std::filesystem::status(fromUtf8(path), ec);
    if (ec || !std::filesystem::exists(status))
        return Problem::Missing;
    return std::filesystem::is_directory(status) ? Problem::None : Problem::NotADirectory;
}

Problem make(const std::string& path)
{
    std::error_code ec;
    // Errors are ignored here; the check that follows decides the result, so an existing directory
    // gives None and a file in the way gives NotADirectory.
    std::filesystem::create_directories(fromUtf8(path), ec);
    return check(path);
}

std::string ownFolderName(const std::string& prefix)
{
    // No user suffix is added; the prefix is the folder name as given.
    return prefix;
}

std::optional<std::string> userTempDir(const std::string&)
{
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        return std::nullopt;
    const std::u8string u = temp.u8string();
    std::string out(u.begin(), u.end());
    // At least three characters stay, so a drive root keeps its separator: "C:\Temp\" becomes
    // "C:\Temp", but "C:\" stays "C:\".
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/'))
        out.pop_back();
    return out;
}

} // namespace rw::privdir
