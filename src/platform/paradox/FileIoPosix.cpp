// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIo.h"

#include "FaultInjection.h"
#include "Paradox.h"
#include "SystemErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pdx {
namespace {

// Maps errno to the German text used in every message below.
std::string sysMessage(int err)
{
    return rw::sys::germanErrno(err);
}

} // namespace

namespace detail {

File::File(const std::string& path, Mode mode) : m_path(path)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::ReadWrite:
        flags |= O_RDWR;
        break;
    case Mode::CreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case Mode::CreateOrTruncate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    // O_NONBLOCK lets opening a FIFO or device planted under the name return at once instead of
    // hanging; the fstat check below then rejects it.
    case Mode::ReadNoFollow:
        flags |= O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
        break;
    case Mode::ReadWriteNoFollow:
        flags |= O_RDWR | O_NOFOLLOW | O_NONBLOCK;
        break;
    // O_CREAT with O_EXCL already fails on any existing entry, link or not, so no O_NONBLOCK is
    // needed here.
    case Mode::CreateNewNoFollow:
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    const bool noFollow = mode == Mode::ReadNoFollow || mode == Mode::ReadWriteNoFollow ||
                          mode == Mode::CreateNewNoFollow;
    // New tables and journals are created readable by everyone and writable by their owner
    // only; a journal gets its table's owner and bits before anything is written into it
    // (shareTableOwnership).
    m_fd = ::open(path.c_str(), flags, mode == Mode::CreateNewNoFollow ? 0644 : 0666);
    // Checking the open descriptor rather than the name means the file tested is exactly the one
    // that will be used.
    if (m_fd >= 0 && noFollow) {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            throw Error(ErrorCode::Io, "Die Datei \"" + path + "\" ist keine gewöhnliche Datei.",
                        path);
        }
    }
    if (m_fd < 0) {
        int err = errno;
        // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
        if (noFollow && err == ELOOP)
            throw Error(ErrorCode::Io,
                        "Die Datei \"" + path +
                            "\" ist ein symbolischer Verweis und wird nicht "
                            "geschrieben.",
                        path);
        ErrorCode code = (err == ENOENT) ? ErrorCode::NotFound : ErrorCode::Io;
        if ((mode == Mode::CreateNew || mode == Mode::CreateNewNoFollow) && err == EEXIST)
            throw Error(ErrorCode::Io, "Die Datei \"" + path + "\" existiert bereits.", path);
        throw Error(code,
                    "Die Datei \"" + path + "\" kann nicht geöffnet werden: " + sysMessage(err),
                    path);
    }
    // Creation is recorded for the test seam only after the open succeeded.
    if (mode == Mode::CreateNew || mode == Mode::CreateNewNoFollow ||
        mode == Mode::CreateOrTruncate)
        noteFileOp(testing::FileOp::Kind::Create, path);
}

File::~File()
{
    close();
}

File::File(File&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

void File::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::uint64_t File::size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw Error(ErrorCode::Io, "Die Datei \"" + m_path + "\" kann nicht gelesen werden.",
                    m_path);
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t File::readAt(std::uint64_t offset, void* buffer, std::size_t n) const
{
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t r = ::pread(m_fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw Error(ErrorCode::Io,
                        "Lesefehler in der Datei \"" + m_path + "\": " + sysMessage(errno), m_path);
        }
        if (r == 0)
            break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

void File::writeAt(std::uint64_t offset, const void* buffer, std::size_t n)
{
    // The injected fault fires before any byte is written, so a simulated failure leaves the file
    // unchanged; the write is recorded only after all n bytes went out.
    injectedFault(m_path);
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        ssize_t r = ::pwrite(m_fd, in + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw Error(ErrorCode::Io,
                        "Schreibfehler in der Datei \"" + m_path + "\": " + sysMessage(errno),
                        m_path);
        }
        done += static_cast<std::size_t>(r);
    }
    noteFileOp(testing::FileOp::Kind::Write, m_path, offset, buffer, n);
}

void File::truncate(std::uint64_t size)
{
    injectedFault(m_path);
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + m_path + "\": " + sysMessage(errno), m_path);
    noteFileOp(testing::FileOp::Kind::Truncate, m_path, size);
}

void File::sync()
{
    injectedFault(m_path);
    // Sync has its own extra fault point beside the general one, so tests can fail a sync alone.
    injectedSyncFault(m_path);
    // Data and whatever metadata reading it back needs (the size); timestamps may lag.
#if defined(__linux__)
    if (::fdatasync(m_fd) != 0)
#else
    if (::fsync(m_fd) != 0)
#endif
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + m_path + "\": " + sysMessage(errno), m_path);
    noteFileOp(testing::FileOp::Kind::Sync, m_path);
}

// Unlike writeAt, this neither consults the fault seam nor records the operation, and it reports
// every failure, including a zero-byte write, as false instead of throwing; only EINTR is retried.
bool File::refreshAt(std::uint64_t offset, const void* buffer, std::size_t n)
{
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        ssize_t r = ::pwrite(m_fd, in + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<std::size_t>(r);
    }
#if defined(__linux__)
    return ::fdatasync(m_fd) == 0;
#else
    return ::fsync(m_fd) == 0;
#endif
}

std::uint64_t File::linkCount() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw Error(ErrorCode::Io, "Die Datei \"" + m_path + "\" kann nicht geprüft werden.",
                    m_path);
    // st_nlink counts every hard link, so a file also placed under a second name reports at least
    // 2.
    return static_cast<std::uint64_t>(st.st_nlink);
}

void shareTableOwnership(File& file, const std::string& tablePath)
{
    // stat follows a symbolic link at the table path, so the owner, group and mode copied come
    // from the file it names.
    struct stat table {};
    if (::stat(tablePath.c_str(), &table) != 0)
        throw Error(ErrorCode::Io,
                    "Die Datei \"" + tablePath +
                        "\" kann nicht geprüft werden: " + sysMessage(errno),
                    tablePath);
    // Root gives the file to the table's owner; others keep it, and give it the table's
    // group where they belong to it.
    if (::fchown(file.fd(), table.st_uid, table.st_gid) != 0)
        (void)::fchown(file.fd(), static_cast<uid_t>(-1), table.st_gid);
    // Reading the file back shows which group it really ended up with.
    struct stat now {};
    if (::fstat(file.fd(), &now) != 0)
        throw Error(ErrorCode::Io,
                    "Die Datei \"" + file.path() +
                        "\" kann nicht geprüft werden: " + sysMessage(errno),
                    file.path());
    // The table's read and write bits for all classes, plus owner read and write; execute bits are
    // dropped. A 0444 table gives 0644, and a 0640 table stays 0640.
    mode_t mode = (table.st_mode & 0666) | S_IRUSR | S_IWUSR;
    if (now.st_gid != table.st_gid)
        mode &= ~static_cast<mode_t>(S_IRWXG);
    if (::fchmod(file.fd(), mode) != 0)
        throw Error(ErrorCode::Io,
                    "Die Rechte der Datei \"" + file.path() +
                        "\" können nicht gesetzt werden: " + sysMessage(errno),
                    file.path());
}

void syncDirectory(const std::string& dir)
{
    injectedFault(dir);
    injectedSyncFault(dir);
    // A change counts as done only once its names are on disk: a directory that cannot be
    // opened or synced fails it. File systems that have no way to sync a directory at all
    // say so (EINVAL, ENOTSUP) and count as synced, as their entries are written through.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Error(ErrorCode::Io,
                    "Das Verzeichnis \"" + dir +
                        "\" kann nicht auf die Platte geschrieben werden: " + sysMessage(errno),
                    dir);
    int failed = 0;
    // EINTR retries the fsync; any other failure ends the loop, and is kept only if it is not one
    // of the "cannot sync a directory" codes.
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP)
            failed = errno;
        break;
    }
    ::close(fd);
    if (failed != 0)
        throw Error(ErrorCode::Io,
                    "Das Verzeichnis \"" + dir +
                        "\" kann nicht auf die Platte geschrieben werden: " + sysMessage(failed),
                    dir);
    noteFileOp(testing::FileOp::Kind::SyncDir, dir);
}

bool removeFile(const std::string& path)
{
    injectedFault(path);
    // A removal is recorded only when unlink actually removed something; a missing file returns
    // true without a record, and other errors such as EACCES return false.
    if (::unlink(path.c_str()) == 0) {
        noteFileOp(testing::FileOp::Kind::Remove, path);
        return true;
    }
    return errno == ENOENT;
}

void placeFile(const std::string& from, const std::string& to)
{
    injectedFault(to);
    // link never replaces an existing name, so success means to was free and both names now lead
    // to the file.
    if (::link(from.c_str(), to.c_str()) == 0) {
        noteFileOp(testing::FileOp::Kind::Link, from, 0, nullptr, 0, to);
        return;
    }
    const int err = errno;
    // entryExists also catches the case where link failed for another reason while the name was
    // taken.
    if (err == EEXIST || entryExists(to))
        throw Error(ErrorCode::Io, "Die Datei \"" + to + "\" existiert bereits.", to);
    // Fallback for file systems without hard links. After the rename from no longer exists, which
    // is why both a link and a removal are recorded.
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw Error(ErrorCode::Io,
                    "Die Datei \"" + to + "\" kann nicht angelegt werden: " + sysMessage(errno),
                    to);
    noteFileOp(testing::FileOp::Kind::Link, from, 0, nullptr, 0, to);
    noteFileOp(testing::FileOp::Kind::Remove, from);
}

bool entryExists(const std::string& path)
{
    struct stat st {};
    // lstat examines the entry itself, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    // lstat on both names means a symbolic link and the file it names are not the same file; equal
    // device and inode numbers are required.
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string fileStamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    // The stamp has the form inode:size:mtime:ctime, with seconds.nanoseconds on Linux; stat
    // follows links, so it describes the target. ctime also changes on permission or link changes
    // that leave mtime alone.
    std::string stamp = std::to_string(st.st_ino) + ':' + std::to_string(st.st_size);
#if defined(__linux__)
    stamp += ':' + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) +
             ':' + std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec);
#else
    stamp += ':' + std::to_string(st.st_mtime) + ':' + std::to_string(st.st_ctime);
#endif
    return stamp;
}

namespace {

// Whether the user may write a file of that owner, group and mode: as its owner, as root, as
// a member of its group where the group may write it, or as anyone where everyone may.
bool mayWrite(uid_t user, const struct stat& file)
{
    // The owner check comes before the mode bits, so an owner counts as able to write even when
    // the owner write bit is clear.
    if (user == 0 || user == file.st_uid || (file.st_mode & S_IWOTH))
        return true;
    if (!(file.st_mode & S_IWGRP))
        return false;
    struct passwd pw {};
    struct passwd* found = nullptr;
    // If the passwd entry needs more than this buffer, getpwuid_r fails with ERANGE and the user
    // counts as unable to write.
    std::vector<char> buf(16384);
    if (::getpwuid_r(user, &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return false; // a user the system does not know belongs to no group
    if (pw.pw_gid == file.st_gid)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the array is too small, getgrouplist returns -1 and sets count to the size it needs;
    // the loop grows the array and retries, stopping at 65536 entries.
    while (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0 && count < 65536)
        groups.resize(static_cast<std::size_t>(count));
    // After a successful call count is the real number of groups, so unused slots are trimmed
    // before the search.
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return std::find(groups.begin(), groups.end(), file.st_gid) != groups.end();
}

} // namespace

std::string foreignWriterProblem(const File& journal, const std::string& tablePath)
{
    struct stat j {
    }, table{};
    // A journal or table that cannot be examined is reported as a problem rather than passed.
    if (::fstat(journal.fd(), &j) != 0 || ::stat(tablePath.c_str(), &table) != 0)
        return "sie kann nicht geprüft werden.";
    // Whoever could have written the table could have left the journal: a session that may
    // write the table rolls it back, whoever of them wrote it.
    if (j.st_uid != ::geteuid() && !mayWrite(j.st_uid, table))
        return "sie gehört einem Benutzer (" + std::to_string(j.st_uid) +
               "), der die Tabelle nicht schreiben darf.";
    // A journal writable by others is refused unless the table is writable by others too.
    if ((j.st_mode & S_IWOTH) && !(table.st_mode & S_IWOTH))
        return "sie ist für alle Benutzer beschreibbar.";
    // A group-writable journal is accepted only if the table is group-writable and both files have
    // the same group.
    if ((j.st_mode & S_IWGRP) && !((table.st_mode & S_IWGRP) && j.st_gid == table.st_gid))
        return "sie ist für eine Gruppe beschreibbar, die die Tabelle nicht schreiben darf.";
    return {};
}

} // namespace detail
} // namespace pdx
