// SPDX-License-Identifier: GPL-3.0-or-later
// The locks on POSIX: fcntl byte-range locks, which the system drops with the process, so a
// crash never leaves a table blocked. The names, the lock identity and the legacy policy are
// shared with Windows in Locks.cpp.
#include "Locks.h"

#include "FaultInjection.h"
#include "SystemErrorText.h"
#include "TablePaths.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pdx::detail {

namespace {

// Open-file-description locks: they conflict also between descriptors of one process, which
// keeps two cursors of one program from writing at once and lets tests hold a foreign lock.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif

} // namespace

// Looks for a lock that conflicts with a write lock on [offset, offset + length) (length 0:
// to the end, however far the file grows). Never creates the file; O_NONBLOCK so that a
// FIFO planted under a lock file's name cannot make us wait.
LockProbe probeRange(const std::string& dir, const std::string& name, long long offset,
                     long long length)
{
    LockProbe p;
    p.name = name;
    const std::string path = joinPath(dir, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENOENT && ::lstat(path.c_str(), &st) != 0)
            return p; // gone since the directory was read: nobody holds it any more
        return unchecked(p, rw::sys::germanErrno(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return unchecked(p, "keine gewöhnliche Datei");
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    if (::fcntl(fd, kGetLock, &fl) != 0) {
        const int err = errno;
        ::close(fd);
        return unchecked(p, rw::sys::germanErrno(err));
    }
    ::close(fd);
    if (fl.l_type != F_UNLCK) {
        p.state = LockProbe::State::Held;
        // Classic locks report their process; open-file-description locks and locks of
        // other computers do not (-1 or 0).
        p.pid = fl.l_pid > 0 ? static_cast<long>(fl.l_pid) : 0;
    }
    return p;
}

namespace {

// One lock file serves every writer of the directory, whoever made it first: it gets the
// directory's read and write bits rather than the first writer's umask, so that a file made
// by root or by a user with a strict umask does not lock the others out. It is made with its
// bits under a name of this process's own and only then linked to its name, so that a writer
// killed half-way never leaves a lock file that only it could open. Returns 0 or the error.
int placeWriterLockFile(const std::string& dir, const std::string& lockPath)
{
    const std::string tmp = lockPath + "." + std::to_string(::getpid()) + ".tmp";
    (void)::unlink(tmp.c_str()); // a leftover of a process of ours that had our id before
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    struct stat d {};
    int err = 0;
    if (::stat(dir.empty() ? "." : dir.c_str(), &d) != 0 || ::fchmod(fd, d.st_mode & 0666) != 0)
        err = errno;
    ::close(fd);
    if (err == 0 && ::link(tmp.c_str(), lockPath.c_str()) != 0 && errno != EEXIST)
        err = errno; // EEXIST: another writer made it meanwhile, which is as good
    (void)::unlink(tmp.c_str());
    return err;
}

} // namespace

WriterLock::WriterLock(const std::string& tablePath, int timeoutMs)
{
    const std::string dir = parentDir(tablePath);
    const std::string name = lockIdentity(tablePath);
    std::string lockPath = joinPath(dir, kWriterLockFile);
    if (writerLocksIgnored())
        return; // a test's stand-in for a mount that passes no locks between computers
    // An administrator may be removing the file at this moment: a few short tries before
    // that counts as failure.
    int openError = 0;
    bool existed = false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd >= 0)
            break;
        openError = errno;
        existed = openError != ENOENT;
        if (openError == ENOENT)
            openError = placeWriterLockFile(dir, lockPath);
        if (openError != 0 && openError != ENOENT && openError != EACCES)
            break;
        if (openError != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_fd < 0)
        throw Error(ErrorCode::Io,
                    "Die Sperrdatei \"" + lockPath + "\" kann nicht " +
                        (existed ? "zum Schreiben geöffnet" : "angelegt") +
                        " werden: " + rw::sys::germanErrno(openError) + ".",
                    lockPath);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(writerLockByte(name));
    fl.l_len = 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::fcntl(m_fd, kSetLock, &fl) != 0) {
        int err = errno;
        if ((err != EAGAIN && err != EACCES && err != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            ::close(m_fd);
            m_fd = -1;
            throw Error(ErrorCode::Locked,
                        "Die Tabelle \"" + tablePath +
                            "\" wird gerade von einem anderen Programm geschrieben. Bitte später "
                            "noch einmal versuchen.",
                        tablePath);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

WriterLock::~WriterLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the description releases its locks
}

} // namespace pdx::detail
