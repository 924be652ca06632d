// SPDX-License-Identifier: GPL-3.0-or-later
// The system-information service on Linux: os-release for the system's name and variant,
// the kernel for processors and memory, CPUID and the time-stamp counter on x86.
#include "SystemFacts.h"
#include "SystemInfo.h"
#include "X86Processor.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

namespace rw {
namespace {

// Bounds for the system files we read: an os-release file is a few hundred bytes; the first
// processor's block of /proc/cpuinfo, which is all we need, is a few kilobytes even with a
// long flags line. Anything beyond is not read.
constexpr std::size_t kOsReleaseLimit = 64 * 1024;
constexpr std::size_t kCpuinfoLimit = 64 * 1024;
constexpr std::size_t kNumberFileLimit = 64;

std::string readBounded(const char* path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::map<std::string, std::string> readOsRelease()
{
    // os-release(5): /etc/os-release, and /usr/lib/os-release where the former is missing.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const std::string text = readBounded(path, kOsReleaseLimit);
        if (!text.empty())
            return sysfacts::parseOsRelease(text);
    }
    return {};
}

// The highest clock the kernel's frequency driver knows, in MHz; nullopt without one.
std::optional<double> cpufreqMaxMhz()
{
    const std::string text =
        readBounded("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", kNumberFileLimit);
    unsigned long long khz = 0;
    bool any = false;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        if (khz > 1'000'000'000ULL) // beyond any real clock; do not overflow
            return std::nullopt;
        khz = khz * 10 + unsigned(c - '0');
        any = true;
    }
    if (!any || khz == 0)
        return std::nullopt;
    return static_cast<double>(khz) / 1000.0;
}

class LinuxSystemInfo final : public SystemInfo {
public:
    LinuxSystemInfo()
    {
        // Never throws out of start-up: a system we cannot name stays unnamed.
        try {
            const auto osRelease = readOsRelease();
            m_facts.otherSystemName = sysfacts::osReleaseSystemName(osRelease);
            if (const auto it = osRelease.find("VARIANT"); it != osRelease.end())
                m_variant = it->second;
        } catch (...) {
            m_facts.otherSystemName = "Linux";
        }
    }

    const OsFacts& osFacts() const override { return m_facts; }

    unsigned processorCount() override
    {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        if (online > 0)
            return static_cast<unsigned>(online);
        const unsigned threads = std::thread::hardware_concurrency();
        return threads > 0 ? threads : 1;
    }

    ProcessorInfo processorInfo() override
    {
        ProcessorInfo info;
        if (const auto vendor = sysfacts::cpuidVendor())
            info.manufacturer = sysfacts::vendorShortName(*vendor);
        else
            info.manufacturer =
                sysfacts::manufacturerFromCpuinfo(readBounded("/proc/cpuinfo", kCpuinfoLimit));
        std::optional<double> mhz = sysfacts::measureTimestampMhz();
        if (!mhz)
            mhz = cpufreqMaxMhz();
        info.mhz = mhz ? sysfacts::normaliseMhz(*mhz) : 0;
        return info;
    }

    std::uint64_t totalPhysicalMemory() override
    {
        struct sysinfo si {};
        if (::sysinfo(&si) != 0) {
            const int code = errno;
            throw sysfacts::memoryUnknown(code);
        }
        const std::uint64_t unit = si.mem_unit == 0 ? 1 : si.mem_unit;
        return static_cast<std::uint64_t>(si.totalram) * unit;
    }

    // Linux has no service packs.
    std::string servicePackText() override { return {}; }

    std::string editionText() override { return m_variant; }

private:
    OsFacts m_facts;
    std::string m_variant;
};

// Made during static initialisation, so the system's facts are taken when the program starts.
LinuxSystemInfo g_service;

} // namespace

SystemInfo& systemInfo()
{
    return g_service;
}

} // namespace rw
