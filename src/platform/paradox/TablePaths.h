// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a table's files are and which files are the table's: the one home of the engine's
// rules for paths, names and directory listings. Paths are UTF-8 (Utf8Path.h); file and
// field names compare ASCII letters without regard to case, as the products' engine does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdx::detail {

// The directory part of a path: "." when there is none, the root with its separator for a
// file in a root ("/", "C:\" on Windows).
std::string parentDir(const std::string& path);
// The file name of a path (after the last / or \).
std::string baseName(const std::string& path);
// A file name without its last extension ("T.DB" -> "T"; "T" stays).
std::string stemOf(const std::string& fileName);
// dir and name with the system's separator; the name alone when dir is empty.
std::string joinPath(const std::string& dir, const std::string& name);
// Comparison of file and field names: ASCII letters without regard to case.
bool equalsNoCase(std::string_view a, std::string_view b);
// The name under which the file lives in dir as its directory lists it, matched without
// regard to case (also where the file system finds it as spelled); empty when there is none.
// An exact match wins over others.
std::string findFileNoCase(const std::string& dir, const std::string& name);
// Names of the entries of dir (empty when it cannot be read).
std::vector<std::string> listDirectory(const std::string& dir);
// The same, or nothing when dir cannot be listed: for callers to whom a name missing from the
// list matters.
std::optional<std::vector<std::string>> tryListDirectory(const std::string& dir);
// The names of dir for a change that must know every index of the table tableFileName:
// throws when the directory cannot be listed, since an index left out would go stale.
std::vector<std::string> indexFileNames(const std::string& dir, const std::string& tableFileName);
// Absolute, normalised path used as the identity of a table file.
std::string canonicalPath(const std::string& path);

// The files of one table share its stem and differ by their extension:
//   .DB         the rows
//   .PX         the primary index (keyed tables)
//   .MB         memo and other blob contents too long for the row
//   .VAL        validity checks
//   .Xnn/.Ynn   a secondary index on the single field number nn (two hex digits, from 1):
//               .X holds its entries, .Y its tree
//   .XGn/.YGn   a composite (or case-insensitive) secondary index; its .X file's header
//               names the fields it covers
//   .LCK        a lock file of the products' engine named after the table
// Other .X??/.Y?? extensions are no index the format defines; they are counted as the table's
// where nothing of it may be missed (locks), and left alone elsewhere.
enum class TableFileKind {
    None, // not a file of this table
    Rows,
    PrimaryIndex,
    Blobs,
    Validity,
    SecondaryEntries, // .Xnn, .XGn
    SecondaryTree,    // .Ynn, .YGn
    IndexLike,        // another .X??/.Y??
    LockFile,
};

struct TableFileClass {
    TableFileKind kind = TableFileKind::None;
    int field = 0;          // .Xnn/.Ynn: the field's number nn (from 1); 0 otherwise
    bool composite = false; // .XGn/.YGn
};

// What the file `name` of the table's directory is to the table of stem `stem`.
TableFileClass classifyTableFile(std::string_view name, std::string_view stem);
// Whether the table writes the file in a change (rows, indexes, blobs): the only files a
// journal may name.
bool isWrittenTableFile(std::string_view name, std::string_view stem);
// Whether the name is <stem>.<anything>: every file named after the table, also ours beside
// it (the journal), whose changes show that the table changed.
bool isNamedAfterTable(std::string_view name, std::string_view stem);

} // namespace pdx::detail
