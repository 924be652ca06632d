// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A test's own child processes, the same on POSIX and Windows: the test program starts itself
// again, and the new process runs one registered role (a writer to be killed, another program
// writing into a file) instead of the tests. Nothing is shared with the parent but the files
// and what the role's arguments say, as between two programs on two computers.

#include <string>
#include <vector>

namespace rwtest {

using ChildArgs = std::vector<std::string>;
using ChildRole = void (*)(const ChildArgs& args);

// Makes role known under name; the registration runs at static initialisation (RW_CHILD_ROLE).
bool registerChildRole(const char* name, ChildRole role);

// Defines a role: RW_CHILD_ROLE(Writer) { ... uses args ... }. A role that returns ends its
// process with exit code 0; one that throws ends it with 90.
#define RW_CHILD_ROLE(name)                                                                        \
    static void rwChildRole_##name(const ::rwtest::ChildArgs& args);                               \
    [[maybe_unused]] static const bool rwChildRoleRegistered_##name =                              \
        ::rwtest::registerChildRole(#name, &rwChildRole_##name);                                   \
    static void rwChildRole_##name([[maybe_unused]] const ::rwtest::ChildArgs& args)

// Exit code of a child that found no role of the name it was given.
constexpr int kChildUnknownRole = 91;

// One child process running a role. Its standard output is discarded (it would only repeat
// the test framework's banner); its standard error is the parent's.
class Child {
public:
    Child(const std::string& role, const ChildArgs& args);
    ~Child(); // kills a child still running and waits for it
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_started; }
    // Waits until the child has begun its role (true) or has ended before that (false).
    bool waitUntilRunning();
    // Ends the child at once, as a crash or a power cut would: SIGKILL or TerminateProcess.
    void kill();

    struct End {
        bool killed = false; // by kill()
        int exitCode = -1;   // when it ended by itself
    };
    // Waits for the child's end.
    End wait();

private:
    bool m_started = false;
    bool m_ended = false;
    End m_end;
    std::string m_readyFile;
#ifdef _WIN32
    void* m_process = nullptr;
#else
    int m_pid = -1;
#endif
};

// Runs role in a child process and kills it delayUs microseconds after it began, as a crash or
// a power cut would; the role never returns by itself. Fails when the child ended by itself.
void killAfter(int delayUs, const std::string& role, const ChildArgs& args);

// Runs role in a child process to its end and returns its exit code (-1 when it was killed or
// could not be started).
int runChild(const std::string& role, const ChildArgs& args);

} // namespace rwtest
