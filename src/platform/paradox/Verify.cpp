// SPDX-License-Identifier: GPL-3.0-or-later
#include "Verify.h"

#include "Journal.h"

#include "Bytes.h"
#include "FieldCodec.h"
#include "Order.h"
#include "TableFile.h"
#include "TablePaths.h"
#include "VerifyKeyed.h"

#include <cstring>
#include <set>

namespace pdx::detail {

namespace {

// Only the first mismatch is reported, since the checks form one else-if chain. Requires
// h.keyFields >= 1, which verifyTable checks before calling.
void checkPrimaryIndex(const TableFile& t, const std::vector<std::string>& passwords,
                       std::vector<std::string>& problems)
{
    const Header& h = t.header();
    const std::string dir = parentDir(t.path());
    // The stem comes from the table's own file name and the extension is matched without regard to
    // case, so "t.px" is found for "T.DB".
    std::string name = findFileNoCase(dir, stemOf(t.fileName()) + ".PX");
    if (name.empty()) {
        problems.push_back("Die Tabelle \"" + t.fileName() +
                           "\" hat Schlüsselfelder, aber keine "
                           "Primärindexdatei (.PX).");
        return;
    }
    try {
        TableFile px(joinPath(dir, name), passwords);
        const Header& ph = px.header();
        const auto& lastKey = h.fields[static_cast<std::size_t>(h.keyFields - 1)];
        // The key fields lead the record; their end is the key's byte length, e.g. fields at 0
        // size 4 and 4 size 8 end at 12, so a PX record must be 18 bytes.
        int keyBytes = lastKey.offset + lastKey.size;
        if (!ph.isPrimaryIndex())
            problems.push_back("\"" + name + "\" ist keine Primärindexdatei.");
        else if (static_cast<int>(ph.fields.size()) != h.keyFields || ph.recordSize != keyBytes + 6)
            problems.push_back("Der Aufbau von \"" + name +
                               "\" passt nicht zum Schlüssel der "
                               "Tabelle.");
        else if (ph.fileBlocks > 0 && (ph.indexRoot < 1 || ph.indexRoot > px.blocksInFile() ||
                                       ph.indexLevels < 1 || ph.indexLevels > 16))
            problems.push_back("Die Wurzel von \"" + name + "\" ist ungültig.");
    } catch (const Error& e) {
        // An error opening the PX file, such as a password none of the candidates match, becomes
        // one problem instead of ending the table's check.
        problems.push_back(e.what());
    }
}

} // namespace

// Problems are collected, not thrown; an Error from opening, from walkChain or from reading ends
// the check with its message appended to what was found so far.
std::vector<std::string> verifyTable(const std::string& path,
                                     const std::vector<std::string>& passwords)
{
    std::vector<std::string> problems;
    // A change of ours that died half-way is no damage: the next open rolls it back. Until
    // then the files are not judged.
    if (journalPending(path))
        return {"Für die Tabelle \"" + baseName(path) +
                "\" steht die Rücknahme einer unterbrochenen Änderung aus (Datei \"" +
                journalPathFor(path) +
                "\"); das nächste Öffnen nimmt sie zurück, erst danach kann sie geprüft werden."};
    try {
        TableFile t(path, passwords);
        const Header& h = t.header();
        const std::string& name = t.fileName();
        if (!h.isTable()) {
            problems.push_back("\"" + name + "\" ist keine Tabelle.");
            return problems;
        }
        // walkChain throws on a broken chain, so the counts below are only compared for a chain
        // that holds together.
        auto chain = t.walkChain();
        std::uint64_t count = 0;
        std::set<int> inChain;
        for (const auto& b : chain) {
            count += static_cast<std::uint64_t>(b.records);
            inChain.insert(b.number);
        }
        if (count != h.numRecords)
            problems.push_back("Die Tabelle \"" + name + "\" nennt im Kopf " +
                               std::to_string(h.numRecords) + " Datensätze, die Blöcke enthalten " +
                               std::to_string(count) + ".");
        // An empty chain has no last block to compare with the header.
        if (!chain.empty() && h.lastBlock != chain.back().number)
            problems.push_back("Der Kopf der Tabelle \"" + name + "\" nennt Block " +
                               std::to_string(h.lastBlock) + " als letzten, die Kette endet mit " +
                               std::to_string(chain.back().number) + ".");
        // The free list must stay outside the chain and end.
        int free = h.firstFreeBlock;
        std::set<int> seen;
        // Each free block's first two bytes (little-endian) link to the next, 0 ending the list.
        // seen catches loops: 3 to 5 to 3 is reported at block 3 the second time; the first fault
        // ends the walk.
        while (free != 0) {
            if (free < 1 || free > t.blocksInFile() || inChain.count(free) || seen.count(free)) {
                problems.push_back("Die Liste freier Blöcke der Tabelle \"" + name +
                                   "\" ist fehlerhaft (Block " + std::to_string(free) + ").");
                break;
            }
            seen.insert(free);
            free = le16(t.readBlock(free).data());
        }
        std::vector<std::uint8_t> records;
        std::vector<RowLoc> locs;
        // records holds every row packed at recordSize bytes in chain order; locs[i] gives the
        // block and slot of row i.
        t.readRecords(records, locs);
        const auto rs = static_cast<std::size_t>(h.recordSize);
        if (h.isKeyed() && h.keyFields > 0) {
            // A sort order named in the header decides; without a name, code 0 is taken as the
            // ascii order.
            bool ascii = h.sortOrder.empty() ? h.sortOrderCode == 0 : h.sortOrder == "ascii";
            for (std::size_t i = 1; i < locs.size(); ++i) {
                int c = 0;
                // Key fields are compared in order until one differs; c >= 0 means two rows are
                // equal or descending, which is only reported under the ascii order, and only the
                // first such pair.
                for (int k = 0; k < h.keyFields && c == 0; ++k) {
                    const auto& f = h.fields[static_cast<std::size_t>(k)];
                    c = compareField(f, &records[(i - 1) * rs + f.offset],
                                     &records[i * rs + f.offset], t.codePage(), ascii);
                }
                if (c >= 0 && ascii) {
                    problems.push_back("Die Datensätze " + std::to_string(i) + " und " +
                                       std::to_string(i + 1) + " der Tabelle \"" + name +
                                       "\" stehen nicht in Schlüsselreihenfolge.");
                    break;
                }
            }
            checkPrimaryIndex(t, passwords, problems);
            // Receives the rows already read, so the secondary indexes are matched without reading
            // the table again.
            verifyKeyedIndexes(t, records, locs, passwords, problems);
        }
    } catch (const Error& e) {
        problems.push_back(e.what());
    }
    return problems;
}

} // namespace pdx::detail
