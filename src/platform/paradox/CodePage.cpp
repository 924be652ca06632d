// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodePage.h"

#include "CodePageConverter.h"
#include "CodePageTables.h"

#include <cstring>
#include <mutex>

namespace pdx::detail {

CodePage::CodePage(int number, const char16_t* high) : m_number(number)
{
    for (int i = 0; i < 128; ++i) {
        // Bytes a code page leaves undefined map to the C1 control of the same value, so
        // that text round-trips unchanged even where the table holds such bytes.
        char32_t cp = high[i] ? high[i] : static_cast<char32_t>(0x80 + i);
        m_high[i] = cp;
        m_reverse.emplace(cp, static_cast<std::uint8_t>(0x80 + i));
        std::string utf8;
        detail::appendUtf8(utf8, cp);
        m_highUtf8[i][0] = static_cast<std::uint8_t>(utf8.size());
        for (std::size_t k = 0; k < utf8.size(); ++k)
            m_highUtf8[i][k + 1] = static_cast<std::uint8_t>(utf8[k]);
    }
}

CodePage::CodePage(int number, std::unique_ptr<CodePageConverter> converter)
    : m_number(number), m_multi(std::move(converter))
{
    for (int i = 0; i < 128; ++i)
        m_high[i] = 0xFFFD;
}

CodePage::~CodePage() = default;

const CodePage* CodePage::forNumber(int number)
{
    struct Entry {
        int number;
        const char16_t* high;
    };
    static const Entry entries[] = {{437, kCp437High},  {850, kCp850High},   {852, kCp852High},
                                    {866, kCp866High},  {1250, kCp1250High}, {1251, kCp1251High},
                                    {1252, kCp1252High}};
    static const auto pages = [] {
        std::unordered_map<int, std::unique_ptr<CodePage>> m;
        for (const Entry& e : entries)
            m.emplace(e.number, std::unique_ptr<CodePage>(new CodePage(e.number, e.high)));
        return m;
    }();
    if (auto it = pages.find(number); it != pages.end())
        return it->second.get();
    // Japanese, simplified Chinese, Korean and traditional Chinese, in their Windows forms:
    // each converter is opened when a table first needs it, as opening one loads the
    // platform's conversion modules, which most installations never use.
    struct DoubleByte {
        int number;
        std::once_flag opened;
        std::unique_ptr<CodePage> page;
    };
    static DoubleByte doubleByte[] = {{932, {}, {}}, {936, {}, {}}, {949, {}, {}}, {950, {}, {}}};
    for (DoubleByte& d : doubleByte) {
        if (d.number != number)
            continue;
        std::call_once(d.opened, [&d] {
            if (auto converter = CodePageConverter::open(d.number))
                d.page.reset(new CodePage(d.number, std::move(converter)));
        });
        return d.page.get();
    }
    return nullptr;
}

char32_t CodePage::toUnicode(std::uint8_t byte) const
{
    return byte < 0x80 ? byte : m_high[byte - 0x80];
}

std::u32string CodePage::toUnicode(const std::uint8_t* bytes, std::size_t n) const
{
    std::size_t len = 0;
    while (len < n && bytes[len] != 0)
        ++len;
    std::u32string out;
    if (!m_multi) {
        out.reserve(len);
        for (std::size_t i = 0; i < len; ++i)
            out += toUnicode(bytes[i]);
        return out;
    }
    const std::string utf8 = toUtf8(bytes, len);
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c;
        if (!nextUtf8(utf8, pos, c)) {
            c = 0xFFFD;
            ++pos;
        }
        out += c;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool nextUtf8(std::string_view s, std::size_t& pos, char32_t& cp)
{
    auto b = static_cast<unsigned char>(s[pos]);
    int extra;
    if (b < 0x80) {
        cp = b;
        extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07;
        extra = 3;
    } else {
        return false;
    }
    if (s.size() - pos <= static_cast<std::size_t>(extra))
        return false;
    for (int i = 1; i <= extra; ++i) {
        auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    pos += extra + 1;
    return true;
}

std::size_t asciiPrefix(const std::uint8_t* bytes, std::size_t n)
{
    std::size_t i = 0;
    // Eight bytes at a time while none has its top bit set.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if ((word & 0x8080808080808080ull) != 0)
            break;
    }
    while (i < n && bytes[i] < 0x80)
        ++i;
    return i;
}

void CodePage::appendUtf8(const std::uint8_t* bytes, std::size_t n, std::string& out) const
{
    const std::size_t ascii = asciiPrefix(bytes, n);
    // Plain ASCII is the same in every code page the engine knows, and most text is that.
    out.append(reinterpret_cast<const char*>(bytes), ascii);
    if (ascii == n)
        return;
    if (m_multi) {
        m_multi->toUtf8(bytes + ascii, n - ascii, out);
        return;
    }
    // Room for three bytes a character (the most any single-byte page needs), written
    // through a pointer and trimmed after.
    const std::size_t start = out.size();
    out.resize(start + (n - ascii) * 3);
    char* p = out.data() + start;
    for (std::size_t i = ascii; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            *p++ = static_cast<char>(b);
            continue;
        }
        const std::uint8_t* u = m_highUtf8[b - 0x80];
        std::memcpy(p, u + 1, 3);
        p += u[0];
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

bool CodePage::fromUtf8(std::string_view text, std::string& out) const
{
    out.clear();
    if (m_multi) {
        // Converters map some characters to bytes that read back as another character
        // (a yen sign stored as the backslash of code page 932, for one): such text is
        // refused instead of being changed on the way into the table.
        if (!m_multi->fromUtf8(text, out))
            return false;
        std::string back;
        m_multi->toUtf8(reinterpret_cast<const std::uint8_t*>(out.data()), out.size(), back);
        return back == text;
    }
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        if (!nextUtf8(text, pos, cp))
            return false;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        auto it = m_reverse.find(cp);
        if (it == m_reverse.end())
            return false;
        out += static_cast<char>(it->second);
    }
    return true;
}

} // namespace pdx::detail
