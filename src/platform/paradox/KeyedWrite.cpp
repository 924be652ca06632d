// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyedWrite.h"

#include "BlockCache.h"
#include "Bytes.h"
#include "FieldCodec.h"
#include "Journal.h"
#include "KeyedFile.h"
#include "TablePaths.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace pdx::detail {

namespace {

// Direction and uniqueness of a secondary index (level 7 files): bit 0 ignores case,
// 0x10 descends, 0x20 makes the index unique.
constexpr int kCaseInsensitive = 0x01;
constexpr int kDescending = 0x10;
constexpr int kUnique = 0x20;

// Builds the description of one secondary index and checks that it matches the table. Mismatches
// that make the file unreadable as an index throw through refuse. Conditions that only rule out
// writing are stored in info.problem, so the index can still be opened and used for lookups and
// erases, and requireSecondaryInsertable throws on them later.
SecondaryIndexInfo readSecondary(const std::string& dir, const std::string& tableName,
                                 const std::string& xName, const std::string& yName,
                                 const Header& table, const std::vector<std::string>& passwords)
{
    SecondaryIndexInfo info;
    info.dataPath = joinPath(dir, xName);
    // An empty yName leaves indexPath empty, but the check just below refuses that case, so a
    // returned info always names a .Y file.
    info.indexPath = yName.empty() ? std::string() : joinPath(dir, yName);
    // refuse always throws, so each call below ends the function. The message names both the index
    // and the table, and the error carries xName.
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorCode::Unsupported,
                    "Der Sekundärindex \"" + xName + "\" der Tabelle \"" + tableName +
                        "\" kann nicht gepflegt werden: " + why + " Es wurde nichts geändert.",
                    xName);
    };
    if (yName.empty())
        refuse("die zugehörige Indexdatei (.Y) fehlt.");
    TableFile x(info.dataPath, passwords);
    const Header& xh = x.header();
    // For a single-field index, the field comes from the file name itself as a one-based number
    // and is turned into a zero-based table field index below. For a composite index, the fields
    // are matched by name.
    const TableFileClass xClass = classifyTableFile(xName, stemOf(xName));
    const bool composite = xClass.composite;
    if (!xh.isSecondaryEntries())
        refuse("die Datei ist kein Sekundärindex.");
    // The expected layout is nsec secondary key fields, then the pk primary key fields (together
    // xh.keyFields), then exactly one Short field holding the block hint. Example: a table with 1
    // key field and an index over 2 fields needs keyFields 3 and 4 fields in all, giving nsec 2.
    const int pk = table.keyFields;
    const int nf = static_cast<int>(xh.fields.size());
    const int nsec = xh.keyFields - pk;
    if (nsec < 1 || nf != xh.keyFields + 1 || xh.fields.back().type != FieldType::Short)
        refuse("ihr Aufbau ist unbekannt.");
    for (int i = 0; i < nsec; ++i) {
        int field = -1;
        // A single-field index must have exactly one secondary field; any other count is refused.
        if (!composite) {
            field = xClass.field - 1;
            if (nsec != 1)
                refuse("ihr Aufbau ist unbekannt.");
        } else {
            // Names are compared without regard to case. If several table fields matched, the last
            // one would win, since the loop does not stop at a match.
            for (std::size_t j = 0; j < table.fields.size(); ++j)
                if (equalsNoCase(table.fields[j].name, xh.fields[static_cast<std::size_t>(i)].name))
                    field = static_cast<int>(j);
        }
        // This catches both a name that matched nothing (-1) and a number from the file name
        // beyond the table's fields.
        if (field < 0 || field >= static_cast<int>(table.fields.size()))
            refuse("sie nennt ein Feld, das die Tabelle nicht hat.");
        const FieldInfo& tf = table.fields[static_cast<std::size_t>(field)];
        const FieldInfo& xf = xh.fields[static_cast<std::size_t>(i)];
        // Type and size must agree because secondaryKey copies the table's field bytes into the
        // index record unchanged.
        if (tf.type != xf.type || tf.size != xf.size)
            refuse("Typ oder Länge von Feld \"" + tf.name + "\" stimmen nicht überein.");
        info.fields.push_back(field);
    }
    // The primary key part sits at positions nsec to nsec+pk-1 of the index record and must mirror
    // the table's first pk fields.
    for (int i = 0; i < pk; ++i) {
        const FieldInfo& tf = table.fields[static_cast<std::size_t>(i)];
        const FieldInfo& xf = xh.fields[static_cast<std::size_t>(nsec + i)];
        if (tf.type != xf.type || tf.size != xf.size)
            refuse("ihr Schlüsselteil passt nicht zum Primärschlüssel.");
    }
    // Only level 7 files carry this flag byte. For an older composite index, case handling cannot
    // be known, so writing is blocked. An older single-field index is not blocked here.
    if (xh.formatLevel >= 7) {
        info.flags = xh.raw[0x55];
    } else if (composite) {
        info.problem = "bei Sekundärindizes dieser Formatstufe ist nicht bekannt, ob sie "
                       "Groß- und Kleinschreibung unterscheiden.";
    }
    // Unknown bits take precedence and overwrite any earlier problem text. Example: flags 0x21
    // give a unique, case-insensitive index with no problem; 0x11 is blocked as descending.
    info.caseInsensitive = (info.flags & kCaseInsensitive) != 0;
    if (info.flags & ~(kCaseInsensitive | kDescending | kUnique))
        info.problem = "ihre Sortierangabe ist unbekannt.";
    else if (info.flags & kDescending)
        info.problem = "absteigende Sekundärindizes werden nicht gepflegt.";
    return info;
}

// Holds the open state of one secondary index. x holds the index records and y holds the index
// over their blocks. orderKnown says whether the index's sort order could be reproduced.
// hintOffset is the byte offset of the trailing Short field, which stores the table block of the
// row.
struct Secondary {
    SecondaryIndexInfo info;
    std::unique_ptr<BlockCache> x, y;
    std::unique_ptr<KeyedFile> file;
    bool orderKnown = false;
    int hintOffset = 0;
};

} // namespace

// The table's own blocks belong to the caller (the change that gathers every write to the
// table); the primary and secondary indexes are read here.
class KeyedIndexes::Impl {
public:
    // The constructor only reads: it checks that the table has a primary key and is not
    // write-protected, finds the .PX file case-insensitively, and checks that the .PX has one
    // field per key field. It then opens every secondary index. Any of these steps may throw
    // before anything is written.
    Impl(BlockCache& db, const std::string& path, const std::vector<std::string>& passwords)
        : m_db(&db)
    {
        const Header& h = m_db->parsed();
        if (!h.isKeyed() || h.keyFields < 1)
            throw Error(ErrorCode::Unsupported,
                        "Die Tabelle \"" + name() + "\" hat keinen Primärschlüssel.", name());
        if (h.raw[hdr::WriteProtected] != 0)
            throw Error(ErrorCode::Locked, "Die Tabelle \"" + name() + "\" ist schreibgeschützt.",
                        name());
        const CodePage& cp = m_db->file().codePage();
        std::string dir = parentDir(path);
        std::string px = findFileNoCase(dir, stemOf(baseName(path)) + ".PX");
        if (px.empty())
            throw Error(ErrorCode::Unsupported,
                        "Zur Tabelle \"" + name() +
                            "\" fehlt die Primärindexdatei (.PX); es wurde nichts geändert.",
                        name());
        m_px =
            std::make_unique<BlockCache>(std::make_unique<TableFile>(joinPath(dir, px), passwords));
        if (!m_px->parsed().isPrimaryIndex() ||
            static_cast<int>(m_px->parsed().fields.size()) != h.keyFields)
            throw Error(ErrorCode::Unsupported,
                        "Die Datei \"" + px + "\" ist kein passender Primärindex der Tabelle \"" +
                            name() + "\"; es wurde nichts geändert.",
                        name());
        std::vector<KeyField> key;
        for (int i = 0; i < h.keyFields; ++i)
            key.push_back({h.fields[static_cast<std::size_t>(i)], false});
        // When the table's sort order cannot be reproduced, an ascii collation is used so the
        // object can still be built. m_orderKnown then makes requireInsertable refuse inserts and
        // key changes.
        auto order = Collation::forHeader(h, cp);
        m_orderKnown = order.has_value();
        m_primary = std::make_unique<KeyedFile>(
            *m_db, *m_px, key, order ? *order : *Collation::forHeader(asciiHeader(), cp));
        m_primary->checkShape();

        for (auto& info : findSecondaryIndexes(path, h, passwords)) {
            auto s = std::make_unique<Secondary>();
            s->info = info;
            s->x =
                std::make_unique<BlockCache>(std::make_unique<TableFile>(info.dataPath, passwords));
            s->y = std::make_unique<BlockCache>(
                std::make_unique<TableFile>(info.indexPath, passwords));
            const Header& xh = s->x->parsed();
            std::vector<KeyField> xkey;
            // Only the leading secondary fields follow the index's case flag; the primary key part
            // of an index record is always compared with case.
            for (int i = 0; i < xh.keyFields; ++i)
                xkey.push_back({xh.fields[static_cast<std::size_t>(i)],
                                info.caseInsensitive && i < static_cast<int>(info.fields.size())});
            auto xorder = Collation::forHeader(xh, cp);
            s->orderKnown = xorder.has_value();
            s->file = std::make_unique<KeyedFile>(
                *s->x, *s->y, xkey, xorder ? *xorder : *Collation::forHeader(asciiHeader(), cp));
            s->file->checkShape();
            // This is the Short field that readSecondary verified as the last field.
            s->hintOffset = xh.fields.back().offset;
            m_secondaries.push_back(std::move(s));
        }
    }

    // All indexes are checked as writable before anything changes. The record is non-const because
    // assignAutoIncrement may fill fields into it. The row goes into the primary first, so each
    // secondary record can carry the block where the row landed. Rows moved by a block split then
    // get their hints corrected.
    RowLoc insert(Bytes& record)
    {
        requireInsertable(m_secondaries.size());
        assignAutoIncrement(m_db->parsed(), m_db->header(), record);
        std::vector<MovedRecord> moved;
        RowLoc at =
            guarded(*m_primary, record, [&] { return m_primary->insert(record.data(), moved); });
        for (auto& s : m_secondaries)
            insertSecondary(*s, record, at.block);
        fixHints(moved);
        return at;
    }

    // locate confirms that the row still holds the bytes the caller read before anything is
    // removed. Secondary records are found from the old bytes, because the row itself is gone by
    // then.
    void erase(RowLoc loc, const Bytes& old)
    {
        RowLoc at = locate(loc, old);
        std::vector<MovedRecord> moved;
        m_primary->erase(at, moved);
        for (auto& s : m_secondaries)
            eraseSecondary(*s, old);
        fixHints(moved);
    }

    // The key is the record's leading keyBytes bytes and is compared byte by byte, so even a
    // change of letter case counts as a key change and moves the row.
    RowLoc update(RowLoc loc, const Bytes& old, const Bytes& fresh)
    {
        RowLoc at = locate(loc, old);
        const auto keyBytes = static_cast<std::size_t>(m_primary->keyBytes());
        if (std::memcmp(old.data(), fresh.data(), keyBytes) != 0) {
            // All checks run before the erase, so a refusal leaves every file untouched.
            requireInsertable(m_secondaries.size());
            std::vector<MovedRecord> moved;
            m_primary->erase(at, moved);
            for (auto& s : m_secondaries)
                eraseSecondary(*s, old);
            fixHints(moved);
            // This clears the hints already applied after the erase, so fixHints after the insert
            // handles only the rows moved by the insert.
            moved.clear();
            Bytes rec = fresh;
            RowLoc to =
                guarded(*m_primary, rec, [&] { return m_primary->insert(rec.data(), moved); });
            for (auto& s : m_secondaries)
                insertSecondary(*s, rec, to.block);
            fixHints(moved);
            return to;
        }
        // Same key: the row stays where it is; only the indexes over changed fields move.
        std::memcpy(m_db->record(at.block, at.slot), fresh.data(), fresh.size());
        m_db->changed(at.block);
        // Both keys are built with block 0, so the hint does not take part in the comparison. Only
        // indexes whose fields changed are checked and rewritten, so an index with a recorded
        // problem blocks only updates that touch its fields.
        for (std::size_t i = 0; i < m_secondaries.size(); ++i) {
            Secondary& s = *m_secondaries[i];
            if (secondaryKey(s, old, 0) == secondaryKey(s, fresh, 0))
                continue;
            requireSecondaryInsertable(s);
            eraseSecondary(s, old);
            insertSecondary(s, fresh, at.block);
        }
        return at;
    }

    int recordSize() const { return m_db->recordSize(); }

    // The table's own cache is not flushed here; it belongs to the caller. mark and undo below
    // likewise cover only the caches opened by this class.
    void flush(Transaction& tx)
    {
        m_px->flush(tx);
        for (auto& s : m_secondaries) {
            s->x->flush(tx);
            s->y->flush(tx);
        }
    }

    void mark()
    {
        m_px->mark();
        for (auto& s : m_secondaries) {
            s->x->mark();
            s->y->mark();
        }
    }

    void undo()
    {
        m_px->undo();
        for (auto& s : m_secondaries) {
            s->x->undo();
            s->y->undo();
        }
    }

private:
    const std::string& name() const { return m_db->fileName(); }

    // Built once on first use, as a function-local static, and holds nothing but the sort order
    // name.
    static const Header& asciiHeader()
    {
        static const Header h = [] {
            Header a;
            a.sortOrder = "ascii";
            return a;
        }();
        return h;
    }

    // Also runs requireSecondaryInsertable on the first `secondaries` indexes, which every caller
    // passes as all of them.
    void requireInsertable(std::size_t secondaries)
    {
        if (!m_orderKnown)
            throw Error(ErrorCode::Unsupported,
                        "Die Tabelle \"" + name() + "\" ist nach der Sortierfolge \"" +
                            Collation::nameOf(m_db->parsed()) +
                            "\" geordnet, die dieses Programm nicht nachbilden kann. Datensätze "
                            "können darin weder eingefügt noch im Schlüssel geändert werden; es "
                            "wurde nichts geändert.",
                        name());
        for (std::size_t i = 0; i < secondaries; ++i)
            requireSecondaryInsertable(*m_secondaries[i]);
    }

    void requireSecondaryInsertable(const Secondary& s)
    {
        std::string xName = baseName(s.info.dataPath);
        if (!s.info.problem.empty())
            throw Error(ErrorCode::Unsupported,
                        "Der Sekundärindex \"" + xName + "\" der Tabelle \"" + name() +
                            "\" kann nicht gepflegt werden: " + s.info.problem +
                            " Es wurde nichts geändert.",
                        name());
        if (!s.orderKnown)
            throw Error(ErrorCode::Unsupported,
                        "Der Sekundärindex \"" + xName + "\" der Tabelle \"" + name() +
                            "\" ist nach der Sortierfolge \"" + Collation::nameOf(s.x->parsed()) +
                            "\" geordnet, die dieses Programm nicht nachbilden kann; es wurde "
                            "nichts geändert.",
                        name());
    }

    std::string keyText(const KeyedFile& f, const Bytes& key) const
    {
        return keyText(f.key(), key);
    }

    // Each field is read at its own offset. This works for a whole table record, a key prefix, or
    // an index record, provided the fields come from that same layout.
    std::string keyText(const std::vector<KeyField>& fields, const Bytes& key) const
    {
        std::string out;
        for (const KeyField& k : fields) {
            if (!out.empty())
                out += ", ";
            out += fieldText(k.field, key.data() + k.field.offset, m_db->file().codePage());
        }
        return out;
    }

    // Turns the Duplicate and UncertainOrder errors of a primary insert into messages that name
    // the key. Every other exception passes through unchanged.
    template <typename F> RowLoc guarded(KeyedFile& f, const Bytes& record, F&& insert)
    {
        try {
            return insert();
        } catch (const Error& e) {
            if (e.code() != ErrorCode::Duplicate)
                throw;
            throw Error(ErrorCode::Duplicate,
                        "In der Tabelle \"" + name() +
                            "\" gibt es schon einen Datensatz mit dem "
                            "Schlüssel \"" +
                            keyText(f, record) +
                            "\". Der Datensatz wurde nicht "
                            "gespeichert.",
                        name());
        } catch (const UncertainOrder& u) {
            // u.first and u.second are key prefixes, so only the key fields' offsets are read from
            // them.
            throw Error(ErrorCode::Unsupported,
                        "Die Tabelle \"" + name() + "\" ist nach der Sortierfolge \"" +
                            Collation::nameOf(m_db->parsed()) + "\" geordnet. Wo \"" +
                            keyText(f, u.second) + "\" darin neben \"" + keyText(f, u.first) +
                            "\" steht, hängt von Regeln dieser Sortierfolge ab, die dieses "
                            "Programm nicht sicher kennt; der Datensatz wurde nicht gespeichert.",
                        name());
        }
    }

    // The secondary index record of a table row: its fields, the primary key, the block.
    Bytes secondaryKey(const Secondary& s, const Bytes& record, int block) const
    {
        // Example of the layout: index fields of 10 and 4 bytes with keyBytes 6 in a 22-byte index
        // record give bytes 0–9 and 10–13 for the fields, 14–19 for the key, and 20–21 for the
        // hint.
        const Header& h = m_db->parsed();
        Bytes out;
        out.reserve(static_cast<std::size_t>(s.x->recordSize()));
        for (int f : s.info.fields) {
            const FieldInfo& fi = h.fields[static_cast<std::size_t>(f)];
            out.insert(out.end(), record.begin() + fi.offset, record.begin() + fi.offset + fi.size);
        }
        out.insert(out.end(), record.begin(), record.begin() + m_primary->keyBytes());
        // Zero-filling leaves the hint at zero. Lookups pass block 0 and match on the key prefix
        // only, which ends before the hint.
        out.resize(static_cast<std::size_t>(s.x->recordSize()), 0);
        if (block > 0)
            encodeInt(&out[static_cast<std::size_t>(s.hintOffset)], 2, block);
        return out;
    }

    // A unique index takes a value only once: the first index record at or after the value
    // with the lowest possible key must hold another value.
    void checkUnique(Secondary& s, const Bytes& xrec)
    {
        // The probe keeps the secondary field bytes and zeroes everything after them. The match
        // below compares only those nsec fields, so in a case-insensitive index "berg" and "Berg"
        // count as equal.
        const auto nsec = s.info.fields.size();
        const FieldInfo& lastSec = s.file->key()[nsec - 1].field;
        Bytes probe(xrec.size(), 0);
        std::copy(xrec.begin(), xrec.begin() + lastSec.offset + lastSec.size, probe.begin());
        auto next = s.file->lowerBound(probe.data());
        if (!next)
            return;
        std::vector<KeyField> secKey(s.file->key().begin(),
                                     s.file->key().begin() + static_cast<std::ptrdiff_t>(nsec));
        Cmp c = compareKeys(secKey, s.file->order(), next->data(), xrec.data());
        // Example: inserting "Berg" when the next record holds "Berg" with another primary key is
        // Equal, so it is a duplicate; "Bergmann" differs, and the insert goes ahead.
        if (c == Cmp::Unknown)
            throw UncertainOrder(*next, xrec);
        if (c == Cmp::Equal)
            throw Error(ErrorCode::Duplicate,
                        "Der eindeutige Sekundärindex \"" + baseName(s.info.dataPath) +
                            "\" der Tabelle \"" + name() + "\" enthält den Wert \"" +
                            keyText(secKey, xrec) +
                            "\" schon. Der Datensatz wurde nicht gespeichert.",
                        name());
    }

    void insertSecondary(Secondary& s, const Bytes& record, int block)
    {
        // The new index record points at the table block the row was just stored in.
        Bytes xrec = secondaryKey(s, record, block);
        std::vector<MovedRecord> ignored; // index records carry no hints to one another
        try {
            if (s.info.flags & kUnique)
                checkUnique(s, xrec);
            s.file->insert(xrec.data(), ignored);
        } catch (const UncertainOrder& u) {
            throw Error(ErrorCode::Unsupported,
                        "Der Sekundärindex \"" + baseName(s.info.dataPath) + "\" der Tabelle \"" +
                            name() + "\" ist nach der Sortierfolge \"" +
                            Collation::nameOf(s.x->parsed()) + "\" geordnet. Wo \"" +
                            keyText(*s.file, u.second) + "\" darin neben \"" +
                            keyText(*s.file, u.first) +
                            "\" steht, hängt von Regeln dieser Sortierfolge ab, die dieses "
                            "Programm nicht sicher kennt; der Datensatz wurde nicht gespeichert.",
                        name());
        }
    }

    void eraseSecondary(Secondary& s, const Bytes& record)
    {
        // The record is found by secondary fields plus primary key. If it is missing, the index no
        // longer matches the table and is reported as corrupt.
        Bytes xrec = secondaryKey(s, record, 0);
        auto at = s.file->find(xrec.data());
        if (!at)
            throwFileCorrupt(baseName(s.info.dataPath),
                             "der Sekundärindex enthält einen Datensatz der Tabelle \"" + name() +
                                 "\" nicht (veralteter Index).");
        std::vector<MovedRecord> ignored;
        s.file->erase(*at, ignored);
    }

    // Rows that changed block: their secondary index records point to the new block.
    void fixHints(const std::vector<MovedRecord>& moved)
    {
        // Each moved row is looked up in every index, so the cost is the number of indexes times
        // the number of moved rows. Only the hint bytes are rewritten; the key, and so the
        // record's position, stay the same.
        for (auto& s : m_secondaries)
            for (const MovedRecord& m : moved) {
                Bytes xrec = secondaryKey(*s, m.record, 0);
                auto at = s->file->find(xrec.data());
                if (!at)
                    continue; // the row itself is being removed from this index
                encodeInt(s->x->record(at->block, at->slot) + s->hintOffset, 2, m.block);
                s->x->changed(at->block);
            }
    }

public:
    // The row the caller read: at its old place, or where its key now is, with the same bytes.
    RowLoc locate(RowLoc loc, const Bytes& old)
    {
        // A size that differs from the table's record size counts as a changed row.
        const auto rs = static_cast<std::size_t>(m_db->recordSize());
        if (old.size() != rs)
            rowChanged();
        // Fast path: the old place is within the table's blocks and slots and still holds exactly
        // the bytes that were read.
        if (loc.block >= 1 && loc.block <= m_db->fileBlocks() &&
            loc.slot < m_db->records(loc.block) &&
            std::memcmp(m_db->record(loc.block, loc.slot), old.data(), rs) == 0)
            return loc;
        // Otherwise the row is searched by its key and must still match in every byte. Any
        // difference is reported as a change by another program.
        auto at = m_primary->find(old.data());
        if (!at || std::memcmp(m_db->record(at->block, at->slot), old.data(), rs) != 0)
            rowChanged();
        return *at;
    }

private:
    // Marked noreturn so locate can use it on a path that returns no value.
    [[noreturn]] void rowChanged()
    {
        throw Error(ErrorCode::Locked,
                    "Der Datensatz in der Tabelle \"" + name() +
                        "\" wurde inzwischen von einem anderen Programm geändert oder gelöscht.",
                    name());
    }

    // Not owned: the caller's cache outlives this object. m_px and the secondary caches are owned
    // here.
    BlockCache* m_db;
    std::unique_ptr<BlockCache> m_px;
    std::unique_ptr<KeyedFile> m_primary;
    bool m_orderKnown = false;
    std::vector<std::unique_ptr<Secondary>> m_secondaries;
};

KeyedIndexes::KeyedIndexes(BlockCache& db, const std::string& path,
                           const std::vector<std::string>& passwords)
    : d(std::make_unique<Impl>(db, path, passwords))
{
}
KeyedIndexes::~KeyedIndexes() = default;
// The size is checked here because Impl copies fields at fixed offsets from the record.
RowLoc KeyedIndexes::insert(Bytes& record)
{
    if (record.size() != static_cast<std::size_t>(d->recordSize()))
        throw Error(ErrorCode::State, "Ungültige Satzlänge.");
    return d->insert(record);
}
void KeyedIndexes::erase(RowLoc loc, const Bytes& old)
{
    d->erase(loc, old);
}
RowLoc KeyedIndexes::update(RowLoc loc, const Bytes& old, const Bytes& fresh)
{
    // Only fresh is checked against old here; old itself is checked against the record size in
    // locate.
    if (fresh.size() != old.size())
        throw Error(ErrorCode::State, "Ungültige Satzlänge.");
    return d->update(loc, old, fresh);
}
RowLoc KeyedIndexes::locate(RowLoc loc, const Bytes& old)
{
    return d->locate(loc, old);
}
void KeyedIndexes::flush(Transaction& tx)
{
    d->flush(tx);
}
void KeyedIndexes::mark()
{
    d->mark();
}
void KeyedIndexes::undo()
{
    d->undo();
}

// Lists the table's index files in sorted byte order and keeps only the secondary index record
// files. For each one it derives the matching .Y name by replacing the first letter after the stem
// and dot, keeping it lowercase only when it was lowercase. Example: "stem.xg0" becomes
// "stem.yg0", and "STEM.X02" becomes "STEM.Y02".
std::vector<SecondaryIndexInfo> findSecondaryIndexes(const std::string& tablePath,
                                                     const Header& table,
                                                     const std::vector<std::string>& passwords)
{
    std::vector<SecondaryIndexInfo> out;
    const std::string dir = parentDir(tablePath);
    const std::string stem = stemOf(baseName(tablePath));
    std::vector<std::string> names = indexFileNames(dir, baseName(tablePath));
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        if (classifyTableFile(n, stem).kind != TableFileKind::SecondaryEntries)
            continue;
        std::string y = n;
        y[stem.size() + 1] = n[stem.size() + 1] == 'x' ? 'y' : 'Y';
        // If no such file exists, yActual is empty and readSecondary throws. As a result, one
        // secondary index without its .Y file stops the whole table from being opened for writing.
        std::string yActual = findFileNoCase(dir, y);
        out.push_back(readSecondary(dir, baseName(tablePath), n, yActual, table, passwords));
    }
    return out;
}

} // namespace pdx::detail
