// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyedFile.h"

#include "Bytes.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace pdx::detail {

namespace {

// Numbers inside index records are stored like short fields: big-endian, sign bit flipped.
int getShort(const std::uint8_t* p)
{
    // Reads a value written by putShort and returns it as 0 to 65535, so a stored child or count
    // never comes back negative.
    return static_cast<std::uint16_t>(signFlipped16(rawBe16(p)));
}

void putShort(std::uint8_t* p, int v)
{
    // Keeps the low 16 bits and flips bit 15, then stores them high byte first: 5 becomes 0x8005
    // and is stored as 0x80, 0x05, while -1 becomes 0x7FFF.
    int raw = (v & 0xFFFF) ^ 0x8000;
    p[0] = static_cast<std::uint8_t>(raw >> 8);
    p[1] = static_cast<std::uint8_t>(raw);
}

// Bounds the index depth read from the header, the recursion depth of search and the levels pathTo
// will search, so a damaged header cannot drive an endless or huge descent.
constexpr int kMaxLevels = 16; // far more than 65535 blocks can need

} // namespace

// The key is a prefix of each record: m_keyBytes is where the furthest key field ends. Each index
// entry holds those key bytes followed by three shorts (child, count, a zero), which is why
// checkShape demands a record size of m_keyBytes + 6.
KeyedFile::KeyedFile(BlockCache& data, BlockCache& index, std::vector<KeyField> key,
                     Collation order)
    : m_data(data), m_index(index), m_key(std::move(key)), m_order(order)
{
    for (const KeyField& k : m_key)
        m_keyBytes = std::max(m_keyBytes, k.field.offset + k.field.size);
}

// Refuses an index that cannot belong to this table before anything is written. For example, key
// fields ending at byte 10 need 16-byte index records. A non-empty index needs 1 to kMaxLevels
// levels and a root within the file.
void KeyedFile::checkShape() const
{
    const Header& ih = m_index.parsed();
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorCode::Unsupported,
                    "Der Index \"" + m_index.fileName() + "\" passt nicht zu \"" +
                        m_data.fileName() + "\": " + why + " Es wurde nichts geändert.",
                    m_data.fileName());
    };
    if (ih.recordSize != m_keyBytes + 6)
        refuse("die Länge seiner Einträge stimmt nicht mit dem Schlüssel überein.");
    if (ih.blockSize < 1024)
        refuse("ungültige Blockgröße.");
    if (ih.fileBlocks > 0 && (ih.indexLevels < 1 || ih.indexLevels > kMaxLevels ||
                              ih.indexRoot < 1 || ih.indexRoot > ih.fileBlocks))
        refuse("seine Wurzel ist ungültig.");
}

Cmp KeyedFile::compare(const std::uint8_t* a, const std::uint8_t* b) const
{
    return compareKeys(m_key, m_order, a, b);
}

// An Unknown order becomes an UncertainOrder carrying both key prefixes. pathTo and find catch it
// and fall back to a search that does not rely on the order.
Cmp KeyedFile::compareChecked(const std::uint8_t* a, const std::uint8_t* b) const
{
    Cmp c = compare(a, b);
    if (c == Cmp::Unknown)
        throw UncertainOrder(Bytes(a, a + m_keyBytes), Bytes(b, b + m_keyBytes));
    return c;
}

int KeyedFile::levels() const
{
    // The number of levels is a single header byte, while the root is a 16-bit block number.
    return m_index.header()[hdr::IndexLevels];
}

int KeyedFile::root() const
{
    return m_index.get16(hdr::IndexRoot);
}

std::uint8_t* KeyedFile::entryAt(int block, int i)
{
    return m_index.record(block, i);
}

int KeyedFile::entryChild(int block, int i)
{
    // The child is a data block number in entries of the lowest level and an index block number
    // above it.
    return getShort(entryAt(block, i) + m_keyBytes) & 0xFFFF;
}

int KeyedFile::entryCount(int block, int i)
{
    return getShort(entryAt(block, i) + m_keyBytes + 2) & 0xFFFF;
}

// Counts are capped at 32767, the greatest value the sign-flipped short can hold as a positive
// number. The block is then marked changed so the cache writes it.
void KeyedFile::setEntry(int block, int i, const Entry& e)
{
    std::uint8_t* p = entryAt(block, i);
    std::memcpy(p, e.key.data(), static_cast<std::size_t>(m_keyBytes));
    putShort(p + m_keyBytes, e.child);
    putShort(p + m_keyBytes + 2, std::min(e.count, 32767));
    putShort(p + m_keyBytes + 4, 0);
    m_index.changed(block);
}

// The index entry for a data block carries the key of its first record and the number of its
// records. An empty block gets an all-zero key and a count of 0.
KeyedFile::Entry KeyedFile::entryForData(int dataBlock)
{
    Entry e{Bytes(static_cast<std::size_t>(m_keyBytes), 0), dataBlock, m_data.records(dataBlock)};
    if (e.count > 0) {
        const std::uint8_t* r = m_data.record(dataBlock, 0);
        std::copy(r, r + m_keyBytes, e.key.begin());
    }
    return e;
}

// The count is capped after summing: counts of 20000, 15000 and 1 add up to 35001 and are stored
// as 32767.
KeyedFile::Entry KeyedFile::entryForIndex(int indexBlock)
{
    int m = m_index.records(indexBlock);
    Entry e{Bytes(static_cast<std::size_t>(m_keyBytes), 0), indexBlock, 0};
    if (m > 0) {
        const std::uint8_t* p = entryAt(indexBlock, 0);
        std::copy(p, p + m_keyBytes, e.key.begin());
    }
    // The statistics of an upper entry are the sum of the block below, as far as they fit.
    long sum = 0;
    for (int i = 0; i < m; ++i)
        sum += entryCount(indexBlock, i);
    e.count = static_cast<int>(std::min<long>(sum, 32767));
    return e;
}

// The header's UsedBlocks count is kept in step with every index block taken, and modifyAt lowers
// it when it releases one.
int KeyedFile::allocateIndexBlock()
{
    int n = m_index.allocate();
    m_index.set16(hdr::UsedBlocks, m_index.get16(hdr::UsedBlocks) + 1);
    return n;
}

// NumRecords counts entries over the whole index file, so it grows by one here whether or not the
// block splits. The returned entry, if any, describes the new block and must be inserted one level
// up.
std::optional<KeyedFile::Entry> KeyedFile::insertEntry(int block, int at, const Entry& e)
{
    const int m = m_index.records(block);
    const int rs = m_index.recordSize();
    m_index.set32(hdr::NumRecords, m_index.get32(hdr::NumRecords) + 1);
    // With room, entries from at onward shift one slot up: with m = 3 and at = 1, entries 1 and 2
    // move to slots 2 and 3, and e goes into slot 1.
    if (m < m_index.capacity()) {
        std::uint8_t* base = entryAt(block, 0);
        std::memmove(base + (at + 1) * rs, base + at * rs, static_cast<std::size_t>((m - at) * rs));
        m_index.setRecords(block, m + 1);
        setEntry(block, at, e);
        return std::nullopt;
    }
    // Full: half of the entries go to a new block linked in after this one on its level.
    Bytes all(static_cast<std::size_t>((m + 1) * rs));
    const std::uint8_t* base = entryAt(block, 0);
    std::memcpy(all.data(), base, static_cast<std::size_t>(at * rs));
    std::memcpy(all.data() + (at + 1) * rs, base + at * rs,
                static_cast<std::size_t>((m - at) * rs));
    {
        std::uint8_t* p = all.data() + at * rs;
        std::memcpy(p, e.key.data(), static_cast<std::size_t>(m_keyBytes));
        putShort(p + m_keyBytes, e.child);
        putShort(p + m_keyBytes + 2, std::min(e.count, 32767));
        putShort(p + m_keyBytes + 4, 0);
    }
    // The old block keeps the larger half: m = 5 gives 6 entries, 3 kept and 3 moved; m = 4 gives
    // 5 entries, 3 kept and 2 moved.
    const int keep = (m + 2) / 2;
    int fresh = allocateIndexBlock();
    Bytes& b = m_index.block(block);
    // Entries begin at byte 6 of a block. The rest is cleared so that no stale entries stay past
    // the new count.
    std::memset(&b[6], 0, b.size() - 6);
    std::memcpy(&b[6], all.data(), static_cast<std::size_t>(keep * rs));
    m_index.setRecords(block, keep);
    Bytes& f = m_index.block(fresh);
    std::memcpy(&f[6], all.data() + keep * rs, static_cast<std::size_t>((m + 1 - keep) * rs));
    m_index.setRecords(fresh, m + 1 - keep);
    // All index blocks form one chain, level by level from the root down, each level in key
    // order; the new block follows its sibling.
    int after = m_index.next(block);
    m_index.setNext(fresh, after);
    m_index.setPrev(fresh, block);
    m_index.setNext(block, fresh);
    if (after != 0)
        m_index.setPrev(after, fresh);
    else
        m_index.set16(hdr::LastBlock, fresh);
    return entryForIndex(fresh);
}

// Entries after i shift down one slot and the freed last slot is zeroed. A block emptied here is
// unlinked and released by modifyAt, not by this method.
void KeyedFile::removeEntry(int block, int i)
{
    const int m = m_index.records(block);
    const int rs = m_index.recordSize();
    std::uint8_t* base = entryAt(block, 0);
    std::memmove(base + i * rs, base + (i + 1) * rs, static_cast<std::size_t>((m - i - 1) * rs));
    std::memset(base + (m - 1) * rs, 0, static_cast<std::size_t>(rs));
    m_index.setRecords(block, m - 1);
    m_index.set32(hdr::NumRecords, m_index.get32(hdr::NumRecords) - 1);
}

// Returns one Step per level, root first. The last Step names the lowest-level entry, whose child
// is the data block that holds, or should hold, the key.
std::vector<KeyedFile::Step> KeyedFile::descend(const std::uint8_t* key)
{
    std::vector<Step> path;
    int block = root();
    const int n = levels();
    if (n < 1 || n > kMaxLevels)
        throwFileCorrupt(m_index.fileName(), "ungültige Zahl der Indexebenen.");
    for (int level = n; level >= 1; --level) {
        int m = m_index.records(block);
        if (m == 0)
            throwFileCorrupt(m_index.fileName(),
                             "Indexblock " + std::to_string(block) + " ist leer.");
        // The entry with the greatest key not above the wanted one; the first one if all are.
        int lo = 0, hi = m - 1, found = 0;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (compareChecked(entryAt(block, mid), key) != Cmp::Greater) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        path.push_back({block, found});
        if (level > 1) {
            int child = entryChild(block, found);
            // A child outside the file is reported as damage rather than followed.
            if (child < 1 || child > m_index.fileBlocks())
                throwFileCorrupt(m_index.fileName(), "Indexblock " + std::to_string(block) +
                                                         " verweist auf Block " +
                                                         std::to_string(child) + ".");
            block = child;
        }
    }
    return path;
}

// Depth-first search for the lowest-level entry whose child is dataBlock. path gains a Step before
// each child is tried and loses it on failure, so on true it runs from the root down to that
// entry.
bool KeyedFile::search(int block, int level, int dataBlock, std::vector<Step>& path, int depth,
                       std::set<int>& visited)
{
    // Each index block is looked at once, so that a damaged index cannot make this endless.
    if (depth > kMaxLevels || !visited.insert(block).second)
        return false;
    int m = m_index.records(block);
    for (int i = 0; i < m; ++i) {
        int child = entryChild(block, i);
        path.push_back({block, i});
        if (level == 1 ? child == dataBlock
                       : (child >= 1 && child <= m_index.fileBlocks() &&
                          search(child, level - 1, dataBlock, path, depth + 1, visited)))
            return true;
        path.pop_back();
    }
    return false;
}

// The descent by key is tried first and accepted only if it really ends at dataBlock. An uncertain
// order is ignored here, but corruption found by descend still propagates.
std::vector<KeyedFile::Step> KeyedFile::pathTo(const std::uint8_t* key, int dataBlock)
{
    try {
        auto path = descend(key);
        if (entryChild(path.back().block, path.back().index) == dataBlock)
            return path;
    } catch (const UncertainOrder&) {
    }
    // The order cannot lead there: look through the whole index for the block's entry.
    std::vector<Step> path;
    std::set<int> visited;
    if (levels() >= 1 && levels() <= kMaxLevels &&
        search(root(), levels(), dataBlock, path, 1, visited))
        return path;
    // Reached when neither the key nor a full search finds the block, so the index and data file
    // disagree.
    throwFileCorrupt(m_index.fileName(), "der Index enthält Block " + std::to_string(dataBlock) +
                                             " von \"" + m_data.fileName() + "\" nicht.");
}

// A split at the root makes a new root with two entries, the old root and the new half, and raises
// the level count by one. setEntry does not count entries, so NumRecords grows by 2. If the whole
// index emptied, root and levels become 0, which is the state insert rebuilds from.
void KeyedFile::modify(const std::vector<Step>& path, int dataBlock, Op op,
                       const std::optional<Entry>& added)
{
    Result r = modifyAt(path, 0, dataBlock, op, added);
    if (r.split) {
        // The root split: a new root above the two halves.
        int oldRoot = path.front().block;
        int fresh = allocateIndexBlock();
        setEntry(fresh, 0, entryForIndex(oldRoot));
        setEntry(fresh, 1, *r.split);
        m_index.setRecords(fresh, 2);
        m_index.set32(hdr::NumRecords, m_index.get32(hdr::NumRecords) + 2);
        m_index.set16(hdr::IndexRoot, fresh);
        m_index.header()[hdr::IndexLevels] = static_cast<std::uint8_t>(levels() + 1);
        // The new root heads the chain.
        m_index.setPrev(fresh, 0);
        m_index.setNext(fresh, oldRoot);
        m_index.setPrev(oldRoot, fresh);
        m_index.set16(hdr::FirstBlock, fresh);
    } else if (r.emptied) {
        m_index.set16(hdr::IndexRoot, 0);
        m_index.header()[hdr::IndexLevels] = 0;
    }
}

// Walks the path recursively and applies the change on the way back up. Each entry above is
// refreshed from the block below, so a changed first key or count reaches the root. A child's
// split is inserted beside this entry, and an emptied child removes this entry.
KeyedFile::Result KeyedFile::modifyAt(const std::vector<Step>& path, std::size_t depth,
                                      int dataBlock, Op op, const std::optional<Entry>& added)
{
    const Step st = path[depth];
    const bool leaf = depth + 1 == path.size();
    Result res;
    if (leaf) {
        // The path must still end at dataBlock; a path taken before the index changed would
        // otherwise edit the wrong entry.
        if (entryChild(st.block, st.index) != dataBlock)
            throwFileCorrupt(m_index.fileName(), "der Index verweist nicht auf Block " +
                                                     std::to_string(dataBlock) + ".");
        if (op == Op::Remove) {
            removeEntry(st.block, st.index);
        } else {
            setEntry(st.block, st.index, entryForData(dataBlock));
            if (op == Op::InsertAfter)
                res.split = insertEntry(st.block, st.index + 1, *added);
        }
    } else {
        int child = entryChild(st.block, st.index);
        // Each Step's entry must lead to the next Step's block, which guards against a path gone
        // stale.
        if (child != path[depth + 1].block)
            throwFileCorrupt(m_index.fileName(), "der Indexpfad ist unterbrochen.");
        Result below = modifyAt(path, depth + 1, dataBlock, op, added);
        if (below.emptied) {
            removeEntry(st.block, st.index);
        } else {
            setEntry(st.block, st.index, entryForIndex(child));
            if (below.split)
                res.split = insertEntry(st.block, st.index + 1, *below.split);
        }
    }
    // This can cascade: a parent that loses the only entry of its emptied child empties too and
    // reports emptied in turn.
    if (m_index.records(st.block) == 0) {
        // An emptied index block leaves its level's chain for the free list.
        int p = m_index.prev(st.block), n = m_index.next(st.block);
        if (p != 0)
            m_index.setNext(p, n);
        if (n != 0)
            m_index.setPrev(n, p);
        if (m_index.get16(hdr::FirstBlock) == st.block)
            m_index.set16(hdr::FirstBlock, n);
        if (m_index.get16(hdr::LastBlock) == st.block)
            m_index.set16(hdr::LastBlock, p);
        m_index.release(st.block);
        m_index.set16(hdr::UsedBlocks, m_index.get16(hdr::UsedBlocks) - 1);
        res.emptied = true;
    }
    return res;
}

// Finds the insertion slot by binary search. For keys 10, 20, 30 and a new 25: mid 1 is less, so
// lo = 2; mid 2 is greater, so hi = 2; the slot is 2. A key equal under the collation is a
// duplicate and refuses the insert.
int KeyedFile::slotFor(int block, const std::uint8_t* record)
{
    int n = m_data.records(block);
    int lo = 0, hi = n;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        Cmp c = compareChecked(m_data.record(block, mid), record);
        if (c == Cmp::Equal)
            throw Error(ErrorCode::Duplicate,
                        "In der Datei \"" + m_data.fileName() +
                            "\" gibt es bereits einen Datensatz mit diesem Schlüssel.",
                        m_data.fileName());
        if (c == Cmp::Less)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

RowLoc KeyedFile::insert(const std::uint8_t* record, std::vector<MovedRecord>& moved)
{
    const int rs = m_data.recordSize();
    const auto urs = static_cast<std::size_t>(rs);
    // Treats the table as empty when the index has no root, no levels or no blocks. That is only
    // accepted if the data header counts no records either.
    if (root() == 0 || levels() == 0 || m_index.fileBlocks() == 0) {
        // An empty table: its first block and an index of one entry.
        if (m_data.get32(hdr::NumRecords) != 0)
            throwFileCorrupt(m_index.fileName(), "der Index ist leer, die Tabelle nicht.");
        int d = m_data.get16(hdr::FirstBlock);
        // An existing, valid and empty first block is reused. Otherwise a block is allocated and
        // becomes the whole chain.
        if (d < 1 || d > m_data.fileBlocks() || m_data.records(d) != 0) {
            d = m_data.allocate();
            m_data.set16(hdr::FirstBlock, d);
            m_data.set16(hdr::LastBlock, d);
            m_data.set16(hdr::UsedBlocks, 1);
        }
        std::memcpy(m_data.record(d, 0), record, urs);
        m_data.setRecords(d, 1);
        m_data.set32(hdr::NumRecords, 1);
        int ib = allocateIndexBlock();
        m_index.setRecords(ib, 1);
        setEntry(ib, 0, entryForData(d));
        m_index.set32(hdr::NumRecords, m_index.get32(hdr::NumRecords) + 1);
        m_index.set16(hdr::IndexRoot, ib);
        m_index.header()[hdr::IndexLevels] = 1;
        m_index.set16(hdr::FirstBlock, ib);
        m_index.set16(hdr::LastBlock, ib);
        return {static_cast<std::uint16_t>(d), 0};
    }

    auto path = descend(record);
    // The data block the index leads to, which must lie inside the data file before it is written.
    const int d = entryChild(path.back().block, path.back().index);
    if (d < 1 || d > m_data.fileBlocks())
        throwFileCorrupt(m_index.fileName(), "Verweis auf Block " + std::to_string(d) + " von \"" +
                                                 m_data.fileName() + "\" außerhalb der Datei.");
    const int n = m_data.records(d);
    const int slot = slotFor(d, record);
    RowLoc at{};
    if (n < m_data.capacity()) {
        std::uint8_t* base = m_data.record(d, 0);
        std::memmove(base + (slot + 1) * urs, base + slot * urs, (n - slot) * urs);
        std::memcpy(base + slot * urs, record, urs);
        m_data.setRecords(d, n + 1);
        // Refresh rather than a plain count update, because an insert at slot 0 changes the
        // block's first key and so its index entry.
        modify(path, d, Op::Refresh);
        at = {static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(slot)};
    } else {
        // The block is full: the n + 1 records are merged in key order in a scratch buffer before
        // being divided.
        Bytes all((n + 1) * urs);
        const std::uint8_t* base = m_data.record(d, 0);
        std::memcpy(all.data(), base, slot * urs);
        std::memcpy(all.data() + slot * urs, record, urs);
        std::memcpy(all.data() + (slot + 1) * urs, base + slot * urs, (n - slot) * urs);
        const int after = m_data.next(d);
        // The last block stays full and the overflow starts a new block; others split.
        const int keep = after == 0 ? n : (n + 2) / 2;
        const int fresh = m_data.allocate();
        Bytes& b = m_data.block(d);
        std::memset(&b[6], 0, b.size() - 6);
        std::memcpy(&b[6], all.data(), keep * urs);
        m_data.setRecords(d, keep);
        Bytes& f = m_data.block(fresh);
        std::memcpy(&f[6], all.data() + keep * urs, (n + 1 - keep) * urs);
        m_data.setRecords(fresh, n + 1 - keep);
        m_data.setNext(fresh, after);
        m_data.setPrev(fresh, d);
        m_data.setNext(d, fresh);
        if (after != 0)
            m_data.setPrev(after, fresh);
        else
            m_data.set16(hdr::LastBlock, fresh);
        m_data.set16(hdr::UsedBlocks, m_data.get16(hdr::UsedBlocks) + 1);
        // Every record that moved to the new block, except the inserted one whose place is
        // returned, is reported so the caller can update where those rows are.
        for (int i = keep; i <= n; ++i)
            if (i != slot)
                moved.push_back({Bytes(all.begin() + i * rs, all.begin() + (i + 1) * rs), fresh});
        at = slot < keep ? RowLoc{static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(slot)}
                         : RowLoc{static_cast<std::uint16_t>(fresh),
                                  static_cast<std::uint16_t>(slot - keep)};
        // The split block's entry is refreshed and an entry for the new block is inserted right
        // after it. This can split index blocks up to the root.
        modify(path, d, Op::InsertAfter, entryForData(fresh));
    }
    m_data.set32(hdr::NumRecords, m_data.get32(hdr::NumRecords) + 1);
    return at;
}

void KeyedFile::erase(RowLoc loc, std::vector<MovedRecord>& moved)
{
    const int rs = m_data.recordSize();
    const auto urs = static_cast<std::size_t>(rs);
    const int d = loc.block;
    const int n = m_data.records(d);
    if (loc.slot >= n)
        throwFileCorrupt(m_data.fileName(), "Datensatz nicht an der erwarteten Stelle.");
    // The key is copied before the record is removed, and the index path is found while the block
    // still matches its entry.
    Bytes key(m_data.record(d, loc.slot), m_data.record(d, loc.slot) + m_keyBytes);
    auto path = pathTo(key.data(), d);

    std::uint8_t* base = m_data.record(d, 0);
    std::memmove(base + loc.slot * urs, base + (loc.slot + 1) * urs, (n - loc.slot - 1) * urs);
    std::memset(base + (n - 1) * urs, 0, urs);
    m_data.setRecords(d, n - 1);
    m_data.set32(hdr::NumRecords, m_data.get32(hdr::NumRecords) - 1);

    const int before = m_data.prev(d), after = m_data.next(d);
    // A block that still has records, or the only block of the table, stays in place; its entry is
    // refreshed because its first key or count may have changed.
    if (n - 1 > 0 || (before == 0 && after == 0)) {
        modify(path, d, Op::Refresh);
        return;
    }
    if (before == 0) {
        // The first block never goes to the free list: it takes over its successor's
        // records, and the successor goes instead.
        const int s = after;
        // The successor cannot be empty in a sound file, since an emptied block other than the
        // first is unlinked and released.
        const int m = m_data.records(s);
        if (m == 0)
            throwFileCorrupt(m_data.fileName(), "Block " + std::to_string(s) + " ist leer.");
        Bytes sKey(m_data.record(s, 0), m_data.record(s, 0) + m_keyBytes);
        auto sPath = pathTo(sKey.data(), s);
        std::memcpy(m_data.record(d, 0), m_data.record(s, 0), m * urs);
        m_data.setRecords(d, m);
        // Every record taken from the successor now lives in the first block and is reported as
        // moved.
        for (int i = 0; i < m; ++i)
            moved.push_back({Bytes(m_data.record(d, i), m_data.record(d, i) + rs), d});
        const int beyond = m_data.next(s);
        m_data.setNext(d, beyond);
        if (beyond != 0)
            m_data.setPrev(beyond, d);
        else
            m_data.set16(hdr::LastBlock, d);
        // Removing the successor's entry can shift entries and release index blocks, so the first
        // block's path is looked up again afterwards instead of reusing the earlier one.
        modify(sPath, s, Op::Remove);
        m_data.release(s);
        m_data.set16(hdr::UsedBlocks, m_data.get16(hdr::UsedBlocks) - 1);
        modify(pathTo(sKey.data(), d), d, Op::Refresh);
        return;
    }
    // An emptied block past the first is unlinked from the data chain, loses its index entry and
    // is released.
    m_data.setNext(before, after);
    if (after != 0)
        m_data.setPrev(after, before);
    else
        m_data.set16(hdr::LastBlock, before);
    modify(path, d, Op::Remove);
    m_data.release(d);
    m_data.set16(hdr::UsedBlocks, m_data.get16(hdr::UsedBlocks) - 1);
}

// Returns a copy of the first record whose key is not below key, or nothing when every key is
// below it. seen stops the walk if the next links form a loop.
std::optional<Bytes> KeyedFile::lowerBound(const std::uint8_t* key)
{
    if (root() == 0 || levels() == 0)
        return std::nullopt;
    auto path = descend(key);
    int d = entryChild(path.back().block, path.back().index);
    std::set<int> seen;
    // The wanted record is in the block the index leads to, or first in a later one.
    while (d >= 1 && d <= m_data.fileBlocks() && seen.insert(d).second) {
        int n = m_data.records(d);
        for (int i = 0; i < n; ++i)
            if (compareChecked(m_data.record(d, i), key) != Cmp::Less)
                return Bytes(m_data.record(d, i), m_data.record(d, i) + m_data.recordSize());
        d = m_data.next(d);
    }
    return std::nullopt;
}

// Compares raw key bytes, not the collation, so it finds only an exact match. A chain that returns
// to a block it has already visited is reported as damaged.
std::optional<RowLoc> KeyedFile::scanFor(const std::uint8_t* key)
{
    std::set<int> seen;
    for (int b = m_data.get16(hdr::FirstBlock); b != 0; b = m_data.next(b)) {
        if (!seen.insert(b).second)
            throwFileCorrupt(m_data.fileName(), "die Blockkette enthält eine Schleife.");
        int n = m_data.records(b);
        for (int i = 0; i < n; ++i)
            if (std::memcmp(m_data.record(b, i), key, static_cast<std::size_t>(m_keyBytes)) == 0)
                return RowLoc{static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(i)};
    }
    return std::nullopt;
}

// Tries the index and a binary search in one data block first. Any miss ends in a full scan, so a
// key that is absent costs a pass over the whole chain.
std::optional<RowLoc> KeyedFile::find(const std::uint8_t* key)
{
    if (root() == 0 || levels() == 0)
        return std::nullopt;
    try {
        auto path = descend(key);
        int d = entryChild(path.back().block, path.back().index);
        if (d >= 1 && d <= m_data.fileBlocks()) {
            int n = m_data.records(d);
            int lo = 0, hi = n - 1;
            while (lo <= hi) {
                int mid = (lo + hi) / 2;
                Cmp c = compareChecked(m_data.record(d, mid), key);
                if (c == Cmp::Equal) {
                    // A match under the collation is accepted only if the bytes are identical too.
                    // For example, keys that differ only in letter case compare equal here, and
                    // the break hands the search to scanFor.
                    if (std::memcmp(m_data.record(d, mid), key,
                                    static_cast<std::size_t>(m_keyBytes)) == 0)
                        return RowLoc{static_cast<std::uint16_t>(d),
                                      static_cast<std::uint16_t>(mid)};
                    break; // equal without regard to case: look through the file
                }
                if (c == Cmp::Less)
                    lo = mid + 1;
                else
                    hi = mid - 1;
            }
        }
    } catch (const UncertainOrder&) {
    }
    // Not where the order leads: an order we only approximate, or keys equal without regard
    // to case. The file itself has the last word.
    return scanFor(key);
}

} // namespace pdx::detail
