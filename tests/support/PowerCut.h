// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A power-cut model of one directory: given its files before a change and the operations the
// change did (creates, writes, truncations, syncs of files and of the directory, links and
// removals, in order), it builds the states a power cut after any of those operations may
// leave on disk. What was synced is certain; what was not may be lost, kept, kept in another
// order than written, or torn at 512-byte sectors; a file that grew may keep its new size but
// not its data (zeros). Names made or removed since the last directory sync may or may not be
// there, each on its own. Each state can then be written into a directory and recovered.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rwtest {

struct DiskOp {
    enum class Kind { Create, Write, Truncate, Sync, SyncDir, Link, Remove };
    Kind kind;
    std::string name;         // file name within the directory (Link: the existing name)
    std::string target;       // Link: the new name
    std::uint64_t offset = 0; // Write: where; Truncate: the new size
    std::vector<std::uint8_t> bytes;
};

// The directory's regular files, by name, as a power cut left them.
using DiskState = std::map<std::string, std::vector<std::uint8_t>>;

class PowerCutModel {
public:
    // Takes the directory's regular files as they are now as the state before the change.
    explicit PowerCutModel(const std::filesystem::path& dir);

    const std::filesystem::path& dir() const { return m_dir; }
    // Records an operation on path; operations outside the directory are left out.
    void record(DiskOp::Kind kind, const std::string& path, const std::string& target,
                std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
    std::size_t operations() const { return m_ops.size(); }
    const std::vector<DiskOp>& ops() const { return m_ops; }

    // The distinct states a power cut right after the first cut operations may leave.
    std::vector<DiskState> statesAt(std::size_t cut) const;

    // Makes dir hold exactly the files of state (other regular files are removed).
    static void write(const DiskState& state, const std::filesystem::path& dir);

private:
    std::filesystem::path m_dir;
    DiskState m_before;
    std::vector<DiskOp> m_ops;
};

} // namespace rwtest
