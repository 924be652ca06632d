// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bytes.h"
#include "CodePage.h"
#include "Crypt.h"
#include "FieldCodec.h"
#include "FileIo.h"
#include "Header.h"
#include "Locks.h"
#include "Order.h"
#include "Paradox.h"
#include "TableFile.h"
#include "TablePaths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace pdx {

using namespace detail;

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void badSpec(const std::string& file, const std::string& why)
{
    throw Error(ErrorCode::Range, "Die Tabelle \"" + file + "\" kann nicht angelegt werden: " + why,
                file);
}

int versionByte(int level)
{
    switch (level) {
    case 3:
        return 0x03;
    case 4:
        return 0x09;
    case 5:
        return 0x0B;
    case 7:
        return 0x0C;
    default:
        return 0;
    }
}

// Field types each format level knows.
bool typeAllowed(FieldType t, int level)
{
    switch (t) {
    case FieldType::Alpha:
    case FieldType::Date:
    case FieldType::Short:
    case FieldType::Currency:
    case FieldType::Number:
        return true;
    case FieldType::Long:
    case FieldType::Logical:
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        return level >= 4;
    default:
        return level >= 5;
    }
}

int descriptorSize(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
    case FieldType::Bcd:
        return f.size;
    case FieldType::Short:
        return 2;
    case FieldType::Logical:
        return 1;
    case FieldType::Currency:
    case FieldType::Number:
    case FieldType::Timestamp:
        return 8;
    default:
        return 4;
    }
}

struct Layout {
    std::vector<FieldInfo> fields;
    int recordSize = 0;
    int keyBytes = 0;
};

Layout checkSpec(const std::string& file, const TableSpec& spec)
{
    Layout l;
    if (versionByte(spec.version) == 0)
        badSpec(file, "unbekannte Formatstufe " + std::to_string(spec.version) + ".");
    const int bs = spec.blockSizeKb;
    if (!(bs == 1 || bs == 2 || bs == 4 || bs == 8 || bs == 16 || bs == 32))
        badSpec(file, "ungültige Blockgröße " + std::to_string(bs) + " KB.");
    if (bs > 4 && spec.version < 7)
        badSpec(file, "Blöcke über 4 KB gibt es erst ab Formatstufe 7.");
    if (spec.fields.empty() || spec.fields.size() > 255)
        badSpec(file, "eine Tabelle hat 1 bis 255 Felder.");
    if (spec.keyFields < 0 || spec.keyFields > static_cast<int>(spec.fields.size()) ||
        spec.keyFields > 16)
        badSpec(file, "ungültige Anzahl Schlüsselfelder.");
    if (!CodePage::isSupported(spec.codePage))
        badSpec(file, "Codeseite " + std::to_string(spec.codePage) + " wird nicht unterstützt.");
    if (spec.sortOrder != "ascii" && spec.sortOrder != "intl")
        badSpec(file, "unbekannte Sortierfolge \"" + spec.sortOrder + "\".");
    const CodePage& cp = *CodePage::forNumber(spec.codePage);
    // The international order is not reproduced for double-byte text (see Collation), so
    // keys in it would be laid out in an order the legacy engine may not share.
    if (cp.isMultiByte() && spec.sortOrder != "ascii" && spec.keyFields > 0)
        badSpec(file, "Schlüssel in der Codeseite " + std::to_string(spec.codePage) +
                          " können nicht nach der Sortierfolge \"" + spec.sortOrder +
                          "\" geordnet werden.");
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        const FieldDef& d = spec.fields[i];
        FieldInfo f;
        f.type = d.type;
        f.typeCode = fieldTypeCode(d.type);
        std::string name;
        if (d.name.empty() || !cp.fromUtf8(d.name, name) || name.size() > 25)
            badSpec(file, "ungültiger Feldname \"" + d.name + "\" (1 bis 25 Zeichen).");
        for (std::size_t j = 0; j < i; ++j)
            if (equalsNoCase(spec.fields[j].name, d.name))
                badSpec(file, "der Feldname \"" + d.name + "\" kommt doppelt vor.");
        f.name = name;
        if (!typeAllowed(d.type, spec.version))
            badSpec(file, "der Typ von Feld \"" + d.name + "\" gibt es in Formatstufe " +
                              std::to_string(spec.version) + " nicht.");
        int ds = descriptorSize(d);
        if (!descriptorSizeValid(d.type, ds))
            badSpec(file,
                    "ungültige Größe " + std::to_string(d.size) + " für Feld \"" + d.name + "\".");
        if (static_cast<int>(i) < spec.keyFields && isBlobType(d.type))
            badSpec(file, "ein Blob-Feld kann nicht zum Schlüssel gehören.");
        f.size = recordBytes(d.type, ds);
        f.decimals = d.type == FieldType::Bcd ? ds : 0;
        f.offset = l.recordSize;
        l.recordSize += f.size;
        if (static_cast<int>(i) < spec.keyFields)
            l.keyBytes = l.recordSize;
        l.fields.push_back(f);
    }
    if (l.recordSize > bs * 1024 - 6)
        badSpec(file, "ein Datensatz (" + std::to_string(l.recordSize) +
                          " Bytes) passt in keinen Block.");
    return l;
}

void putName(Bytes& b, std::size_t pos, const std::string& s, std::size_t room)
{
    std::memcpy(&b[pos], s.data(), std::min(s.size(), room - 1));
}

// The table header. Pointer fields are only meaningful in the memory of a running engine
// and stay zero in the file.
Bytes tableHeader(const std::string& file, const TableSpec& spec, const Layout& l,
                  std::uint32_t key, int blocks, std::uint32_t records)
{
    const int level = spec.version;
    const bool extended = level >= 4;
    const int n = static_cast<int>(l.fields.size());
    const std::size_t nameLen = level >= 7 ? 261 : 79;
    std::size_t need = (extended ? 0x78 : 0x58) + 2u * n + 4 + 4u * n + nameLen;
    for (const auto& f : l.fields)
        need += f.name.size() + 1;
    need += (key ? static_cast<std::size_t>(n) : 0) + 2u * n + spec.sortOrder.size() + 1;
    std::size_t headerSize = (need + 0x7FF) & ~std::size_t{0x7FF}; // whole 2 KB units
    if (headerSize > 0xF800)
        badSpec(file, "der Dateikopf wird zu groß.");
    Bytes b(headerSize, 0);
    putLe16(&b[hdr::RecordSize], static_cast<std::uint32_t>(l.recordSize));
    putLe16(&b[hdr::HeaderSize], static_cast<std::uint32_t>(headerSize));
    b[hdr::FileType] = static_cast<std::uint8_t>(spec.keyFields > 0 ? HeaderFileType::KeyedTable
                                                                    : HeaderFileType::UnkeyedTable);
    b[hdr::BlockSizeCode] = static_cast<std::uint8_t>(spec.blockSizeKb);
    putLe32(&b[hdr::NumRecords], records);
    putLe16(&b[hdr::UsedBlocks], static_cast<std::uint32_t>(blocks));
    putLe16(&b[hdr::FileBlocks], static_cast<std::uint32_t>(blocks));
    putLe16(&b[hdr::FirstBlock], blocks > 0 ? 1 : 0);
    putLe16(&b[hdr::LastBlock], static_cast<std::uint32_t>(blocks));
    putLe16(&b[hdr::NumFields], static_cast<std::uint32_t>(n));
    putLe16(&b[hdr::KeyFields], static_cast<std::uint32_t>(spec.keyFields));
    // From level 4 on the key lives at 0x5C and 0x25 holds a fixed marker.
    putLe32(&b[hdr::Encryption1], extended ? 0xFF00FF00u : key);
    b[hdr::SortOrder] = sortOrderCode(spec.sortOrder);
    b[hdr::ChangeCount1] = 1;
    b[hdr::FileVersion] = static_cast<std::uint8_t>(versionByte(level));
    putLe16(&b[hdr::MaxBlocks], static_cast<std::uint32_t>(blocks));
    b[0x3E] = 0x1F;
    b[0x3F] = 0x0F;
    std::uint32_t autoInc = 0;
    b[0x56] = 0x20;
    if (extended) {
        putLe16(&b[hdr::FileVersion2], 0x0100u | static_cast<std::uint32_t>(versionByte(level)));
        putLe16(&b[hdr::FileVersion3], 0x0100u | static_cast<std::uint32_t>(versionByte(level)));
        putLe32(&b[hdr::Encryption2], key);
        putLe16(&b[hdr::HiFieldId], static_cast<std::uint32_t>(n + 1));
        putLe16(&b[hdr::CodePage], static_cast<std::uint32_t>(spec.codePage));
        putLe16(&b[hdr::ChangeCount4], 1);
    }
    putLe32(&b[hdr::AutoInc], autoInc);
    std::size_t pos = extended ? 0x78 : 0x58;
    for (const auto& f : l.fields) {
        b[pos++] = f.typeCode;
        b[pos++] = static_cast<std::uint8_t>(f.type == FieldType::Bcd ? f.decimals : f.size);
    }
    pos += 4 + 4u * n;
    std::string base = baseName(file);
    putName(b, pos, base, nameLen);
    pos += nameLen;
    for (const auto& f : l.fields) {
        std::memcpy(&b[pos], f.name.data(), f.name.size());
        pos += f.name.size() + 1;
    }
    if (key)
        pos += static_cast<std::size_t>(n); // per-field crypt bytes, zero
    for (int i = 1; i <= n; ++i, pos += 2)
        putLe16(&b[pos], static_cast<std::uint32_t>(i));
    std::memcpy(&b[pos], spec.sortOrder.data(), spec.sortOrder.size());
    return b;
}

struct IndexEntry {
    Bytes key;
    int block;
    int count;
};

// The primary index: level 1 has one entry per data block (its first key, its number, its
// record count); each higher level one entry per block of the level below, until one block,
// the root, holds them all.
Bytes primaryIndex(const std::string& file, const TableSpec& spec, const Layout& l,
                   std::uint32_t key, std::vector<IndexEntry> entries)
{
    const int blockSize = spec.blockSizeKb * 1024;
    const int rs = l.keyBytes + 6;
    const int perBlock = (blockSize - 6) / rs;
    std::vector<Bytes> blocks;
    int levels = 0;
    std::size_t total = 0;
    int root = 0;
    auto encodeShort = [](std::uint8_t* p, int v) { encodeInt(p, 2, v); };
    std::vector<std::pair<std::size_t, std::size_t>> levelRanges; // block indexes per level
    while (!entries.empty()) {
        ++levels;
        std::vector<IndexEntry> upper;
        std::size_t first = blocks.size();
        for (std::size_t i = 0; i < entries.size(); i += static_cast<std::size_t>(perBlock)) {
            std::size_t m = std::min(entries.size() - i, static_cast<std::size_t>(perBlock));
            Bytes blk(static_cast<std::size_t>(blockSize), 0);
            int sum = 0;
            for (std::size_t k = 0; k < m; ++k) {
                const IndexEntry& e = entries[i + k];
                std::uint8_t* p = &blk[6 + k * static_cast<std::size_t>(rs)];
                std::memcpy(p, e.key.data(), e.key.size());
                encodeShort(p + l.keyBytes, e.block);
                encodeShort(p + l.keyBytes + 2, std::min(e.count, 32767));
                encodeShort(p + l.keyBytes + 4, 0);
                sum += e.count;
            }
            putLe16(&blk[4], static_cast<std::uint32_t>((static_cast<int>(m) - 1) * rs));
            blocks.push_back(std::move(blk));
            total += m;
            upper.push_back({entries[i].key, static_cast<int>(blocks.size()), sum});
        }
        levelRanges.push_back({first, blocks.size()});
        if (upper.size() == 1) {
            root = static_cast<int>(blocks.size());
            break;
        }
        entries = std::move(upper);
    }
    // All index blocks form one chain, from the root down level by level, each level in key
    // order: readers that walk the index file's chain find every entry, the root's first.
    std::vector<std::size_t> chain;
    for (auto it = levelRanges.rbegin(); it != levelRanges.rend(); ++it)
        for (std::size_t i = it->first; i < it->second; ++i)
            chain.push_back(i);
    for (std::size_t k = 0; k < chain.size(); ++k) {
        putLe16(&blocks[chain[k]][0],
                k + 1 < chain.size() ? static_cast<std::uint32_t>(chain[k + 1] + 1) : 0);
        putLe16(&blocks[chain[k]][2], k > 0 ? static_cast<std::uint32_t>(chain[k - 1] + 1) : 0);
    }
    const std::size_t nameLen = spec.version >= 7 ? 261 : 79;
    std::size_t headerSize = 0x800;
    Bytes out(headerSize, 0);
    putLe16(&out[hdr::RecordSize], static_cast<std::uint32_t>(rs));
    putLe16(&out[hdr::HeaderSize], static_cast<std::uint32_t>(headerSize));
    out[hdr::FileType] = static_cast<std::uint8_t>(HeaderFileType::PrimaryIndex);
    out[hdr::BlockSizeCode] = static_cast<std::uint8_t>(spec.blockSizeKb);
    putLe32(&out[hdr::NumRecords], static_cast<std::uint32_t>(total));
    int nb = static_cast<int>(blocks.size());
    putLe16(&out[hdr::UsedBlocks], static_cast<std::uint32_t>(nb));
    putLe16(&out[hdr::FileBlocks], static_cast<std::uint32_t>(nb));
    putLe16(&out[hdr::FirstBlock],
            chain.empty() ? 0 : static_cast<std::uint32_t>(chain.front() + 1));
    putLe16(&out[hdr::LastBlock], chain.empty() ? 0 : static_cast<std::uint32_t>(chain.back() + 1));
    putLe16(&out[hdr::IndexRoot], static_cast<std::uint32_t>(root));
    out[hdr::IndexLevels] = static_cast<std::uint8_t>(levels);
    putLe16(&out[hdr::NumFields], static_cast<std::uint32_t>(spec.keyFields));
    putLe32(&out[hdr::Encryption1], key);
    out[hdr::SortOrder] = sortOrderCode(spec.sortOrder);
    out[hdr::ChangeCount1] = 1;
    out[hdr::FileVersion] = static_cast<std::uint8_t>(versionByte(spec.version));
    putLe16(&out[hdr::MaxBlocks], static_cast<std::uint32_t>(nb));
    std::size_t pos = 0x58;
    for (int i = 0; i < spec.keyFields; ++i) {
        const auto& f = l.fields[static_cast<std::size_t>(i)];
        out[pos++] = f.typeCode;
        out[pos++] = static_cast<std::uint8_t>(f.type == FieldType::Bcd ? f.decimals : f.size);
    }
    pos += 4;
    putName(out, pos, stemOf(baseName(file)) + ".PX", nameLen);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (key)
            encryptBlock(blocks[i].data(), blocks[i].size(), key,
                         static_cast<std::uint32_t>(i + 1));
        out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    }
    return out;
}

std::string pxPathFor(const std::string& path)
{
    const std::string name = baseName(path);
    const std::size_t extension = name.size() - stemOf(name).size(); // with its dot
    const bool lower =
        extension > 1 &&
        std::islower(static_cast<unsigned char>(name[name.size() - extension + 1])) != 0;
    return path.substr(0, path.size() - extension) + (lower ? ".px" : ".PX");
}

// A new table appears whole or not at all. Its files are written and synced under names of
// our own beside it, then linked under their real names, the index before the table: a
// create killed half-way leaves at most an index without a table, which the next create
// recognises as its own leftover (the same file as the temporary one) and removes. Nobody
// ever sees a table without its index.
const char* const kNewSuffix = "-rwnew";

// Leftovers of a create of this table that was killed: temporary files, and a real name
// that is still the same file as its temporary one (linked, the temporary not yet removed).
void clearInterruptedCreate(const std::vector<std::string>& paths)
{
    const bool tablePlaced = entryExists(paths.back());
    for (const auto& p : paths) {
        std::string tmp = p + kNewSuffix;
        if (!entryExists(tmp))
            continue;
        if (!tablePlaced && p != paths.back() && sameFile(p, tmp))
            removeFile(p); // an index placed before its table was: never used
        removeFile(tmp);
    }
}

void writeTemporary(const std::string& path, const Bytes& bytes)
{
    std::string tmp = path + kNewSuffix;
    File f(tmp, File::Mode::CreateNewNoFollow);
    try {
        f.writeAt(0, bytes.data(), bytes.size());
        f.sync();
    } catch (...) {
        f.close();
        removeFile(tmp);
        throw;
    }
}

void writeNewFiles(const std::vector<std::pair<std::string, const Bytes*>>& files)
{
    std::vector<std::string> paths;
    for (const auto& f : files)
        paths.push_back(f.first);
    const std::string syncDir = parentDir(paths.back());
    // Creators of ours exclude each other as writers do, so a leftover found here is dead.
    WriterLock lock(paths.back());
    clearInterruptedCreate(paths);
    for (const auto& p : paths)
        if (entryExists(p))
            throw Error(ErrorCode::Io, "Die Datei \"" + p + "\" existiert bereits.", p);
    std::size_t written = 0;
    std::size_t placed = 0;
    try {
        for (const auto& f : files) {
            writeTemporary(f.first, *f.second);
            ++written;
        }
        syncDirectory(syncDir);
        // The companions' names are on disk before the table's is made: a file system that
        // reorders directory changes could otherwise keep a keyed table without its index.
        for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
            placeFile(paths[i] + kNewSuffix, paths[i]);
            ++placed;
        }
        if (placed > 0)
            syncDirectory(syncDir);
        placeFile(paths.back() + kNewSuffix, paths.back());
        ++placed;
        syncDirectory(syncDir);
    } catch (...) {
        // The table's name goes first, and the companions' only once its removal is on disk:
        // otherwise a power cut could keep the table and lose its index. When that sync fails,
        // the companions stay with their temporary names, which the next create clears.
        bool tableGone = true;
        try {
            if (placed == paths.size())
                removeFile(paths.back());
            syncDirectory(syncDir);
        } catch (...) {
            tableGone = false;
        }
        if (tableGone) {
            try {
                for (std::size_t i = 0; i < placed && i + 1 < paths.size(); ++i)
                    removeFile(paths[i]);
                for (std::size_t i = 0; i < written; ++i)
                    removeFile(paths[i] + kNewSuffix);
                syncDirectory(syncDir);
            } catch (...) {
            }
        }
        throw;
    }
    // The table stands once its name is synced; the temporary names only go away now, and a
    // power cut that keeps them leaves names the next create of this table clears.
    for (const auto& p : paths)
        removeFile(p + kNewSuffix);
    try {
        syncDirectory(syncDir);
    } catch (const Error&) {
    }
}

} // namespace

void createTableWithRows(const std::string& path, const TableSpec& spec,
                         const std::vector<std::vector<std::optional<std::string>>>& rows)
{
    detail::checkTableCreation(path);
    std::string file = baseName(path);
    Layout l = checkSpec(file, spec);
    const CodePage& cp = *CodePage::forNumber(spec.codePage);
    std::uint32_t key = spec.password.empty() ? 0 : passwordKey(spec.password);

    std::vector<Bytes> recs;
    for (const auto& row : rows) {
        if (row.size() > l.fields.size())
            badSpec(file, "eine Zeile hat mehr Werte als die Tabelle Felder.");
        Bytes rec(static_cast<std::size_t>(l.recordSize), 0);
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i])
                encodeText(l.fields[i], *row[i], &rec[static_cast<std::size_t>(l.fields[i].offset)],
                           cp, file);
        recs.push_back(std::move(rec));
    }
    if (spec.keyFields > 0) {
        bool ascii = spec.sortOrder == "ascii";
        auto less = [&](const Bytes& a, const Bytes& b) {
            for (int i = 0; i < spec.keyFields; ++i) {
                const auto& f = l.fields[static_cast<std::size_t>(i)];
                int c = compareField(f, &a[static_cast<std::size_t>(f.offset)],
                                     &b[static_cast<std::size_t>(f.offset)], cp, ascii);
                if (c != 0)
                    return c < 0;
            }
            return false;
        };
        std::stable_sort(recs.begin(), recs.end(), less);
        for (std::size_t i = 1; i < recs.size(); ++i)
            if (!less(recs[i - 1], recs[i]))
                throw Error(ErrorCode::Duplicate,
                            "Die Tabelle \"" + file +
                                "\" kann nicht angelegt werden: der "
                                "Schlüssel einer Zeile kommt doppelt vor.",
                            file);
    }

    // Counter fields left blank are numbered in the order the rows are given.
    std::uint32_t autoInc = 0;
    for (auto& rec : recs)
        for (const auto& f : l.fields)
            if (f.type == FieldType::AutoInc) {
                std::uint8_t* p = &rec[static_cast<std::size_t>(f.offset)];
                if (auto v = decodeInt(p, 4))
                    autoInc = std::max(autoInc,
                                       static_cast<std::uint32_t>(std::max<std::int64_t>(*v, 0)));
                else
                    encodeInt(p, 4, ++autoInc);
            }

    const int blockSize = spec.blockSizeKb * 1024;
    const int perBlock = (blockSize - 6) / l.recordSize;
    int blocks = static_cast<int>((recs.size() + static_cast<std::size_t>(perBlock) - 1) /
                                  static_cast<std::size_t>(perBlock));
    if (blocks > 65535)
        badSpec(file, "zu viele Zeilen.");
    Bytes out = tableHeader(path, spec, l, key, blocks, static_cast<std::uint32_t>(recs.size()));
    putLe32(&out[hdr::AutoInc], autoInc);
    std::vector<IndexEntry> level1;
    for (int b = 0; b < blocks; ++b) {
        Bytes blk(static_cast<std::size_t>(blockSize), 0);
        std::size_t first = static_cast<std::size_t>(b) * static_cast<std::size_t>(perBlock);
        std::size_t m = std::min(recs.size() - first, static_cast<std::size_t>(perBlock));
        putLe16(&blk[0], b + 1 < blocks ? static_cast<std::uint32_t>(b + 2) : 0);
        putLe16(&blk[2], static_cast<std::uint32_t>(b));
        putLe16(&blk[4], static_cast<std::uint32_t>((static_cast<int>(m) - 1) * l.recordSize));
        for (std::size_t k = 0; k < m; ++k)
            std::memcpy(&blk[6 + k * static_cast<std::size_t>(l.recordSize)],
                        recs[first + k].data(), static_cast<std::size_t>(l.recordSize));
        level1.push_back({Bytes(recs[first].begin(), recs[first].begin() + l.keyBytes), b + 1,
                          static_cast<int>(m)});
        if (key)
            encryptBlock(blk.data(), blk.size(), key, static_cast<std::uint32_t>(b + 1));
        out.insert(out.end(), blk.begin(), blk.end());
    }

    std::string pxPath;
    Bytes px;
    if (spec.keyFields > 0) {
        pxPath = pxPathFor(path);
        px = primaryIndex(pxPath, spec, l, key, std::move(level1));
    }
    if (pxPath.empty())
        writeNewFiles({{path, &out}});
    else
        writeNewFiles({{pxPath, &px}, {path, &out}});
}

void createTable(const std::string& path, const TableSpec& spec)
{
    createTableWithRows(path, spec, {});
}

} // namespace pdx
