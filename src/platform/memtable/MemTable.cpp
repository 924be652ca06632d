// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemTable.h"

#include <algorithm>

namespace mt {

namespace {

// Compares ASCII without regard to case; bytes outside A–Z, including those of multi-byte UTF-8
// characters, must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Type names for error messages only; here a String field is called "Text".
const char* typeName(FieldType t)
{
    switch (t) {
    case FieldType::Integer:
        return "Integer";
    case FieldType::String:
        return "Text";
    case FieldType::Boolean:
        return "Boolean";
    }
    return "?";
}

} // namespace

// Counts a character at each lead byte, and on reaching the lead byte of character maxChars+1
// returns the bytes before it, so no character is split. Example: "äbc" (C3 A4 62 63) with
// maxChars 2 returns "äb", three bytes; with maxChars 0 a non-empty text gives "".
std::string cutToChars(std::string_view text, int maxChars)
{
    int chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that is not a continuation byte starts the next character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == maxChars)
                return std::string(text.substr(0, i));
            ++chars;
        }
    }
    return std::string(text);
}

MemTable::MemTable(std::vector<FieldDef> fields)
{
    setFields(std::move(fields));
}

// Closes first, so no row or pending row shaped for the old layout survives.
void MemTable::setFields(std::vector<FieldDef> fields)
{
    close();
    m_fields = std::move(fields);
}

int MemTable::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (equalsNoCase(m_fields[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

int MemTable::requireField(std::string_view name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw MemTableError("Die Tabelle hat kein Feld \"" + std::string(name) + "\".");
    return i;
}

// Drops both the stored rows and any row that append() started but post() did not store.
void MemTable::close()
{
    m_rows.clear();
    m_pending.reset();
    m_open = false;
}

// A second append() before post() replaces the pending row and loses its values.
void MemTable::append()
{
    if (!m_open)
        throw MemTableError("Die Tabelle ist nicht geöffnet.");
    m_pending = Row(m_fields.size());
}

// An empty cell passes unchanged. Otherwise the alternative must match the field's type, and a
// String field with size above 0 is cut to that many code points. Example: with size 3, "abcdef"
// is stored as "abc".
Cell MemTable::normalised(std::size_t field, Cell value) const
{
    if (!value)
        return value;
    const FieldDef& def = m_fields[field];
    const bool fits =
        (def.type == FieldType::Integer && std::holds_alternative<std::int64_t>(*value)) ||
        (def.type == FieldType::String && std::holds_alternative<std::string>(*value)) ||
        (def.type == FieldType::Boolean && std::holds_alternative<bool>(*value));
    if (!fits)
        throw MemTableError("Das Feld \"" + def.name + "\" nimmt nur Werte vom Typ " +
                            typeName(def.type) + " auf.");
    if (def.type == FieldType::String && def.size > 0)
        return Value(cutToChars(std::get<std::string>(*value), def.size));
    return value;
}

void MemTable::set(std::string_view field, Cell value)
{
    if (!m_pending)
        throw MemTableError("Es wird gerade keine Zeile angefügt.");
    const int i = requireField(field);
    (*m_pending)[std::size_t(i)] = normalised(std::size_t(i), std::move(value));
}

void MemTable::post()
{
    if (!m_pending)
        throw MemTableError("Es wird gerade keine Zeile angefügt.");
    // After the reset, set() and post() throw until the next append().
    m_rows.push_back(std::move(*m_pending));
    m_pending.reset();
}

void MemTable::appendRow(Row row)
{
    if (!m_open)
        throw MemTableError("Die Tabelle ist nicht geöffnet.");
    if (row.size() != m_fields.size())
        throw MemTableError("Die Zeile passt nicht zu den Feldern der Tabelle.");
    // Each cell is checked and cut the way set() does it; if one throws, m_rows is left unchanged.
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = normalised(i, std::move(row[i]));
    m_rows.push_back(std::move(row));
}

std::optional<std::int64_t> MemTable::integer(std::size_t r, std::string_view field) const
{
    // row() uses vector::at, so a row index out of range throws std::out_of_range and an unknown
    // field name throws MemTableError; a cell holding another type also gives nullopt.
    const Cell& c = row(r)[std::size_t(requireField(field))];
    if (c && std::holds_alternative<std::int64_t>(*c))
        return std::get<std::int64_t>(*c);
    return std::nullopt;
}

std::optional<std::string> MemTable::string(std::size_t r, std::string_view field) const
{
    const Cell& c = row(r)[std::size_t(requireField(field))];
    if (c && std::holds_alternative<std::string>(*c))
        return std::get<std::string>(*c);
    return std::nullopt;
}

std::optional<bool> MemTable::boolean(std::size_t r, std::string_view field) const
{
    const Cell& c = row(r)[std::size_t(requireField(field))];
    if (c && std::holds_alternative<bool>(*c))
        return std::get<bool>(*c);
    return std::nullopt;
}

// Exchanges all four members, the pending row included; load uses this to replace a table in one
// step.
void MemTable::swap(MemTable& other) noexcept
{
    std::swap(m_fields, other.m_fields);
    std::swap(m_rows, other.m_rows);
    std::swap(m_pending, other.m_pending);
    std::swap(m_open, other.m_open);
}

} // namespace mt
