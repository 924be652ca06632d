// The locks between writers on Windows: LockFileEx byte-range locks, which the system drops
// with the process as POSIX drops fcntl locks, so a crash never leaves a table blocked. The
// names and the directory helpers are shared with POSIX in Locks.cpp.
#include "Locks.h"

#include "Paradox.h"
#include "Utf8Path.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace pdx::detail {

namespace {

const char* const kWriterLockFile = "RWPDXW.LCK";

std::uint64_t fnv1a(const std::string& s)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::string upperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The table's file name as it is written in its own directory, upper-cased: every writer
// agrees on it, however it spells the path (another case, a drive letter, a UNC name or a
// mount point on another computer).
std::string lockIdentity(const std::string& tablePath)
{
    const auto slash = tablePath.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? std::string() : tablePath.substr(0, slash);
    const std::string name = slash == std::string::npos ? tablePath : tablePath.substr(slash + 1);
    const std::string onDisk = findFileNoCase(dir, name);
    return upperAscii(onDisk.empty() ? name : onDisk);
}

HANDLE openShared(const std::string& path, DWORD access, DWORD disposition, DWORD* error)
{
    std::wstring wide;
    try {
        wide = pathFromUtf8(path).wstring();
    } catch (const std::exception&) {
        *error = ERROR_INVALID_NAME;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h =
        ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    *error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    return h;
}

[[noreturn]] void throwBusy(const std::string& tablePath)
{
    throw Error(ErrorCode::Locked,
                "Die Tabelle \"" + tablePath +
                    "\" wird gerade von einem anderen Programm geschrieben. Bitte später noch "
                    "einmal versuchen.",
                tablePath);
}

} // namespace

WriterLock::WriterLock(const std::string& netDir, const std::string& tablePath, int timeoutMs)
{
    const std::string lockPath = joinPath(netDir, kWriterLockFile);
    DWORD err = 0;
    HANDLE h = openShared(lockPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &err);
    if (h == INVALID_HANDLE_VALUE) {
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
            throwBusy(tablePath);
        throw Error(ErrorCode::Io,
                    "Die Sperrdatei \"" + lockPath +
                        "\" kann nicht angelegt werden (Systemfehler " + std::to_string(err) + ").",
                    lockPath);
    }
    // One byte per table: writers of different tables rarely wait for each other, and a
    // collision only makes them wait, never lets two in at once.
    m_byte = static_cast<unsigned long>(fnv1a(lockIdentity(tablePath)) % 0x3FFFFFFFULL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        OVERLAPPED ov{};
        ov.Offset = m_byte;
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov))
            break;
        const DWORD lockErr = ::GetLastError();
        if ((lockErr != ERROR_LOCK_VIOLATION && lockErr != ERROR_IO_PENDING) ||
            std::chrono::steady_clock::now() >= deadline) {
            ::CloseHandle(h);
            throwBusy(tablePath);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_handle = h;
}

WriterLock::~WriterLock()
{
    if (!m_handle)
        return;
    // Released explicitly: the system frees locks of a closed handle only when it gets to it.
    OVERLAPPED ov{};
    ov.Offset = m_byte;
    ::UnlockFileEx(static_cast<HANDLE>(m_handle), 0, 1, 0, &ov);
    ::CloseHandle(static_cast<HANDLE>(m_handle));
}

void checkLegacyLocks(const std::string& tableDir, const std::string& tableFileName)
{
    for (const char* name : {"PDOXUSRS.LCK", "PARADOX.LCK"}) {
        std::string actual = findFileNoCase(tableDir, name);
        if (actual.empty())
            continue;
        DWORD err = 0;
        HANDLE h = openShared(joinPath(tableDir, actual), GENERIC_READ, OPEN_EXISTING, &err);
        bool live = false;
        if (h == INVALID_HANDLE_VALUE) {
            // A program that opened the lock file without sharing it is alive and using it.
            live = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
        } else {
            // Windows cannot ask who holds a lock, only try to take one: a lock on the whole
            // file fails while any byte is held, and when it succeeds it goes at once, so a
            // legacy client is never kept from its lock longer than this probe.
            OVERLAPPED ov{};
            if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                             MAXDWORD, &ov))
                ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &ov);
            else
                live = true;
            ::CloseHandle(h);
        }
        if (live)
            throw Error(ErrorCode::Locked,
                        "Die Tabelle \"" + tableFileName +
                            "\" wird von einem anderen Programm benutzt und kann jetzt nicht "
                            "geändert werden (Sperrdatei " +
                            actual + ").",
                        tableFileName);
    }
}

} // namespace pdx::detail
