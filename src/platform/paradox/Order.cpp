// SPDX-License-Identifier: GPL-3.0-or-later
#include "Order.h"

#include "Bytes.h"
#include "FieldCodec.h"
#include "KeyedWrite.h"
#include "TablePaths.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <string>

namespace pdx::detail {

namespace {

// Lower case of the letters the supported code pages hold: ASCII, Latin-1, Latin Extended-A
// (upper/lower in pairs), Greek and Cyrillic.
char32_t lower(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        bool pairEven = (c < 0x138) || (c > 0x148 && c < 0x178);
        if (pairEven)
            return (c % 2 == 0) ? c + 1 : c;
        if (c == 0x178)
            return 0xFF;
        return (c % 2 == 1) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

// Base letter for the international sort orders: accents count only to break ties.
char32_t baseLetter(char32_t c)
{
    c = lower(c);
    static const char* latin1 = "aaaaaaaceeeeiiiidnooooo/ouuuuyty"; // 0xE0..0xFF
    if (c >= 0xE0 && c <= 0xFF)
        return static_cast<char32_t>(static_cast<unsigned char>(latin1[c - 0xE0]));
    return c;
}

std::u32string decode(const std::uint8_t* p, int n, const CodePage& cp)
{
    return cp.toUnicode(p, static_cast<std::size_t>(n));
}

int compareAlpha(const FieldInfo& f, const std::uint8_t* a, const std::uint8_t* b,
                 const CodePage& cp, bool ascii)
{
    if (ascii) {
        // The ascii order compares the stored bytes.
        int r = std::memcmp(a, b, static_cast<std::size_t>(f.size));
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    std::u32string x = decode(a, f.size, cp), y = decode(b, f.size, cp);
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        char32_t p = baseLetter(x[i]), q = baseLetter(y[i]);
        if (p != q)
            return p < q ? -1 : 1;
    }
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t p = lower(x[i]), q = lower(y[i]);
        if (p != q)
            return p < q ? -1 : 1;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return x[i] > y[i] ? -1 : 1; // lower case first among otherwise equal words
    return 0;
}

} // namespace

std::string foldCase(std::string_view utf8)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c;
        if (!nextUtf8(utf8, pos, c)) {
            out += utf8[pos++];
            continue;
        }
        appendUtf8(out, lower(c));
    }
    return out;
}

int compareField(const FieldInfo& f, const std::uint8_t* a, const std::uint8_t* b,
                 const CodePage& cp, bool ascii)
{
    bool na = isBlank(f, a), nb = isBlank(f, b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    if (f.type == FieldType::Alpha)
        return compareAlpha(f, a, b, cp, ascii);
    // Numbers, dates and the rest are stored so that their bytes sort like their values.
    int r = std::memcmp(a, b, static_cast<std::size_t>(f.size));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

namespace {

// Rows in the order of a secondary index on the field, or empty when there is no usable one.
std::vector<int> secondaryOrder(const TableFile& table, int field,
                                const std::vector<std::uint8_t>& records, std::size_t rowCount,
                                bool& caseInsensitive)
{
    const Header& h = table.header();
    if (!h.isKeyed() || h.keyFields < 1)
        return {};
    char ext[16]; // room for any int, so that -Wformat-truncation has nothing to say
    std::snprintf(ext, sizeof ext, ".X%02X", field + 1);
    const std::string dir = parentDir(table.path());
    std::string name = findFileNoCase(dir, stemOf(table.fileName()) + ext);
    if (name.empty()) {
        // A case-insensitive index on the field alone is kept as a composite (.XGn) one.
        try {
            for (const auto& s : findSecondaryIndexes(table.path(), h, {}))
                if (s.fields == std::vector<int>{field}) {
                    name = baseName(s.dataPath);
                    caseInsensitive = s.caseInsensitive;
                }
        } catch (const Error&) {
        }
    }
    if (name.empty())
        return {};
    try {
        TableFile x(joinPath(dir, name), {});
        // The index file's rows: the indexed field, the primary key, a block hint.
        const Header& xh = x.header();
        const auto& key0 = h.fields[static_cast<std::size_t>(h.keyFields - 1)];
        int keyBytes = key0.offset + key0.size;
        const auto& sf = h.fields[static_cast<std::size_t>(field)];
        if (xh.recordSize < sf.size + keyBytes)
            return {};
        std::vector<std::uint8_t> xrec;
        std::vector<RowLoc> xlocs;
        x.readRecords(xrec, xlocs);
        if (xlocs.size() != rowCount)
            return {};
        const auto rs = static_cast<std::size_t>(h.recordSize);
        // Keys as byte strings: only equal bytes are looked up.
        const auto keyOf = [keyBytes](const std::uint8_t* p) {
            return std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(keyBytes));
        };
        std::map<std::string, int> byKey;
        for (std::size_t i = 0; i < rowCount; ++i)
            byKey.emplace(keyOf(&records[i * rs]), static_cast<int>(i));
        std::vector<int> order;
        const auto xrs = static_cast<std::size_t>(xh.recordSize);
        for (std::size_t i = 0; i < xlocs.size(); ++i) {
            const std::uint8_t* k = &xrec[i * xrs + static_cast<std::size_t>(sf.size)];
            auto it = byKey.find(keyOf(k));
            if (it == byKey.end())
                return {};
            order.push_back(it->second);
        }
        return order;
    } catch (const Error&) {
        return {}; // a damaged index is not a reason to refuse the table: sort instead
    }
}

} // namespace

std::vector<int> rowOrder(const TableFile& table, int field,
                          const std::vector<std::uint8_t>& records, std::size_t rowCount,
                          OrderSource* source)
{
    OrderSource ignored;
    if (!source)
        source = &ignored;
    *source = {};
    std::vector<int> order(rowCount);
    std::iota(order.begin(), order.end(), 0);
    if (field < 0)
        return order;
    const Header& h = table.header();
    if (h.isKeyed() && h.keyFields >= 1 && field == 0)
        return order;
    bool caseInsensitive = false;
    auto sec = secondaryOrder(table, field, records, rowCount, caseInsensitive);
    if (!sec.empty()) {
        source->secondary = true;
        source->caseInsensitive = caseInsensitive;
        return sec;
    }
    const auto& f = h.fields[static_cast<std::size_t>(field)];
    bool ascii = h.sortOrder.empty() ? h.sortOrderCode == 0 : h.sortOrder == "ascii";
    const auto rs = static_cast<std::size_t>(h.recordSize);
    const CodePage& cp = table.codePage();
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compareField(f, &records[static_cast<std::size_t>(a) * rs + f.offset],
                            &records[static_cast<std::size_t>(b) * rs + f.offset], cp, ascii) < 0;
    });
    return order;
}

} // namespace pdx::detail
