#include "Locks.h"

#include "Paradox.h"
#include "Utf8Path.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#ifndef _WIN32 // the locks of Windows are in LocksWin.cpp
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pdx::detail {

#ifndef _WIN32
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
#endif // !_WIN32

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/' || dir.back() == '\\')
        return dir + name;
    return dir + "/" + name;
}

std::string canonicalPath(const std::string& path)
{
    std::error_code ec;
    auto p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(pathFromUtf8(path), ec), ec);
    return ec ? path : utf8FromPath(p);
}

std::vector<std::string> listDirectory(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(pathFromUtf8(dir.empty() ? "." : dir), ec), end;
         !ec && it != end; it.increment(ec))
        names.push_back(utf8FromPath(it->path().filename()));
    return names;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

std::string findFileNoCase(const std::string& dir, const std::string& name)
{
    std::string d = dir.empty() ? "." : dir;
#ifdef _WIN32
    // The file system ignores case, so the name asked for would be found as spelled: the
    // directory says how it is really written.
    std::string found;
    for (const auto& entry : listDirectory(d)) {
        if (entry == name)
            return entry;
        if (found.empty() && equalsNoCase(entry, name))
            found = entry;
    }
    return found;
#else
    std::error_code ec;
    if (std::filesystem::exists(joinPath(d, name), ec))
        return name;
    for (const auto& entry : listDirectory(d))
        if (equalsNoCase(entry, name))
            return entry;
    return {};
#endif
}

#ifndef _WIN32
WriterLock::WriterLock(const std::string& netDir, const std::string& tablePath, int timeoutMs)
{
    std::string lockPath = joinPath(netDir, kWriterLockFile);
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw Error(ErrorCode::Io,
                    "Die Sperrdatei \"" + lockPath +
                        "\" kann nicht angelegt werden: " + std::strerror(errno),
                    lockPath);
    // One byte per table, chosen by a hash of its path: writers of different tables rarely
    // wait for each other, and a collision only makes them wait, never lets two in at once.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(fnv1a(canonicalPath(tablePath)) % 0x3FFFFFFFULL);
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

void checkLegacyLocks(const std::string& tableDir, const std::string& tableFileName)
{
    for (const char* name : {"PDOXUSRS.LCK", "PARADOX.LCK"}) {
        std::string actual = findFileNoCase(tableDir, name);
        if (actual.empty())
            continue;
        std::string path = joinPath(tableDir, actual);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0; // the whole file, however far it grows
        bool live = ::fcntl(fd, kGetLock, &fl) == 0 && fl.l_type != F_UNLCK;
        ::close(fd);
        if (live)
            throw Error(ErrorCode::Locked,
                        "Die Tabelle \"" + tableFileName +
                            "\" wird von einem anderen Programm benutzt und kann jetzt nicht "
                            "geändert werden (Sperrdatei " +
                            actual + ").",
                        tableFileName);
    }
}

#endif // !_WIN32

} // namespace pdx::detail
