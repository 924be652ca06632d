// SPDX-License-Identifier: GPL-3.0-or-later
// The system-information service on Windows: the version information of the running system,
// the processor count and memory status of the kernel, CPUID and the time-stamp counter.
#include "SystemFacts.h"
#include "SystemInfo.h"
#include "X86Processor.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace rw {
namespace {

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// The version the system really runs. GetVersionEx reports the version a program's manifest
// names instead; the kernel's own function does not, so it is asked first.
OSVERSIONINFOEXW runningVersion()
{
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        // Through the generic function type: the exported address has the type it has.
        const auto fn = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
        if (fn && fn(&info) == 0)
            return info;
    }
    info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
        info = {};
    return info;
}

sysfacts::WindowsVersion windowsVersion()
{
    const OSVERSIONINFOEXW info = runningVersion();
    sysfacts::WindowsVersion v;
    v.platformId = info.dwPlatformId;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.servicePackMajor = info.wServicePackMajor;
    v.productType = info.wProductType;
    v.suiteMask = info.wSuiteMask;
    v.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    return v;
}

// The clock the system recorded for the first processor at boot, in MHz.
std::optional<double> registryMhz()
{
    DWORD mhz = 0;
    DWORD size = sizeof mhz;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     L"~MHz", RRF_RT_REG_DWORD, nullptr, &mhz, &size) != ERROR_SUCCESS ||
        mhz == 0)
        return std::nullopt;
    return static_cast<double>(mhz);
}

class WindowsSystemInfo final : public SystemInfo {
public:
    WindowsSystemInfo() : m_version(windowsVersion()), m_facts(sysfacts::windowsOsFacts(m_version))
    {
    }

    const OsFacts& osFacts() const override { return m_facts; }

    unsigned processorCount() override
    {
        SYSTEM_INFO si{};
        GetSystemInfo(&si);
        return si.dwNumberOfProcessors > 0 ? static_cast<unsigned>(si.dwNumberOfProcessors) : 1;
    }

    ProcessorInfo processorInfo() override
    {
        ProcessorInfo info;
        const auto vendor = sysfacts::cpuidVendor();
        info.manufacturer = vendor ? sysfacts::vendorShortName(*vendor)
                                   : std::string(sysfacts::kUnknownManufacturer);
        std::optional<double> mhz = sysfacts::measureTimestampMhz();
        if (!mhz)
            mhz = registryMhz();
        info.mhz = mhz ? sysfacts::normaliseMhz(*mhz) : 0;
        return info;
    }

    std::uint64_t totalPhysicalMemory() override
    {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        if (!GlobalMemoryStatusEx(&status)) {
            const int code = static_cast<int>(GetLastError());
            throw sysfacts::memoryUnknown(code);
        }
        return status.ullTotalPhys;
    }

    std::string servicePackText() override
    {
        return sysfacts::servicePackText(m_version.servicePackMajor);
    }

    std::string editionText() override { return sysfacts::windowsEdition(m_version); }

private:
    sysfacts::WindowsVersion m_version;
    OsFacts m_facts;
};

// Made during static initialisation, so the system's facts are taken when the program starts.
WindowsSystemInfo g_service;

} // namespace

SystemInfo& systemInfo()
{
    return g_service;
}

} // namespace rw
