// SPDX-License-Identifier: GPL-3.0-or-later
// The locks on Windows: LockFileEx byte-range locks, which the system drops with the process
// as POSIX drops fcntl locks, so a crash never leaves a table blocked. The names, the lock
// identity and the legacy policy are shared with POSIX in Locks.cpp.
#include "Locks.h"

#include "FaultInjection.h"

#include "Paradox.h"
#include "SystemErrorText.h"
#include "TablePaths.h"
#include "Utf8Path.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace pdx::detail {

namespace {

HANDLE openShared(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                  DWORD* error)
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
                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    *error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    return h;
}

bool heldByOther(DWORD err)
{
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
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

LockProbe probeRange(const std::string& dir, const std::string& name, long long offset,
                     long long length)
{
    LockProbe p;
    p.name = name;
    DWORD err = 0;
    // FILE_FLAG_OPEN_REPARSE_POINT: a link planted under a lock file's name is looked at
    // itself, never followed.
    HANDLE h = openShared(joinPath(dir, name), GENERIC_READ, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, &err);
    if (h == INVALID_HANDLE_VALUE) {
        if (err == ERROR_FILE_NOT_FOUND)
            return p; // gone since the directory was read: nobody holds it any more
        if (heldByOther(err)) {
            // A program that opened the file without sharing it is alive and using it.
            p.state = LockProbe::State::Held;
            return p;
        }
        return unchecked(p, rw::sys::germanWindowsError(err));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        ::CloseHandle(h);
        return unchecked(p, "keine gewöhnliche Datei");
    }
    // Windows cannot ask who holds a lock, only try to take one: the lock fails while any
    // byte of the range is held, and when it succeeds it goes at once, so a legacy client is
    // never kept from its lock longer than this probe.
    const auto from = static_cast<unsigned long long>(offset);
    const unsigned long long count =
        length > 0 ? static_cast<unsigned long long>(length) : ~0ULL - from;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(from >> 32);
    const auto low = static_cast<DWORD>(count & 0xFFFFFFFFu);
    const auto high = static_cast<DWORD>(count >> 32);
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, low, high, &ov)) {
        ::UnlockFileEx(h, 0, low, high, &ov);
    } else {
        const DWORD lockErr = ::GetLastError();
        if (lockErr == ERROR_LOCK_VIOLATION || lockErr == ERROR_IO_PENDING)
            p.state = LockProbe::State::Held; // the holder's process is not told on Windows
        else
            p = unchecked(p, rw::sys::germanWindowsError(lockErr));
    }
    ::CloseHandle(h);
    return p;
}

WriterLock::WriterLock(const std::string& tablePath, int timeoutMs)
{
    if (writerLocksIgnored())
        return; // a test's stand-in for a mount that passes no locks between computers
    const std::string lockPath = joinPath(parentDir(tablePath), kWriterLockFile);
    DWORD err = 0;
    HANDLE h = openShared(lockPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0, &err);
    if (h == INVALID_HANDLE_VALUE) {
        if (heldByOther(err))
            throwBusy(tablePath);
        throw Error(ErrorCode::Io,
                    "Die Sperrdatei \"" + lockPath +
                        "\" kann nicht angelegt oder geöffnet werden: " +
                        rw::sys::germanWindowsError(err) + ".",
                    lockPath);
    }
    m_byte = static_cast<unsigned long>(writerLockByte(lockIdentity(tablePath)));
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

} // namespace pdx::detail
