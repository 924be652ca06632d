// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parts of the system-information service that need no system calls: the readers of the
// texts the system hands us and the rules that turn raw facts into the service's answers.
// Shared by the per-system sources and tested on every system.

#include "SystemInfo.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace rw::sysfacts {

// Name used for a processor whose maker we cannot identify (fits the 10 characters).
inline constexpr std::string_view kUnknownManufacturer = "Unbekannt";

// Short name of a processor's maker from the vendor text of its CPUID instruction
// ("GenuineIntel" -> "Intel"); kUnknownManufacturer for any other text.
std::string vendorShortName(std::string_view cpuidVendor);

// Short name of an ARM processor's implementer code (the "CPU implementer" of Linux's
// /proc/cpuinfo, e.g. 0x41 -> "ARM"); kUnknownManufacturer for codes we do not know.
std::string armImplementerName(unsigned code);

// Manufacturer from the text of Linux's /proc/cpuinfo: its first "vendor_id" (x86) or
// "CPU implementer" (ARM); kUnknownManufacturer when neither is there or readable.
std::string manufacturerFromCpuinfo(std::string_view cpuinfo);

// A measured clock frequency brought to the value the maker sells the processor at.
unsigned normaliseMhz(double measuredMhz);

// The assignments of an os-release file (KEY=value lines, values optionally quoted);
// lines that are not assignments are skipped.
std::map<std::string, std::string> parseOsRelease(std::string_view text);
// Name and version of the system from those assignments, as the About dialog shows it.
std::string osReleaseSystemName(const std::map<std::string, std::string>& osRelease);

// What the Windows version information reports, in its own codes.
struct WindowsVersion {
    unsigned platformId = 0; // 2: NT family
    unsigned major = 0;
    unsigned minor = 0;
    unsigned servicePackMajor = 0;
    unsigned productType = 0; // 1 workstation, 2 domain controller, 3 server
    unsigned suiteMask = 0;
    bool serverR2 = false; // the system metric that marks Server 2003 R2
};

OsFacts windowsOsFacts(const WindowsVersion& v);
std::string windowsEdition(const WindowsVersion& v);
// The error for a total physical memory that the system could not report (code: the
// system's error code).
OsError memoryUnknown(int code);

// "SP" and the number, or empty for 0.
std::string servicePackText(unsigned servicePackMajor);

} // namespace rw::sysfacts
