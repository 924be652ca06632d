// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's only path to the disk. Reads and writes at explicit offsets, so that one open
// file serves block reads, in-place writes and the journal. Write failures can be injected
// (FaultInjection.h) to test that a failed write never leaves a half-written table.

#include <cstdint>
#include <string>
#include <vector>

namespace pdx::detail {

class File {
public:
    // The NoFollow modes open only a regular file that is no symbolic link: files named by a
    // journal are reached that way, so that a planted link cannot send a write elsewhere.
    enum class Mode {
        Read,
        ReadWrite,
        CreateNew,
        CreateOrTruncate,
        ReadNoFollow,
        ReadWriteNoFollow,
        CreateNewNoFollow
    };

    File() = default;
    File(const std::string& path, Mode mode);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

#ifdef _WIN32
    bool isOpen() const
    {
        return m_handle != nullptr;
    }
#else
    bool isOpen() const
    {
        return m_fd >= 0;
    }
#endif
    const std::string& path() const
    {
        return m_path;
    }
    std::uint64_t size() const;

    // Reads up to n bytes; returns how many were read (fewer only at the end of the file).
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) const;
    void writeAt(std::uint64_t offset, const void* buffer, std::size_t n);
    void truncate(std::uint64_t size);
    void sync();
    // Writes and syncs a few bytes in place, beside the test seam (a background refresh whose
    // timing is not the change's own); false when it fails.
    bool refreshAt(std::uint64_t offset, const void* buffer, std::size_t n);
    // How many directory entries name the file (1 where the system cannot tell).
    std::uint64_t linkCount() const;
    void close();
#ifdef _WIN32
    void* handle() const
    {
        return m_handle;
    }
#else
    int fd() const
    {
        return m_fd;
    }
#endif

private:
#ifdef _WIN32
    void* m_handle = nullptr; // HANDLE; never INVALID_HANDLE_VALUE
#else
    int m_fd = -1;
#endif
    std::string m_path;
};

// Reads a whole small file (journals, lock-free probes); throws Io on failure.
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::uint64_t limit);
// Makes a new directory entry durable.
void syncDirectory(const std::string& dir);
// Removes a file; true when it is gone (also when it was not there).
bool removeFile(const std::string& path);
// Gives the file a second name, never replacing a file of that name (where the file system
// has no links: renamed after a check). Throws when it cannot.
void placeFile(const std::string& from, const std::string& to);
// Whether a directory entry of that name exists (a symbolic link counts, whatever it names).
bool entryExists(const std::string& path);
// Whether both names lead to one and the same file.
bool sameFile(const std::string& a, const std::string& b);
// Size, identity and time stamps of the file, to tell whether it changed; empty when it
// cannot be looked at.
std::string fileStamp(const std::string& path);
// Why a journal (open in journal) could have been written by someone who may not write the
// table: an owner who could not write it (by owner, group or mode), or write permission for
// group or others that the table does not give them. Empty when none.
std::string foreignWriterProblem(const File& journal, const std::string& tablePath);

// Gives a file made beside a table (open in file) the table's owner and group where we may,
// and the table's read and write bits, less the group's where the group could not be given:
// it is then no more readable than the table, and its owner is one who may write the table.
void shareTableOwnership(File& file, const std::string& tablePath);

// Counts a write, truncation or sync and throws Io when the test seam (FaultInjection.h) says
// this one fails.
void injectedFault(const std::string& path);

} // namespace pdx::detail
