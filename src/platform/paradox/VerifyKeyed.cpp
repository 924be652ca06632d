// SPDX-License-Identifier: GPL-3.0-or-later
#include "VerifyKeyed.h"

#include "Bytes.h"
#include "Collation.h"
#include "KeyedWrite.h"
#include "TablePaths.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace pdx::detail {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two bytes big-endian and flips the top bit: bytes 0x80 0x05 give 0x8005, then 5; bytes
// 0x00 0x00 give 0x8000.
int getShort(const std::uint8_t* p)
{
    return (((p[0] << 8) | p[1]) ^ 0x8000) & 0xFFFF;
}

// One lowest-level index entry: the first key of a data block, that block's number (child) and its
// record count.
struct Leaf {
    Bytes key;
    int child;
    int count;
};

// Everything about one file ordered by its key and the index over its blocks.
class TreeCheck {
public:
    // Keeps references only, so data, records, locs, index and problems must outlive run.
    // m_keyBytes is the largest end of any key field: fields at 0 size 4 and 4 size 10 give 14.
    TreeCheck(const TableFile& data, const Bytes& records, const std::vector<RowLoc>& locs,
              const TableFile& index, std::vector<KeyField> key, const Collation* order,
              std::vector<std::string>& problems)
        : m_data(data), m_records(records), m_locs(locs), m_index(index), m_key(std::move(key)),
          m_order(order), m_problems(problems)
    {
        for (const KeyField& k : m_key)
            m_keyBytes = std::max(m_keyBytes, k.field.offset + k.field.size);
    }

    // Checks run in order and stop at the first structural failure, since later checks use what
    // walk collected.
    void run()
    {
        checkRecordOrder();
        const Header& ih = m_index.header();
        // Each index entry is the key bytes followed by 6 more: the child block at m_keyBytes and
        // the count at m_keyBytes + 2.
        if (ih.recordSize != m_keyBytes + 6) {
            problem("die Länge der Indexeinträge passt nicht zum Schlüssel von \"" +
                    m_data.fileName() + "\".");
            return;
        }
        // An index without a root is only fine while the file it covers has no rows.
        if (ih.indexRoot == 0 || ih.indexLevels == 0 || ih.fileBlocks == 0) {
            if (!m_locs.empty())
                problem("der Index ist leer, \"" + m_data.fileName() + "\" nicht.");
            return;
        }
        if (ih.indexLevels > 16 || ih.indexRoot > m_index.blocksInFile()) {
            problem("die Wurzel ist ungültig.");
            return;
        }
        walk(ih.indexRoot, ih.indexLevels, nullptr);
        // m_failed is also set by checkRecordOrder, so out-of-order rows skip the count and chain
        // checks too.
        if (!m_problems.empty() && m_failed)
            return;
        // m_entries counts entries on every level walk reached, not only the leaves.
        if (ih.numRecords != m_entries)
            problem("der Kopf nennt " + std::to_string(ih.numRecords) +
                    " Einträge, der Index hat " + std::to_string(m_entries) + ".");
        checkLeavesAgainstChain();
        checkIndexChain();
    }

private:
    // Setting m_failed also stops walk's loops, so after one fault in the tree no further entries
    // are read.
    void problem(const std::string& what)
    {
        m_failed = true;
        m_problems.push_back("Index \"" + m_index.fileName() + "\": " + what);
    }

    const std::uint8_t* rec(std::size_t i) const
    {
        return &m_records[i * static_cast<std::size_t>(m_data.header().recordSize)];
    }

    // Requires strictly ascending keys; two rows with equal keys are a fault too. Without a
    // collation nothing is compared.
    void checkRecordOrder()
    {
        if (!m_order)
            return;
        for (std::size_t i = 1; i < m_locs.size(); ++i) {
            Cmp c = compareKeys(m_key, *m_order, rec(i - 1), rec(i));
            if (c == Cmp::Greater || c == Cmp::Equal) {
                m_problems.push_back("Die Datensätze " + std::to_string(i) + " und " +
                                     std::to_string(i + 1) + " von \"" + m_data.fileName() +
                                     "\" stehen nicht in Schlüsselreihenfolge.");
                m_failed = true;
                return;
            }
        }
    }

    // Returns the first key and the record count below an index block.
    void walk(int block, int level, std::pair<Bytes, long>* summary)
    {
        // m_seen spans the whole tree, so a block reached twice, by a cycle or by two parents, is
        // reported. level counts down from the header's value to 1 at the leaves.
        if (block < 1 || block > m_index.blocksInFile() || !m_seen.insert(block).second) {
            problem("Block " + std::to_string(block) + " ist ungültig oder mehrfach verwendet.");
            return;
        }
        Bytes b = m_index.readBlock(block);
        // m_levelBlocks is keyed by level; blocks are appended in visiting order, which is key
        // order within each level, as checkIndexChain expects.
        m_levelBlocks[level].push_back(block);
        int m = m_index.recordsInBlock(b, block);
        if (m == 0) {
            problem("Block " + std::to_string(block) + " ist leer, aber im Baum.");
            return;
        }
        const int rs = m_index.header().recordSize;
        long sum = 0;
        for (int i = 0; i < m && !m_failed; ++i) {
            // Entries start after a 6-byte block head: with rs 20, entry 2 starts at 6 + 40 = 46.
            const std::uint8_t* e = &b[6 + static_cast<std::size_t>(i * rs)];
            ++m_entries;
            int child = getShort(e + m_keyBytes);
            int count = getShort(e + m_keyBytes + 2);
            if (i > 0 && m_order) {
                // e - rs is the previous entry of the same block, so order is only compared within
                // a block here.
                Cmp c = compareKeys(m_key, *m_order, e - rs, e);
                if (c == Cmp::Greater || c == Cmp::Equal)
                    problem("die Einträge von Block " + std::to_string(block) +
                            " stehen nicht in Schlüsselreihenfolge.");
            }
            if (level == 1) {
                m_leaves.push_back({Bytes(e, e + m_keyBytes), child, count});
                sum += count;
            } else {
                std::pair<Bytes, long> below;
                walk(child, level - 1, &below);
                if (m_failed)
                    return;
                // A parent entry's key must equal the first key of its child block.
                if (std::memcmp(below.first.data(), e, static_cast<std::size_t>(m_keyBytes)) != 0)
                    problem("der Schlüssel in Block " + std::to_string(block) +
                            " ist nicht der erste von Block " + std::to_string(child) + ".");
                // A parent's count is capped at 32767: a child holding 40000 rows must be named
                // with 32767, while sum still adds the full 40000.
                if (count != std::min<long>(below.second, 32767))
                    problem("die Anzahl in Block " + std::to_string(block) +
                            " stimmt nicht mit Block " + std::to_string(child) + " überein.");
                sum += below.second;
            }
        }
        if (summary)
            *summary = {Bytes(&b[6], &b[6] + m_keyBytes), sum};
    }

    void checkLeavesAgainstChain()
    {
        // The lowest level lists the blocks in chain order with their counts and first keys.
        std::vector<std::pair<int, std::size_t>> blocks; // block, index of its first row
        // Runs of rows in one block collapse to one entry: rows in blocks 3, 3, 7 give (3, 0) and
        // (7, 2), with counts 3 -> 2 and 7 -> 1.
        for (std::size_t i = 0; i < m_locs.size(); ++i)
            if (blocks.empty() || blocks.back().first != m_locs[i].block)
                blocks.push_back({m_locs[i].block, i});
        std::map<int, int> counts;
        for (const RowLoc& l : m_locs)
            ++counts[l.block];
        std::size_t li = 0;
        for (const auto& [block, first] : blocks) {
            // An emptied sole block may keep its entry.
            while (li < m_leaves.size() && m_leaves[li].count == 0 && m_leaves[li].child != block)
                ++li;
            if (li >= m_leaves.size() || m_leaves[li].child != block) {
                problem("Block " + std::to_string(block) + " von \"" + m_data.fileName() +
                        "\" fehlt im Index oder steht an falscher Stelle.");
                return;
            }
            if (m_leaves[li].count != counts[block])
                problem("der Eintrag für Block " + std::to_string(block) + " nennt " +
                        std::to_string(m_leaves[li].count) + " Datensätze, der Block hat " +
                        std::to_string(counts[block]) + ".");
            if (std::memcmp(m_leaves[li].key.data(), rec(first),
                            static_cast<std::size_t>(m_keyBytes)) != 0)
                problem("der Eintrag für Block " + std::to_string(block) +
                        " nennt nicht dessen ersten Schlüssel.");
            ++li;
        }
        // Leftover leaves are only tolerated when they count no rows and the data file is empty.
        for (; li < m_leaves.size(); ++li)
            if (m_leaves[li].count != 0 || !m_locs.empty())
                problem("der Index nennt Block " + std::to_string(m_leaves[li].child) +
                        ", der nicht zur Kette von \"" + m_data.fileName() + "\" gehört.");
    }

    // The index blocks form one chain from the header's first block: the root, then each
    // level below in key order.
    void checkIndexChain()
    {
        std::vector<int> want;
        // The map is ordered by level, so walking it in reverse lists the root first, then each
        // lower level.
        for (auto it = m_levelBlocks.rbegin(); it != m_levelBlocks.rend(); ++it)
            want.insert(want.end(), it->second.begin(), it->second.end());
        std::vector<int> got;
        std::set<int> seen;
        int prev = 0;
        // The walk stops one block past the expected length, so an overlong or looping chain
        // cannot run on; an invalid link just ends it, and the lists then differ.
        for (int b = m_index.header().firstBlock; b != 0 && got.size() <= want.size();) {
            if (b < 1 || b > m_index.blocksInFile() || !seen.insert(b).second)
                break;
            Bytes blk = m_index.readBlock(b);
            // Bytes 2-3 of each block name the previous block; the first block's must be 0.
            if (le16(&blk[2]) != prev) {
                problem("der Rückverweis von Block " + std::to_string(b) + " stimmt nicht.");
                return;
            }
            got.push_back(b);
            prev = b;
            b = le16(&blk[0]);
        }
        if (got != want)
            problem("die Kette der Indexblöcke folgt nicht dem Baum.");
    }

    const TableFile& m_data;
    const Bytes& m_records;
    const std::vector<RowLoc>& m_locs;
    const TableFile& m_index;
    std::vector<KeyField> m_key;
    const Collation* m_order;
    std::vector<std::string>& m_problems;
    int m_keyBytes = 0;
    std::uint32_t m_entries = 0;
    std::set<int> m_seen;
    std::vector<Leaf> m_leaves;
    std::map<int, std::vector<int>> m_levelBlocks;
    bool m_failed = false;
};

} // namespace

// The primary index and each secondary index are checked separately: one that fails to open or
// read is reported and the rest are still checked.
void verifyKeyedIndexes(const TableFile& t, const Bytes& records, const std::vector<RowLoc>& locs,
                        const std::vector<std::string>& passwords,
                        std::vector<std::string>& problems)
{
    const Header& h = t.header();
    const std::string dir = parentDir(t.path());
    const std::string stem = stemOf(t.fileName());
    std::string px = findFileNoCase(dir, stem + ".PX");
    // A missing PX is reported by checkPrimaryIndex.
    if (px.empty())
        return; // reported by the structural check
    // Without a collation for the table's order, TreeCheck skips every key-order comparison.
    auto order = Collation::forHeader(h, t.codePage());
    std::vector<KeyField> key;
    for (int i = 0; i < h.keyFields; ++i)
        key.push_back({h.fields[static_cast<std::size_t>(i)], false});
    try {
        TableFile pxFile(joinPath(dir, px), passwords);
        // A file that is not a primary index is already reported by checkPrimaryIndex and is not
        // walked here.
        if (pxFile.header().isPrimaryIndex())
            TreeCheck(t, records, locs, pxFile, key, order ? &*order : nullptr, problems).run();
    } catch (const Error& e) {
        problems.push_back(e.what());
    }

    std::vector<SecondaryIndexInfo> secondaries;
    try {
        // Without the list of secondary indexes none of them can be checked, so this ends the
        // function.
        secondaries = findSecondaryIndexes(t.path(), h, passwords);
    } catch (const Error& e) {
        problems.push_back(e.what());
        return;
    }
    const auto rs = static_cast<std::size_t>(h.recordSize);
    const auto& lastKey = h.fields[static_cast<std::size_t>(h.keyFields - 1)];
    // The primary key is the leading bytes of each row, as in checkPrimaryIndex.
    const auto pkBytes = static_cast<std::size_t>(lastKey.offset + lastKey.size);
    for (const auto& s : secondaries) {
        try {
            TableFile x(s.dataPath, passwords);
            TableFile y(s.indexPath, passwords);
            const Header& xh = x.header();
            Bytes xrec;
            std::vector<RowLoc> xlocs;
            x.readRecords(xrec, xlocs);
            std::vector<KeyField> xkey;
            for (int i = 0; i < xh.keyFields; ++i)
                xkey.push_back({xh.fields[static_cast<std::size_t>(i)],
                                s.caseInsensitive && i < static_cast<int>(s.fields.size())});
            auto xorder = Collation::forHeader(xh, t.codePage());
            // A set 0x10 bit in the index flags is taken as descending, for which the order checks
            // are turned off.
            bool descending = (s.flags & 0x10) != 0;
            TreeCheck(x, xrec, xlocs, y, xkey, xorder && !descending ? &*xorder : nullptr, problems)
                .run();
            // One index record per row, with the row's fields, key and block.
            const std::string xName = x.fileName();
            // With different counts no row-by-row matching follows.
            if (xlocs.size() != locs.size()) {
                problems.push_back("Sekundärindex \"" + xName +
                                   "\": " + std::to_string(xlocs.size()) + " Einträge für " +
                                   std::to_string(locs.size()) + " Datensätze.");
                continue;
            }
            const auto xrs = static_cast<std::size_t>(xh.recordSize);
            // Each X record's last field is taken as the block number; the bytes before it are the
            // indexed fields followed by the primary key.
            const auto hint = static_cast<std::size_t>(xh.fields.back().offset);
            // Keys as byte strings: only equal bytes are looked up.
            const auto bytesAt = [](const std::uint8_t* p, std::size_t n) {
                return std::string(reinterpret_cast<const char*>(p), n);
            };
            // Each row's key is its indexed fields' bytes plus its primary key bytes, mapped to
            // the row's block; the appended primary key keeps rows with equal indexed values
            // apart.
            std::map<std::string, int> expected;
            for (std::size_t i = 0; i < locs.size(); ++i) {
                std::string k;
                for (int f : s.fields) {
                    const FieldInfo& fi = h.fields[static_cast<std::size_t>(f)];
                    k += bytesAt(&records[i * rs + static_cast<std::size_t>(fi.offset)],
                                 static_cast<std::size_t>(fi.size));
                }
                k += bytesAt(&records[i * rs], pkBytes);
                expected[k] = locs[i].block;
            }
            // missing: no row has those key bytes; stale: the row exists but sits in another block
            // than the entry names.
            int missing = 0, stale = 0;
            for (std::size_t i = 0; i < xlocs.size(); ++i) {
                auto it = expected.find(bytesAt(&xrec[i * xrs], hint));
                if (it == expected.end())
                    ++missing;
                else if (getShort(&xrec[i * xrs + hint]) != it->second)
                    ++stale;
            }
            if (missing)
                problems.push_back("Sekundärindex \"" + xName + "\": " + std::to_string(missing) +
                                   " Einträge passen zu keinem Datensatz (veralteter Index).");
            if (stale)
                problems.push_back("Sekundärindex \"" + xName + "\": " + std::to_string(stale) +
                                   " Einträge verweisen auf den falschen Block.");
        } catch (const Error& e) {
            problems.push_back(e.what());
        }
    }
}

} // namespace pdx::detail
