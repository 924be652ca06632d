// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace rwtest {

// A fresh directory under the system's temporary directory, removed with its contents
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const
    {
        return m_path / name;
    }

private:
    std::filesystem::path m_path;
};

// Root of the source tree (fixtures live below it).
std::filesystem::path sourceDir();
// The real Paradox tables written by other programs (tests/fixtures/paradox-real).
std::filesystem::path realFixturesDir();

} // namespace rwtest
