// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The operating system's error codes as German text for the end of a message ("… konnte nicht
// geschrieben werden: Zugriff verweigert."). The common causes have words of their own; any
// other code is named by its number, so a user can still quote it. The system's own text is
// never used: it is English on most installations and would end a German sentence.

#include <string>
#include <system_error>

namespace rw::sys {

// A POSIX errno value (also what the C runtime sets on Windows).
std::string germanErrno(int err);
// A Windows system error code (GetLastError); the numbers are Windows' own, so the text is the
// same whichever system builds this.
std::string germanWindowsError(unsigned long code);
// The last error of this system: errno on POSIX systems, a GetLastError() code on Windows.
std::string germanSystemError(unsigned long code);
// The code of the last failed call of this system: errno on POSIX systems, GetLastError() on
// Windows. Read it right after the failure, before anything else can change it.
unsigned long lastSystemError();
// A std::error_code from the standard library (std::filesystem and the like): the system's
// category carries errno on POSIX systems and GetLastError() codes on Windows.
std::string germanErrorCode(const std::error_code& ec);

} // namespace rw::sys
