#include "Journal.h"

#include "Bytes.h"
#include "FileIo.h"
#include "Locks.h"
#include "Paradox.h"
#include "Utf8Path.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace pdx::detail {

namespace {

const char kMagic[8] = {'R', 'W', 'P', 'D', 'X', 'J', '0', '1'};
const char kTrailer[8] = {'C', 'O', 'M', 'M', 'I', 'T', 'O', 'K'};
// Journals hold old block images of one change; anything larger is not ours.
constexpr std::uint64_t kMaxJournal = 512ull * 1024 * 1024;

std::uint64_t checksum(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

void putLe64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t le64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void putString(std::vector<std::uint8_t>& out, const std::string& s)
{
    std::uint8_t n[4];
    putLe32(n, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), n, n + 4);
    out.insert(out.end(), s.begin(), s.end());
}

struct Entry {
    std::string path;
    std::uint64_t oldSize;
    std::uint64_t offset;
    std::vector<std::uint8_t> old;
};

struct Parsed {
    bool complete = false;
    std::string netDir;
    std::string lockPath;
    std::vector<Entry> entries;
};

// Reads a journal; every length is checked against the bytes that remain.
Parsed parseJournal(const std::vector<std::uint8_t>& j)
{
    Parsed p;
    std::size_t pos = 0;
    auto need = [&](std::size_t n) { return j.size() - pos >= n; };
    auto getString = [&](std::string& s) {
        if (!need(4))
            return false;
        std::uint32_t n = le32(&j[pos]);
        pos += 4;
        if (!need(n))
            return false;
        s.assign(reinterpret_cast<const char*>(&j[pos]), n);
        pos += n;
        return true;
    };
    if (!need(8) || std::memcmp(j.data(), kMagic, 8) != 0)
        return p;
    pos = 8;
    if (!getString(p.netDir) || !getString(p.lockPath) || !need(4))
        return p;
    std::uint32_t count = le32(&j[pos]);
    pos += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry e;
        if (!getString(e.path) || !need(20))
            return p;
        e.oldSize = le64(&j[pos]);
        e.offset = le64(&j[pos + 8]);
        std::uint32_t n = le32(&j[pos + 16]);
        pos += 20;
        if (!need(n))
            return p;
        e.old.assign(j.begin() + static_cast<std::ptrdiff_t>(pos),
                     j.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        p.entries.push_back(std::move(e));
    }
    if (!need(16) || std::memcmp(&j[pos], kTrailer, 8) != 0 ||
        le64(&j[pos + 8]) != checksum(j.data(), pos))
        return p;
    p.complete = true;
    return p;
}

void rollBack(const Parsed& p)
{
    std::map<std::string, std::uint64_t> sizes;
    std::map<std::string, File> files;
    for (const auto& e : p.entries) {
        sizes.emplace(e.path, e.oldSize);
        if (!files.count(e.path))
            files.emplace(e.path, File(e.path, File::Mode::ReadWrite));
    }
    for (auto it = p.entries.rbegin(); it != p.entries.rend(); ++it)
        if (!it->old.empty())
            files.at(it->path).writeAt(it->offset, it->old.data(), it->old.size());
    for (auto& [path, f] : files) {
        if (f.size() != sizes.at(path))
            f.truncate(sizes.at(path));
        f.sync();
    }
}

void removeFile(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(pathFromUtf8(path), ec);
}

std::string uniqueJournalName(const std::string& dir)
{
    // Process id, clock and a counter: two instances sharing one private directory, and two
    // changes within one process, never pick the same name.
    static std::atomic<unsigned> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char buf[96];
    std::snprintf(buf, sizeof buf, "pdxj-%ld-%llx-%u.jnl", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(now), counter++);
    return joinPath(dir, buf);
}

} // namespace

Transaction::Transaction(std::string privateDir, std::string netDir, std::string lockPath)
    : m_privateDir(std::move(privateDir)), m_netDir(std::move(netDir)),
      m_lockPath(std::move(lockPath))
{
}

void Transaction::write(const std::string& path, std::uint64_t offset,
                        std::vector<std::uint8_t> bytes)
{
    m_changes.push_back({path, offset, std::move(bytes)});
}

void Transaction::commit()
{
    if (m_changes.empty())
        return;
    std::map<std::string, File> files;
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& c : m_changes)
        if (!files.count(c.path)) {
            File f(c.path, File::Mode::ReadWrite);
            sizes[c.path] = f.size();
            files.emplace(c.path, std::move(f));
        }

    Parsed plan;
    std::vector<std::uint8_t> j(kMagic, kMagic + 8);
    putString(j, m_netDir);
    putString(j, m_lockPath);
    std::uint8_t n4[4];
    putLe32(n4, static_cast<std::uint32_t>(m_changes.size()));
    j.insert(j.end(), n4, n4 + 4);
    for (const auto& c : m_changes) {
        std::uint64_t oldSize = sizes[c.path];
        Entry e{c.path, oldSize, c.offset, {}};
        if (c.offset < oldSize) {
            std::size_t keep = static_cast<std::size_t>(
                std::min<std::uint64_t>(c.bytes.size(), oldSize - c.offset));
            e.old.resize(keep);
            files.at(c.path).readAt(c.offset, e.old.data(), keep);
        }
        putString(j, e.path);
        putLe64(j, e.oldSize);
        putLe64(j, e.offset);
        putLe32(n4, static_cast<std::uint32_t>(e.old.size()));
        j.insert(j.end(), n4, n4 + 4);
        j.insert(j.end(), e.old.begin(), e.old.end());
        plan.entries.push_back(std::move(e));
    }
    // Recovery reads journals only up to kMaxJournal; a larger one could never be rolled
    // back, so such a change (a batch over a huge table) is refused before anything is written.
    if (j.size() + 16 > kMaxJournal)
        throw Error(ErrorCode::Range,
                    "Die Änderung an der Tabelle \"" + m_lockPath +
                        "\" ist zu groß, um sie sicher in einem Schritt zu schreiben; es wurde "
                        "nichts geändert. Bitte in kleineren Teilen speichern.",
                    m_lockPath);
    std::uint64_t sum = checksum(j.data(), j.size());
    j.insert(j.end(), kTrailer, kTrailer + 8);
    putLe64(j, sum);

    std::string journalPath = uniqueJournalName(m_privateDir);
    {
        File jf(journalPath, File::Mode::CreateNew);
        try {
            jf.writeAt(0, j.data(), j.size());
            jf.sync();
        } catch (...) {
            jf.close();
            removeFile(journalPath);
            throw; // nothing of the table was touched yet
        }
    }
    syncDirectory(m_privateDir);

    try {
        for (const auto& c : m_changes)
            files.at(c.path).writeAt(c.offset, c.bytes.data(), c.bytes.size());
        for (auto& [path, f] : files)
            f.sync();
    } catch (...) {
        try {
            rollBack(plan);
            removeFile(journalPath);
        } catch (...) {
            // The journal stays; the next open rolls back.
        }
        throw;
    }
    removeFile(journalPath);
}

int recoverJournals(const std::string& privateDir, const std::string& tablePath)
{
    if (privateDir.empty())
        return 0;
    std::vector<std::string> names;
    for (const auto& n : listDirectory(privateDir))
        if (n.rfind("pdxj-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".jnl")
            names.push_back(n);
    std::string wanted = tablePath.empty() ? std::string() : canonicalPath(tablePath);
    int recovered = 0;
    for (const auto& n : names) {
        std::string path = joinPath(privateDir, n);
        std::vector<std::uint8_t> bytes;
        try {
            bytes = readWholeFile(path, kMaxJournal);
        } catch (const Error&) {
            continue; // gone meanwhile, or unreadable: not ours to judge
        }
        Parsed p = parseJournal(bytes);
        if (p.lockPath.empty()) {
            // Not even its header was written, so no table was touched. Its writer may still
            // be writing it, though: only a journal that has stayed so for a while goes.
            std::error_code ec;
            auto age = std::filesystem::file_time_type::clock::now() -
                       std::filesystem::last_write_time(pathFromUtf8(path), ec);
            if (!ec && age > std::chrono::minutes(1))
                removeFile(path);
            continue;
        }
        if (!wanted.empty() && canonicalPath(p.lockPath) != wanted)
            continue;
        try {
            // The writer holds this lock from before its journal exists until after it is
            // gone; holding it ourselves proves the writer is dead or finished.
            WriterLock lock(p.netDir, p.lockPath);
            std::error_code ec;
            if (!std::filesystem::exists(pathFromUtf8(path), ec))
                continue;
            bytes = readWholeFile(path, kMaxJournal);
            p = parseJournal(bytes);
            if (p.complete) {
                rollBack(p);
                ++recovered;
            }
            removeFile(path);
        } catch (const Error& e) {
            // The journal stays for a later attempt. Opening its table must not go on over a
            // half-written file; a general sweep leaves other tables' troubles to their opens.
            if (!wanted.empty())
                throw Error(e.code(),
                            "Eine unterbrochene Änderung an der Tabelle \"" + p.lockPath +
                                "\" kann nicht zurückgenommen werden: " + e.what(),
                            p.lockPath);
        }
    }
    return recovered;
}

} // namespace pdx::detail
