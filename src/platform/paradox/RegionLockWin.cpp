// SPDX-License-Identifier: GPL-3.0-or-later
// Block locks on Windows: LockFileEx on the open table file.
#include "RegionLock.h"

#include "Paradox.h"

#include <windows.h>

namespace pdx::detail {

namespace {

// Where the region starts, and its length in the two halves the calls take.
struct Region {
    OVERLAPPED at{};
    DWORD lengthLow = 0;
    DWORD lengthHigh = 0;
};

Region regionOf(std::uint64_t offset, std::uint64_t length)
{
    Region r;
    r.at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    r.at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    r.lengthLow = static_cast<DWORD>(length & 0xFFFFFFFFu);
    r.lengthHigh = static_cast<DWORD>(length >> 32);
    return r;
}

} // namespace

bool RegionLock::tryLock()
{
    Region r = regionOf(m_offset, m_length);
    if (::LockFileEx(static_cast<HANDLE>(m_file.handle()),
                     LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, r.lengthLow,
                     r.lengthHigh, &r.at))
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
    Region r = regionOf(m_offset, m_length);
    ::UnlockFileEx(static_cast<HANDLE>(m_file.handle()), 0, r.lengthLow, r.lengthHigh, &r.at);
}

} // namespace pdx::detail
