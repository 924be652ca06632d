// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemErrorText.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace rw::sys {
namespace {

const char* const kAccessDenied = "Zugriff verweigert";
const char* const kNotFound = "Datei nicht gefunden";
const char* const kNoSpace = "kein Speicherplatz";
const char* const kReadOnly = "schreibgeschützt";
const char* const kInUse = "von einem anderen Programm geöffnet";

// The words the system information already uses for a code without a text of its own.
std::string numbered(unsigned long code)
{
    return "Systemfehler. Code: " + std::to_string(code);
}

} // namespace

std::string germanErrno(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return kAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return kNotFound;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return kNoSpace;
    case EROFS:
        return kReadOnly;
    case EBUSY:
    case ETXTBSY:
        return kInUse;
    case EEXIST:
        return "Datei ist bereits vorhanden";
    case EISDIR:
        return "ist ein Verzeichnis";
    case ENAMETOOLONG:
        return "Name zu lang";
    case EIO:
        return "Ein-/Ausgabefehler des Datenträgers";
    default:
        return numbered(static_cast<unsigned long>(err));
    }
}

std::string germanWindowsError(unsigned long code)
{
    // Windows' numbers (winerror.h), written out so that this reads the same everywhere.
    switch (code) {
    case 5:    // ERROR_ACCESS_DENIED
    case 1314: // ERROR_PRIVILEGE_NOT_HELD
        return kAccessDenied;
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
    case 15: // ERROR_INVALID_DRIVE
    case 53: // ERROR_BAD_NETPATH
    case 67: // ERROR_BAD_NET_NAME
        return kNotFound;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED
        return kNoSpace;
    case 19: // ERROR_WRITE_PROTECT
        return kReadOnly;
    case 32: // ERROR_SHARING_VIOLATION
    case 33: // ERROR_LOCK_VIOLATION
        return kInUse;
    case 80:  // ERROR_FILE_EXISTS
    case 183: // ERROR_ALREADY_EXISTS
        return "Datei ist bereits vorhanden";
    case 206: // ERROR_FILENAME_EXCED_RANGE
        return "Name zu lang";
    default:
        return numbered(code);
    }
}

std::string germanSystemError(unsigned long code)
{
#ifdef _WIN32
    return germanWindowsError(code);
#else
    return germanErrno(static_cast<int>(code));
#endif
}

unsigned long lastSystemError()
{
#ifdef _WIN32
    return ::GetLastError();
#else
    return static_cast<unsigned long>(errno);
#endif
}

std::string germanErrorCode(const std::error_code& ec)
{
    if (ec.category() == std::generic_category())
        return germanErrno(ec.value());
    if (ec.category() == std::system_category())
        return germanSystemError(static_cast<unsigned long>(ec.value()));
    // Another library's category: its own code, still in a German sentence.
    return numbered(static_cast<unsigned long>(ec.value()));
}

} // namespace rw::sys
