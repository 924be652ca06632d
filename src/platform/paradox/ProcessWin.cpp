// SPDX-License-Identifier: GPL-3.0-or-later
#include "Process.h"

#include <windows.h>

namespace pdx::detail {

namespace {

// Creation time as the raw 64-bit FILETIME value, or 0 when it cannot be read; a real 0 becomes 1,
// so 0 keeps meaning "unknown" in ProcessIdentity::start.
std::uint64_t creationStamp(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    const std::uint64_t t =
        (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return t == 0 ? 1 : t;
}

std::string utf8(const wchar_t* w, int n)
{
    // The first call, with no buffer, returns the UTF-8 length of the n wide characters; 0 on
    // failure leaves the result empty.
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
    if (len > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), len, nullptr, nullptr);
    return s;
}

} // namespace

const ProcessIdentity& thisProcess()
{
    static const ProcessIdentity me = [] {
        ProcessIdentity p;
        wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
        // On success n holds the characters written, without the terminator.
        if (::GetComputerNameW(name, &n))
            p.host = utf8(name, static_cast<int>(n));
        if (p.host.empty())
            p.host = "localhost";
        p.pid = ::GetCurrentProcessId();
        p.start = creationStamp(::GetCurrentProcess());
        return p;
    }();
    return me;
}

bool processRunning(std::uint64_t pid, std::uint64_t start)
{
    // An id wider than a DWORD can name no Windows process.
    if (pid == 0 || pid > 0xFFFFFFFFull)
        return false;
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to look at
    DWORD code = 0;
    // An ended process can still be opened while handles to it remain, so its exit code decides.
    bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    if (running && start != 0)
        running = creationStamp(h) == start;
    ::CloseHandle(h);
    return running;
}

} // namespace pdx::detail
