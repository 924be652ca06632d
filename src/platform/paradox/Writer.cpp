// SPDX-License-Identifier: GPL-3.0-or-later
#include "Writer.h"

#include "BlockCache.h"
#include "Bytes.h"
#include "Journal.h"
#include "KeyedWrite.h"
#include "Locks.h"
#include "TablePaths.h"
#include "VerifyKeyed.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace pdx::detail {

struct TableChange::Impl {
    // Taken in this order: our writers' lock, the legacy clients' check, then a fresh look at
    // the file. The lock is held until the change is committed or dropped.
    Impl(const WriteContext& ctx, const std::string& p)
        : path(p), passwords(ctx.passwords), lock(p), tx(p), legacy(p, ctx.policy),
          readBackMs(ctx.readBackMs)
    {
        // A change of ours that died half-way is rolled back before anything is read.
        recoverTableLocked(path);
        db = std::make_unique<BlockCache>(std::make_unique<TableFile>(path, ctx.passwords));
        if (!db->parsed().isTable())
            throw Error(ErrorCode::Unsupported, "Die Datei \"" + name() + "\" ist keine Tabelle.",
                        name());
        // The format's own write protection, set by the table's owner, is honoured.
        if (db->parsed().raw[hdr::WriteProtected] != 0)
            throw Error(ErrorCode::Locked, "Die Tabelle \"" + name() + "\" ist schreibgeschützt.",
                        name());
    }

    std::string path;
    std::vector<std::string> passwords;
    WriterLock lock;
    Transaction tx;
    LegacyGuard legacy;
    int readBackMs;
    std::unique_ptr<BlockCache> db;
    std::unique_ptr<KeyedIndexes> keyed; // read when the first keyed change needs them
    std::optional<std::vector<int>> indexed;
    bool dirty = false;
    bool done = false;
    bool indexesChecked = false;

    const std::string& name() const { return db->fileName(); }
    std::size_t rs() const { return static_cast<std::size_t>(db->recordSize()); }

    // Inserts, deletes and key changes rebuild parts of the indexes from what they hold; on an
    // index that is already damaged they would spread the damage, so they are refused (in-place
    // changes of other fields do not touch the indexes and go on).
    void requireSoundIndexes()
    {
        if (indexesChecked)
            return;
        // A full check costs a read of every row and index block; files that no one changed
        // since the last check or the last change of ours are not checked again.
        const std::string stamp = changeStamp(path);
        if (knownSound(path, stamp)) {
            indexesChecked = true;
            return;
        }
        Bytes records;
        std::vector<RowLoc> locs;
        db->file().readRecords(records, locs);
        std::vector<std::string> problems;
        verifyKeyedIndexes(db->file(), records, locs, passwords, problems);
        if (!problems.empty())
            throw Error(ErrorCode::Corrupt,
                        "Ein Index der Tabelle \"" + name() +
                            "\" ist beschädigt: " + problems.front() +
                            " Datensätze können darin erst wieder eingefügt, gelöscht oder im "
                            "Schlüssel geändert werden, wenn der Index neu aufgebaut ist; es wurde "
                            "nichts geändert.",
                        name());
        indexesChecked = true;
        rememberSound(path, stamp);
    }

    static std::mutex& soundMutex()
    {
        static std::mutex m;
        return m;
    }
    static std::map<std::string, std::string>& soundStamps()
    {
        static std::map<std::string, std::string> stamps;
        return stamps;
    }
    static bool knownSound(const std::string& p, const std::string& stamp)
    {
        std::lock_guard<std::mutex> g(soundMutex());
        auto it = soundStamps().find(canonicalPath(p));
        return it != soundStamps().end() && it->second == stamp;
    }
    static void rememberSound(const std::string& p, const std::string& stamp)
    {
        std::lock_guard<std::mutex> g(soundMutex());
        soundStamps()[canonicalPath(p)] = stamp;
    }

    KeyedIndexes& indexes()
    {
        if (!keyed)
            keyed = std::make_unique<KeyedIndexes>(*db, path, passwords);
        return *keyed;
    }

    // Runs one operation so that, refused half-way, it leaves the blocks as they were.
    template <typename F> auto guarded(F&& op)
    {
        if (done)
            throw Error(ErrorCode::State,
                        "Die Änderung an der Tabelle \"" + name() + "\" ist schon abgeschlossen.",
                        name());
        db->mark();
        if (keyed)
            keyed->mark();
        try {
            auto result = op();
            dirty = true;
            return result;
        } catch (...) {
            db->undo();
            if (keyed)
                keyed->undo();
            throw;
        }
    }

    [[noreturn]] void rowChanged() const
    {
        throw Error(ErrorCode::Locked,
                    "Der Datensatz in der Tabelle \"" + name() +
                        "\" wurde inzwischen von einem anderen Programm geändert oder gelöscht.",
                    name());
    }

    // The data blocks in chain order, as this change sees them. Each block once, each link
    // checked both ways: a damaged chain is an error, never a loop.
    std::vector<int> chain()
    {
        std::vector<int> out;
        std::vector<bool> seen(static_cast<std::size_t>(db->fileBlocks()) + 1, false);
        int prev = 0;
        for (int b = db->get16(hdr::FirstBlock); b != 0; b = db->next(b)) {
            if (b < 1 || b > db->fileBlocks() || seen[static_cast<std::size_t>(b)] ||
                db->prev(b) != prev)
                throwFileCorrupt(name(), "die Blockkette ist unterbrochen.");
            seen[static_cast<std::size_t>(b)] = true;
            db->records(b); // checks the fill level
            out.push_back(b);
            prev = b;
        }
        return out;
    }

    // Finds the record the caller read: at its old place, or, if other writers moved it, at
    // the one place where exactly the same bytes are now. The usual case costs one block.
    RowLoc locate(RowLoc loc, const Bytes& old)
    {
        const std::size_t n = rs();
        if (old.size() != n)
            rowChanged();
        if (loc.block >= 1 && loc.block <= db->fileBlocks() && loc.slot < db->records(loc.block) &&
            std::memcmp(db->record(loc.block, loc.slot), old.data(), n) == 0)
            return loc;
        // A keyed table finds the row by its key through the primary index; a table whose
        // index cannot be read is searched like an unkeyed one.
        if (db->parsed().isKeyed()) {
            try {
                return indexes().locate(loc, old);
            } catch (const Error& e) {
                if (e.code() != ErrorCode::Unsupported && e.code() != ErrorCode::Corrupt)
                    throw;
            }
        }
        int hits = 0;
        RowLoc found{};
        for (int b : chain())
            for (int slot = 0, count = db->records(b); slot < count; ++slot)
                if (std::memcmp(db->record(b, slot), old.data(), n) == 0) {
                    ++hits;
                    found = {static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(slot)};
                }
        if (hits != 1)
            rowChanged();
        return found;
    }

    RowLoc append(Bytes& record)
    {
        const int cap = db->capacity();
        assignAutoIncrement(db->parsed(), db->header(), record);
        db->set32(hdr::NumRecords, db->get32(hdr::NumRecords) + 1);
        // The common case needs no walk of the chain, so that appending stays cheap: the
        // header's last block ends the chain, is linked from its predecessor (not a stray
        // free block), holds rows and has room for one more.
        const int first = db->get16(hdr::FirstBlock), last = db->get16(hdr::LastBlock);
        if (first != 0 && last >= 1 && last <= db->fileBlocks()) {
            int n = db->records(last);
            int prev = db->prev(last);
            bool linked =
                prev == 0 ? first == last : (prev <= db->fileBlocks() && db->next(prev) == last);
            if (linked && db->next(last) == 0 && n >= 1 && n < cap)
                return put(last, n, record);
        }
        auto blocks = chain();
        if (!blocks.empty() && db->records(blocks.back()) < cap)
            return put(blocks.back(), db->records(blocks.back()), record);
        // A new block: the head of the free list if it is sound, else one past the end.
        int prev = blocks.empty() ? 0 : blocks.back();
        int number = db->allocate();
        db->setPrev(number, prev);
        db->setNext(number, 0);
        if (prev != 0)
            db->setNext(prev, number);
        else
            db->set16(hdr::FirstBlock, number);
        db->set16(hdr::UsedBlocks, static_cast<int>(blocks.size()) + 1);
        db->set16(hdr::LastBlock, number);
        return put(number, 0, record);
    }

    RowLoc put(int block, int slot, const Bytes& record)
    {
        std::memcpy(db->record(block, slot), record.data(), rs());
        db->setRecords(block, slot + 1);
        return {static_cast<std::uint16_t>(block), static_cast<std::uint16_t>(slot)};
    }

    void remove(RowLoc loc, const Bytes& old, std::vector<RowMove>& moves)
    {
        RowLoc at = locate(loc, old);
        const int b = at.block;
        const int records = db->records(b);
        const std::size_t n = rs();
        // The neighbours must link back to this block: the chain is changed only where it
        // is known to be sound.
        const int prev = db->prev(b), next = db->next(b);
        if ((prev == 0) != (db->get16(hdr::FirstBlock) == b) ||
            (prev != 0 && (prev > db->fileBlocks() || db->next(prev) != b)) ||
            (next != 0 && (next > db->fileBlocks() || db->prev(next) != b)))
            throwFileCorrupt(name(), "die Blockkette ist unterbrochen.");
        std::uint8_t* base = db->record(b, 0);
        std::memmove(base + at.slot * n, base + (at.slot + 1) * n,
                     static_cast<std::size_t>(records - at.slot - 1) * n);
        std::memset(base + static_cast<std::size_t>(records - 1) * n, 0, n);
        for (int s = at.slot + 1; s < records; ++s)
            moves.push_back({{at.block, static_cast<std::uint16_t>(s)},
                             {at.block, static_cast<std::uint16_t>(s - 1)}});
        db->set32(hdr::NumRecords, db->get32(hdr::NumRecords) - 1);
        if (records > 1 || (prev == 0 && next == 0)) {
            db->setRecords(b, records - 1);
            return;
        }
        // The block is empty and others remain: it leaves the chain for the free list. The
        // first block stays first: it takes over its successor's records instead.
        int freed = b;
        if (prev == 0) {
            freed = next;
            const int after = db->next(next);
            const int moved = db->records(next);
            Bytes copy = db->block(next);
            putLe16(&copy[2], 0);
            db->block(b) = std::move(copy);
            db->changed(b);
            if (after != 0)
                db->setPrev(after, b);
            for (int s = 0; s < moved; ++s)
                moves.push_back({{static_cast<std::uint16_t>(next), static_cast<std::uint16_t>(s)},
                                 {static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(s)}});
            if (db->get16(hdr::LastBlock) == next)
                db->set16(hdr::LastBlock, b);
        } else {
            db->setNext(prev, next);
            if (next != 0)
                db->setPrev(next, prev);
            if (db->get16(hdr::LastBlock) == b)
                db->set16(hdr::LastBlock, prev);
        }
        db->release(freed);
        db->set16(hdr::UsedBlocks, std::max(1, db->get16(hdr::UsedBlocks) - 1));
    }
};

TableChange::TableChange(const WriteContext& ctx, const std::string& path)
    : d(std::make_unique<Impl>(ctx, path))
{
}
TableChange::~TableChange() = default;

const Header& TableChange::header() const
{
    return d->db->parsed();
}

RowLoc TableChange::update(RowLoc loc, const Bytes& oldRecord, const Bytes& newRecord, bool reindex)
{
    if (reindex) {
        d->legacy.structural();
        d->requireSoundIndexes();
        KeyedIndexes& k = d->indexes(); // read before the mark, so that undo covers them
        return d->guarded([&] { return k.update(loc, oldRecord, newRecord); });
    }
    return d->guarded([&] {
        if (newRecord.size() != d->rs())
            d->rowChanged();
        RowLoc at = d->locate(loc, oldRecord);
        std::memcpy(d->db->record(at.block, at.slot), newRecord.data(), d->rs());
        d->db->changed(at.block);
        return at;
    });
}

RowLoc TableChange::insert(Bytes& record)
{
    d->legacy.structural();
    const Bytes given = record;
    try {
        if (d->db->parsed().isKeyed()) {
            d->requireSoundIndexes();
            KeyedIndexes& k = d->indexes();
            return d->guarded([&] { return k.insert(record); });
        }
        return d->guarded([&] {
            if (record.size() != d->rs())
                throw Error(ErrorCode::State, "Ungültige Satzlänge.");
            return d->append(record);
        });
    } catch (...) {
        record = given; // a counter value handed out to a refused row is not kept
        throw;
    }
}

void TableChange::erase(RowLoc loc, const Bytes& oldRecord, std::vector<RowMove>& moves)
{
    d->legacy.structural();
    if (d->db->parsed().isKeyed()) {
        d->requireSoundIndexes();
        KeyedIndexes& k = d->indexes();
        d->guarded([&] {
            k.erase(loc, oldRecord);
            return 0;
        });
        return;
    }
    std::vector<RowMove> found;
    d->guarded([&] {
        d->remove(loc, oldRecord, found);
        return 0;
    });
    moves.insert(moves.end(), found.begin(), found.end());
}

const std::vector<int>& TableChange::indexedFields()
{
    if (!d->indexed)
        d->indexed = secondaryIndexFields(d->path, d->db->parsed());
    return *d->indexed;
}

bool TableChange::pending() const
{
    return d->dirty && !d->done;
}

void TableChange::commit(bool recheckLegacy)
{
    if (d->done)
        return;
    if (recheckLegacy)
        d->legacy.recheck();
    d->done = true;
    // Rows are written beside running legacy clients only in place; one of them that wrote
    // back a stale copy of a block meanwhile would undo ours after the commit, which is
    // looked for once more a moment later.
    if (d->legacy.directoryHeld())
        d->tx.setReadBack(d->readBackMs);
    d->db->flush(d->tx);
    if (d->keyed)
        d->keyed->flush(d->tx);
    d->tx.commit();
    // Indexes that were sound and that this change kept in step are sound still.
    if (d->indexesChecked)
        Impl::rememberSound(d->path, changeStamp(d->path));
}

void assignAutoIncrement(const Header& h, Bytes& header, Bytes& record)
{
    // The header keeps the last value handed out; a blank counter field gets the next one.
    std::uint32_t last = le32(&header[hdr::AutoInc]);
    for (const auto& f : h.fields) {
        if (f.type != FieldType::AutoInc)
            continue;
        std::uint8_t* p = &record[static_cast<std::size_t>(f.offset)];
        if (auto v = decodeInt(p, 4)) {
            if (*v > 0 && static_cast<std::uint32_t>(*v) > last)
                last = static_cast<std::uint32_t>(*v);
        } else {
            if (last >= 0x7FFFFFFFu)
                throw Error(ErrorCode::Range, "Der Zähler der Tabelle ist erschöpft.");
            encodeInt(p, 4, ++last);
        }
    }
    putLe32(&header[hdr::AutoInc], last);
}

RowLoc keyedInsert(const WriteContext& ctx, const std::string& path, Bytes& record)
{
    TableChange c(ctx, path);
    if (!c.header().isKeyed())
        throw Error(ErrorCode::Unsupported,
                    "Die Tabelle \"" + baseName(path) + "\" hat keinen Primärschlüssel.",
                    baseName(path));
    RowLoc at = c.insert(record);
    c.commit();
    return at;
}

void keyedDelete(const WriteContext& ctx, const std::string& path, RowLoc loc, const Bytes& old)
{
    TableChange c(ctx, path);
    std::vector<RowMove> moves;
    c.erase(loc, old, moves);
    c.commit();
}

std::vector<int> secondaryIndexFields(const std::string& tablePath, const Header& table)
{
    std::vector<int> fields;
    const std::string dir = parentDir(tablePath);
    const std::string base = baseName(tablePath);
    const std::string stem = stemOf(base);
    for (const auto& n : indexFileNames(dir, base)) {
        const TableFileClass c = classifyTableFile(n, stem);
        if (c.kind != TableFileKind::SecondaryEntries)
            continue;
        if (!c.composite) {
            if (c.field >= 1 && c.field <= static_cast<int>(table.fields.size()))
                fields.push_back(c.field - 1);
            continue;
        }
        // Composite index: its data file names the fields it covers. If it cannot be read,
        // treat every field as covered, so that nothing it depends on is changed.
        try {
            TableFile x(joinPath(dir, n), {});
            for (const auto& xf : x.header().fields)
                for (std::size_t i = 0; i < table.fields.size(); ++i)
                    if (equalsNoCase(xf.name, table.fields[i].name))
                        fields.push_back(static_cast<int>(i));
        } catch (const Error&) {
            for (std::size_t i = 0; i < table.fields.size(); ++i)
                fields.push_back(static_cast<int>(i));
        }
    }
    return fields;
}

} // namespace pdx::detail
