// SPDX-License-Identifier: GPL-3.0-or-later
#include "X86Processor.h"

#include <chrono>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define RW_X86 1
#elif defined(_M_X64) || defined(_M_IX86)
#include <intrin.h>
#define RW_X86 1
#endif

namespace rw::sysfacts {

std::optional<std::string> cpuidVendor()
{
#ifdef RW_X86
    unsigned regs[4] = {}; // EAX, EBX, ECX, EDX
#if defined(_MSC_VER)
    int r[4] = {};
    __cpuid(r, 0);
    for (int i = 0; i < 4; ++i)
        regs[i] = static_cast<unsigned>(r[i]);
#else
    if (!__get_cpuid(0, &regs[0], &regs[1], &regs[2], &regs[3]))
        return std::nullopt;
#endif
    // The text runs through EBX, EDX, ECX in this order.
    char text[12];
    std::memcpy(text, &regs[1], 4);
    std::memcpy(text + 4, &regs[3], 4);
    std::memcpy(text + 8, &regs[2], 4);
    return std::string(text, sizeof text);
#else
    return std::nullopt;
#endif
}

std::optional<double> measureTimestampMhz()
{
#ifdef RW_X86
    // A busy wait rather than a sleep: processors whose counter follows the current clock
    // would count a slowed-down idle clock during a sleep. 25 ms keep the error far below
    // one normalisation step and are not noticed when a dialog opens.
    using Clock = std::chrono::steady_clock;
    constexpr auto window = std::chrono::milliseconds(25);
    const Clock::time_point t0 = Clock::now();
    const unsigned long long c0 = __rdtsc();
    Clock::time_point t1;
    do {
        t1 = Clock::now();
    } while (t1 - t0 < window);
    const unsigned long long c1 = __rdtsc();
    const double micros = std::chrono::duration<double, std::micro>(t1 - t0).count();
    if (c1 <= c0 || micros <= 0.0)
        return std::nullopt;
    return static_cast<double>(c1 - c0) / micros;
#else
    return std::nullopt;
#endif
}

} // namespace rw::sysfacts
