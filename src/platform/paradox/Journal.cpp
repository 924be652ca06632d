// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"
#include "Fnv1a.h"

#include "Bytes.h"
#include "FileIo.h"
#include "JournalLease.h"
#include "Locks.h"
#include "Paradox.h"
#include "RegionLock.h"
#include "TableFile.h"
#include "TablePaths.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace pdx::detail {

namespace {

using Bytes = std::vector<std::uint8_t>;

const char kMagic[8] = {'R', 'W', 'P', 'D', 'X', 'J', '0', '2'};
const char kTrailer[8] = {'C', 'O', 'M', 'M', 'I', 'T', 'O', 'K'};
const char* const kSuffix = "-rwjournal";
// Journals hold the old and new images of one change's rows; anything larger is not ours.
constexpr std::uint64_t kMaxJournal = 512ull * 1024 * 1024;
// The identity of a file kept in the journal: its first bytes, which hold the record size,
// header size, file type and block size and never change while the table lives.
constexpr std::size_t kIdentityBytes = 6;
// What the lease after the trailer may take at most (JournalLease.cpp).
constexpr std::size_t kLeaseRoom = 2048;

std::uint64_t checksum(const std::uint8_t* p, std::size_t n)
{
    return fnv1a(p, n);
}

void putLe64(Bytes& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put32(Bytes& out, std::uint32_t v)
{
    std::uint8_t n[4];
    putLe32(n, v);
    out.insert(out.end(), n, n + 4);
}

std::uint64_t le64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void putBytes(Bytes& out, const Bytes& b)
{
    put32(out, static_cast<std::uint32_t>(b.size()));
    out.insert(out.end(), b.begin(), b.end());
}

void putString(Bytes& out, const std::string& s)
{
    putBytes(out, Bytes(s.begin(), s.end()));
}

// The bytes now in a region against those read there earlier. A short last block reads as
// zero-filled, so bytes past the file's end match zeros.
bool sameAsRead(const Bytes& now, const Bytes& read)
{
    if (now.size() > read.size() || !std::equal(now.begin(), now.end(), read.begin()))
        return false;
    return std::all_of(read.begin() + static_cast<std::ptrdiff_t>(now.size()), read.end(),
                       [](std::uint8_t b) { return b == 0; });
}

struct FileEntry {
    std::string name; // within the table's directory
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    Bytes identity;
};

struct Region {
    std::uint32_t file = 0;
    std::uint64_t offset = 0;
    Bytes before; // as much as existed before the change
    Bytes after;
};

struct Parsed {
    bool complete = false;
    std::size_t end = 0; // just past the trailer
    std::string table;
    std::vector<FileEntry> files;
    std::vector<Region> regions;
};

// A journal's bytes, all numbers little-endian; "bytes" is a 4-byte length and that many
// bytes, a "string" the same holding UTF-8 text:
//   magic     8 bytes  "RWPDXJ02" (kMagic)
//   table     string   the table's file name as its directory lists it
//   files     4 bytes  count, then per file:
//     name      string   within the table's directory (a file the change writes)
//     old size  8 bytes  before the change
//     new size  8 bytes  after it (never smaller)
//     identity  bytes    the file's first kIdentityBytes bytes (fewer for a shorter file)
//   regions   4 bytes  count, then per region:
//     file      4 bytes  index into the files
//     offset    8 bytes
//     before    bytes    what lay there below the old size
//     after     bytes    what the change writes (at least as long as before)
//   trailer   8 bytes  "COMMITOK" (kTrailer)
//   checksum  8 bytes  FNV-1a of every byte before the trailer
//   lease              the writer's lease (JournalLease.cpp), at most kLeaseRoom bytes
// A journal whose trailer or checksum is missing or wrong was never completed.
// Reads a journal; every length is checked against the bytes that remain.
Parsed parseJournal(const Bytes& j)
{
    Parsed p;
    std::size_t pos = 0;
    auto need = [&](std::size_t n) { return j.size() - pos >= n; };
    auto getBytes = [&](Bytes& b) {
        if (!need(4))
            return false;
        std::uint32_t n = le32(&j[pos]);
        pos += 4;
        if (!need(n))
            return false;
        b.assign(j.begin() + static_cast<std::ptrdiff_t>(pos),
                 j.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return true;
    };
    auto getString = [&](std::string& s) {
        Bytes b;
        if (!getBytes(b))
            return false;
        s.assign(b.begin(), b.end());
        return true;
    };
    if (!need(8) || std::memcmp(j.data(), kMagic, 8) != 0)
        return p;
    pos = 8;
    if (!getString(p.table) || !need(4))
        return p;
    std::uint32_t files = le32(&j[pos]);
    pos += 4;
    for (std::uint32_t i = 0; i < files; ++i) {
        FileEntry f;
        if (!getString(f.name) || !need(16))
            return p;
        f.oldSize = le64(&j[pos]);
        f.newSize = le64(&j[pos + 8]);
        pos += 16;
        if (!getBytes(f.identity))
            return p;
        p.files.push_back(std::move(f));
    }
    if (!need(4))
        return p;
    std::uint32_t regions = le32(&j[pos]);
    pos += 4;
    for (std::uint32_t i = 0; i < regions; ++i) {
        Region r;
        if (!need(12))
            return p;
        r.file = le32(&j[pos]);
        r.offset = le64(&j[pos + 4]);
        pos += 12;
        if (!getBytes(r.before) || !getBytes(r.after) || r.file >= p.files.size() ||
            r.before.size() > r.after.size())
            return p;
        p.regions.push_back(std::move(r));
    }
    if (!need(16) || std::memcmp(&j[pos], kTrailer, 8) != 0 ||
        le64(&j[pos + 8]) != checksum(j.data(), pos))
        return p;
    p.complete = true;
    p.end = pos + 16;
    return p;
}

[[noreturn]] void refuse(const std::string& table, const std::string& journal,
                         const std::string& why)
{
    throw Error(ErrorCode::Corrupt,
                "Für die Tabelle \"" + table +
                    "\" liegt eine unterbrochene Änderung vor, die nicht zurückgenommen wird: " +
                    why + " Die Datei \"" + journal +
                    "\" bleibt zur Prüfung erhalten; bis dahin wird die Tabelle weder gelesen "
                    "noch geändert.",
                table);
}

// A name the journal may make us write: a plain file name in the table's own directory, one
// of the files a change of the table writes, never a path.
bool isCompanionName(const std::string& name, const std::string& table)
{
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return false;
    return isWrittenTableFile(name, stemOf(table));
}

// A file with a second name cannot be rolled back (rollback writes only into files with one
// name), so it is not changed either.
void refuseMoreNames(const File& f, const std::string& table)
{
    if (f.linkCount() > 1)
        throw Error(ErrorCode::Unsupported,
                    "Die Datei \"" + baseName(f.path()) +
                        "\" hat weitere Namen (harte Verweise); die Tabelle \"" + table +
                        "\" wird nicht geändert.",
                    table);
}

// A journal names every file it changes with its complete identity and sizes, each file
// once, and every region so that each of its bytes can be checked: the old bytes are
// exactly those that lay below the old end, and nothing lies past the new end.
void checkPlan(const Parsed& p, const std::string& table, const std::string& journal)
{
    for (std::size_t i = 0; i < p.files.size(); ++i) {
        const FileEntry& f = p.files[i];
        if (f.identity.size() != std::min<std::uint64_t>(kIdentityBytes, f.oldSize) ||
            f.newSize < f.oldSize)
            refuse(table, journal, "sie nennt die Datei \"" + f.name + "\" nicht vollständig.");
        for (std::size_t k = 0; k < i; ++k)
            if (equalsNoCase(p.files[k].name, f.name))
                refuse(table, journal, "sie nennt die Datei \"" + f.name + "\" zweimal.");
    }
    for (const auto& r : p.regions) {
        const FileEntry& f = p.files[r.file];
        const std::uint64_t end = r.offset + r.after.size();
        const std::uint64_t below =
            r.offset < f.oldSize ? std::min<std::uint64_t>(r.after.size(), f.oldSize - r.offset)
                                 : 0;
        if (r.after.empty() || end < r.offset || end > f.newSize || r.before.size() != below)
            refuse(table, journal,
                   "sie nennt in der Datei \"" + f.name +
                       "\" einen Bereich, der sich nicht prüfen lässt.");
    }
}

// Rolls back a complete journal after checking that the files are the ones it was written
// for: in every region each byte is either the old or the new one, sizes lie between the
// old and the new size, and the identity bytes are unchanged.
void rollBack(const Parsed& p, const std::string& dir, const std::string& table,
              const std::string& journal)
{
    // Another computer may spell the name in another case on a file system that ignores it.
    if (!equalsNoCase(p.table, table))
        refuse(table, journal, "sie wurde für die Tabelle \"" + p.table + "\" geschrieben.");
    checkPlan(p, table, journal);
    std::vector<File> files;
    for (const auto& f : p.files) {
        if (!isCompanionName(f.name, table))
            refuse(table, journal,
                   "sie nennt die Datei \"" + f.name + "\", die nicht zur Tabelle gehört.");
        try {
            files.emplace_back(joinPath(dir, f.name), File::Mode::ReadWriteNoFollow);
            // A second name may lie anywhere: writing would change a file outside the table.
            if (files.back().linkCount() > 1)
                refuse(table, journal,
                       "die Datei \"" + f.name +
                           "\" hat weitere Namen (harte Verweise) und wird nicht geschrieben.");
        } catch (const Error& e) {
            if (e.code() == ErrorCode::Corrupt)
                throw;
            refuse(table, journal, e.what());
        }
        std::uint64_t size = files.back().size();
        std::uint64_t lo = std::min(f.oldSize, f.newSize), hi = std::max(f.oldSize, f.newSize);
        Bytes id(f.identity.size());
        files.back().readAt(0, id.data(), id.size());
        if (size < lo || size > hi || id != f.identity)
            refuse(table, journal,
                   "die Datei \"" + f.name +
                       "\" wurde seitdem ersetzt oder von einem anderen Programm verändert.");
    }
    for (const auto& r : p.regions) {
        Bytes now(r.after.size());
        std::size_t got = files[r.file].readAt(r.offset, now.data(), now.size());
        // Bytes past the file's old end are cut off below, whatever they hold: a power cut
        // while the file grew may have left zeros or torn data there. Inside the old size
        // every byte is checked, and one that cannot be read refuses.
        const std::uint64_t oldSize = p.files[r.file].oldSize;
        const std::size_t inside =
            r.offset >= oldSize
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(now.size(), oldSize - r.offset));
        bool sound = got >= inside;
        for (std::size_t i = 0; sound && i < inside; ++i)
            sound = now[i] == r.after[i] || (i < r.before.size() && now[i] == r.before[i]);
        if (!sound)
            refuse(table, journal,
                   "die Datei \"" + p.files[r.file].name +
                       "\" wurde seitdem ersetzt oder von einem anderen Programm verändert.");
    }
    for (auto it = p.regions.rbegin(); it != p.regions.rend(); ++it)
        if (!it->before.empty())
            files[it->file].writeAt(it->offset, it->before.data(), it->before.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].size() != p.files[i].oldSize)
            files[i].truncate(p.files[i].oldSize);
        files[i].sync();
    }
}

// The table's name as its directory lists it: every spelling that reaches the table names
// one journal.
std::string onDiskName(const std::string& tablePath)
{
    return lockIdentity(tablePath);
}

} // namespace

std::string journalPathFor(const std::string& tablePath)
{
    return joinPath(parentDir(tablePath), onDiskName(tablePath) + kSuffix);
}

bool journalPending(const std::string& tablePath)
{
    return entryExists(journalPathFor(tablePath));
}

namespace {

// The byte range a region's check and write hold locked: its block, or the region alone.
struct Unit {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Whether a region still holds what the change found there at its first check: inside the
// file's old size the bytes it journalled as before, past it nothing but the zeros of a gap
// our own growth of the file left (another program's row there is never zeros).
bool stillAsJournalled(const File& f, const Region& r)
{
    Bytes now(r.after.size());
    const std::size_t got = f.readAt(r.offset, now.data(), now.size());
    if (got < r.before.size() || !std::equal(r.before.begin(), r.before.end(), now.begin()))
        return false;
    return std::all_of(now.begin() + static_cast<std::ptrdiff_t>(r.before.size()),
                       now.begin() + static_cast<std::ptrdiff_t>(got),
                       [](std::uint8_t b) { return b == 0; });
}

// Writes the regions, block by block: each block is locked against careful programs, and its
// regions are re-read and compared right before they are written, with nothing in between
// that could wait (the journal is synced already). A region that no longer holds the bytes
// the change read means another program moved or changed rows there: the change is refused
// and, through applied, the caller knows how many regions it has to take back.
void applyRegions(std::vector<File>& files, const std::vector<Region>& regions,
                  const std::vector<Unit>& units, const std::string& table,
                  const JournalLease& lease, std::size_t& applied)
{
    std::size_t i = 0;
    while (i < regions.size()) {
        const std::uint32_t fi = regions[i].file;
        const Unit unit =
            units[i].length != 0 ? units[i] : Unit{regions[i].offset, regions[i].after.size()};
        std::size_t end = i + 1;
        while (end < regions.size() && regions[end].file == fi && units[i].length != 0 &&
               units[end].offset == units[i].offset && units[end].length == units[i].length)
            ++end;
        RegionLock lock(files[fi], unit.offset, unit.length, table);
        // A writer that stalled past its lease may already have been taken for dead and
        // rolled back by a reader elsewhere: it writes nothing more.
        if (!lease.held())
            throw Error(ErrorCode::Locked,
                        "Das Schreiben der Tabelle \"" + table +
                            "\" hat zu lange gestockt; die Änderung wird zurückgenommen. Bitte "
                            "noch einmal versuchen.",
                        table);
        for (std::size_t k = i; k < end; ++k)
            if (!stillAsJournalled(files[fi], regions[k]))
                throw Error(ErrorCode::Locked,
                            "Die Tabelle \"" + table +
                                "\" wurde inzwischen von einem anderen Programm an derselben "
                                "Stelle geändert; es wurde nichts geschrieben.",
                            table);
        for (; i < end; ++i) {
            applied = i + 1; // a write that fails half-way may have torn its region
            files[fi].writeAt(regions[i].offset, regions[i].after.data(), regions[i].after.size());
        }
    }
}

// Takes back the first applied regions of a change that was refused or failed half-way,
// while other programs may be writing the same files: each region, under its block's lock,
// gets its old bytes back only while it holds ours (or a torn mix of old and new), and a file
// is cut back to its old size only while it ends where our writes made it end; bytes another
// program wrote meanwhile are never touched. The files are synced; the caller removes the
// journal only when this returns.
void undoApplied(std::vector<File>& files, const std::vector<FileEntry>& entries,
                 const std::vector<Region>& regions, const std::vector<Unit>& units,
                 std::size_t applied, const std::string& table)
{
    std::vector<std::uint64_t> ourEnd(files.size(), 0);
    std::vector<bool> touched(files.size(), false);
    for (std::size_t k = applied; k-- > 0;) {
        const Region& r = regions[k];
        touched[r.file] = true;
        ourEnd[r.file] = std::max<std::uint64_t>(ourEnd[r.file], r.offset + r.after.size());
        const Unit unit = units[k].length != 0 ? units[k] : Unit{r.offset, r.after.size()};
        RegionLock lock(files[r.file], unit.offset, unit.length, table);
        Bytes now(r.before.size());
        now.resize(files[r.file].readAt(r.offset, now.data(), now.size()));
        bool ours = now.size() == r.before.size();
        for (std::size_t i = 0; ours && i < now.size(); ++i)
            ours = now[i] == r.after[i] || now[i] == r.before[i];
        if (ours && !r.before.empty())
            files[r.file].writeAt(r.offset, r.before.data(), r.before.size());
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!touched[i])
            continue;
        if (ourEnd[i] > entries[i].oldSize && files[i].size() == ourEnd[i])
            files[i].truncate(entries[i].oldSize);
        files[i].sync();
    }
}

// The table's rows that the commit wrote and that no longer stand in their block: neither
// at their place nor moved elsewhere within it (a program that shifts rows keeps them in
// the block). Only the table's own data blocks are looked at: its header and its indexes
// change with every row another program adds, and a row it writes back stale lies in them.
bool rowsOverwritten(std::vector<File>& files, const std::vector<FileEntry>& entries,
                     const std::vector<Region>& regions, const std::vector<Unit>& units,
                     const std::string& table)
{
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        if (units[i].offset == 0 || units[i].length == 0 || r.before == r.after ||
            !equalsNoCase(entries[r.file].name, table))
            continue;
        Bytes block(static_cast<std::size_t>(units[i].length));
        block.resize(files[r.file].readAt(units[i].offset, block.data(), block.size()));
        const std::size_t at = static_cast<std::size_t>(r.offset - units[i].offset);
        if (at + r.after.size() <= block.size() &&
            std::equal(r.after.begin(), r.after.end(),
                       block.begin() + static_cast<std::ptrdiff_t>(at)))
            continue;
        if (std::search(block.begin(), block.end(), r.after.begin(), r.after.end()) == block.end())
            return true;
    }
    return false;
}

} // namespace

Transaction::Transaction(std::string tablePath) : m_tablePath(std::move(tablePath))
{
}

void Transaction::write(const std::string& path, std::uint64_t offset, Bytes bytes,
                        std::optional<Bytes> expected, std::uint64_t unitOffset,
                        std::uint64_t unitLength)
{
    if (bytes.empty())
        return;
    m_changes.push_back(
        {path, offset, std::move(bytes), std::move(expected), false, unitOffset, unitLength});
}

void Transaction::bump(const std::string& path, std::uint64_t offset, std::uint64_t unitOffset,
                       std::uint64_t unitLength)
{
    m_changes.push_back({path, offset, Bytes(1, 0), std::nullopt, true, unitOffset, unitLength});
}

void Transaction::setReadBack(int pauseMs)
{
    m_readBackMs = std::max(0, pauseMs);
}

// One commit, step by step. Each step that fails after the journal is published takes back
// what was written (or leaves the journal for the next open when even that fails).
struct Transaction::Commit {
    Commit(const std::string& tablePath, std::vector<Change>& changes)
        : tablePath(tablePath), dir(parentDir(tablePath)), table(onDiskName(tablePath)),
          journalPath(journalPathFor(tablePath)), changes(changes)
    {
    }

    // The files the change writes, each with its sizes and identity as found now.
    void identifyFiles()
    {
        for (const auto& c : changes)
            if (!index.count(c.path)) {
                File f(c.path, File::Mode::ReadWrite);
                refuseMoreNames(f, table);
                FileEntry e{baseName(c.path), f.size(), f.size(), Bytes(kIdentityBytes)};
                e.identity.resize(f.readAt(0, e.identity.data(), kIdentityBytes));
                index.emplace(c.path, static_cast<std::uint32_t>(files.size()));
                files.push_back(std::move(f));
                entries.push_back(std::move(e));
            }
    }

    // The regions as they are now, just before writing, against what the change read: a
    // row that another program changed meanwhile is refused, and nothing is written.
    void compareWithWhatWasRead()
    {
        for (auto& c : changes) {
            units.push_back({c.unitOffset, c.unitLength});
            const std::uint32_t fi = index.at(c.path);
            FileEntry& e = entries[fi];
            Region r{fi, c.offset, {}, {}};
            if (c.offset < e.oldSize) {
                r.before.resize(static_cast<std::size_t>(
                    std::min<std::uint64_t>(c.bytes.size(), e.oldSize - c.offset)));
                files[fi].readAt(c.offset, r.before.data(), r.before.size());
            }
            if (c.bump) {
                if (r.before.empty())
                    throw Error(ErrorCode::Corrupt,
                                "Die Datei \"" + e.name + "\" ist kürzer als ihr Kopf.", e.name);
                c.bytes[0] = static_cast<std::uint8_t>(r.before[0] + 1);
            } else if (c.expected ? !sameAsRead(r.before, *c.expected) : !r.before.empty()) {
                throw Error(ErrorCode::Locked,
                            "Die Tabelle \"" + table +
                                "\" wurde inzwischen von einem anderen Programm an derselben "
                                "Stelle geändert; es wurde nichts geschrieben.",
                            table);
            }
            r.after = c.bytes;
            e.newSize = std::max(e.newSize, c.offset + c.bytes.size());
            regions.push_back(std::move(r));
        }
    }

    // The journal's bytes (layout above parseJournal), refused when recovery could not read
    // them back.
    void encodeJournal()
    {
        journal.assign(kMagic, kMagic + 8);
        putString(journal, table);
        put32(journal, static_cast<std::uint32_t>(entries.size()));
        for (const auto& e : entries) {
            putString(journal, e.name);
            putLe64(journal, e.oldSize);
            putLe64(journal, e.newSize);
            putBytes(journal, e.identity);
        }
        put32(journal, static_cast<std::uint32_t>(regions.size()));
        for (const auto& r : regions) {
            put32(journal, r.file);
            putLe64(journal, r.offset);
            putBytes(journal, r.before);
            putBytes(journal, r.after);
        }
        // Recovery reads journals only up to kMaxJournal; a larger one could never be rolled
        // back, so such a change (a batch over a huge table) is refused before anything is
        // written.
        if (journal.size() + 16 + kLeaseRoom > kMaxJournal)
            throw Error(ErrorCode::Range,
                        "Die Änderung an der Tabelle \"" + table +
                            "\" ist zu groß, um sie sicher in einem Schritt zu schreiben; es "
                            "wurde nichts geändert. Bitte in kleineren Teilen speichern.",
                        table);
        std::uint64_t sum = checksum(journal.data(), journal.size());
        journal.insert(journal.end(), kTrailer, kTrailer + 8);
        putLe64(journal, sum);
    }

    // Written under a name of our own, linked into place and refreshed while we work, so
    // that no reader takes it for a dead writer's.
    void writeAndSyncJournal()
    {
        lease = JournalLease::publish(journalPath, journal, tablePath);
        plan.table = table;
        plan.files = entries;
    }

    void apply()
    {
        std::size_t applied = 0;
        try {
            applyRegions(files, regions, units, table, *lease, applied);
        } catch (...) {
            // Only what was written is taken back: a region that another program changed
            // before we came to it is not ours to touch.
            try {
                undoApplied(files, entries, regions, units, applied, table);
                removeFile(journalPath);
                syncDirectory(dir);
            } catch (...) {
                // The journal stays; the next reader or writer rolls back.
            }
            throw;
        }
        plan.regions = regions;
    }

    void syncFiles()
    {
        try {
            for (auto& f : files)
                f.sync();
        } catch (...) {
            rollBackQuietly(true);
            throw;
        }
    }

    // The change counts once its journal is gone; a journal that stays would make the next
    // reader take the change back, so then it is taken back here and reported as failed.
    void removeJournal()
    {
        bool removed = false;
        try {
            removed = removeFile(journalPath);
        } catch (...) {
        }
        if (removed)
            return;
        rollBackQuietly(false);
        throw Error(ErrorCode::Io,
                    "Das Journal \"" + journalPath +
                        "\" kann nicht entfernt werden; die Änderung wurde zurückgenommen.",
                    table);
    }

    // Committed is only what a power cut cannot take back: the journal's removal, too. When
    // the directory cannot be synced, a power cut could bring the journal back and with it
    // take the change back after it was reported done; so the change fails: journalled once
    // more, it is rolled back (left to the next open if even that cannot be done).
    void syncJournalRemoval()
    {
        try {
            syncDirectory(dir);
        } catch (const Error& e) {
            bool takenBack = false;
            try {
                // Published as the first time (with a lease of ours), so that no reader takes
                // it for a dead writer's while we take the change back.
                lease.reset();
                lease = JournalLease::publish(journalPath, journal, tablePath);
                rollBack(plan, dir, table, journalPath);
                takenBack = true;
                removeFile(journalPath);
                syncDirectory(dir);
            } catch (...) {
                // Rolled back or not, the journal (if written) leads the next open.
            }
            throw Error(ErrorCode::Io,
                        std::string(e.what()) +
                            (takenBack ? " Die Änderung an der Tabelle \"" + table +
                                             "\" wurde zurückgenommen."
                                       : " Die Änderung an der Tabelle \"" + table +
                                             "\" ist geschrieben, aber nicht sicher gespeichert."),
                        table);
        }
    }

    // A program that wrote back a stale copy of a block meanwhile undid our rows.
    void readBack(int pauseMs)
    {
        if (pauseMs <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (rowsOverwritten(files, entries, regions, units, table))
            throw Error(ErrorCode::Locked,
                        "Der Datensatz in der Tabelle \"" + table +
                            "\" wurde von einem laufenden Zelvo-Programm überschrieben. Bitte "
                            "erneut speichern.",
                        table);
    }

    // Takes the written change back by the journal and removes the journal; on failure the
    // journal stays and the next reader or writer rolls back.
    void rollBackQuietly(bool syncAfter)
    {
        try {
            rollBack(plan, dir, table, journalPath);
            removeFile(journalPath);
            if (syncAfter)
                syncDirectory(dir);
        } catch (...) {
        }
    }

    const std::string& tablePath;
    const std::string dir;
    const std::string table;
    const std::string journalPath;
    std::vector<Change>& changes;
    std::map<std::string, std::uint32_t> index;
    std::vector<File> files;
    std::vector<FileEntry> entries;
    std::vector<Region> regions;
    std::vector<Unit> units;
    Bytes journal;
    std::unique_ptr<JournalLease> lease;
    Parsed plan;
};

void Transaction::commit()
{
    if (m_changes.empty())
        return;
    Commit c(m_tablePath, m_changes);
    c.identifyFiles();
    c.compareWithWhatWasRead();
    c.encodeJournal();
    c.writeAndSyncJournal();
    c.apply();
    c.syncFiles();
    c.removeJournal();
    c.syncJournalRemoval();
    c.readBack(m_readBackMs);
}

bool recoverTableLocked(const std::string& tablePath)
{
    const std::string journal = journalPathFor(tablePath);
    const std::string table = onDiskName(tablePath);
    Bytes bytes;
    {
        File jf;
        try {
            jf = File(journal, File::Mode::ReadNoFollow);
        } catch (const Error& e) {
            if (e.code() == ErrorCode::NotFound)
                return false;
            refuse(table, journal, e.what());
        }
        // A journal grants no one more than the table already does.
        std::string why = foreignWriterProblem(jf, tablePath);
        if (!why.empty())
            refuse(table, journal, why);
        std::uint64_t size = jf.size();
        if (size > kMaxJournal)
            refuse(table, journal, "sie ist zu groß.");
        bytes.resize(static_cast<std::size_t>(size));
        if (jf.readAt(0, bytes.data(), bytes.size()) != bytes.size())
            refuse(table, journal, "sie kann nicht gelesen werden.");
    }
    Parsed p = parseJournal(bytes);
    if (p.complete) {
        // Holding our writer lock proves the writer gone only where locks are passed between
        // all who reach the table; the lease tells also where they are not.
        const LeaseView lease = readLease(bytes, p.end);
        // Our writers write the lease with the journal, before it gets its name: one that
        // cannot be read was not written by them.
        if (lease.present && !lease.readable)
            refuse(table, journal, "ihr Schreiber ist darin nicht lesbar vermerkt.");
        const std::string why = writerAtWork(lease, journal);
        if (!why.empty())
            throw Error(ErrorCode::Locked,
                        "Die Tabelle \"" + table +
                            "\" wird gerade von einem anderen Programm geändert (" + why +
                            ") Bitte später noch einmal versuchen.",
                        table);
    }
    bool rolledBack = false;
    if (p.complete) {
        rollBack(p, parentDir(tablePath), table, journal);
        rolledBack = true;
    }
    // A journal without its trailer was never followed by a write: the writer, whose lock
    // we hold now, died while writing it.
    removeFile(journal);
    syncDirectory(parentDir(tablePath));
    return rolledBack;
}

bool recoverTable(const std::string& tablePath, int waitMs)
{
    if (!journalPending(tablePath))
        return false;
    // The writer holds this lock from before its journal exists until after it is gone:
    // holding it ourselves proves that the writer finished or died.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    try {
        WriterLock lock(tablePath, waitMs);
        // A writer whose lease is still fresh is waited for as one that holds the lock.
        for (;;) {
            try {
                return recoverTableLocked(tablePath);
            } catch (const Error& e) {
                if (e.code() != ErrorCode::Locked || std::chrono::steady_clock::now() >= deadline)
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (const Error& e) {
        if (e.code() != ErrorCode::Locked || !journalPending(tablePath))
            throw;
        throw Error(ErrorCode::Locked,
                    "Die Tabelle \"" + onDiskName(tablePath) +
                        "\" wird gerade von einem anderen Programm geändert. Bitte später noch "
                        "einmal versuchen.",
                    onDiskName(tablePath));
    }
}

std::string changeStamp(const std::string& tablePath)
{
    const std::string dir = parentDir(tablePath);
    const std::string table = onDiskName(tablePath);
    std::vector<std::string> names;
    for (auto& n : listDirectory(dir))
        if (isNamedAfterTable(n, stemOf(table)))
            names.push_back(std::move(n));
    std::sort(names.begin(), names.end());
    std::string stamp;
    for (const auto& n : names) {
        stamp += n + '=' + fileStamp(joinPath(dir, n));
        stamp += '\n';
    }
    return stamp;
}

namespace {

bool isCorruptError(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const Error& err) {
        return err.code() == ErrorCode::Corrupt;
    } catch (...) {
        return false;
    }
}

} // namespace

void readConsistent(const std::string& path, const std::function<void()>& load)
{
    constexpr int kOptimistic = 4;
    for (int attempt = 0; attempt < kOptimistic; ++attempt) {
        recoverTable(path);
        const std::string before = changeStamp(path);
        std::exception_ptr failure;
        try {
            load();
        } catch (...) {
            failure = std::current_exception();
        }
        // A journal beside the table means a change may be under way, also where the file
        // system's time stamps are too coarse to show it.
        const bool unchanged = changeStamp(path) == before && !journalPending(path);
        if (unchanged && !failure)
            return;
        // A damaged file that did not change while it was read is damaged indeed.
        if (failure && (unchanged || !isCorruptError(failure)))
            std::rethrow_exception(failure);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 << attempt));
    }
    WriterLock lock(path);
    recoverTableLocked(path);
    load();
}

} // namespace pdx::detail
