// SPDX-License-Identifier: GPL-3.0-or-later
#include "Collation.h"

#include <cstring>

namespace pdx::detail {

namespace {

bool isAsciiLetter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::uint8_t asciiLower(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c;
}

// Weight of a character at the level the international orders agree on: the blank, then
// digits, then letters by their base letter. nullopt for characters whose place those
// orders do not settle (punctuation, ligatures, letters outside the Latin-1 alphabet).
std::optional<int> intlWeight(char32_t c)
{
    if (c == U' ')
        return 1;
    if (c >= U'0' && c <= U'9')
        return 10 + static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'Z')
        return 100 + static_cast<int>(c - U'A');
    if (c >= U'a' && c <= U'z')
        return 100 + static_cast<int>(c - U'a');
    // Accented Latin-1 letters sort with their base letter. Æ, Ð, Ø, Þ, ß and the two
    // signs in that range are left out: orders differ in where they put them.
    static const char base[] = "aaaaaa.ceeeeiiii.nooooo..uuuuy.."; // U+00C0..U+00DF
    if (c >= 0xC0 && c <= 0xFF) {
        char b = base[(c - 0xC0) & 0x1F];
        if (c == 0xFF)
            b = 'y';
        if (b == '.')
            return std::nullopt;
        return 100 + (b - 'a');
    }
    return std::nullopt;
}

int textLength(const std::uint8_t* p, int n)
{
    int len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return len;
}

Cmp fromInt(int r)
{
    return r < 0 ? Cmp::Less : (r > 0 ? Cmp::Greater : Cmp::Equal);
}

} // namespace

std::string Collation::nameOf(const Header& h)
{
    if (!h.sortOrder.empty())
        return h.sortOrder;
    switch (h.sortOrderCode) {
    case 0x00:
        return "ascii";
    case 0xB7:
        return "intl";
    case 0x82:
        return "nordan";
    case 0xE6:
        return "nordan40";
    case 0xF0:
        return "swedfin";
    default:
        return "Code " + std::to_string(h.sortOrderCode);
    }
}

std::optional<Collation> Collation::forHeader(const Header& h, const CodePage& cp)
{
    std::string name = nameOf(h);
    if (name == "ascii")
        return Collation(Kind::Ascii, cp);
    // The international orders of the DOS and the Windows code pages; their letter weights
    // are those of the Latin alphabets, not of double-byte text.
    for (const char* intl : {"intl", "intl850", "ANSIINTL", "ANSII850"})
        if (name == intl && !cp.isMultiByte())
            return Collation(Kind::International, cp);
    return std::nullopt;
}

Cmp Collation::compareAlpha(const std::uint8_t* a, const std::uint8_t* b, int n,
                            bool caseInsensitive) const
{
    const int la = textLength(a, n), lb = textLength(b, n);
    const int common = la < lb ? la : lb;
    if (m_kind == Kind::Ascii) {
        if (!caseInsensitive) {
            int r = std::memcmp(a, b, static_cast<std::size_t>(common));
            return r != 0 ? fromInt(r) : fromInt(la - lb);
        }
        bool sawHigh = false;
        for (int i = 0; i < common; ++i) {
            std::uint8_t x = a[i], y = b[i];
            if (x == y) {
                sawHigh = sawHigh || x >= 0x80;
                continue;
            }
            if (x >= 0x80 || y >= 0x80)
                return Cmp::Unknown; // case pairs of the upper half are not settled
            // After a double-byte character began, a byte that looks like a letter may be
            // the second half of a character.
            if (sawHigh && m_cp->isMultiByte())
                return Cmp::Unknown;
            bool lx = isAsciiLetter(x), ly = isAsciiLetter(y);
            if (lx && ly) {
                if (asciiLower(x) == asciiLower(y))
                    continue;
                return fromInt(asciiLower(x) - asciiLower(y));
            }
            // [ \ ] ^ _ ` lie between the upper and the lower letters: their place next to
            // a letter depends on which case the order folds to.
            auto between = [](std::uint8_t c) { return c >= 0x5B && c <= 0x60; };
            if ((lx && between(y)) || (ly && between(x)))
                return Cmp::Unknown;
            return fromInt(asciiLower(x) - asciiLower(y));
        }
        return fromInt(la - lb);
    }

    // International: decided only where the base letters, digits or blanks differ.
    for (int i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue; // the same character has the same weight, whatever it is
        auto wa = intlWeight(m_cp->toUnicode(a[i]));
        auto wb = intlWeight(m_cp->toUnicode(b[i]));
        if (!wa || !wb)
            return Cmp::Unknown;
        if (*wa != *wb)
            return fromInt(*wa - *wb);
    }
    if (la != lb) {
        // The shorter one comes first, whether the order weighs signs or ignores them, as
        // long as the rest of the longer one holds a letter, digit or blank.
        const std::uint8_t* longer = la > lb ? a : b;
        for (int i = common; i < (la > lb ? la : lb); ++i)
            if (intlWeight(m_cp->toUnicode(longer[i])))
                return fromInt(la - lb);
        return Cmp::Unknown;
    }
    if (std::memcmp(a, b, static_cast<std::size_t>(la)) == 0)
        return Cmp::Equal;
    if (caseInsensitive) {
        // Equal when they differ only in the case of plain letters.
        for (int i = 0; i < la; ++i)
            if (a[i] != b[i] && !(isAsciiLetter(a[i]) && isAsciiLetter(b[i]) &&
                                  asciiLower(a[i]) == asciiLower(b[i])))
                return Cmp::Unknown;
        return Cmp::Equal;
    }
    return Cmp::Unknown; // same letters, different case or accents: tie rules decide
}

Cmp Collation::compareField(const FieldInfo& f, const std::uint8_t* a, const std::uint8_t* b,
                            bool caseInsensitive) const
{
    if (f.type == FieldType::Alpha)
        return compareAlpha(a, b, f.size, caseInsensitive);
    int r = std::memcmp(a, b, static_cast<std::size_t>(f.size));
    if (f.type == FieldType::Bcd && r != 0)
        return Cmp::Unknown; // the order of packed decimals is not a byte order
    // Numbers, dates and the rest are stored so that their bytes sort like their values,
    // blank (all zero) first.
    return fromInt(r);
}

Cmp compareKeys(const std::vector<KeyField>& key, const Collation& c, const std::uint8_t* a,
                const std::uint8_t* b)
{
    for (const KeyField& k : key) {
        const auto off = static_cast<std::size_t>(k.field.offset);
        Cmp r = c.compareField(k.field, a + off, b + off, k.caseInsensitive);
        if (r != Cmp::Equal)
            return r;
    }
    return Cmp::Equal;
}

} // namespace pdx::detail
