// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalLease.h"
#include "Fnv1a.h"

#include "Bytes.h"
#include "FaultInjection.h"
#include "FileIo.h"
#include "Paradox.h"
#include "TableFile.h"
#include "TablePaths.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <set>

namespace pdx::detail {

namespace {

using Bytes = std::vector<std::uint8_t>;

const char kLeaseMagic[8] = {'R', 'W', 'P', 'D', 'X', 'L', '0', '1'};
// A host name longer than this is not one a writer of ours wrote.
constexpr std::uint32_t kMaxHost = 1024;
// The refresh: the writer's clock, a counter and a flag, each 8 bytes, and their checksum;
// rewritten in place as a whole.
constexpr std::size_t kRefreshBytes = 32;
constexpr std::uint64_t kReleased = 1;
// How far another computer's clock may be ahead of ours before a lease it wrote long ago
// counts as run out without being watched for its whole duration.
constexpr std::uint64_t kClockMarginMs = 10 * 60 * 1000;

std::uint64_t checksum(const std::uint8_t* p, std::size_t n)
{
    return fnv1a(p, n);
}

void putLe64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t le64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t wallMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

ProcessIdentity leaseIdentity()
{
    ProcessIdentity me = thisProcess();
    if (!leaseHostOverride().empty())
        me.host = leaseHostOverride();
    return me;
}

std::array<std::uint8_t, kRefreshBytes> refreshBlock(std::uint64_t stamp, std::uint64_t counter,
                                                     std::uint64_t flags)
{
    std::array<std::uint8_t, kRefreshBytes> r{};
    putLe64(&r[0], stamp);
    putLe64(&r[8], counter);
    putLe64(&r[16], flags);
    putLe64(&r[24], checksum(r.data(), 24));
    return r;
}

// What a reader has seen of the leases it found: a lease that stands still while it watches
// runs out by our own clock, whatever the writer's clock says.
struct Watched {
    Bytes refresh;
    std::chrono::steady_clock::time_point since;
};
std::mutex g_watchedMutex;
std::map<std::string, Watched> g_watched;

// Whether the lease stood still for its whole duration while we watched it.
bool watchedRunOut(const LeaseView& lease, const std::string& journalPath)
{
    const std::string key = journalPath + '\n' + lease.writer.host + '\n' +
                            std::to_string(lease.writer.pid) + '\n' +
                            std::to_string(lease.writer.start);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> g(g_watchedMutex);
    if (g_watched.size() > 1000)
        g_watched.clear();
    auto it = g_watched.find(key);
    if (it == g_watched.end() || it->second.refresh != lease.refreshBytes) {
        g_watched[key] = {lease.refreshBytes, now};
        return false;
    }
    return now - it->second.since >= std::chrono::milliseconds(lease.durationMs);
}

std::atomic<unsigned> g_published{0};

// The journals whose leases this process holds now.
std::mutex g_liveMutex;
std::multiset<std::string> g_live;

bool liveHere(const std::string& journalPath)
{
    std::lock_guard<std::mutex> g(g_liveMutex);
    return g_live.count(canonicalPath(journalPath)) > 0;
}

} // namespace

LeaseView readLease(const Bytes& j, std::size_t at)
{
    LeaseView v;
    if (at >= j.size())
        return v;
    v.present = true;
    std::size_t pos = at;
    auto need = [&](std::size_t n) { return j.size() - pos >= n; };
    if (!need(12) || std::memcmp(&j[pos], kLeaseMagic, 8) != 0)
        return v;
    const std::uint32_t hostLen = le32(&j[pos + 8]);
    pos += 12;
    if (hostLen == 0 || hostLen > kMaxHost || !need(hostLen + 8 + 8 + 4 + 8))
        return v;
    v.writer.host.assign(reinterpret_cast<const char*>(&j[pos]), hostLen);
    pos += hostLen;
    v.writer.pid = le64(&j[pos]);
    v.writer.start = le64(&j[pos + 8]);
    v.durationMs = le32(&j[pos + 16]);
    if (le64(&j[pos + 20]) != checksum(&j[at], pos + 20 - at))
        return v;
    pos += 28;
    v.readable = true;
    if (!need(kRefreshBytes))
        return v;
    v.refreshBytes.assign(j.begin() + static_cast<std::ptrdiff_t>(pos),
                          j.begin() + static_cast<std::ptrdiff_t>(pos + kRefreshBytes));
    if (le64(&j[pos + 24]) != checksum(&j[pos], 24))
        return v; // a refresh caught half-written; the next look sees it whole
    v.refreshReadable = true;
    v.stampMs = le64(&j[pos]);
    v.counter = le64(&j[pos + 8]);
    v.released = (le64(&j[pos + 16]) & kReleased) != 0;
    return v;
}

std::string writerAtWork(const LeaseView& lease, const std::string& journalPath)
{
    if (!lease.present)
        return {}; // written by a version that knows no lease: rolled back as it always was
    if (!lease.readable)
        return "sie nennt ihren Schreiber nicht lesbar.";
    if (lease.refreshReadable && lease.released)
        return {};
    const ProcessIdentity me = leaseIdentity();
    const std::string who =
        "Prozess " + std::to_string(lease.writer.pid) + " auf \"" + lease.writer.host + "\"";
    if (equalsNoCase(lease.writer.host, me.host)) {
        if (lease.writer.pid == me.pid && lease.writer.start == me.start) {
            // A commit of this process that failed and left its journal is over.
            if (!liveHere(journalPath))
                return {};
        } else if (!processRunning(lease.writer.pid, lease.writer.start))
            return {};
    }
    // Another computer, or a process here that runs but no longer refreshes its lease.
    if (lease.refreshReadable && lease.durationMs > 0 &&
        lease.stampMs + lease.durationMs + kClockMarginMs < wallMs())
        return {};
    if (watchedRunOut(lease, journalPath))
        return {};
    return "ihr Schreiber (" + who + ") ändert die Tabelle noch.";
}

std::unique_ptr<JournalLease> JournalLease::publish(const std::string& journalPath, Bytes journal,
                                                    const std::string& tablePath)
{
    std::unique_ptr<JournalLease> lease(new JournalLease);
    const ProcessIdentity me = leaseIdentity();
    lease->m_durationMs = static_cast<std::uint32_t>(leaseDurationMs());
    const std::size_t at = journal.size();
    journal.insert(journal.end(), kLeaseMagic, kLeaseMagic + 8);
    const std::string host = me.host.substr(0, kMaxHost);
    std::uint8_t n[8];
    putLe32(n, static_cast<std::uint32_t>(host.size()));
    journal.insert(journal.end(), n, n + 4);
    journal.insert(journal.end(), host.begin(), host.end());
    putLe64(n, me.pid);
    journal.insert(journal.end(), n, n + 8);
    putLe64(n, me.start);
    journal.insert(journal.end(), n, n + 8);
    putLe32(n, lease->m_durationMs);
    journal.insert(journal.end(), n, n + 4);
    putLe64(n, checksum(&journal[at], journal.size() - at));
    journal.insert(journal.end(), n, n + 8);
    lease->m_refreshOffset = journal.size();
    const auto refresh = refreshBlock(wallMs(), 0, 0);
    journal.insert(journal.end(), refresh.begin(), refresh.end());

    // A name of this process's own: a leftover under it is of a process of ours that had our
    // id before and is gone, since we have it now.
    const std::string tmp =
        journalPath + "." + std::to_string(me.pid) + "-" + std::to_string(++g_published) + ".tmp";
    if (entryExists(tmp))
        removeFile(tmp);
    const std::string dir = parentDir(journalPath);
    auto file = std::make_unique<File>(tmp, File::Mode::CreateNewNoFollow);
    bool placed = false;
    try {
        shareTableOwnership(*file, tablePath);
        file->writeAt(0, journal.data(), journal.size());
        file->sync();
        try {
            placeFile(tmp, journalPath);
        } catch (const Error&) {
            if (!entryExists(journalPath))
                throw;
            // Another writer's journal: that writer is at work on the table, whatever our
            // lock said (a mount that passes no locks between computers).
            throw Error(ErrorCode::Locked,
                        "Die Tabelle \"" + baseName(tablePath) +
                            "\" wird gerade von einem anderen Programm geändert; es wurde nichts "
                            "geschrieben. Bitte noch einmal versuchen.",
                        baseName(tablePath));
        }
        placed = true;
        try {
            removeFile(tmp);
        } catch (...) {
            // A second name of the journal, removed with it or by the next writer of our id.
        }
        // The journal's name must be on disk before the first byte of the table changes, or
        // a power cut could leave torn rows and no journal.
        syncDirectory(dir);
    } catch (...) {
        file->close();
        try {
            if (placed)
                removeFile(journalPath);
            removeFile(tmp);
        } catch (...) {
            // Left for the next reader or writer, which finds nothing to roll back.
        }
        throw; // nothing of the table was touched yet
    }
    lease->m_file = std::move(file);
    lease->m_path = journalPath;
    lease->m_lastRefresh = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> g(g_liveMutex);
        g_live.insert(canonicalPath(journalPath));
    }
    lease->m_thread = std::thread([l = lease.get()] { l->refreshLoop(); });
    journalPublished();
    return lease;
}

JournalLease::~JournalLease()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard<std::mutex> g(g_liveMutex);
        auto it = g_live.find(canonicalPath(m_path));
        if (it != g_live.end())
            g_live.erase(it);
    }
    // A journal its writer leaves behind is given up at once; one that is gone needs nothing.
    try {
        if (m_file && m_file->isOpen() && m_file->linkCount() > 0)
            refresh(true);
    } catch (...) {
    }
}

bool JournalLease::held() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return std::chrono::steady_clock::now() - m_lastRefresh <
           std::chrono::milliseconds(m_durationMs / 2);
}

bool JournalLease::refresh(bool release)
{
    const auto block = refreshBlock(wallMs(), ++m_counter, release ? kReleased : 0);
    return m_file->refreshAt(m_refreshOffset, block.data(), block.size());
}

void JournalLease::refreshLoop()
{
    const auto every = std::chrono::milliseconds(leaseRefreshMs());
    std::unique_lock<std::mutex> g(m_mutex);
    while (!m_wake.wait_for(g, every, [this] { return m_stop; })) {
        g.unlock();
        // Counted from before the write: a reader may have seen the last one that early.
        const auto attempt = std::chrono::steady_clock::now();
        const bool ok = refresh(false);
        g.lock();
        if (ok)
            m_lastRefresh = attempt;
    }
}

} // namespace pdx::detail
