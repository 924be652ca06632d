// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An OS byte-range write lock on one region of an open table file: the lock a careful
// program takes while it reads a block and writes it back. Our commit holds it on a block
// while it re-reads the block's rows and writes ours, so that such a program neither
// overwrites our row with its stale copy of the block nor has its own write-back overwritten
// by us. It is taken without blocking, with a few short retries; a region another process
// keeps locked refuses the change as LegacyClients, as products holding the directory do
// (the user is offered to try again). On POSIX the lock is
// an open-file-description lock where the system has one (a lock taken on one descriptor is
// not dropped when the process closes another descriptor of the same file); on Windows it is
// LockFileEx on the handle the bytes are written through.

#include "FileIo.h"

#include <cstdint>
#include <string>

namespace pdx::detail {

class RegionLock {
public:
    // table: the name the refusal gives.
    RegionLock(const File& file, std::uint64_t offset, std::uint64_t length,
               const std::string& table);
    ~RegionLock();
    RegionLock(const RegionLock&) = delete;
    RegionLock& operator=(const RegionLock&) = delete;

private:
    bool tryLock();
    void unlock();

    const File& m_file;
    std::uint64_t m_offset;
    std::uint64_t m_length;
};

// How long a region stays locked by another process before the change is refused.
inline constexpr int kRegionLockTries = 8; // about half a second in all

} // namespace pdx::detail
