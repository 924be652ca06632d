// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program runs with a home of its own: before main, HOME and the XDG directories
// point at a fresh directory below the build tree's test-home, removed again when the program
// ends. Settings (QSettings, Qt's QtProject.conf of the file dialogs) and anything else a test
// or the program under test writes "into the home" so never reach the real one, whether the
// program runs under ctest or by hand. Child processes inherit the directory (the variable
// RW_TEST_SCRATCH_HOME says it is set already) and leave its removal to the program that made
// it.
//
// Windows keeps the user's folders in the registry, not in the environment; the programs that
// run there (engine, version reader, pdxtool) write nothing into them.

#ifndef _WIN32

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

class ScratchHome {
public:
    ScratchHome()
    {
        if (const char* inherited = std::getenv("RW_TEST_SCRATCH_HOME"); inherited && *inherited)
            return;
        std::error_code ec;
        std::filesystem::create_directories(RW_TEST_HOME, ec);
        std::string dir = std::string(RW_TEST_HOME) + "/home-XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr) {
            std::perror("test home " RW_TEST_HOME);
            std::abort();
        }
        m_dir = dir;
        ::setenv("RW_TEST_SCRATCH_HOME", dir.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir + "/.local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir + "/.local/state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/.cache").c_str(), 1);
    }
    ~ScratchHome()
    {
        if (m_dir.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

private:
    std::string m_dir; // empty in a child that inherited its parent's
};

const ScratchHome scratchHome;

} // namespace

#endif
