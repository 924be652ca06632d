// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the small tables of tests/fixtures/paradox-reading with pxlib, then sets the few
// bytes pxlib cannot write itself (see the README there). Run by hand when the fixtures
// have to be made again:  pxref-make-reading-fixtures DIR

#include "PxRef.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::optional<std::string>>;
using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Where field `field` of record `rec` lies in a table pxlib wrote: all records of these
// small tables sit in the first data block, right after its six-byte block header.
std::size_t fieldAt(const Bytes& file, const pxref::NewTable& t, int rec, int field)
{
    const std::size_t headerSize = file[2] | (file[3] << 8);
    const std::size_t recordSize = file[0] | (file[1] << 8);
    std::size_t offset = 0;
    for (int i = 0; i < field; ++i)
        offset += static_cast<std::size_t>(t.fields[static_cast<size_t>(i)].size);
    return headerSize + 6 + static_cast<std::size_t>(rec) * recordSize + offset;
}

// Record byte forms: big-endian with the sign bit flipped; negative doubles complemented.
void putInt32(Bytes& b, std::size_t at, std::int32_t v)
{
    auto raw = static_cast<std::uint32_t>(v) ^ 0x80000000u;
    for (int i = 3; i >= 0; --i, raw >>= 8)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(raw);
}

void putDouble(Bytes& b, std::size_t at, double d)
{
    std::uint64_t raw;
    std::memcpy(&raw, &d, 8);
    raw = (raw >> 63) ? ~raw : raw | (std::uint64_t{1} << 63);
    for (int i = 7; i >= 0; --i, raw >>= 8)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(raw);
}

std::string recode(const std::string& utf8, int codePage)
{
    iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    if (cd == reinterpret_cast<iconv_t>(-1) ||
        iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
        throw pxref::Error("cannot recode a field name to CP" + std::to_string(codePage));
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

// A BCD field never set, as the legacy engine leaves it: no sign and no decimals in the
// first byte, digits that are not all zero.
void bcdBlank(const fs::path& dir)
{
    pxref::NewTable t;
    t.fields = {{"Nr", 'I', 4}, {"Betrag", '#', 17, 6}, {"Text", 'A', 10}};
    t.rows = {{"1", "1234.5", "gesetzt"},
              {"2", "-0.000001", "negativ"},
              {"3", std::nullopt, "nie"},
              {"4", "0", "null"},
              {"5", std::nullopt, "leer"}};
    const fs::path path = dir / "BCDBLANK.DB";
    pxref::createTable(path.string(), t);
    Bytes b = readFile(path);
    const std::size_t at = fieldAt(b, t, 2, 1);
    b[at] = 0x00;
    b[at + 16] = 0x06;
    writeFile(path, b);
}

// Dates, times and timestamps outside what their text form can hold.
void timeRanges(const fs::path& dir)
{
    pxref::NewTable t;
    t.fields = {{"Nr", 'I', 4}, {"Stempel", '@', 8}, {"Tag", 'D', 4}, {"Zeit", 'T', 4}};
    t.rows = {{"1", "2024-02-29 23:59:59.999", "2024-02-29", "12:34:56.789"},
              {"2", std::nullopt, std::nullopt, std::nullopt},
              {"3", std::nullopt, std::nullopt, std::nullopt},
              {"4", std::nullopt, std::nullopt, std::nullopt},
              {"5", std::nullopt, "0001-01-01", "23:59:59.999"},
              {"6", "9999-12-31 23:59:59.999", "9999-12-31", "00:00:00.000"}};
    const fs::path path = dir / "TIMERANGE.DB";
    pxref::createTable(path.string(), t);
    Bytes b = readFile(path);
    constexpr double kDay = 86400000.0;
    // Row 2: below the first day; row 3: beyond the last; row 4: no number; row 5: a time
    // of day on day 0.
    putDouble(b, fieldAt(b, t, 1, 1), -1.0);
    putInt32(b, fieldAt(b, t, 1, 2), 0);
    putInt32(b, fieldAt(b, t, 1, 3), -1);
    putDouble(b, fieldAt(b, t, 2, 1), 1e300);
    putInt32(b, fieldAt(b, t, 2, 2), 3652060);
    putInt32(b, fieldAt(b, t, 2, 3), 86400000);
    putDouble(b, fieldAt(b, t, 3, 1), std::numeric_limits<double>::quiet_NaN());
    putDouble(b, fieldAt(b, t, 4, 1), kDay / 2);
    writeFile(path, b);
}

// Blob fields of every kind at their smallest sizes; the plain memo holds one character in
// its one-byte leader.
void smallBlobs(const fs::path& dir)
{
    pxref::NewTable t;
    t.fields = {{"Nr", 'I', 4},   {"Notiz", 'F', 10}, {"Memo", 'M', 11},
                {"Roh", 'B', 10}, {"Ole", 'O', 10},   {"Bild", 'G', 10}};
    t.rows = {{"1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
              {"2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    const fs::path path = dir / "FMTMEMO10.DB";
    pxref::createTable(path.string(), t);
    Bytes b = readFile(path);
    const std::size_t at = fieldAt(b, t, 1, 2);
    b[at] = 'x';   // the leader
    b[at + 5] = 1; // length 1 (little-endian), after the four bytes of offset 0
    b[at + 9] = 1; // modification number
    writeFile(path, b);
}

struct Cjk {
    int codePage;
    const char* fieldName;
    std::vector<const char*> texts;
};

void cjkTables(const fs::path& dir)
{
    // Second bytes equal to the backslash (0x5C) in 932 and 950, half-width katakana in 932,
    // the euro sign of 936 (one byte, 0x80), Hangul in 949.
    const Cjk cases[] = {
        {932, "名前", {"表示", "ソフト\\ウェア", "ｶﾀｶﾅ abc", "日本語のテキスト"}},
        {936, "名称", {"中文", "汉字 €", "简体中文 abc", "北京"}},
        {949, "이름", {"한국어", "가나다 abc", "서울", "漢字"}},
        {950, "名稱", {"中文", "許功蓋", "繁體中文 abc", "臺北"}},
    };
    for (const Cjk& c : cases) {
        pxref::NewTable t;
        t.codePage = c.codePage;
        t.fields = {{"Nr", 'I', 4}, {recode(c.fieldName, c.codePage), 'A', 24}};
        int n = 0;
        for (const char* text : c.texts)
            t.rows.push_back({std::to_string(++n), std::string(text)});
        t.rows.push_back({std::to_string(++n), std::nullopt});
        pxref::createTable((dir / ("CP" + std::to_string(c.codePage) + ".DB")).string(), t);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pxref-make-reading-fixtures DIR\n");
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        fs::create_directories(dir);
        bcdBlank(dir);
        timeRanges(dir);
        smallBlobs(dir);
        cjkTables(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
