// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The journal's lease: a journal names the process that wrote it (host name, process id,
// start stamp), and that process refreshes the lease while its change is under way. A reader
// that finds a journal rolls it back only when its writer is gone: on this computer, when no
// process of that id and start runs any more (or the writer gave the journal up); elsewhere,
// when the lease has not been refreshed for its whole duration, which lies well beyond any
// pause between two refreshes. That keeps a live writer's journal safe also where our writer
// lock is not passed between computers (byte-range locks kept local to each client).
//
// The lease follows the journal's trailer, so a journal stays readable by versions that know
// no lease (they read up to the trailer). A journal is written under a name of its writer's
// own, synced, and only then linked to the journal's name: a journal under that name is
// always complete, and a reader never removes one that is still being written.

#include "Process.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pdx::detail {

class File;

struct LeaseView {
    bool present = false;  // a lease follows the trailer
    bool readable = false; // its writer's identity could be read
    ProcessIdentity writer;
    std::uint32_t durationMs = 0;
    bool refreshReadable = false; // the last refresh arrived whole
    std::uint64_t stampMs = 0;    // the writer's clock at its last refresh
    std::uint64_t counter = 0;
    bool released = false; // the writer gave the journal up
    std::vector<std::uint8_t> refreshBytes;
};

// The lease in journal from offset at (the end of its trailer); not present when nothing
// follows the trailer.
LeaseView readLease(const std::vector<std::uint8_t>& journal, std::size_t at);

// Why the journal's writer may still be at work (German, for the refusal); empty when the
// writer is gone or its lease ran out. A lease that is there but cannot be read is the
// caller's to refuse. journalPath: where the journal lies (a reader
// remembers how long it has watched a lease stand still).
std::string writerAtWork(const LeaseView& lease, const std::string& journalPath);

class JournalLease {
public:
    // Appends a lease naming this process to journal (complete, with its trailer), writes it
    // under a name of this process's own beside journalPath with the owner, group and
    // permission bits of the table (never more readable than the table), syncs it, links it
    // to journalPath (never over another journal) and syncs the directory. Then a thread
    // refreshes the lease until the object ends. Throws when anything of it fails; nothing is
    // left under journalPath then.
    static std::unique_ptr<JournalLease> publish(const std::string& journalPath,
                                                 std::vector<std::uint8_t> journal,
                                                 const std::string& tablePath);
    // Stops refreshing. A journal still there is marked given up, so that the next reader
    // rolls it back at once instead of waiting for the lease to run out.
    ~JournalLease();
    JournalLease(const JournalLease&) = delete;
    JournalLease& operator=(const JournalLease&) = delete;

    // Whether the lease was refreshed recently enough that no reader can have judged it run
    // out: a writer that stalled longer writes nothing more.
    bool held() const;

private:
    JournalLease() = default;
    void refreshLoop();
    bool refresh(bool release);

    std::unique_ptr<File> m_file;
    std::string m_path;
    std::uint64_t m_refreshOffset = 0;
    std::uint32_t m_durationMs = 0;
    std::uint64_t m_counter = 0;
    std::chrono::steady_clock::time_point m_lastRefresh;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace pdx::detail
