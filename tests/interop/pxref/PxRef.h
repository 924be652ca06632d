// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An independent second reader and writer of Paradox tables, built on Debian's pxlib, so
// tests can check our engine's files against a program we did not write. Test code only:
// pxlib never goes into the tool.
//
// Values come formatted exactly as `pdxtool dump` prints them (see the dump format notes
// in the tests), so the two can be compared line by line from the "fields:" line on.
//
// Known faults of the Debian build that this wrapper works around:
// - it aborts when a .MB file is attached, so blob files are never attached: a blob
//   field is reported as the length stored in the record itself;
// - its decoded Long/Date/Time values turn blanks into -2147483648, so blanks are told
//   from the raw record bytes, never from decoded values.
//
// Every failure throws pxref::Error with pxlib's message and the file name.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pxref {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Field {
    std::string name;
    char type = 'A';  // the dump's type letter: A D S I + $ N L T @ # Y M B F O G
    int size = 0;     // bytes the field takes in the record
    int decimals = 0; // BCD (#) only: digits after the decimal point
};

// Header facts as pxlib reports them.
struct Header {
    std::string tableName;
    int fileType = 0;    // 0 keyed .DB, 1 primary index .PX, 2 unkeyed .DB, 3.. secondary
    int fileVersion = 0; // 30, 35, 40, 50, 70
    int recordCount = 0; // as stored in the header
    int recordSize = 0;
    int headerSize = 0;
    int blockSizeKb = 0; // 1, 2, 3, 4, 8, 16, 32
    int fileBlocks = 0;
    int firstBlock = 0;
    int lastBlock = 0;
    int keyFields = 0;
    int codePage = 0;  // DOS code page (0 when the header has none, e.g. version 3)
    int sortOrder = 0; // the sort order byte
    int autoInc = 0;
    bool encrypted = false;
    bool writeProtected = false;
};

struct Table {
    Header header;
    std::vector<Field> fields;
    // One entry per record in physical order; every value in dump format, "\N" for blank.
    std::vector<std::vector<std::string>> records;
    // The same records as raw bytes, as pxlib hands them out (decrypted).
    std::vector<std::string> rawRecords;
    // The data block each record sits in (block numbers from 1, as index entries use them).
    std::vector<int> recordBlocks;
};

// Reads a whole .DB file. pxlib decrypts encrypted tables without a password; when one
// is given it is handed to pxlib as well. Blob files (.MB) are never attached.
Table readTable(const std::string& path, const std::string& password = {});

// The complete dump text: header lines, "fields: n", the field lines, the record lines,
// each line ending in '\n'.
std::string dump(const Table& table);
// Only the part compared between readers: from the "fields:" line on.
std::string dumpBody(const Table& table);
// The lines of any dump text from its "fields:" line on (empty when there is none).
std::vector<std::string> bodyLines(std::string_view dumpText);

// Dump-format helpers, shared with the tests so expected values are written the same way.
std::string escapeText(std::string_view utf8); // backslash, tab, CR, LF escaped
std::string formatDouble(double value);        // shortest form that reads back the same

// A table for pxlib to create. Values are given in dump format (text unescaped);
// std::nullopt is a blank field. Blob kinds cannot be written (no .MB support). pxlib
// always lays the file out in 3 KB blocks and writes the records in the order given, so
// rows of a keyed table must come sorted by key.
struct NewTable {
    std::vector<Field> fields; // for Alpha and Bytes, size is the length; # needs decimals
    int keyFields = 0;         // > 0: keyed table, and a .PX primary index is written too
    int codePage = 1252;
    std::string password; // empty: not encrypted
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// Creates path (a .DB) with pxlib, and for keyed tables the .PX beside it (same stem,
// upper-case extension when the stem is upper case). Throws Error on any failure.
void createTable(const std::string& path, const NewTable& table);

// One entry of a primary index as pxlib reads it.
struct IndexEntry {
    std::vector<std::string> key; // the key fields' values in dump format
    int blockNumber = 0;          // data block (level 1) or index block it points to
    int recordCount = 0;          // records below this entry
    int level = 0;                // 1 = points into the .DB
};

struct PrimaryIndex {
    Header header;
    std::vector<Field> keyFields;
    std::vector<IndexEntry> entries;
};

// Reads a .PX file with pxlib. Index files record no code page: text keys are read in
// codePage, which should be the table's (0: code page 437).
PrimaryIndex readPrimaryIndex(const std::string& pxPath, int codePage = 0);

// pxlib's own record loop, for timing comparisons: every record fetched and every field
// decoded to its native value (text converted to UTF-8, numbers to numbers, no formatting).
// Returns a checksum of the values so the work cannot be optimised away.
std::uint64_t scanWithPxlib(const std::string& path);

} // namespace pxref
