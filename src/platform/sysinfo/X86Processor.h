// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The processor facts that x86 processors report themselves, the same on every operating
// system. On other processors both functions report that they know nothing.

#include <optional>
#include <string>

namespace rw::sysfacts {

// The twelve-character vendor text of CPUID leaf 0; nullopt on processors without CPUID.
std::optional<std::string> cpuidVendor();

// The time-stamp counter's rate in MHz, measured over a short busy wait against the steady
// clock; nullopt where there is no such counter.
std::optional<double> measureTimestampMhz();

} // namespace rw::sysfacts
