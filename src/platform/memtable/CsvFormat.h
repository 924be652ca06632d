// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The comma-separated text format of an in-memory table (sfCSV): how the print table goes
// to the export file and how the report reads it back.
//
//   - UTF-8 text, every line ends with CR LF; values are separated by "," and every line
//     also ends with a "," before its line break;
//   - every non-empty value is quoted; inside quotes a quote is doubled and a backslash,
//     carriage return and line feed are written as \\, \r and \n, so a row is one line
//     whatever its texts hold; an empty value is nothing between the separators;
//   - Booleans are True/False, integers plain decimal: never the user's regional format;
//   - a definition block comes first ("@RWMT" with the format version, one "@FIELD" line
//     per field with name, type and size, "@INDEXES" with the (empty) index list, "@DATA"),
//     then a header line with the field names, matched without regard to case, then one
//     line per row.
//
// The reader bounds everything it reads and loads all or nothing: a damaged or foreign
// file is a MemTableError with a German text and leaves the table as it was.

#include "MemTable.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace mt {

class CsvFormat {
public:
    // Limits of the reader; a file beyond any of them is refused as damaged.
    static constexpr std::size_t kMaxFileBytes = 32u * 1024 * 1024;
    static constexpr std::size_t kMaxFields = 256;
    static constexpr std::size_t kMaxFieldNameChars = 64;
    static constexpr int kMaxStringSize = 8192;
    static constexpr std::size_t kMaxRows = 1000000;

    // The whole file as text.
    std::string save(const MemTable& table) const;
    // Replaces fields and rows of table with those of text; the table ends open.
    void load(MemTable& table, std::string_view text) const;

    // A save rewrites the file from its start.
    void saveToFile(const MemTable& table, const std::filesystem::path& file) const;
    void loadFromFile(MemTable& table, const std::filesystem::path& file) const;
};

} // namespace mt
