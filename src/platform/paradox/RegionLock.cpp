// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionLock.h"

#include "Paradox.h"
#include "TableFile.h"
#include "TablePaths.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#endif

namespace pdx::detail {

namespace {

#ifndef _WIN32
#ifdef F_OFD_SETLK
constexpr int kSetRegionLock = F_OFD_SETLK;
#else
constexpr int kSetRegionLock = F_SETLK;
#endif
#endif

} // namespace

RegionLock::RegionLock(const File& file, std::uint64_t offset, std::uint64_t length,
                       const std::string& table)
    : m_file(file), m_offset(offset), m_length(length == 0 ? 1 : length)
{
    int pause = 2;
    for (int attempt = 0; attempt < kRegionLockTries; ++attempt) {
        if (tryLock())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause *= 2;
    }
    // A product holds the block: the same answer as while products hold the directory, so
    // that the user is offered "Wiederholen".
    throw Error(ErrorCode::LegacyClients,
                "Die Tabelle \"" + table +
                    "\" wird gerade von einem anderen Programm an derselben Stelle geschrieben; "
                    "es wurde nichts geändert. Bitte später noch einmal versuchen.",
                file.path(),
                "die Datei " + baseName(file.path()) +
                    " ist an der zu schreibenden Stelle gesperrt");
}

RegionLock::~RegionLock()
{
    unlock();
}

#ifdef _WIN32

bool RegionLock::tryLock()
{
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(m_offset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(m_offset >> 32);
    if (::LockFileEx(static_cast<HANDLE>(m_file.handle()),
                     LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     static_cast<DWORD>(m_length & 0xFFFFFFFFu), static_cast<DWORD>(m_length >> 32),
                     &ov))
        return true;
    const DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
        return false;
    throw Error(ErrorCode::Io,
                "Der Bereich der Datei \"" + m_file.path() + "\" kann nicht gesperrt werden.",
                m_file.path());
}

void RegionLock::unlock()
{
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(m_offset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(m_offset >> 32);
    ::UnlockFileEx(static_cast<HANDLE>(m_file.handle()), 0,
                   static_cast<DWORD>(m_length & 0xFFFFFFFFu), static_cast<DWORD>(m_length >> 32),
                   &ov);
}

#else

bool RegionLock::tryLock()
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(m_offset);
    fl.l_len = static_cast<off_t>(m_length);
    for (;;) {
        if (::fcntl(m_file.fd(), kSetRegionLock, &fl) == 0)
            return true;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EACCES)
            return false;
        throw Error(ErrorCode::Io,
                    "Der Bereich der Datei \"" + m_file.path() +
                        "\" kann nicht gesperrt werden: " + std::strerror(err),
                    m_file.path());
    }
}

void RegionLock::unlock()
{
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(m_offset);
    fl.l_len = static_cast<off_t>(m_length);
    ::fcntl(m_file.fd(), kSetRegionLock, &fl);
}

#endif

} // namespace pdx::detail
