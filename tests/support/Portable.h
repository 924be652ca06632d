// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What tests need from the operating system, the same on POSIX and Windows: running a
// command line, the environment, and holding a byte-range lock as another program would.

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace rwtest {

struct CommandResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs commandLine through the platform's shell; on Windows the line is handed over as UTF-16.
CommandResult runCommand(const std::string& commandLine);
// The tests write their command lines with single quotes; cmd.exe knows only double quotes,
// so on Windows every single quote becomes one (none of the quoted texts contains a quote).
std::string platformQuotes(const std::string& commandLine);
// A program or file name quoted for the platform's shell, as an absolute native path.
std::string shellQuote(const std::filesystem::path& path);

// The absolute path by which a program of the build machine finds the file. Under wine a
// Windows program can start the build machine's programs (pdftotext) but not connect pipes to
// them, and they cannot read Windows paths: they get files, named this way.
std::string buildMachinePath(const std::filesystem::path& path);

// What POSIX keeps about a file that Windows does not: its permission bits (st_mode & 07777)
// and whether it belongs to this process's user. Empty on Windows.
std::optional<unsigned> posixMode(const std::filesystem::path& path);
std::optional<bool> ownedByThisUser(const std::filesystem::path& path);
// The superuser (root) reads every file and may give files away; never on Windows.
bool isSuperUser();

void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

// An exclusive lock on bytes [start, start + length) of an existing file, held through its own
// open file (so it conflicts with every other opening, also in this process) until destroyed.
class ForeignLock {
public:
    ForeignLock(const std::filesystem::path& file, std::uint64_t start, std::uint64_t length);
    ~ForeignLock();
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool held() const { return m_held; }
    void release();

private:
    bool m_held = false;
#ifdef _WIN32
    std::uint64_t m_start = 0; // UnlockFileEx names the range again
    std::uint64_t m_length = 0;
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

} // namespace rwtest

// Skips a test that depends on what only POSIX systems have, saying why.
#ifdef _WIN32
#define RW_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << reason
#else
#define RW_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif
