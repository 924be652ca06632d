// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rw {

// What the running operating system is, determined once when the program starts.
struct OsFacts {
    // The Windows facts; all false on other systems.
    bool ntFamily = false;
    bool win2000 = false; // NT 5.0
    bool winXP = false;   // NT 5.1 (the 64-bit workstation edition, NT 5.2, is not)
    bool win2003 = false; // NT 5.2 as a server, R2 excluded
    // Name and version a system outside the Windows family gives itself (on Linux from
    // os-release, e.g. "Debian GNU/Linux 12 (bookworm)"); empty on Windows.
    std::string otherSystemName;
};

struct ProcessorInfo {
    std::string manufacturer; // short name, at most 10 characters
    unsigned mhz = 0;         // normalised clock frequency; 0 when it cannot be measured
};

// A failure the operating system reported, with its error code and a German text.
class OsError : public std::runtime_error {
public:
    OsError(int code, const std::string& what);
    int code() const { return m_code; }

private:
    int m_code;
};

// Facts about the computer: operating system, processor and memory. One implementation per
// operating system; tests script their own.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    virtual const OsFacts& osFacts() const = 0;
    virtual unsigned processorCount() = 0;
    // Measures the clock frequency on every call.
    virtual ProcessorInfo processorInfo() = 0;
    // Total physical memory in bytes; throws OsError when the system cannot report it.
    virtual std::uint64_t totalPhysicalMemory() = 0;
    // "SP" and the major number of the installed service pack; empty when there is none.
    virtual std::string servicePackText() = 0;
    // The edition ("Professional", "Server", …, or on Linux the distribution's variant);
    // empty when it cannot be named.
    virtual std::string editionText() = 0;
};

// The service of the operating system the program runs on. Its operating-system facts are
// determined when the program starts.
SystemInfo& systemInfo();

} // namespace rw
