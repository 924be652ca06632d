// SPDX-License-Identifier: GPL-3.0-or-later
#include "Portable.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rwtest {

#ifdef _WIN32
namespace {

// Interprets the bytes as UTF-8, so names with characters outside the ANSI code page survive the
// conversion to wide strings.
std::filesystem::path fromUtf8(const std::string& s)
{
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

} // namespace
#endif

CommandResult runCommand(const std::string& commandLine)
{
    CommandResult result;
    std::array<char, 4096> buf{};
#ifdef _WIN32
    // cmd /c drops the first and the last quote of its line when there are several: the
    // outer pair keeps the quotes of the program and its arguments.
    const std::wstring line = fromUtf8("\"" + commandLine + " 2>&1\"").wstring();
    // The UTF-16 line reaches cmd without passing through the ANSI code page. For example, "a" "b"
    // becomes ""a" "b" 2>&1", and cmd strips only the outer pair.
    FILE* pipe = ::_wpopen(line.c_str(), L"r");
    if (!pipe)
        return result;
    // Reads in 4096-byte chunks until fread returns 0, at end of output or on error.
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
        result.output.append(buf.data(), n);
    result.exitCode = ::_pclose(pipe);
#else
    // 2>&1 merges standard error into the pipe, so output holds both in the order written.
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
        result.output.append(buf.data(), n);
    const int status = ::pclose(pipe);
    // If popen fails, exitCode stays -1 and output stays empty. A command ended by a signal also
    // gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

std::string platformQuotes(const std::string& commandLine)
{
#ifdef _WIN32
    std::string out = commandLine;
    for (char& c : out)
        if (c == '\'')
            c = '"';
    return out;
#else
    return commandLine;
#endif
}

std::string shellQuote(const std::filesystem::path& path)
{
#ifdef _WIN32
    // Windows file names cannot contain a double quote, so wrapping the absolute path in double
    // quotes needs no escaping.
    const std::u8string u = std::filesystem::absolute(path).make_preferred().u8string();
    return "\"" + std::string(reinterpret_cast<const char*>(u.data()), u.size()) + "\"";
#else
    // Inside single quotes only the quote itself is special, so each one closes the quoting, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
#endif
}

std::string buildMachinePath(const std::filesystem::path& path)
{
    const std::filesystem::path absolute = std::filesystem::absolute(path);
#ifdef _WIN32
    // Under wine, kernel32 also translates a Windows path into the build machine's; on
    // Windows itself the native path is the answer.
    using UnixName = char*(__cdecl*)(const wchar_t*);
    // On Windows itself kernel32 has no such export, so unixName is null and the native path is
    // returned.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName) {
        if (char* name = unixName(absolute.wstring().c_str())) {
            std::string out(name);
            // The name comes back allocated on the process heap, so it is copied and then freed
            // there.
            HeapFree(GetProcessHeap(), 0, name);
            return out;
        }
    }
    const std::u8string u = absolute.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
#else
    return absolute.string();
#endif
}

std::optional<unsigned> posixMode(const std::filesystem::path& path)
{
#ifdef _WIN32
    static_cast<void>(path);
    return std::nullopt;
#else
    struct stat st {};
    // stat follows symbolic links, so the bits are those of the target.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return static_cast<unsigned>(st.st_mode & 07777);
#endif
}

std::optional<bool> ownedByThisUser(const std::filesystem::path& path)
{
#ifdef _WIN32
    static_cast<void>(path);
    return std::nullopt;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // The file's owner is compared with the effective user id, the one that governs access.
    return st.st_uid == ::geteuid();
#endif
}

bool isSuperUser()
{
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

void setEnv(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    ::_wputenv_s(fromUtf8(name).wstring().c_str(), fromUtf8(value).wstring().c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unsetEnv(const std::string& name)
{
#ifdef _WIN32
    ::_wputenv_s(fromUtf8(name).wstring().c_str(), L"");
#else
    ::unsetenv(name.c_str());
#endif
}

ForeignLock::ForeignLock(const std::filesystem::path& file, std::uint64_t start,
                         std::uint64_t length)
{
#ifdef _WIN32
    m_start = start;
    m_length = length;
    // Every share mode is granted, so this opening blocks no other opening; conflicts arise only
    // from the byte-range lock.
    HANDLE h = ::CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED ov{};
    // The 64-bit offset is split into two DWORD halves. For example, start = 2^32 + 5 gives Offset
    // 5 and OffsetHigh 1.
    ov.Offset = static_cast<DWORD>(start);
    ov.OffsetHigh = static_cast<DWORD>(start >> 32);
    // When another holder already has a conflicting lock, the call fails immediately instead of
    // waiting, and held() stays false.
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &ov)) {
        ::CloseHandle(h);
        return;
    }
    m_handle = h;
#else
    // O_CLOEXEC keeps spawned child processes from inheriting the descriptor, and with it the
    // lock.
    m_fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0)
        return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    // An open-file-description lock belongs to this opening, not to the process, so it also
    // conflicts with other openings in this same process. F_OFD_SETLK fails rather than waiting
    // when a conflicting lock is held.
    if (::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
#endif
    m_held = true;
}

ForeignLock::~ForeignLock()
{
    release();
}

// Resetting the handle or descriptor makes a second call, including the one from the destructor,
// do nothing.
void ForeignLock::release()
{
#ifdef _WIN32
    if (m_handle) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(m_start);
        ov.OffsetHigh = static_cast<DWORD>(m_start >> 32);
        ::UnlockFileEx(static_cast<HANDLE>(m_handle), 0, static_cast<DWORD>(m_length),
                       static_cast<DWORD>(m_length >> 32), &ov);
        ::CloseHandle(static_cast<HANDLE>(m_handle));
        m_handle = nullptr;
    }
#else
    if (m_fd >= 0)
        ::close(m_fd); // closing the description releases its lock
    m_fd = -1;
#endif
    m_held = false;
}

} // namespace rwtest
