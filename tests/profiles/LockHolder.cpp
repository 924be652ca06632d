// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockHolder.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rwtest {

// The holder is a program of its own, started without copying this process: a forked copy
// of a test or benchmark that holds large tables would make every later write of the parent
// pay for copy-on-write, and a product is another program anyway.
#ifdef _WIN32
LockHolder::LockHolder(const std::string& dir, const std::string& file)
{
    // Paths are UTF-8 in the tests; the child gets them as UTF-16 on its command line.
    const auto utf8 = [](const std::string& s) {
        return std::filesystem::path(std::u8string(s.begin(), s.end()));
    };
    const std::wstring path = (utf8(dir) / utf8(file)).wstring();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readyRead = nullptr, readyWrite = nullptr, releaseRead = nullptr, releaseWrite = nullptr;
    if (!::CreatePipe(&readyRead, &readyWrite, &inherit, 0))
        return;
    if (!::CreatePipe(&releaseRead, &releaseWrite, &inherit, 0)) {
        ::CloseHandle(readyRead);
        ::CloseHandle(readyWrite);
        return;
    }
    // The child inherits only its own ends.
    ::SetHandleInformation(readyRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(releaseWrite, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = releaseRead;
    si.hStdOutput = readyWrite;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring program = std::filesystem::path(RW_LOCK_HOLDER).wstring();
    std::wstring commandLine = L"\"" + program + L"\" \"" + path + L"\"";
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(pi.hThread);
        m_child = pi.hProcess;
    }
    ::CloseHandle(readyWrite);
    ::CloseHandle(releaseRead);
    m_release = releaseWrite;
    char ok = '0';
    DWORD n = 0;
    if (m_child && ::ReadFile(readyRead, &ok, 1, &n, nullptr) && n == 1)
        m_holding = ok == '1';
    ::CloseHandle(readyRead);
}

LockHolder::~LockHolder()
{
    if (m_release)
        ::CloseHandle(m_release);
    if (m_child) {
        ::WaitForSingleObject(m_child, INFINITE);
        ::CloseHandle(m_child);
    }
}
#else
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
#endif

} // namespace rwtest
