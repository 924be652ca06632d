// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Key order of keyed tables and secondary indexes under the sort order a table names.
//
// 'ascii' is the byte order of the table's code page and is reproduced exactly. The
// international orders are reproduced only as far as they are certain: letters compare by
// their base letter without regard to case or accent, digits before letters, the blank
// before both. Where two keys differ only in what those orders leave to undocumented
// tie rules (case, accents, punctuation, letters outside the plain alphabet), the comparison
// answers Unknown, and a writer that would depend on it refuses the change instead of
// guessing a place the legacy engine would not agree with.

#include "CodePage.h"
#include "Header.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdx::detail {

enum class Cmp { Less, Equal, Greater, Unknown };

class Collation {
public:
    enum class Kind { Ascii, International };

    // The order a file header names; nullopt when the engine cannot reproduce it.
    static std::optional<Collation> forHeader(const Header& h, const CodePage& cp);
    // Display name of the header's sort order for messages.
    static std::string nameOf(const Header& h);

    Kind kind() const { return m_kind; }
    Cmp compareField(const FieldInfo& f, const std::uint8_t* a, const std::uint8_t* b,
                     bool caseInsensitive) const;

private:
    Collation(Kind kind, const CodePage& cp) : m_kind(kind), m_cp(&cp) {}
    Cmp compareAlpha(const std::uint8_t* a, const std::uint8_t* b, int n,
                     bool caseInsensitive) const;
    Kind m_kind;
    const CodePage* m_cp;
};

// One field of a key: its place in the record and whether it ignores case.
struct KeyField {
    FieldInfo field;
    bool caseInsensitive = false;
};

// Compares two records (or key prefixes laid out like records) field by field.
Cmp compareKeys(const std::vector<KeyField>& key, const Collation& c, const std::uint8_t* a,
                const std::uint8_t* b);

} // namespace pdx::detail
