// SPDX-License-Identifier: GPL-3.0-or-later
#include "Locks.h"
#include "Fnv1a.h"

#include "TablePaths.h"

#include <cctype>

namespace pdx::detail {

namespace {

// The legacy engine's lock files that stand for a whole directory.
const char* const kDirectoryLockFiles[] = {"PDOXUSRS.LCK", "PARADOX.LCK"};

} // namespace

namespace {

// Upper-cases byte by byte; the cast to unsigned char keeps bytes above 127, such as those of
// UTF-8 names, from reaching toupper as negative values, which it does not accept.
std::string upperAscii(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The size check comes first so substr never starts before the name; a name shorter than the
// suffix is simply not a match.
bool endsWithNoCase(const std::string& name, std::string_view suffix)
{
    return name.size() >= suffix.size() &&
           equalsNoCase(std::string_view(name).substr(name.size() - suffix.size()), suffix);
}

// Our own writers' shared lock file counts with the legacy directory lock files, so it is never
// taken for a lock file named after a table.
bool isDirectoryLockFile(const std::string& name)
{
    for (const char* d : kDirectoryLockFiles)
        if (equalsNoCase(name, d))
            return true;
    return equalsNoCase(name, kWriterLockFile);
}

// Whether the file `name` in the table's directory belongs to the table `stem`: its data,
// index, memo and validity files, and a lock file of the legacy engine named after it.
bool isTableFile(const std::string& name, const std::string& stem)
{
    switch (classifyTableFile(name, stem).kind) {
    case TableFileKind::None:
        return false;
    // A .LCK file belongs to the table only when it is not one of the directory-wide ones, which
    // directoryLocks probes instead.
    case TableFileKind::LockFile:
        return !isDirectoryLockFile(name);
    default:
        return true;
    }
}

// The hold is described twice: once inside the German message and once as the error's separate
// detail.
Error tableInUse(const std::string& name, const LockProbe& p)
{
    return Error(ErrorCode::Locked,
                 "Die Tabelle \"" + name +
                     "\" wird von einem anderen Programm benutzt und kann jetzt nicht geändert "
                     "werden: " +
                     describeHold(p) + ".",
                 name, describeHold(p));
}

} // namespace

// The name is upper-cased before hashing, so table.db and TABLE.DB land on the same byte; the
// modulus keeps the byte below 0x3FFFFFFF.
long long writerLockByte(const std::string& fileName)
{
    // One byte per table: writers of different tables rarely wait for each other, and a
    // collision only makes them wait, never lets two in at once.
    return static_cast<long long>(fnv1a(upperAscii(fileName)) % 0x3FFFFFFFULL);
}

// The probe is taken by value, so the caller's name, pid and directory flag survive and only state
// and reason are replaced.
LockProbe unchecked(LockProbe p, const std::string& why)
{
    p.state = LockProbe::State::Unchecked;
    p.reason = why;
    return p;
}

std::string lockIdentity(const std::string& tablePath)
{
    const std::string dir = parentDir(tablePath);
    const std::string spelled = baseName(tablePath);
    // The name as its directory lists it, whatever the spelling that reached it;
    // upper-casing makes every spelling one lock also where case counts.
    std::string name = findFileNoCase(dir, spelled);
    // An empty result means the directory has no such file yet, and the spelling as passed becomes
    // the identity.
    return name.empty() ? spelled : name;
}

LockProbe probeLockFile(const std::string& dir, const std::string& name)
{
    // Length 0 covers byte 0 to the end of the file, so a lock on any byte of it is found.
    return probeRange(dir, name, 0, 0);
}

LockProbe probeLockByte(const std::string& dir, const std::string& name, long long offset)
{
    return probeRange(dir, name, offset, 1);
}

std::string describeHold(const LockProbe& p)
{
    // The directory case wins whatever the state. Otherwise lock files read "belegt" and other
    // files "gesperrt", and a pid is named only when it is positive.
    if (p.directory)
        return "das Verzeichnis " + p.name + " kann nicht auf Sperren geprüft werden (" + p.reason +
               ") und gilt deshalb als belegt";
    const bool lockFile = endsWithNoCase(p.name, ".LCK");
    std::string what = (lockFile ? "die Sperrdatei " : "die Datei ") + p.name;
    switch (p.state) {
    case LockProbe::State::Free:
        return what + " ist frei";
    case LockProbe::State::Held:
        return what + (lockFile ? " ist belegt" : " ist gesperrt") +
               (p.pid > 0 ? " (Prozess " + std::to_string(p.pid) + ")" : std::string());
    case LockProbe::State::Unchecked:
        break;
    }
    return what + " kann nicht auf Sperren geprüft werden (" + p.reason +
           ") und gilt deshalb als " + (lockFile ? "belegt" : "gesperrt");
}

std::vector<LockProbe> directoryLocks(const std::string& dir)
{
    std::vector<LockProbe> out;
    const auto names = tryListDirectory(dir);
    if (!names) {
        // The products' lock files are out of sight: the directory counts as held.
        LockProbe p;
        p.name = dir.empty() ? std::string(".") : dir;
        p.directory = true;
        out.push_back(unchecked(p, "es kann nicht gelesen werden"));
        return out;
    }
    // Only directory lock files that exist are probed, so an empty result means none exist. A name
    // listed in several spellings gives one probe per spelling.
    for (const char* wanted : kDirectoryLockFiles)
        for (const auto& n : *names)
            if (equalsNoCase(n, wanted))
                out.push_back(probeLockFile(dir, n));
    return out;
}

std::vector<LockProbe> tableLocks(const std::string& dir, const std::string& tableFileName)
{
    std::vector<LockProbe> out;
    const std::string stem = stemOf(tableFileName);
    for (const auto& n : listDirectory(dir))
        if (isTableFile(n, stem))
            out.push_back(probeLockFile(dir, n));
    return out;
}

LegacyVerdict lookAtLegacyClients(const std::string& dir, const std::string& tableFileName)
{
    LegacyVerdict v;
    // Only the first held probe of each kind is kept, so a refusal names a single holder.
    for (auto& p : tableLocks(dir, tableFileName))
        if (p.held() && !v.tableHold)
            v.tableHold = std::move(p);
    for (auto& p : directoryLocks(dir))
        if (p.held() && !v.directoryHold)
            v.directoryHold = std::move(p);
    return v;
}

LegacyGuard::LegacyGuard(const std::string& tablePath, WriteWhileProductsRun policy)
    : m_dir(parentDir(tablePath)), m_name(baseName(tablePath)), m_policy(policy)
{
    // After construction the guard has seen no table hold, and under policy Never no directory
    // hold either.
    check(false);
}

void LegacyGuard::structural()
{
    if (m_structural)
        return; // checked when the change first needed it, and again at its commit
    m_structural = true;
    // Only the directory is looked at here, since table holds were checked at construction. With
    // m_structural now set, any directory hold throws, even under policy Rows.
    check(true);
}

void LegacyGuard::recheck()
{
    // After structural() has been called, a directory hold found here throws, even under Rows.
    check(false);
}

void LegacyGuard::check(bool directoryOnly)
{
    LegacyVerdict v;
    if (directoryOnly) {
        for (auto& p : directoryLocks(m_dir))
            if (p.held() && !v.directoryHold)
                v.directoryHold = std::move(p);
    } else {
        v = lookAtLegacyClients(m_dir, m_name);
    }
    // A table hold is refused before any directory hold is considered, whatever the policy.
    if (v.tableHold)
        throw tableInUse(m_name, *v.tableHold);
    if (!v.directoryHold)
        return;
    // The flag is set before any throw, so it stays true even when the change is refused. Under
    // Rows, before structural(), the check returns with only this flag set.
    m_directoryHeld = true;
    const std::string holder = describeHold(*v.directoryHold);
    const std::string lockFile = joinPath(m_dir, v.directoryHold->name);
    if (m_policy == WriteWhileProductsRun::Never)
        throw Error(ErrorCode::LegacyClients,
                    "Die Tabelle \"" + m_name +
                        "\" wird nicht geändert, solange andere Programme ihr Verzeichnis "
                        "benutzen: " +
                        holder + ".",
                    lockFile, holder);
    if (m_structural)
        throw Error(ErrorCode::LegacyClients,
                    "In der Tabelle \"" + m_name +
                        "\" können erst wieder Datensätze angelegt, gelöscht oder im Schlüssel "
                        "geändert werden, wenn die anderen Programme beendet sind, die ihr "
                        "Verzeichnis benutzen: " +
                        holder + ".",
                    lockFile, holder);
}

void checkTableCreation(const std::string& tablePath)
{
    const std::string dir = parentDir(tablePath);
    const std::string name = baseName(tablePath);
    // Only directory locks are probed: a table not created yet has no files of its own to hold.
    // The first held probe throws.
    for (const auto& p : directoryLocks(dir))
        if (p.held())
            throw Error(ErrorCode::LegacyClients,
                        "Die Tabelle \"" + name +
                            "\" kann erst angelegt werden, wenn die anderen Programme beendet "
                            "sind, die ihr Verzeichnis benutzen: " +
                            describeHold(p) + ".",
                        joinPath(dir, p.name), describeHold(p));
}

} // namespace pdx::detail
