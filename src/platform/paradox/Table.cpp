// SPDX-License-Identifier: GPL-3.0-or-later
#include "Blob.h"
#include "Collation.h"
#include "FieldCodec.h"
#include "Journal.h"
#include "KeyedWrite.h"
#include "Order.h"
#include "Paradox.h"
#include "TableFile.h"
#include "TablePaths.h"
#include "Writer.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace pdx {

using namespace detail;

// The open table as the cursor shows it: a snapshot of the rows (records, locs, order), the cursor
// position, and the edit buffer. A post writes through a TableChange and then patches the snapshot
// with changed, added or removed instead of reloading; a load replaces everything from the files.
struct Table::Impl {
    explicit Impl(Session& s) : session(s) {}

    Session& session;
    std::string dir;
    std::string tableName;
    std::string indexFieldName;
    std::string path;

    // Replaced by each loadFiles and reset by close; header(), codePage and key all come from it,
    // so they may only be used while a table is open.
    std::unique_ptr<TableFile> file;
    // The rows as the cursor shows them. A row keeps its number while the cursor is open;
    // rows added by posts get new numbers at the end, deleted ones stay unused, so that a
    // change costs a block and a place in the order, never a copy of the table. In unkeyed
    // tables the numbers follow file order. A row's place in the file is exact for unkeyed
    // tables (byLoc maps it back); in keyed tables, whose rows move when blocks split, it is a
    // hint the writer checks and otherwise replaces by a lookup of the row's key.
    std::vector<std::uint8_t> records;
    // The file place of each row, indexed by row number in step with records.
    std::vector<RowLoc> locs;
    std::unordered_map<std::uint32_t, int> byLoc; // unkeyed tables: place -> row
    bool byLocBuilt = false; // built at the first write, so that reading costs nothing
    std::vector<int> order;  // cursor position -> row
    // How the order is kept (see rowOrder): file order, primary key order, the index field
    // sorted in memory, or a secondary index on it.
    enum class OrderKind { File, Key, Sorted, Secondary } orderKind = OrderKind::File;
    // primaryKey holds the first keyFields fields of a keyed table; secondaryKey holds only the
    // index field, and only when orderKind is Secondary.
    std::vector<KeyField> primaryKey, secondaryKey;
    // Absent, or answering Unknown, means compareKey falls back to comparing field by field.
    std::optional<Collation> collation;
    bool asciiSort = true;
    // Writes gathered by beginBatch() until commitBatch().
    std::unique_ptr<TableChange> batch;
    int indexField = -1;
    // pos is the cursor position in order, -1 when there is no row; cur is the matching row's
    // bytes, kept in step by setPos.
    int pos = -1;
    const std::uint8_t* cur = nullptr;
    bool eof = true;
    State state = State::Inactive;
    std::vector<std::uint8_t> buffer; // the row being edited or inserted
    // One flag per field, cleared by edit and append and set by every setter.
    std::vector<bool> touched;
    Table::FastView* fast = nullptr;
    // Filled in loadFiles; e.g. a Long field at offset 12 is stored as (12 << 8) | Long.
    std::vector<std::uint32_t> layout; // see Table::FastView
    const FieldInfo* fields = nullptr; // header().fields while open
    unsigned fieldCount = 0;
    // The record size, cached from the header by loadFiles so that rowData does not go through
    // file.
    std::size_t rs = 0;

    std::string fileName() const { return file ? file->fileName() : tableName; }
    // The stored form of value in field f, into bytes (f.size of them, zero on entry).
    void encodeString(const FieldInfo& f, std::string_view value, std::uint8_t* bytes) const;
    const Header& header() const { return file->header(); }
    std::size_t recordSize() const { return rs; }

    void requireOpen() const
    {
        if (state == State::Inactive)
            throw Error(ErrorCode::State, "Die Tabelle \"" + tableName + "\" ist nicht geöffnet.",
                        tableName);
    }
    void requireBrowse(const char* what) const
    {
        requireOpen();
        if (state != State::Browse)
            throw Error(ErrorCode::State,
                        std::string(what) + ": die Tabelle \"" + fileName() +
                            "\" wird gerade bearbeitet.",
                        fileName());
    }
    void requireEditing() const
    {
        requireOpen();
        if (state != State::Edit && state != State::Insert)
            throw Error(ErrorCode::State,
                        "Die Tabelle \"" + fileName() + "\" ist nicht im Bearbeitungsmodus.",
                        fileName());
    }
    // Field access is the hot path of every scan: one bounds check against a cached count.
    const FieldInfo& field(int index) const
    {
        // The unsigned cast turns a negative index into a huge number, so -1 becomes 4294967295
        // and this one comparison rejects both negative and too-large indexes.
        if (static_cast<unsigned>(index) >= fieldCount)
            badField(index);
        return fields[index];
    }
    [[noreturn]] void badField(int index) const
    {
        // Checked first so that a closed table, whose fieldCount is 0, reports that it is not open
        // rather than that the field is missing.
        requireOpen();
        throw Error(ErrorCode::NotFound,
                    "Die Tabelle \"" + fileName() + "\" hat kein Feld Nummer " +
                        std::to_string(index) + ".",
                    fileName());
    }
    int currentRow() const
    {
        // Covers the empty table and the closed one, where pos is -1.
        if (pos < 0 || pos >= static_cast<int>(order.size()))
            return -1;
        return order[static_cast<std::size_t>(pos)];
    }
    const std::uint8_t* rowData(int row) const
    {
        // Rows are stored back to back: row 3 with a record size of 100 starts at byte 300. A
        // pointer taken here is only valid until records grows, which is why setPos recomputes
        // cur.
        return &records[static_cast<std::size_t>(row) * recordSize()];
    }
    // The bytes field access sees: the edit buffer while editing, else the current row,
    // whose address is kept up to date by setPos so that field access does no lookups.
    const std::uint8_t* currentData() const
    {
        if (state == State::Edit || state == State::Insert)
            return buffer.data();
        return cur;
    }
    void setPos(int p)
    {
        pos = p;
        int row = currentRow();
        cur = row < 0 ? nullptr : rowData(row);
        refreshFast();
    }
    void setState(State s)
    {
        state = s;
        refreshFast();
    }
    // Table::m_fast answers field reads only while a row is browsed; otherwise its field
    // count is 0 and every read takes the checked path.
    void refreshFast()
    {
        if (!fast)
            return;
        // The fast view is filled only in Browse with a current row and a loaded header; in every
        // other case its field count is 0.
        bool usable = state == State::Browse && cur != nullptr && fields != nullptr;
        fast->row = usable ? cur : nullptr;
        fast->layout = layout.data();
        fast->fieldCount = usable ? fieldCount : 0;
    }

    // Reads the table as one consistent state: a change of ours that died half-way is rolled
    // back first, and a read that overlapped a change is repeated.
    void load()
    {
        readConsistent(path, [&] { loadFiles(); });
    }

    void loadFiles()
    {
        // The field pointers and the fast view are cleared before the old file is replaced, so
        // that nothing points into its header while the new one loads or if loading throws.
        fields = nullptr;
        fieldCount = 0;
        cur = nullptr;
        refreshFast();
        file = std::make_unique<TableFile>(path, session.passwords());
        if (!header().isTable())
            throw Error(ErrorCode::Unsupported,
                        "Die Datei \"" + file->fileName() + "\" ist keine Tabelle.",
                        file->fileName());
        // Fills records and locs with the rows in file order; row numbers are their positions
        // here.
        file->readRecords(records, locs);
        fields = header().fields.data();
        fieldCount = static_cast<unsigned>(header().fields.size());
        rs = static_cast<std::size_t>(header().recordSize);
        layout.clear();
        for (const auto& f : header().fields) {
            std::uint32_t kind = Table::FastView::Other;
            if (f.type == FieldType::Short)
                kind = Table::FastView::Short;
            else if (f.type == FieldType::Long || f.type == FieldType::AutoInc)
                kind = Table::FastView::Long;
            else if (f.type == FieldType::Alpha)
                kind = Table::FastView::Alpha;
            // The field's offset in the high bits and its kind in the low 8 bits.
            layout.push_back(static_cast<std::uint32_t>(f.offset) << 8 | kind);
        }
        indexField = -1;
        if (!indexFieldName.empty()) {
            // The name is matched case-insensitively; if several fields match, the last one wins.
            for (std::size_t i = 0; i < header().fields.size(); ++i)
                if (foldCase(header().fields[i].name) == foldCase(indexFieldName))
                    indexField = static_cast<int>(i);
            if (indexField < 0)
                throw Error(ErrorCode::NotFound,
                            "Die Tabelle \"" + file->fileName() + "\" hat kein Feld \"" +
                                indexFieldName + "\" für die Sortierung.",
                            file->fileName());
        }
        OrderSource source;
        // rowOrder also reports through source whether the order came from a secondary index and
        // whether that index ignores case.
        order = rowOrder(*file, indexField, records, locs.size(), &source);
        // The place lookup is dropped and rebuilt only at the next write by buildByLoc, so reading
        // never pays for it.
        byLoc.clear();
        byLocBuilt = false;
        const Header& h = header();
        primaryKey.clear();
        secondaryKey.clear();
        for (int i = 0; h.isKeyed() && i < h.keyFields; ++i)
            primaryKey.push_back({h.fields[static_cast<std::size_t>(i)], false});
        collation = Collation::forHeader(h, file->codePage());
        // A named sort order decides when the header has one; otherwise sort order code 0 means
        // ascii.
        asciiSort = h.sortOrder.empty() ? h.sortOrderCode == 0 : h.sortOrder == "ascii";
        // No index field, or index field 0 of a keyed table (already key order), keeps the file's
        // own order: Key for keyed tables, File otherwise. A field covered by a secondary index
        // gives Secondary, any other field Sorted.
        if (indexField < 0 || (h.isKeyed() && indexField == 0))
            orderKind = h.isKeyed() ? OrderKind::Key : OrderKind::File;
        else if (source.secondary) {
            orderKind = OrderKind::Secondary;
            secondaryKey.push_back(
                {h.fields[static_cast<std::size_t>(indexField)], source.caseInsensitive});
        } else {
            orderKind = OrderKind::Sorted;
        }
    }

    // A blob's contents; memo text converted from the table's code page, as setString
    // converts it into the code page.
    std::string blobValue(const FieldInfo& f, const std::uint8_t* v) const
    {
        std::string raw = readBlob(path, f, v, file->key());
        // Only Memo and FmtMemo are text to convert; other blob types are returned as raw bytes.
        if (f.type != FieldType::Memo && f.type != FieldType::FmtMemo)
            return raw;
        return file->codePage().toUtf8(reinterpret_cast<const std::uint8_t*>(raw.data()),
                                       raw.size());
    }

    static std::uint32_t locKey(RowLoc l)
    {
        // The block goes into the high bits and the slot into the low 16: block 3, slot 5 gives 3
        // << 16 | 5 = 196613.
        return static_cast<std::uint32_t>(l.block) << 16 | l.slot;
    }

    // The cursor's order between two rows, as rowOrder arranges them.
    int compareKey(const std::vector<KeyField>& key, const std::uint8_t* a,
                   const std::uint8_t* b) const
    {
        if (collation) {
            // The collation's answer is used when it knows one; Unknown falls through to comparing
            // the fields one by one.
            switch (compareKeys(key, *collation, a, b)) {
            case Cmp::Less:
                return -1;
            case Cmp::Greater:
                return 1;
            case Cmp::Equal:
                return 0;
            case Cmp::Unknown:
                break;
            }
        }
        // The first field that differs decides; all equal gives 0.
        for (const KeyField& k : key)
            if (int c = compareField(k.field, a + k.field.offset, b + k.field.offset,
                                     file->codePage(), asciiSort))
                return c;
        return 0;
    }
    bool before(int a, int b) const
    {
        const std::uint8_t* ra = rowData(a);
        const std::uint8_t* rb = rowData(b);
        int c = 0;
        // Sorted compares only the index field and Secondary the secondary key; File order
        // compares nothing here.
        if (orderKind == OrderKind::Sorted) {
            const FieldInfo& f = fields[indexField];
            c = compareField(f, ra + f.offset, rb + f.offset, file->codePage(), asciiSort);
        } else if (orderKind == OrderKind::Secondary) {
            c = compareKey(secondaryKey, ra, rb);
        }
        if (c == 0 && orderKind != OrderKind::File && !primaryKey.empty())
            c = compareKey(primaryKey, ra, rb);
        // Ties go to the primary key and then to the row number, so the order is strict and total,
        // as upper_bound needs. Example: two unkeyed rows with equal index values sort by row
        // number, the lower one first.
        return c != 0 ? c < 0 : a < b;
    }
    // Whether a change of a row from old to fresh can move it in the cursor's order.
    bool movesInOrder(const std::uint8_t* old, const std::uint8_t* fresh) const
    {
        // The key fields lead the record, so comparing the prefix up to the end of the last key
        // field covers all of them: a last key field at offset 4, size 4, compares the first 8
        // bytes.
        if (!primaryKey.empty()) {
            const FieldInfo& last = primaryKey.back().field;
            if (std::memcmp(old, fresh, static_cast<std::size_t>(last.offset + last.size)) != 0)
                return true;
        }
        if (indexField < 0)
            return false;
        const FieldInfo& f = fields[indexField];
        return std::memcmp(old + f.offset, fresh + f.offset, static_cast<std::size_t>(f.size)) != 0;
    }
    int placeInOrder(int row)
    {
        // upper_bound places the row after all rows that compare equal to it; a new row has the
        // highest number, so ties put it last among its equals.
        auto it = std::upper_bound(order.begin(), order.end(), row,
                                   [&](int a, int b) { return before(a, b); });
        auto placed = order.insert(it, row);
        return static_cast<int>(placed - order.begin());
    }
    void buildByLoc()
    {
        // Keyed tables never use the lookup, since their places are only hints there.
        if (byLocBuilt || header().isKeyed())
            return;
        byLoc.reserve(locs.size());
        for (int row : order)
            byLoc.emplace(locKey(locs[static_cast<std::size_t>(row)]), row);
        byLocBuilt = true;
    }
    void setLoc(int row, RowLoc at)
    {
        if (!header().isKeyed()) {
            // The old place is erased before the new one is set, so the map never keeps two places
            // for one row.
            byLoc.erase(locKey(locs[static_cast<std::size_t>(row)]));
            byLoc[locKey(at)] = row;
        }
        locs[static_cast<std::size_t>(row)] = at;
    }
    void applyMoves(const std::vector<RowMove>& moves)
    {
        // Moves come in the order the writer made them, each to a place just vacated.
        for (const RowMove& m : moves) {
            // A move from a place no row of the snapshot has is skipped.
            auto it = byLoc.find(locKey(m.from));
            if (it == byLoc.end())
                continue;
            // Applied one by one in the writer's order: the target of each move was just vacated,
            // so an earlier entry is never overwritten while still needed.
            int row = it->second;
            byLoc.erase(it);
            byLoc[locKey(m.to)] = row;
            locs[static_cast<std::size_t>(row)] = m.to;
        }
    }

    // The snapshot after a posted change of the row at cursor position p.
    void changed(int p, const std::vector<std::uint8_t>& fresh, RowLoc at)
    {
        // Whether the row moves is decided before its bytes are replaced, since it compares the
        // old bytes with the fresh ones; the copy must come before placeInOrder, which compares
        // the new values.
        buildByLoc();
        const int row = order[static_cast<std::size_t>(p)];
        const bool moves = movesInOrder(rowData(row), fresh.data());
        std::memcpy(&records[static_cast<std::size_t>(row) * rs], fresh.data(), rs);
        setLoc(row, at);
        if (moves) {
            // The row leaves its position and is put back where its new values sort; otherwise the
            // cursor stays on the same position.
            order.erase(order.begin() + p);
            p = placeInOrder(row);
        }
        setPos(p);
    }
    void added(const std::vector<std::uint8_t>& fresh, RowLoc at)
    {
        buildByLoc();
        // A new row gets the next row number, the current count of rows; records may reallocate
        // here, and setPos then recomputes cur.
        const int row = static_cast<int>(locs.size());
        records.insert(records.end(), fresh.begin(), fresh.end());
        locs.push_back(at);
        if (!header().isKeyed())
            byLoc[locKey(at)] = row;
        setPos(placeInOrder(row));
    }
    void removed(int p, const std::vector<RowMove>& moves)
    {
        buildByLoc();
        const int row = order[static_cast<std::size_t>(p)];
        // The deleted row's own place is erased before the moves are applied, so that a move into
        // the place it vacated is not mistaken for it.
        if (!header().isKeyed())
            byLoc.erase(locKey(locs[static_cast<std::size_t>(row)]));
        applyMoves(moves);
        order.erase(order.begin() + p);
        // The row's bytes stay in records, unused. The cursor stays on the same position, or on
        // the new last row: deleting position 4 of 5 rows leaves it at 3.
        setPos(order.empty() ? -1 : std::min(p, static_cast<int>(order.size()) - 1));
    }

    // Drops the gathered writes and shows the files as they are.
    void dropBatch()
    {
        batch.reset();
        // The position is kept where it still exists and clamped otherwise; a position of -1
        // becomes 0 when rows remain.
        int keep = pos;
        load();
        setPos(order.empty() ? -1
                             : std::min(std::max(keep, 0), static_cast<int>(order.size()) - 1));
        eof = order.empty();
    }

    // Reloads and puts the cursor on the row with these bytes, if it still exists.
    void reloadAt(const std::vector<std::uint8_t>& row)
    {
        load();
        // Falls back to the first row; an empty vector never matches because its size differs from
        // the record size.
        setPos(order.empty() ? -1 : 0);
        if (row.size() == rs)
            for (std::size_t p = 0; p < order.size(); ++p)
                if (std::memcmp(rowData(order[p]), row.data(), rs) == 0) {
                    setPos(static_cast<int>(p));
                    break;
                }
        eof = order.empty();
    }

    WriteContext writeContext() const
    {
        if (!session.isActive())
            throw Error(ErrorCode::State, "Die Datenbanksitzung ist nicht aktiv.");
        // The context is built from the session's settings as they are at the time of each write.
        return {session.privateDir(), session.netDir(), session.passwords(),
                session.writeWhileProductsRun(), session.readBackMs()};
    }
};

Table::Table(Session& session) : d(std::make_unique<Impl>(session))
{
    // Lets refreshFast keep the Table's own fast view up to date.
    d->fast = &m_fast;
}
Table::~Table() = default;

void Table::setDirectory(const std::string& dir)
{
    if (isOpen())
        throw Error(ErrorCode::State, "Das Verzeichnis einer geöffneten Tabelle kann nicht "
                                      "geändert werden.");
    d->dir = dir;
}

void Table::setTableName(const std::string& fileName)
{
    if (isOpen())
        throw Error(ErrorCode::State, "Der Name einer geöffneten Tabelle kann nicht geändert "
                                      "werden.");
    d->tableName = fileName;
}

void Table::setIndexFieldNames(const std::string& field)
{
    if (!isOpen()) {
        // Before opening, the name is only stored; loadFiles resolves it at open and throws
        // NotFound if the table has no such field.
        d->indexFieldName = field;
        return;
    }
    d->requireBrowse("Sortierung ändern");
    // The order is read from the files, which do not hold the gathered writes yet.
    if (d->batch)
        throw Error(ErrorCode::State,
                    "Sortierung ändern: für die Tabelle \"" + d->fileName() +
                        "\" läuft eine Sammeländerung.",
                    d->fileName());
    d->indexFieldName = field;
    // The current row's bytes are kept so that the reload puts the cursor back on the same row in
    // the new order.
    int row = d->currentRow();
    std::vector<std::uint8_t> current;
    if (row >= 0)
        current.assign(d->rowData(row), d->rowData(row) + d->recordSize());
    d->reloadAt(current);
}

std::string Table::path() const
{
    return d->path;
}

void Table::open()
{
    if (isOpen())
        return;
    // An empty directory means the working directory; the file is looked up without regard to case
    // and the name found is what the path uses.
    std::string dir = d->dir.empty() ? "." : d->dir;
    std::string actual = findFileNoCase(dir, d->tableName);
    if (d->tableName.empty() || actual.empty())
        throw Error(ErrorCode::NotFound,
                    "Die Tabelle \"" + joinPath(d->dir, d->tableName) + "\" existiert nicht.",
                    d->tableName);
    d->path = joinPath(d->dir, actual);
    d->load();
    d->setState(State::Browse);
    d->setPos(d->order.empty() ? -1 : 0);
    d->eof = d->order.empty();
}

void Table::close()
{
    // The field pointers are cleared before the file is freed, so field() and the fast view cannot
    // reach its header afterwards.
    d->batch.reset(); // gathered writes that were not committed are dropped
    d->fields = nullptr;
    d->fieldCount = 0;
    d->file.reset();
    d->records.clear();
    d->locs.clear();
    d->order.clear();
    d->buffer.clear();
    // setPos(-1) and then setState(Inactive) leave the fast view with no row and a field count of
    // 0.
    d->setPos(-1);
    d->eof = true;
    d->setState(State::Inactive);
}

bool Table::isOpen() const
{
    return d->state != State::Inactive;
}
Table::State Table::state() const
{
    return d->state;
}

void Table::first()
{
    d->requireOpen();
    // Moving the cursor while editing discards the unposted changes.
    if (d->state != State::Browse)
        cancel();
    d->setPos(d->order.empty() ? -1 : 0);
    d->eof = d->order.empty();
}

void Table::next()
{
    d->requireOpen();
    if (d->state != State::Browse)
        cancel();
    // At the last row the position does not move; only eof turns true.
    if (d->pos + 1 < static_cast<int>(d->order.size()))
        d->setPos(d->pos + 1);
    else
        d->eof = true; // stays on the last row
}

bool Table::eof() const
{
    return d->state == State::Inactive || d->eof;
}
bool Table::isEmpty() const
{
    return !isOpen() || d->order.empty();
}
int Table::recordCount() const
{
    return isOpen() ? static_cast<int>(d->order.size()) : 0;
}
int Table::recNo() const
{
    // A zero-based position in the cursor's order, -1 when the table is empty or closed.
    return isOpen() ? d->pos : -1;
}

bool Table::findKey(std::string_view value)
{
    d->requireBrowse("Suchen");
    if (d->indexField < 0)
        throw Error(ErrorCode::State,
                    "Für die Tabelle \"" + d->fileName() + "\" ist kein Indexfeld gesetzt.",
                    d->fileName());
    const FieldInfo& f = d->field(d->indexField);
    // The key is compared in the field's stored form, so that "007" finds 7 in a number field.
    std::vector<std::uint8_t> key(static_cast<std::size_t>(f.size), 0);
    try {
        encodeText(f, value, key.data(), d->file->codePage(), d->fileName());
    } catch (const Error& e) {
        // Any other encoding error still propagates.
        if (e.code() == ErrorCode::Range)
            return false; // a value the field cannot hold is in no row
        throw;
    }
    for (std::size_t p = 0; p < d->order.size(); ++p) {
        const std::uint8_t* v = d->rowData(d->order[p]) + f.offset;
        if (std::memcmp(v, key.data(), key.size()) == 0) {
            d->setPos(static_cast<int>(p));
            d->eof = false;
            return true;
        }
    }
    return false;
}

bool Table::locateCaseInsensitive(std::string_view fieldName, std::string_view value)
{
    d->requireBrowse("Suchen");
    const FieldInfo& f = d->field(fieldIndex(fieldName));
    // Both sides are folded, and every row is read as text; a blob field costs one blob read per
    // row scanned.
    std::string wanted = foldCase(value);
    for (std::size_t p = 0; p < d->order.size(); ++p) {
        const std::uint8_t* v = d->rowData(d->order[p]) + f.offset;
        std::string text =
            isBlobType(f.type) ? d->blobValue(f, v) : fieldText(f, v, d->file->codePage());
        if (foldCase(text) == wanted) {
            d->setPos(static_cast<int>(p));
            d->eof = false;
            return true;
        }
    }
    return false;
}

int Table::fieldCount() const
{
    return isOpen() ? static_cast<int>(d->header().fields.size()) : 0;
}
const std::string& Table::fieldName(int index) const
{
    return d->field(index).name;
}
FieldType Table::fieldType(int index) const
{
    return d->field(index).type;
}

int Table::fieldSize(int index) const
{
    const FieldInfo& f = d->field(index);
    // Only text, byte and blob fields have a size to report; numbers, dates and the like give 0.
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        return f.size;
    default:
        return 0;
    }
}

std::optional<int> Table::findField(std::string_view name) const
{
    if (!isOpen())
        return std::nullopt;
    // The first field whose folded name matches is returned.
    std::string wanted = foldCase(name);
    const auto& fields = d->header().fields;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (foldCase(fields[i].name) == wanted)
            return static_cast<int>(i);
    return std::nullopt;
}

int Table::fieldIndex(std::string_view name) const
{
    d->requireOpen();
    auto i = findField(name);
    if (!i)
        throw Error(ErrorCode::NotFound,
                    "Feld \"" + std::string(name) + "\" nicht gefunden (Tabelle \"" +
                        d->fileName() + "\").",
                    d->fileName());
    return *i;
}

bool Table::isNullSlow(int index) const
{
    const FieldInfo& f = d->field(index);
    const std::uint8_t* data = d->currentData();
    // No current row reads as null.
    if (!data)
        return true;
    const std::uint8_t* p = data + f.offset;
    // A Short field is null only when both its bytes are zero; other types go by readsAsBlank.
    if (f.type == FieldType::Short)
        return (p[0] | p[1]) == 0;
    return readsAsBlank(f, p);
}

std::string Table::asString(int index) const
{
    const FieldInfo& f = d->field(index);
    const std::uint8_t* data = d->currentData();
    if (!data)
        return {};
    if (isBlobType(f.type))
        return isBlank(f, data + f.offset) ? std::string() : d->blobValue(f, data + f.offset);
    return fieldText(f, data + f.offset, d->file->codePage());
}

std::int64_t Table::integerSlow(int index) const
{
    const FieldInfo& f = d->field(index);
    const std::uint8_t* data = d->currentData();
    auto fail = [&](const std::string& why) {
        throw Error(ErrorCode::Range,
                    "Das Feld \"" + f.name + "\" der Tabelle \"" + d->fileName() + "\" " + why,
                    d->fileName());
    };
    if (!data || readsAsBlank(f, data + f.offset))
        fail("ist leer.");
    // Numeric fields are read directly; every other type falls back to parsing its text.
    if (auto v = fieldInteger(f, data + f.offset))
        return *v;
    std::string text = asString(index);
    std::size_t used = 0;
    try {
        // The whole text must be a number: "12" gives 12, "12abc" fails, since used stops before
        // the letters.
        long long v = std::stoll(text, &used);
        if (used == text.size())
            return v;
    } catch (const std::exception&) {
    }
    fail("enthält keine ganze Zahl: \"" + text + "\".");
    return 0;
}

void Table::edit()
{
    d->requireOpen();
    // Already editing: the buffer and its touched flags are left as they are.
    if (d->state == State::Edit || d->state == State::Insert)
        return;
    int row = d->currentRow();
    if (row < 0) {
        // Editing an empty table starts a new row, as the classic cursor does.
        append();
        return;
    }
    // The setters change only this copy; the row in the snapshot stays untouched until post.
    d->buffer.assign(d->rowData(row), d->rowData(row) + d->recordSize());
    d->touched.assign(d->header().fields.size(), false);
    d->setState(State::Edit);
}

void Table::append()
{
    d->requireOpen();
    if (d->state != State::Browse)
        cancel();
    // A zeroed buffer is a row with every field blank.
    d->buffer.assign(d->recordSize(), 0);
    d->touched.assign(d->header().fields.size(), false);
    d->setState(State::Insert);
}

void Table::setString(int index, std::string_view value)
{
    d->requireEditing();
    const FieldInfo& f = d->field(index);
    // Encoding goes into a scratch copy first, so a value that fails to encode leaves the buffer
    // unchanged.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.size), 0);
    d->encodeString(f, value, bytes.data());
    std::memcpy(d->buffer.data() + f.offset, bytes.data(), bytes.size());
    d->touched[static_cast<std::size_t>(index)] = true;
}

void Table::Impl::encodeString(const FieldInfo& f, std::string_view value,
                               std::uint8_t* bytes) const
{
    if (isBlobType(f.type)) {
        // Blobs are written only where the whole value fits into the record's leader.
        const auto leader = static_cast<std::size_t>(blobLeaderSize(f));
        // Only Memo and FmtMemo are writable; the UTF-8 length is checked first and the code-page
        // length again after conversion.
        if (value.size() > leader || (f.type != FieldType::Memo && f.type != FieldType::FmtMemo))
            throw Error(ErrorCode::Unsupported,
                        "Das Blob-Feld \"" + f.name + "\" der Tabelle \"" + fileName() +
                            "\" kann nicht geschrieben werden.",
                        fileName());
        std::string bytesCp;
        if (!file->codePage().fromUtf8(value, bytesCp) || bytesCp.size() > leader)
            throw Error(ErrorCode::Range,
                        "Der Wert für das Feld \"" + f.name + "\" der Tabelle \"" + fileName() +
                            "\" passt nicht in das Feld.",
                        fileName());
        putLeaderBlob(f, bytes, bytesCp);
    } else {
        encodeText(f, value, bytes, file->codePage(), fileName());
    }
}

EncodedValues Table::encodeValues(const std::vector<int>& fields,
                                  const std::vector<std::optional<std::string>>& values) const
{
    d->requireOpen();
    if (fields.size() != values.size())
        throw Error(ErrorCode::State, "Felder und Werte passen nicht zueinander.", d->fileName());
    EncodedValues out;
    // Ties the values to this table instance; setValues refuses those made by another.
    out.m_owner = d.get();
    out.m_fields.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = d->field(fields[i]);
        const auto size = static_cast<std::uint32_t>(f.size);
        // Slots are packed back to back: fields of sizes 4 and 20 get offsets 0 and 4 in 24 bytes;
        // a missing value stays zeros, i.e. blank.
        const auto offset = static_cast<std::uint32_t>(out.m_bytes.size());
        out.m_bytes.resize(out.m_bytes.size() + size, 0);
        if (values[i])
            d->encodeString(f, *values[i], out.m_bytes.data() + offset);
        out.m_fields.push_back({fields[i], offset, size});
    }
    return out;
}

void Table::setValues(const EncodedValues& values)
{
    d->requireEditing();
    // Checked before anything is copied, so that a mismatch leaves the row as it was.
    for (const EncodedValues::Slot& slot : values.m_fields)
        if (values.m_owner != d.get() || d->field(slot.field).size != static_cast<int>(slot.size))
            throw Error(ErrorCode::State,
                        "Die Werte gehören nicht zur Tabelle \"" + d->fileName() + "\".",
                        d->fileName());
    // Reached only when every slot passed the check above.
    for (const EncodedValues::Slot& slot : values.m_fields) {
        std::memcpy(d->buffer.data() + d->fields[slot.field].offset,
                    values.m_bytes.data() + slot.offset, slot.size);
        d->touched[static_cast<std::size_t>(slot.field)] = true;
    }
}

void Table::setInteger(int index, std::int64_t value)
{
    d->requireEditing();
    const FieldInfo& f = d->field(index);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.size), 0);
    // Text and blob fields take the number as its decimal text through setString.
    if (f.type == FieldType::Alpha || isBlobType(f.type)) {
        setString(index, std::to_string(value));
        return;
    }
    encodeInteger(f, value, bytes.data(), d->fileName());
    std::memcpy(d->buffer.data() + f.offset, bytes.data(), bytes.size());
    d->touched[static_cast<std::size_t>(index)] = true;
}

void Table::setNull(int index)
{
    d->requireEditing();
    const FieldInfo& f = d->field(index);
    // Zero bytes are a blank value of any type.
    std::memset(d->buffer.data() + f.offset, 0, static_cast<std::size_t>(f.size));
    d->touched[static_cast<std::size_t>(index)] = true;
}

void Table::post()
{
    d->requireEditing();
    WriteContext ctx = d->writeContext();
    const Header& h = d->header();
    // Outside a batch every post is its own change, committed before the cursor shows it.
    std::unique_ptr<TableChange> single;
    // The batch's change when one is open; otherwise start creates a single change only when
    // something is to be written, so an unchanged edit writes nothing.
    TableChange* change = d->batch.get();
    auto start = [&]() -> TableChange& {
        if (!change) {
            single = std::make_unique<TableChange>(ctx, d->path);
            change = single.get();
        }
        return *change;
    };
    if (d->state == State::Edit) {
        const int row = d->currentRow();
        const std::uint8_t* old = d->rowData(row);
        // An edit that left every byte as it was writes nothing and just returns to Browse.
        if (std::memcmp(old, d->buffer.data(), d->recordSize()) != 0) {
            // In a keyed table a changed key moves the row, and a changed indexed field moves
            // its secondary index entries; both go through the keyed writer.
            bool reindex = false;
            if (h.isKeyed()) {
                // A changed byte anywhere up to the end of the last key field means the key
                // changed.
                const FieldInfo& lastKey = h.fields[static_cast<std::size_t>(h.keyFields - 1)];
                reindex = std::memcmp(old, d->buffer.data(),
                                      static_cast<std::size_t>(lastKey.offset + lastKey.size)) != 0;
            }
            for (int fi : start().indexedFields()) {
                const FieldInfo& f = h.fields[static_cast<std::size_t>(fi)];
                if (std::memcmp(old + f.offset, d->buffer.data() + f.offset,
                                static_cast<std::size_t>(f.size)) == 0)
                    continue;
                // This refusal comes before anything of this post is written.
                if (!h.isKeyed())
                    throw Error(ErrorCode::Unsupported,
                                "Das Feld \"" + f.name + "\" der Tabelle \"" + d->fileName() +
                                    "\" ist indiziert und kann noch nicht geändert werden.",
                                d->fileName());
                reindex = true;
            }
            std::vector<std::uint8_t> oldRec(old, old + d->recordSize());
            // update gets the row's place and old bytes and returns where the row now is.
            RowLoc at =
                start().update(d->locs[static_cast<std::size_t>(row)], oldRec, d->buffer, reindex);
            // A single change is committed before the snapshot shows it; in a batch the snapshot
            // shows the post at once, although nothing is committed yet.
            if (single)
                single->commit();
            d->changed(d->pos, d->buffer, at);
        }
    } else {
        RowLoc at = start().insert(d->buffer);
        if (single)
            single->commit();
        d->added(d->buffer, at);
    }
    // The buffer is dropped only after a successful write; a throw leaves the row in Edit or
    // Insert with its changes.
    d->buffer.clear();
    d->setState(State::Browse);
    d->eof = d->order.empty();
}

void Table::cancel()
{
    d->requireOpen();
    // Leaves the snapshot and the cursor position as they were.
    d->buffer.clear();
    d->setState(State::Browse);
}

void Table::deleteRecord()
{
    d->requireBrowse("Löschen");
    int row = d->currentRow();
    if (row < 0)
        throw Error(ErrorCode::State,
                    "Die Tabelle \"" + d->fileName() + "\" hat keinen aktuellen Datensatz.",
                    d->fileName());
    std::vector<std::uint8_t> oldRec(d->rowData(row), d->rowData(row) + d->recordSize());
    std::vector<RowMove> moves;
    if (d->batch) {
        // Inside a batch the deletion is only recorded, and the snapshot shows it at once.
        d->batch->erase(d->locs[static_cast<std::size_t>(row)], oldRec, moves);
    } else {
        TableChange change(d->writeContext(), d->path);
        change.erase(d->locs[static_cast<std::size_t>(row)], oldRec, moves);
        change.commit();
    }
    // moves lists the rows the writer relocated to close the gap; removed applies them to the
    // places.
    d->removed(d->pos, moves);
    d->eof = d->order.empty();
}

void Table::beginBatch()
{
    d->requireBrowse("Sammeländerung beginnen");
    if (d->batch)
        throw Error(ErrorCode::State,
                    "Für die Tabelle \"" + d->fileName() + "\" läuft schon eine Sammeländerung.",
                    d->fileName());
    // The batch takes the session's write context at its start.
    d->batch = std::make_unique<TableChange>(d->writeContext(), d->path);
}

void Table::commitBatch()
{
    d->requireOpen();
    if (!d->batch)
        throw Error(ErrorCode::State,
                    "Für die Tabelle \"" + d->fileName() + "\" läuft keine Sammeländerung.",
                    d->fileName());
    // A row still being edited was never posted and is not part of the batch.
    if (d->state != State::Browse)
        cancel();
    try {
        d->batch->commit(true);
    } catch (...) {
        // Nothing of the batch reached the files: the cursor shows them as they are.
        d->dropBatch();
        throw;
    }
    // On success the snapshot already shows every post of the batch and is kept as it is.
    d->batch.reset();
}

void Table::rollbackBatch()
{
    if (!d->batch)
        return; // also on a closed table, whose close() dropped the batch already
    if (d->state != State::Browse)
        cancel();
    d->dropBatch();
}

bool Table::inBatch() const
{
    return d->batch != nullptr;
}

} // namespace pdx
