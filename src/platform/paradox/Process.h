// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Who a process is, for the journal's lease: the computer's name, the process id and a stamp
// of the process's start, which tells a process apart from a later one that got the same id.

#include <cstdint>
#include <string>

namespace pdx::detail {

struct ProcessIdentity {
    std::string host;
    std::uint64_t pid = 0;
    std::uint64_t start = 0; // 0: the system does not tell
};

// This process (the host name as the system reports it, never empty).
const ProcessIdentity& thisProcess();

// Whether the process named by id runs on this computer now: its id is taken by a process
// that started at the stamp (where one is known). A process that has ended but was not
// reaped yet counts as gone; one we may not look at counts as running.
bool processRunning(std::uint64_t pid, std::uint64_t start);

} // namespace pdx::detail
