// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer on Windows: handles opened for sharing with the products, which keep their
// tables open while we write; positioned reads and writes through OVERLAPPED offsets, so no
// file pointer is shared and no text mode can touch a byte.
#include "FileIo.h"

#include "FaultInjection.h"
#include "Paradox.h"
#include "SystemErrorText.h"
#include "TablePaths.h"
#include "Utf8Path.h"

#include <windows.h>

#include <algorithm>
#include <limits>

namespace pdx {
namespace {

std::wstring widePath(const std::string& path)
{
    try {
        return pathFromUtf8(path).wstring();
    } catch (const std::exception&) {
        throw Error(ErrorCode::NotFound,
                    "Der Dateiname \"" + path + "\" ist kein gültiger UTF-8-Text.", path);
    }
}

std::string sysMessage(DWORD err)
{
    return rw::sys::germanWindowsError(err);
}

bool heldByOther(DWORD err)
{
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

// Another program opened the file without sharing it with us, or locks the range we need:
// the same answer as a live lock of a legacy client.
[[noreturn]] void throwHeld(const std::string& path, bool writing)
{
    throw Error(ErrorCode::Locked,
                "Die Tabelle \"" + detail::baseName(path) +
                    "\" wird von einem anderen Programm benutzt und kann jetzt nicht " +
                    (writing ? "geändert" : "gelesen") + " werden (Datei " +
                    detail::baseName(path) + ").",
                detail::baseName(path));
}

OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

} // namespace

namespace detail {

File::File(const std::string& path, Mode mode) : m_path(path)
{
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::Read:
        access = GENERIC_READ;
        break;
    case Mode::ReadWrite:
        break;
    case Mode::CreateNew:
        disposition = CREATE_NEW;
        break;
    case Mode::CreateOrTruncate:
        disposition = CREATE_ALWAYS;
        break;
    case Mode::ReadNoFollow:
        access = GENERIC_READ;
        break;
    case Mode::ReadWriteNoFollow:
        break;
    case Mode::CreateNewNoFollow:
        disposition = CREATE_NEW;
        break;
    }
    const bool noFollow = mode == Mode::ReadNoFollow || mode == Mode::ReadWriteNoFollow ||
                          mode == Mode::CreateNewNoFollow;
    const bool createNew = mode == Mode::CreateNew || mode == Mode::CreateNewNoFollow;
    const std::wstring wide = widePath(path);
    // Shared for reading, writing and renaming: the products go on using their tables. The
    // NoFollow modes open a reparse point (symbolic link, junction) itself instead of its
    // target, and then refuse it below.
    HANDLE h = ::CreateFileW(
        wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        disposition, FILE_ATTRIBUTE_NORMAL | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0u),
        nullptr);
    if (h != INVALID_HANDLE_VALUE && noFollow) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
        if (!ok ||
            (info.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
            ::CloseHandle(h);
            if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                throw Error(ErrorCode::Io,
                            "Die Datei \"" + path +
                                "\" ist ein symbolischer Verweis und wird nicht geschrieben.",
                            path);
            throw Error(ErrorCode::Io, "Die Datei \"" + path + "\" ist keine gewöhnliche Datei.",
                        path);
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (createNew && (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS))
            throw Error(ErrorCode::Io, "Die Datei \"" + path + "\" existiert bereits.", path);
        if (heldByOther(err))
            throwHeld(path, mode != Mode::Read && mode != Mode::ReadNoFollow);
        const ErrorCode code = (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
                                   ? ErrorCode::NotFound
                                   : ErrorCode::Io;
        throw Error(code,
                    "Die Datei \"" + path + "\" kann nicht geöffnet werden: " + sysMessage(err),
                    path);
    }
    m_handle = h;
    if (createNew || mode == Mode::CreateOrTruncate)
        noteFileOp(testing::FileOp::Kind::Create, path);
}

File::~File()
{
    close();
}

File::File(File&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path))
{
    other.m_handle = nullptr;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        other.m_handle = nullptr;
    }
    return *this;
}

void File::close()
{
    if (m_handle)
        ::CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

std::uint64_t File::size() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(static_cast<HANDLE>(m_handle), &size) || size.QuadPart < 0)
        throw Error(ErrorCode::Io, "Die Datei \"" + m_path + "\" kann nicht gelesen werden.",
                    m_path);
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t File::readAt(std::uint64_t offset, void* buffer, std::size_t n) const
{
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
        OVERLAPPED ov = at(offset + done);
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
        if (!::ReadFile(static_cast<HANDLE>(m_handle), out + done, want, &got, &ov)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            if (heldByOther(err))
                throwHeld(m_path, false);
            throw Error(ErrorCode::Io,
                        "Lesefehler in der Datei \"" + m_path + "\": " + sysMessage(err), m_path);
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void File::writeAt(std::uint64_t offset, const void* buffer, std::size_t n)
{
    injectedFault(m_path);
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        OVERLAPPED ov = at(offset + done);
        DWORD put = 0;
        const auto want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
        if (!::WriteFile(static_cast<HANDLE>(m_handle), in + done, want, &put, &ov) || put == 0) {
            const DWORD err = ::GetLastError();
            if (heldByOther(err))
                throwHeld(m_path, true);
            throw Error(ErrorCode::Io,
                        "Schreibfehler in der Datei \"" + m_path + "\": " + sysMessage(err),
                        m_path);
        }
        done += put;
    }
    noteFileOp(testing::FileOp::Kind::Write, m_path, offset, buffer, n);
}

void File::truncate(std::uint64_t size)
{
    injectedFault(m_path);
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(static_cast<HANDLE>(m_handle), FileEndOfFileInfo, &info,
                                      sizeof info)) {
        const DWORD err = ::GetLastError();
        if (heldByOther(err))
            throwHeld(m_path, true);
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + m_path + "\": " + sysMessage(err), m_path);
    }
    noteFileOp(testing::FileOp::Kind::Truncate, m_path, size);
}

void File::sync()
{
    injectedFault(m_path);
    injectedSyncFault(m_path);
    if (!::FlushFileBuffers(static_cast<HANDLE>(m_handle)))
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + m_path +
                        "\": " + sysMessage(::GetLastError()),
                    m_path);
    noteFileOp(testing::FileOp::Kind::Sync, m_path);
}

bool File::refreshAt(std::uint64_t offset, const void* buffer, std::size_t n)
{
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        OVERLAPPED ov = at(offset + done);
        DWORD put = 0;
        const auto want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
        if (!::WriteFile(static_cast<HANDLE>(m_handle), in + done, want, &put, &ov) || put == 0)
            return false;
        done += put;
    }
    return ::FlushFileBuffers(static_cast<HANDLE>(m_handle)) != 0;
}

std::uint64_t File::linkCount() const
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(static_cast<HANDLE>(m_handle), &info))
        throw Error(ErrorCode::Io, "Die Datei \"" + m_path + "\" kann nicht geprüft werden.",
                    m_path);
    return info.nNumberOfLinks;
}

void shareTableOwnership(File&, const std::string&)
{
    // Who may read a file is an access-control list here, inherited from the table's
    // directory like the table's own.
}

void syncDirectory(const std::string& dir)
{
    injectedFault(dir);
    injectedSyncFault(dir);
    noteFileOp(testing::FileOp::Kind::SyncDir, dir);
    // Nothing to do: NTFS journals its directory entries itself, and Windows offers no
    // flush of a directory that works without write access to it (FlushFileBuffers on a
    // directory handle needs it, and network shares refuse it).
}

bool removeFile(const std::string& path)
{
    injectedFault(path);
    std::wstring wide;
    try {
        wide = widePath(path);
    } catch (const Error&) {
        return false;
    }
    // A file another handle still has open (our readers' look at a companion file's stamp, a
    // virus scanner, a backup program) is only marked for deletion and keeps its name until
    // that handle is closed: a journal seen there after its commit would be taken for an
    // unfinished change and rolled back. So the name is given up first, by a rename to one
    // nobody looks for; a file that cannot be renamed is deleted as it is.
    const std::wstring gone = wide + L".rwdel";
    if (::MoveFileExW(wide.c_str(), gone.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(gone.c_str());
        noteFileOp(testing::FileOp::Kind::Remove, path);
        return true;
    }
    if (::DeleteFileW(wide.c_str())) {
        noteFileOp(testing::FileOp::Kind::Remove, path);
        return true;
    }
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

void placeFile(const std::string& from, const std::string& to)
{
    injectedFault(to);
    const std::wstring wideFrom = widePath(from), wideTo = widePath(to);
    if (::CreateHardLinkW(wideTo.c_str(), wideFrom.c_str(), nullptr)) {
        noteFileOp(testing::FileOp::Kind::Link, from, 0, nullptr, 0, to);
        return;
    }
    DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS || entryExists(to))
        throw Error(ErrorCode::Io, "Die Datei \"" + to + "\" existiert bereits.", to);
    // File systems without links (FAT, some shares): renamed, never over an existing file
    // (no MOVEFILE_REPLACE_EXISTING).
    if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) {
        noteFileOp(testing::FileOp::Kind::Link, from, 0, nullptr, 0, to);
        noteFileOp(testing::FileOp::Kind::Remove, from);
        return;
    }
    err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
        throw Error(ErrorCode::Io, "Die Datei \"" + to + "\" existiert bereits.", to);
    throw Error(ErrorCode::Io,
                "Die Datei \"" + to + "\" kann nicht angelegt werden: " + sysMessage(err), to);
}

bool entryExists(const std::string& path)
{
    std::wstring wide;
    try {
        wide = widePath(path);
    } catch (const Error&) {
        return false;
    }
    // The entry itself: a reparse point counts, whatever it names.
    return ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Opens the entry itself (not a reparse point's target) for its attributes only.
HANDLE openForInfo(const std::string& path, bool follow)
{
    std::wstring wide;
    try {
        wide = widePath(path);
    } catch (const Error&) {
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0u : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool infoOf(const std::string& path, bool follow, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE h = openForInfo(path, follow);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
}

} // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return infoOf(a, false, ia) && infoOf(b, false, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string fileStamp(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!infoOf(path, true, info))
        return {};
    const auto join = [](DWORD high, DWORD low) {
        return std::to_string((static_cast<std::uint64_t>(high) << 32) | low);
    };
    return std::to_string(info.dwVolumeSerialNumber) + ':' +
           join(info.nFileIndexHigh, info.nFileIndexLow) + ':' +
           join(info.nFileSizeHigh, info.nFileSizeLow) + ':' +
           join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) + ':' +
           join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
}

std::string foreignWriterProblem(const File&, const std::string&)
{
    // Not checked on Windows: who may write a file is an access-control list there, not an
    // owner and mode bits, and the tables' directory on a share is normally writable by every
    // user of the products anyway, so a comparison with the table would tell nothing.
    return {};
}

} // namespace detail
} // namespace pdx
