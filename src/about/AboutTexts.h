// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the About dialog turns the facts of the system-information service into its texts.

#include "SystemInfo.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace rw {

// The name the "Betriebsystem" row shows, decided by the table of the operating-system
// facts; nullopt when no row of the table holds (the value stays empty and the edition and
// service-pack rows stay hidden).
std::optional<QString> operatingSystemName(const OsFacts& facts);

// "<count>x <maker> <MHz> MHz", e.g. "4x Intel 2400 MHz".
QString processorText(unsigned processorCount, const ProcessorInfo& info);

// Whole megabytes plus one, e.g. "8193 MByte" for 8,589,934,592 bytes.
QString memoryText(std::uint64_t totalBytes);

} // namespace rw
