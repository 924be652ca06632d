// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockHolder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rwtest {

// The holder is a program of its own, started without copying this process: a forked copy
// of a test or benchmark that holds large tables would make every later write of the parent
// pay for copy-on-write, and a product is another program anyway.
LockHolder::LockHolder(const std::string& dir, const std::string& file)
{
    const std::string path = dir + "/" + file;
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0)
        return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, release[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addclose(&actions, release[1]);
    std::string program = RW_LOCK_HOLDER;
    char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0)
        m_child = child;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char ok = '0';
    if (m_child > 0 && ::read(ready[0], &ok, 1) == 1)
        m_holding = ok == '1';
    ::close(ready[0]);
}

LockHolder::~LockHolder()
{
    if (m_release >= 0)
        ::close(m_release);
    if (m_child > 0) {
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
}

} // namespace rwtest
