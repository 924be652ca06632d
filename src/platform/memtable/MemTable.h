// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An in-memory table: typed fields in a fixed order and rows in the order they were
// appended, without index or key. Plain C++: the print table of the overview and its
// report copy are tables of this kind.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mt {

// Every failure of the table or of its text format: a German text meant for the user.
class MemTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FieldType { Integer, String, Boolean };

struct FieldDef {
    std::string name; // matched without regard to ASCII case
    FieldType type = FieldType::String;
    int size = 0; // String: the most characters (code points) a value keeps; 0 otherwise
};

// An empty cell is nullopt; otherwise the variant alternative matches the field's type.
using Value = std::variant<std::int64_t, std::string, bool>;
using Cell = std::optional<Value>;
using Row = std::vector<Cell>;

// Cuts UTF-8 text to its first maxChars code points (never inside a character).
std::string cutToChars(std::string_view text, int maxChars);

class MemTable {
public:
    MemTable() = default;
    explicit MemTable(std::vector<FieldDef> fields);

    // Replaces the field layout; the table is closed and its rows are gone.
    void setFields(std::vector<FieldDef> fields);
    const std::vector<FieldDef>& fields() const { return m_fields; }
    // Index of the field with this name (any ASCII case), or -1.
    int fieldIndex(std::string_view name) const;

    bool isOpen() const { return m_open; }
    void open() { m_open = true; }
    // Closing discards every row: a table opened again starts empty.
    void close();

    // Appends a row of empty cells and makes it the row that set() writes to, until post().
    void append();
    // Writes a cell of the appended row; strings longer than their field are cut.
    void set(std::string_view field, Cell value);
    // Stores the appended row at the end of the table.
    void post();

    // Appends a finished row (one cell per field; types must match); strings are cut.
    void appendRow(Row row);

    std::size_t rowCount() const { return m_rows.size(); }
    const Row& row(std::size_t i) const { return m_rows.at(i); }
    const std::vector<Row>& rows() const { return m_rows; }
    // Typed access; nullopt for an empty cell.
    std::optional<std::int64_t> integer(std::size_t row, std::string_view field) const;
    std::optional<std::string> string(std::size_t row, std::string_view field) const;
    std::optional<bool> boolean(std::size_t row, std::string_view field) const;

    // Takes over the fields, rows and open state of other (used to load all or nothing).
    void swap(MemTable& other) noexcept;

private:
    int requireField(std::string_view name) const;
    Cell normalised(std::size_t field, Cell value) const;

    std::vector<FieldDef> m_fields;
    std::vector<Row> m_rows;
    std::optional<Row> m_pending;
    bool m_open = false;
};

} // namespace mt
