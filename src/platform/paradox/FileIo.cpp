/*
 * Wraps a POSIX file descriptor in a move-only File that opens by mode, reports its size, and
 * reads or writes at explicit offsets with pread and pwrite, so no shared file position is
 * involved. Both transfer loops retry on EINTR and continue after short transfers. Failures become
 * Error values whose German message names the path; on open, ENOENT maps to NotFound and
 * everything else to Io. Writes, truncation and sync pass through injectedFault before touching
 * the disk. readWholeFile loads a bounded file through File, and syncDirectory flushes a directory
 * entry on a best-effort basis.
 */
#include "FileIo.h"

#include "Paradox.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdx {
namespace {

std::string sysMessage(int err)
{
    return std::strerror(err);
}

} // namespace

namespace detail {

File::File(const std::string& path, Mode mode) : m_path(path)
{
    // O_CLOEXEC on every mode keeps the descriptor out of programs started by exec.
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
    }
    // The 0666 permission bits are reduced by the process umask and only matter for the two
    // creating modes.
    m_fd = ::open(path.c_str(), flags, 0666);
    if (m_fd < 0) {
        int err = errno;
        ErrorCode code = (err == ENOENT) ? ErrorCode::NotFound : ErrorCode::Io;
        // This is tested before the generic message so that CreateNew on an existing name reports
        // that the file exists, with code Io rather than NotFound.
        if (mode == Mode::CreateNew && err == EEXIST)
            throw Error(ErrorCode::Io, "Die Datei \"" + path + "\" existiert bereits.", path);
        throw Error(code,
                    "Die Datei \"" + path + "\" kann nicht geöffnet werden: " + sysMessage(err),
                    path);
    }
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
    // Without the self-check, close() would release the descriptor and the copy from other would
    // then store -1, losing the file.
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
        // Adding done to the offset makes each retry continue where a partial read stopped.
        ssize_t r = ::pread(m_fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw Error(ErrorCode::Io,
                        "Lesefehler in der Datei \"" + m_path + "\": " + sysMessage(errno), m_path);
        }
        // A zero result is end of file, so the caller gets fewer than n bytes.
        if (r == 0)
            break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

void File::writeAt(std::uint64_t offset, const void* buffer, std::size_t n)
{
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
}

void File::truncate(std::uint64_t size)
{
    injectedFault(m_path);
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + m_path + "\": " + sysMessage(errno), m_path);
}

void File::sync()
{
    injectedFault(m_path);
    // Data and whatever metadata reading it back needs (the size); timestamps may lag.
#if defined(__linux__)
    if (::fdatasync(m_fd) != 0)
#else
    if (::fsync(m_fd) != 0)
#endif
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + m_path + "\": " + sysMessage(errno), m_path);
}

std::vector<std::uint8_t> readWholeFile(const std::string& path, std::uint64_t limit)
{
    File f(path, File::Mode::Read);
    std::uint64_t size = f.size();
    if (size > limit)
        throw Error(ErrorCode::Corrupt, "Die Datei \"" + path + "\" ist zu groß.", path);
    // The size is checked against limit before allocating; a file that shrinks before the read
    // gives a short count, which throws Io.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (f.readAt(0, data.data(), data.size()) != data.size())
        throw Error(ErrorCode::Io, "Die Datei \"" + path + "\" kann nicht gelesen werden.", path);
    return data;
}

void syncDirectory(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // best effort: some file systems cannot open directories
    ::fsync(fd);
    ::close(fd);
}

} // namespace detail
} // namespace pdx
