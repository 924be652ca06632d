// SPDX-License-Identifier: GPL-3.0-or-later
#include "TablePaths.h"

#include "Paradox.h"
#include "Utf8Path.h"

#include <cctype>
#include <filesystem>

namespace pdx::detail {

namespace {

// Casting to unsigned char first keeps bytes with the high bit set, such as UTF-8 parts, from
// reaching std::toupper as negative values, which it does not accept; isHex below does the same.
char upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// Both separators count on every platform. Examples: "a/b/T.DB" gives "a/b"; "/T.DB" has its
// separator at 0 and gives "/"; "T.DB" gives "."; on Windows "C:\T.DB" has it at 2 after a colon
// and gives "C:\".
std::string parentDir(const std::string& path)
{
    auto p = path.find_last_of("/\\");
    if (p == std::string::npos)
        return ".";
        // A root keeps its separator: "/" (and "C:\" on Windows, where "C:" alone would be the
        // drive's current directory).
#ifdef _WIN32
    const bool root = p == 0 || (p == 2 && path[1] == ':');
#else
    const bool root = p == 0;
#endif
    return root ? path.substr(0, p + 1) : path.substr(0, p);
}

// "a\b/T.DB" gives "T.DB"; a path without a separator is returned whole, and one ending in a
// separator gives an empty name.
std::string baseName(const std::string& path)
{
    auto p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

// Only the last dot counts: "T.X.DB" gives "T.X", ".DB" gives an empty stem.
std::string stemOf(const std::string& fileName)
{
    auto dot = fileName.find_last_of('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// A dir that already ends in either separator is not given a second one, so "/" and "C:\" from
// parentDir join cleanly.
std::string joinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/' || dir.back() == '\\')
        return dir + name;
#ifdef _WIN32
    return dir + "\\" + name; // the paths shown in messages as the system writes them
#else
    return dir + "/" + name;
#endif
}

// Different lengths differ at once; otherwise each byte goes through std::tolower as unsigned
// char, so bytes outside ASCII only match when equal.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

// weakly_canonical resolves the existing part of the path and keeps a missing tail as written, so
// a file that does not exist yet still gets an absolute identity; on an error the path comes back
// as given.
std::string canonicalPath(const std::string& path)
{
    std::error_code ec;
    auto p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(pathFromUtf8(path), ec), ec);
    return ec ? path : utf8FromPath(p);
}

// An error at any entry, not only when opening, drops the whole list, so a partial listing never
// passes for a complete one; an empty dir means the current directory.
std::optional<std::vector<std::string>> tryListDirectory(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(pathFromUtf8(dir.empty() ? "." : dir), ec), end;
    for (; !ec && it != end; it.increment(ec))
        names.push_back(utf8FromPath(it->path().filename()));
    if (ec)
        return std::nullopt;
    return names;
}

std::vector<std::string> listDirectory(const std::string& dir)
{
    auto names = tryListDirectory(dir);
    return names ? std::move(*names) : std::vector<std::string>();
}

// Unlike listDirectory, a failed listing throws instead of looking like a directory without index
// files.
std::vector<std::string> indexFileNames(const std::string& dir, const std::string& tableFileName)
{
    auto names = tryListDirectory(dir);
    if (!names)
        throw Error(ErrorCode::Io,
                    "Das Verzeichnis der Tabelle \"" + tableFileName +
                        "\" kann nicht gelesen werden; ohne die Liste ihrer Indexdateien wird sie "
                        "nicht geändert, damit kein Index veraltet.",
                    dir.empty() ? std::string(".") : dir);
    return std::move(*names);
}

std::string findFileNoCase(const std::string& dir, const std::string& name)
{
    std::string d = dir.empty() ? "." : dir;
#ifdef _WIN32
    // The file system ignores case, so the name asked for would be found as spelled: the
    // directory says how it is really written.
    std::string found;
    // An exact spelling returns at once; otherwise the first entry matching without regard to case
    // is kept.
    for (const auto& entry : listDirectory(d)) {
        if (entry == name)
            return entry;
        if (found.empty() && equalsNoCase(entry, name))
            found = entry;
    }
    return found;
#else
    // A file system that ignores case (a share, a case-folding directory) finds the name as
    // spelled, too: the directory says how it is really written. Where it cannot be listed,
    // the name as spelled is all there is to go by.
    std::error_code ec;
    // Existence is asked for the spelled name before listing, so an unlistable directory can still
    // confirm it.
    const bool exists = std::filesystem::exists(pathFromUtf8(joinPath(d, name)), ec);
    const auto names = tryListDirectory(d);
    if (!names)
        return exists ? name : std::string();
    std::string found;
    for (const auto& entry : *names) {
        if (entry == name)
            return entry;
        if (found.empty() && equalsNoCase(entry, name))
            found = entry;
    }
    // A name the directory does not list under any spelling but that exists as spelled is kept as
    // spelled.
    return found.empty() && exists ? name : found;
#endif
}

// With stem "t": "T.DB" gives true (size 4 > 1, '.' at 1, "T" equals "t"); "TX.DB" gives false
// ('X' at 1); "T." gives true.
bool isNamedAfterTable(std::string_view name, std::string_view stem)
{
    return name.size() > stem.size() && name[stem.size()] == '.' &&
           equalsNoCase(name.substr(0, stem.size()), stem);
}

TableFileClass classifyTableFile(std::string_view name, std::string_view stem)
{
    TableFileClass c;
    // "T." is named after the table but has no extension, so it stays None.
    if (!isNamedAfterTable(name, stem) || name.size() == stem.size() + 1)
        return c;
    const std::string_view ext = name.substr(stem.size() + 1);
    if (equalsNoCase(ext, "DB"))
        c.kind = TableFileKind::Rows;
    else if (equalsNoCase(ext, "PX"))
        c.kind = TableFileKind::PrimaryIndex;
    else if (equalsNoCase(ext, "MB"))
        c.kind = TableFileKind::Blobs;
    else if (equalsNoCase(ext, "VAL"))
        c.kind = TableFileKind::Validity;
    else if (equalsNoCase(ext, "LCK"))
        c.kind = TableFileKind::LockFile;
    // Only unmatched three-character extensions can be index names; "T.DBX" stays None.
    if (c.kind != TableFileKind::None || ext.size() != 3)
        return c;
    const char family = upper(ext[0]);
    if (family != 'X' && family != 'Y')
        return c;
    const TableFileKind index =
        family == 'X' ? TableFileKind::SecondaryEntries : TableFileKind::SecondaryTree;
    // ".X0A" gives SecondaryEntries on field 10 (hex "0A"); ".YG1" gives a composite
    // SecondaryTree; ".XZZ" and ".X0G" give IndexLike.
    if (isHex(ext[1]) && isHex(ext[2])) {
        c.kind = index;
        c.field = std::stoi(std::string(ext.substr(1)), nullptr, 16);
    } else if (upper(ext[1]) == 'G' && std::isalnum(static_cast<unsigned char>(ext[2]))) {
        c.kind = index;
        c.composite = true;
    } else {
        c.kind = TableFileKind::IndexLike;
    }
    return c;
}

bool isWrittenTableFile(std::string_view name, std::string_view stem)
{
    // Every kind is listed without a default, so a new kind has to be placed here on purpose.
    switch (classifyTableFile(name, stem).kind) {
    case TableFileKind::Rows:
    case TableFileKind::PrimaryIndex:
    case TableFileKind::Blobs:
    case TableFileKind::SecondaryEntries:
    case TableFileKind::SecondaryTree:
        return true;
    case TableFileKind::None:
    case TableFileKind::Validity:
    case TableFileKind::IndexLike:
    case TableFileKind::LockFile:
        break;
    }
    return false;
}

} // namespace pdx::detail

namespace pdx {

// Two spellings of one file, relative and absolute or through "..", map to the same string.
std::string tableIdentity(const std::string& tablePath)
{
    return detail::canonicalPath(tablePath);
}

} // namespace pdx
