// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemFacts.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace rw {

OsError::OsError(int code, const std::string& what) : std::runtime_error(what), m_code(code)
{
}

namespace sysfacts {
namespace {

std::string_view trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Calls line(text) for every line of text, without its line end; stops when line returns
// false.
template <typename F> void forEachLine(std::string_view text, F line)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view one = text.substr(0, end);
        if (!line(one))
            return;
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

// The value of a shell-style assignment's right-hand side as os-release(5) allows it: one
// word, or a text in double or single quotes in which a backslash takes the next character
// literally (double quotes only).
std::string unquote(std::string_view value)
{
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\''))
        return std::string(value);
    const char quote = value.front();
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == quote)
            return out;
        if (c == '\\' && quote == '"' && i + 1 < value.size()) {
            out += value[++i];
            continue;
        }
        out += c;
    }
    return out; // no closing quote: take what is there
}

bool validKey(std::string_view key)
{
    if (key.empty())
        return false;
    for (char c : key) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Control characters would break the one-line value of a dialog row.
std::string printable(std::string s)
{
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return s;
}

} // namespace

std::string vendorShortName(std::string_view cpuidVendor)
{
    // The twelve-character vendor texts that processors put into EBX, EDX, ECX of CPUID
    // leaf 0.
    static const std::pair<std::string_view, std::string_view> vendors[] = {
        {"GenuineIntel", "Intel"},    {"GenuineIotel", "Intel"},     {"AuthenticAMD", "AMD"},
        {"AMDisbetter!", "AMD"},      {"CyrixInstead", "Cyrix"},     {"CentaurHauls", "Centaur"},
        {"NexGenDriven", "NexGen"},   {"GenuineTMx86", "Transmeta"}, {"TransmetaCPU", "Transmeta"},
        {"RiseRiseRise", "Rise"},     {"UMC UMC UMC ", "UMC"},       {"SiS SiS SiS ", "SiS"},
        {"Geode by NSC", "NSC"},      {"HygonGenuine", "Hygon"},     {"  Shanghai  ", "Zhaoxin"},
        {"Vortex86 SoC", "Vortex86"},
    };
    for (const auto& [id, name] : vendors) {
        if (cpuidVendor == id)
            return std::string(name);
    }
    return std::string(kUnknownManufacturer);
}

std::string armImplementerName(unsigned code)
{
    static const std::pair<unsigned, std::string_view> implementers[] = {
        {0x41, "ARM"},       {0x42, "Broadcom"}, {0x43, "Cavium"}, {0x46, "Fujitsu"},
        {0x48, "HiSilicon"}, {0x4E, "NVIDIA"},   {0x50, "APM"},    {0x51, "Qualcomm"},
        {0x53, "Samsung"},   {0x56, "Marvell"},  {0x61, "Apple"},  {0x69, "Intel"},
        {0xC0, "Ampere"},
    };
    for (const auto& [id, name] : implementers) {
        if (code == id)
            return std::string(name);
    }
    return std::string(kUnknownManufacturer);
}

std::string manufacturerFromCpuinfo(std::string_view cpuinfo)
{
    std::string result(kUnknownManufacturer);
    forEachLine(cpuinfo, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return true;
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (key == "vendor_id") {
            result = vendorShortName(value);
            return false;
        }
        if (key == "CPU implementer") {
            // "0x41": one byte in hex.
            unsigned code = 0;
            std::string_view digits = value;
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
                digits.remove_prefix(2);
            if (digits.empty() || digits.size() > 2)
                return false;
            for (char c : digits) {
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                if (d < 0)
                    return false;
                code = code * 16 + unsigned(d);
            }
            result = armImplementerName(code);
            return false;
        }
        return true;
    });
    return result;
}

// Processors are sold at multiples of their bus clock: 100 MHz today, 33⅓, 66⅔ or 133⅓ MHz
// (times whole or half multipliers) on older machines. All of these are multiples of
// 33⅓ MHz, so a measurement is rounded to the nearest such multiple and that to whole MHz:
// 2096.011 measured gives 2100, 2393.9 gives 2400, 1833.5 gives 1833, 2661 gives 2667.
// Below one step (an implausibly slow result) the measurement is only rounded; what cannot
// be a measurement at all (not positive, not finite, above 1,000,000 MHz) gives 0.
unsigned normaliseMhz(double measuredMhz)
{
    if (!std::isfinite(measuredMhz) || measuredMhz <= 0.0 || measuredMhz > 1e6)
        return 0;
    constexpr double step = 100.0 / 3.0;
    if (measuredMhz < step)
        return static_cast<unsigned>(std::lround(measuredMhz));
    const double steps = std::round(measuredMhz / step);
    return static_cast<unsigned>(std::lround(steps * step));
}

std::map<std::string, std::string> parseOsRelease(std::string_view text)
{
    std::map<std::string, std::string> result;
    forEachLine(text, [&](std::string_view line) {
        line = trim(line);
        if (line.empty() || line.front() == '#')
            return true;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return true;
        const std::string_view key = line.substr(0, eq);
        if (!validKey(key))
            return true;
        result[std::string(key)] = printable(unquote(trim(line.substr(eq + 1))));
        return true;
    });
    return result;
}

std::string osReleaseSystemName(const std::map<std::string, std::string>& osRelease)
{
    const auto value = [&](const char* key) {
        const auto it = osRelease.find(key);
        return it == osRelease.end() ? std::string() : it->second;
    };
    // os-release(5): NAME defaults to "Linux"; VERSION is the readable version,
    // VERSION_ID the bare number where the distribution gives no VERSION.
    std::string name = value("NAME");
    if (name.empty())
        name = "Linux";
    std::string version = value("VERSION");
    if (version.empty())
        version = value("VERSION_ID");
    return version.empty() ? name : name + " " + version;
}

namespace {

// Codes of the Windows version information (published in its SDK documentation).
constexpr unsigned kPlatformNT = 2;
constexpr unsigned kWorkstation = 1;
constexpr unsigned kDomainController = 2;
constexpr unsigned kServer = 3;
constexpr unsigned kSuiteEnterprise = 0x0002;
constexpr unsigned kSuiteDatacenter = 0x0080;
constexpr unsigned kSuitePersonal = 0x0200;
constexpr unsigned kSuiteBlade = 0x0400;

} // namespace

OsFacts windowsOsFacts(const WindowsVersion& v)
{
    OsFacts facts;
    facts.ntFamily = v.platformId == kPlatformNT;
    if (!facts.ntFamily || v.major != 5)
        return facts;
    facts.win2000 = v.minor == 0;
    facts.winXP = v.minor == 1;
    // NT 5.2 is Server 2003, its R2 release and the 64-bit workstation edition of XP; only
    // the first counts as Server 2003.
    facts.win2003 = v.minor == 2 && v.productType != kWorkstation && !v.serverR2;
    return facts;
}

std::string windowsEdition(const WindowsVersion& v)
{
    if (v.platformId != kPlatformNT)
        return {};
    if (v.productType == kWorkstation) {
        if (v.major == 4)
            return "Workstation";
        return (v.suiteMask & kSuitePersonal) ? "Home Edition" : "Professional";
    }
    if (v.productType == kServer || v.productType == kDomainController) {
        if (v.suiteMask & kSuiteDatacenter)
            return "Datacenter Server";
        if (v.suiteMask & kSuiteEnterprise) {
            // Windows 2000 called it Advanced Server; from Server 2003 on it is Enterprise.
            const bool from2003 = v.major > 5 || (v.major == 5 && v.minor >= 2);
            return from2003 ? "Enterprise" : "Advanced Server";
        }
        if (v.suiteMask & kSuiteBlade)
            return "Web Edition";
        return "Server";
    }
    return {};
}

OsError memoryUnknown(int code)
{
    return OsError(code, "Systemfehler. Code: " + std::to_string(code) +
                             ". Die Größe des Arbeitsspeichers konnte nicht ermittelt werden.");
}

std::string servicePackText(unsigned servicePackMajor)
{
    return servicePackMajor == 0 ? std::string() : "SP" + std::to_string(servicePackMajor);
}

} // namespace sysfacts
} // namespace rw
