// SPDX-License-Identifier: GPL-3.0-or-later
// Block locks on POSIX: fcntl locks on the open table file.
#include "RegionLock.h"

#include "Paradox.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace pdx::detail {

namespace {

#ifdef F_OFD_SETLK
constexpr int kSetRegionLock = F_OFD_SETLK;
#else
constexpr int kSetRegionLock = F_SETLK;
#endif

// The lock request of type (F_WRLCK, F_UNLCK) for the region.
struct flock regionRequest(short type, std::uint64_t offset, std::uint64_t length)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    return fl;
}

} // namespace

bool RegionLock::tryLock()
{
    struct flock fl = regionRequest(F_WRLCK, m_offset, m_length);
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
    struct flock fl = regionRequest(F_UNLCK, m_offset, m_length);
    ::fcntl(m_file.fd(), kSetRegionLock, &fl);
}

} // namespace pdx::detail
