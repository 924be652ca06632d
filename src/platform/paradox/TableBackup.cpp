// SPDX-License-Identifier: GPL-3.0-or-later
#include "TableBackup.h"

#include "FileIo.h"
#include "Journal.h"
#include "Locks.h"
#include "Paradox.h"
#include "PrivateDir.h"
#include "SystemErrorText.h"
#include "TablePaths.h"
#include "Utf8Path.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace pdx {
namespace {

// A profile table of the products stays far below this; a file above it is no table of theirs,
// and restoring it would need a journal larger than the engine accepts.
constexpr std::uint64_t kMaxFileSize = 256ull * 1024 * 1024;
// Blocks compared between backup and table: a restore writes only those that differ.
constexpr std::size_t kChunk = 4096;

// A file's extension (with its dot) in upper case: what pairs a backup's files with the
// table's, whose stems may differ in case.
std::string extensionOf(const std::string& path)
{
    const std::string name = pdx::detail::baseName(path);
    std::string ext = name.substr(pdx::detail::stemOf(name).size());
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

[[noreturn]] void fail(const std::string& message, const std::string& file = {})
{
    throw pdx::Error(pdx::ErrorCode::Io, message, file);
}

std::string localStamp(std::chrono::system_clock::time_point when, const char* format)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// "<table>_YYYYMMDD_HHMMSS", or with "_<n>" for a further backup in the same second.
struct ParsedName {
    std::string tableFile;
    std::string stamp; // "YYYY-MM-DD HH:MM:SS"
    std::string order; // sorts like the time of the copy
    int sequence = 1;  // the copy's number within its second
};

bool parseName(const std::string& name, ParsedName& out)
{
    static const std::regex pattern(R"(^(.+)_(\d{8})_(\d{6})(?:_(\d{1,3}))?$)");
    std::smatch m;
    if (!std::regex_match(name, m, pattern))
        return false;
    const std::string date = m[2], time = m[3];
    out.tableFile = m[1];
    out.stamp = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " +
                time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
    const std::string n = m[4].matched ? std::string(m[4]) : std::string("1");
    out.order = date + time + std::string(3 - n.size(), '0') + n;
    out.sequence = std::stoi(n);
    return true;
}

void makePrivateDir(const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        fail("Das Sicherungsverzeichnis \"" + pdx::utf8FromPath(dir) +
             "\" kann nicht angelegt werden" +
             (ec ? ": " + rw::sys::germanErrorCode(ec) : std::string()) +
             ". Es wurde nichts geändert.");
    // Backups hold the products' permission data: other users of the computer have no business
    // reading them, nor putting a table there for us to restore.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (rw::privdir::check(pdx::utf8FromPath(dir)) != rw::privdir::Problem::None)
        fail("Das Sicherungsverzeichnis \"" + pdx::utf8FromPath(dir) +
             "\" gehört nicht diesem Benutzer allein und wird nicht benutzt, damit niemand die "
             "Sicherungen lesen oder unterschieben kann. Es wurde nichts geändert.");
}

std::vector<std::uint8_t> readBounded(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(pdx::pathFromUtf8(path), ec);
    if (ec)
        fail("Die Datei \"" + path +
                 "\" kann nicht gelesen werden: " + rw::sys::germanErrorCode(ec) + ".",
             path);
    if (size > kMaxFileSize)
        fail("Die Datei \"" + path + "\" ist zu groß für eine Sicherung.", path);
    return pdx::detail::readWholeFile(path, kMaxFileSize);
}

} // namespace

std::vector<std::string> tableFiles(const std::string& tablePath)
{
    const std::string dir = pdx::detail::parentDir(tablePath);
    const std::string stem = pdx::detail::stemOf(pdx::detail::baseName(tablePath));
    std::vector<std::string> files{tablePath};
    std::vector<std::string> companions;
    // The primary index, the blobs and the single-field secondary indexes; composite indexes
    // (.XGn/.YGn) and validity files are not copied.
    for (const std::string& name : pdx::detail::listDirectory(dir)) {
        using Kind = pdx::detail::TableFileKind;
        const pdx::detail::TableFileClass c = pdx::detail::classifyTableFile(name, stem);
        const bool secondary = c.kind == Kind::SecondaryEntries || c.kind == Kind::SecondaryTree;
        if (c.kind == Kind::PrimaryIndex || c.kind == Kind::Blobs || (secondary && !c.composite))
            companions.push_back(pdx::detail::joinPath(dir, name));
    }
    std::sort(companions.begin(), companions.end());
    files.insert(files.end(), companions.begin(), companions.end());
    return files;
}

Backup backupTable(const std::string& tablePath, const std::string& root, int keep,
                   std::chrono::system_clock::time_point when)
{
    const std::string tableFile = pdx::utf8FromPath(pdx::pathFromUtf8(tablePath).filename());
    const fs::path rootPath = pdx::pathFromUtf8(root);
    makePrivateDir(rootPath);
    const std::string base = tableFile + "_" + localStamp(when, "%Y%m%d_%H%M%S");
    // A further copy in the same second follows the highest number of that second, so that it
    // sorts as the newest even after the rotation removed the first ones.
    int sequence = 0;
    std::error_code ec;
    for (fs::directory_iterator it(rootPath, ec), end; !ec && it != end; it.increment(ec)) {
        ParsedName parsed;
        const std::string name = pdx::utf8FromPath(it->path().filename());
        if (name.rfind(base, 0) == 0 && parseName(name, parsed) &&
            pdx::detail::equalsNoCase(parsed.tableFile, tableFile))
            sequence = std::max(sequence, parsed.sequence);
    }
    if (sequence >= 999)
        fail("Zu viele Sicherungen der Tabelle \"" + tableFile + "\" in einer Sekunde.", tableFile);
    const fs::path target =
        rootPath /
        pdx::pathFromUtf8(sequence == 0 ? base : base + "_" + std::to_string(sequence + 1));
    // Copied under a name no listing takes for a backup, then renamed: a copy cut short is
    // never offered for a restore.
    std::string partialName = ".";
    partialName += pdx::utf8FromPath(target.filename());
    partialName += ".partial";
    const fs::path partial = rootPath / pdx::pathFromUtf8(partialName);
    fs::remove_all(partial, ec);
    makePrivateDir(partial);
    // The writer lock is the change's own first step, not the backup's: where it cannot be
    // taken (a program directory this user may not write, another writer) its own message
    // says why, instead of one that blames the backup.
    std::optional<pdx::detail::WriterLock> lock;
    try {
        lock.emplace(tablePath);
    } catch (const pdx::Error&) {
        fs::remove_all(partial, ec);
        throw;
    }
    try {
        pdx::detail::recoverTableLocked(tablePath);
        for (const std::string& file : tableFiles(tablePath)) {
            const std::vector<std::uint8_t> bytes = readBounded(file);
            const std::string out = pdx::utf8FromPath(partial / pdx::pathFromUtf8(file).filename());
            pdx::detail::File f(out, pdx::detail::File::Mode::CreateNew);
            f.writeAt(0, bytes.data(), bytes.size());
            f.sync();
        }
    } catch (const pdx::Error& e) {
        fs::remove_all(partial, ec);
        fail("Vor der Änderung konnte keine Sicherung der Tabelle \"" + tableFile +
                 "\" angelegt werden; es wurde nichts geändert. " + e.what(),
             tableFile);
    }
    lock.reset();
    fs::rename(partial, target, ec);
    if (ec) {
        const std::string reason = rw::sys::germanErrorCode(ec);
        fs::remove_all(partial, ec);
        fail("Die Sicherung der Tabelle \"" + tableFile + "\" konnte nicht abgelegt werden (" +
                 reason + "); es wurde nichts geändert.",
             tableFile);
    }
    pdx::detail::syncDirectory(root);

    std::vector<Backup> all = listBackups(root, tableFile);
    for (size_t i = size_t(std::max(keep, 1)); i < all.size(); ++i)
        fs::remove_all(pdx::pathFromUtf8(all[i].dir), ec);
    return readBackup(pdx::utf8FromPath(target));
}

std::vector<Backup> listBackups(const std::string& root, const std::string& tableFile)
{
    std::vector<std::pair<std::string, Backup>> found;
    std::error_code ec;
    for (fs::directory_iterator it(pdx::pathFromUtf8(root), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_directory(ec))
            continue;
        ParsedName parsed;
        if (!parseName(pdx::utf8FromPath(it->path().filename()), parsed) ||
            !pdx::detail::equalsNoCase(parsed.tableFile, tableFile))
            continue;
        found.push_back(
            {parsed.order, Backup{pdx::utf8FromPath(it->path()), parsed.tableFile, parsed.stamp}});
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Backup> out;
    for (auto& [order, backup] : found)
        out.push_back(std::move(backup));
    return out;
}

Backup readBackup(const std::string& dir)
{
    ParsedName parsed;
    fs::path path = pdx::pathFromUtf8(dir);
    if (path.filename().empty())
        path = path.parent_path();
    const std::string name = pdx::utf8FromPath(path.filename());
    if (!fs::is_directory(path) || !parseName(name, parsed) ||
        pdx::detail::findFileNoCase(dir, parsed.tableFile).empty())
        throw pdx::Error(pdx::ErrorCode::NotFound,
                         "\"" + dir + "\" ist keine Sicherung einer Tabelle.", dir);
    return Backup{dir, pdx::detail::findFileNoCase(dir, parsed.tableFile), parsed.stamp};
}

void restoreBackup(const std::string& backupDir, const std::string& targetDir)
{
    const Backup backup = readBackup(backupDir);
    const std::string tableName = pdx::detail::findFileNoCase(targetDir, backup.tableFile);
    if (tableName.empty())
        throw pdx::Error(pdx::ErrorCode::NotFound,
                         "Die Tabelle \"" + backup.tableFile + "\" gibt es in \"" + targetDir +
                             "\" nicht; die Sicherung wurde nicht zurückgeschrieben.",
                         backup.tableFile);
    const std::string tablePath = pdx::detail::joinPath(targetDir, tableName);

    // Backup file and table file paired by extension: the stems may differ in case only.
    std::map<std::string, std::string> saved, current;
    for (const std::string& f : tableFiles(pdx::detail::joinPath(backupDir, backup.tableFile)))
        saved[extensionOf(f)] = f;
    for (const std::string& f : tableFiles(tablePath))
        current[extensionOf(f)] = f;
    auto keys = [](const std::map<std::string, std::string>& m) {
        std::vector<std::string> k;
        for (const auto& [ext, path] : m)
            k.push_back(ext);
        return k;
    };
    if (keys(saved) != keys(current))
        throw pdx::Error(pdx::ErrorCode::Unsupported,
                         "Die Tabelle \"" + tableName +
                             "\" hat seit der Sicherung andere Indexdateien bekommen; die "
                             "Sicherung wurde nicht zurückgeschrieben.",
                         tableName);

    pdx::detail::WriterLock lock(tablePath);
    pdx::detail::recoverTableLocked(tablePath);
    // Rows move and indexes change: a structural change, which waits until no legacy client
    // holds the table or its directory.
    pdx::detail::LegacyGuard legacy(tablePath, pdx::WriteWhileProductsRun::Rows);
    legacy.structural();

    pdx::detail::Transaction tx(tablePath);
    std::map<std::string, std::uint64_t> newSizes;
    for (const auto& [ext, from] : saved) {
        const std::string& to = current.at(ext);
        const std::vector<std::uint8_t> want = readBounded(from);
        const std::vector<std::uint8_t> have = readBounded(to);
        for (std::size_t off = 0; off < want.size(); off += kChunk) {
            const std::size_t n = std::min(kChunk, want.size() - off);
            if (off + n <= have.size() &&
                std::equal(want.begin() + long(off), want.begin() + long(off + n),
                           have.begin() + long(off)))
                continue;
            // What we read is what the commit expects to replace; past the old end the
            // region is new.
            const std::size_t old = off < have.size() ? std::min(n, have.size() - off) : 0;
            if (old > 0)
                tx.write(to, off, {want.begin() + long(off), want.begin() + long(off + old)},
                         std::vector<std::uint8_t>(have.begin() + long(off),
                                                   have.begin() + long(off + old)));
            if (old < n)
                tx.write(to, off + old,
                         {want.begin() + long(off + old), want.begin() + long(off + n)});
        }
        if (have.size() > want.size())
            newSizes[to] = want.size();
    }
    tx.commit();
    // The journal cannot shorten a file; what lies past the restored contents is cut off
    // afterwards, still under our lock. The format reads only the blocks the header counts, so
    // an interruption here leaves unused bytes, never a wrong table.
    for (const auto& [path, size] : newSizes) {
        pdx::detail::File f(path, pdx::detail::File::Mode::ReadWrite);
        f.truncate(size);
        f.sync();
    }
}

} // namespace pdx
