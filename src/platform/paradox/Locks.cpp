// SPDX-License-Identifier: GPL-3.0-or-later
#include "Locks.h"
#include "Fnv1a.h"

#include "FaultInjection.h"
#include "SystemErrorText.h"
#include "TablePaths.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#ifndef _WIN32 // the locks of Windows are in LocksWin.cpp
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pdx::detail {

namespace {

// The legacy engine's lock files that stand for a whole directory.
const char* const kDirectoryLockFiles[] = {"PDOXUSRS.LCK", "PARADOX.LCK"};

#ifndef _WIN32
// Open-file-description locks: they conflict also between descriptors of one process, which
// keeps two cursors of one program from writing at once and lets tests hold a foreign lock.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif
#endif // !_WIN32

} // namespace

namespace {

std::string upperAscii(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool endsWithNoCase(const std::string& name, std::string_view suffix)
{
    return name.size() >= suffix.size() &&
           equalsNoCase(std::string_view(name).substr(name.size() - suffix.size()), suffix);
}

bool isDirectoryLockFile(const std::string& name)
{
    for (const char* d : kDirectoryLockFiles)
        if (equalsNoCase(name, d))
            return true;
    return equalsNoCase(name, kWriterLockFile);
}

// Whether the file `name` in the table's directory belongs to the table `stem`: its data,
// index, memo and validity files, and a lock file of the legacy engine named after it.
bool isTableFile(const std::string& name, const std::string& stem)
{
    switch (classifyTableFile(name, stem).kind) {
    case TableFileKind::None:
        return false;
    case TableFileKind::LockFile:
        return !isDirectoryLockFile(name);
    default:
        return true;
    }
}

Error tableInUse(const std::string& name, const LockProbe& p)
{
    return Error(ErrorCode::Locked,
                 "Die Tabelle \"" + name +
                     "\" wird von einem anderen Programm benutzt und kann jetzt nicht geändert "
                     "werden: " +
                     describeHold(p) + ".",
                 name, describeHold(p));
}

} // namespace

long long writerLockByte(const std::string& fileName)
{
    // One byte per table: writers of different tables rarely wait for each other, and a
    // collision only makes them wait, never lets two in at once.
    return static_cast<long long>(fnv1a(upperAscii(fileName)) % 0x3FFFFFFFULL);
}

LockProbe unchecked(LockProbe p, const std::string& why)
{
    p.state = LockProbe::State::Unchecked;
    p.reason = why;
    return p;
}

std::string lockIdentity(const std::string& tablePath)
{
    const std::string dir = parentDir(tablePath);
    const std::string spelled = baseName(tablePath);
    // The name as its directory lists it, whatever the spelling that reached it;
    // upper-casing makes every spelling one lock also where case counts.
    std::string name = findFileNoCase(dir, spelled);
    return name.empty() ? spelled : name;
}

#ifndef _WIN32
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

#endif // !_WIN32

LockProbe probeLockFile(const std::string& dir, const std::string& name)
{
    return probeRange(dir, name, 0, 0);
}

LockProbe probeLockByte(const std::string& dir, const std::string& name, long long offset)
{
    return probeRange(dir, name, offset, 1);
}

std::string describeHold(const LockProbe& p)
{
    if (p.directory)
        return "das Verzeichnis " + p.name + " kann nicht auf Sperren geprüft werden (" + p.reason +
               ") und gilt deshalb als belegt";
    const bool lockFile = endsWithNoCase(p.name, ".LCK");
    std::string what = (lockFile ? "die Sperrdatei " : "die Datei ") + p.name;
    switch (p.state) {
    case LockProbe::State::Free:
        return what + " ist frei";
    case LockProbe::State::Held:
        return what + (lockFile ? " ist belegt" : " ist gesperrt") +
               (p.pid > 0 ? " (Prozess " + std::to_string(p.pid) + ")" : std::string());
    case LockProbe::State::Unchecked:
        break;
    }
    return what + " kann nicht auf Sperren geprüft werden (" + p.reason +
           ") und gilt deshalb als " + (lockFile ? "belegt" : "gesperrt");
}

std::vector<LockProbe> directoryLocks(const std::string& dir)
{
    std::vector<LockProbe> out;
    const auto names = tryListDirectory(dir);
    if (!names) {
        // The products' lock files are out of sight: the directory counts as held.
        LockProbe p;
        p.name = dir.empty() ? std::string(".") : dir;
        p.directory = true;
        out.push_back(unchecked(p, "es kann nicht gelesen werden"));
        return out;
    }
    for (const char* wanted : kDirectoryLockFiles)
        for (const auto& n : *names)
            if (equalsNoCase(n, wanted))
                out.push_back(probeLockFile(dir, n));
    return out;
}

std::vector<LockProbe> tableLocks(const std::string& dir, const std::string& tableFileName)
{
    std::vector<LockProbe> out;
    const std::string stem = stemOf(tableFileName);
    for (const auto& n : listDirectory(dir))
        if (isTableFile(n, stem))
            out.push_back(probeLockFile(dir, n));
    return out;
}

LegacyVerdict lookAtLegacyClients(const std::string& dir, const std::string& tableFileName)
{
    LegacyVerdict v;
    for (auto& p : tableLocks(dir, tableFileName))
        if (p.held() && !v.tableHold)
            v.tableHold = std::move(p);
    for (auto& p : directoryLocks(dir))
        if (p.held() && !v.directoryHold)
            v.directoryHold = std::move(p);
    return v;
}

LegacyGuard::LegacyGuard(const std::string& tablePath, WriteWhileProductsRun policy)
    : m_dir(parentDir(tablePath)), m_name(baseName(tablePath)),
      m_policy(policy)
{
    check(false);
}

void LegacyGuard::structural()
{
    if (m_structural)
        return; // checked when the change first needed it, and again at its commit
    m_structural = true;
    check(true);
}

void LegacyGuard::recheck()
{
    check(false);
}

void LegacyGuard::check(bool directoryOnly)
{
    LegacyVerdict v;
    if (directoryOnly) {
        for (auto& p : directoryLocks(m_dir))
            if (p.held() && !v.directoryHold)
                v.directoryHold = std::move(p);
    } else {
        v = lookAtLegacyClients(m_dir, m_name);
    }
    if (v.tableHold)
        throw tableInUse(m_name, *v.tableHold);
    if (!v.directoryHold)
        return;
    m_directoryHeld = true;
    const std::string holder = describeHold(*v.directoryHold);
    const std::string lockFile = joinPath(m_dir, v.directoryHold->name);
    if (m_policy == WriteWhileProductsRun::Never)
        throw Error(ErrorCode::LegacyClients,
                    "Die Tabelle \"" + m_name +
                        "\" wird nicht geändert, solange andere Programme ihr Verzeichnis "
                        "benutzen: " +
                        holder + ".",
                    lockFile, holder);
    if (m_structural)
        throw Error(ErrorCode::LegacyClients,
                    "In der Tabelle \"" + m_name +
                        "\" können erst wieder Datensätze angelegt, gelöscht oder im Schlüssel "
                        "geändert werden, wenn die anderen Programme beendet sind, die ihr "
                        "Verzeichnis benutzen: " +
                        holder + ".",
                    lockFile, holder);
}

void checkTableCreation(const std::string& tablePath)
{
    const std::string dir = parentDir(tablePath);
    const std::string name = baseName(tablePath);
    for (const auto& p : directoryLocks(dir))
        if (p.held())
            throw Error(ErrorCode::LegacyClients,
                        "Die Tabelle \"" + name +
                            "\" kann erst angelegt werden, wenn die anderen Programme beendet "
                            "sind, die ihr Verzeichnis benutzen: " +
                            describeHold(p) + ".",
                        joinPath(dir, p.name), describeHold(p));
}

} // namespace pdx::detail
