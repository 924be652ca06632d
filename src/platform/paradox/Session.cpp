// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"
#include "Paradox.h"
#include "Utf8Path.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pdx {

// The settings of one session, kept behind the pointer; activate sets active, and from then on the
// two directories can no longer be changed, while passwords, write policy and read-back time can.
struct Session::Impl {
    std::string name;
    std::string privateDir;
    std::string netDir;
    std::vector<std::string> passwords;
    WriteWhileProductsRun writePolicy = WriteWhileProductsRun::Rows;
    int readBackMs = kDefaultReadBackMs;
    // Set only by activate after both directory checks pass; nothing here clears it again.
    bool active = false;
};

Session::Session(std::string name) : d(std::make_unique<Impl>())
{
    d->name = std::move(name);
}

Session::~Session() = default;

const std::string& Session::name() const
{
    return d->name;
}
const std::string& Session::privateDir() const
{
    return d->privateDir;
}
const std::string& Session::netDir() const
{
    return d->netDir;
}
const std::vector<std::string>& Session::passwords() const
{
    return d->passwords;
}
bool Session::isActive() const
{
    return d->active;
}

void Session::setPrivateDir(const std::string& dir)
{
    // Once active, the directories are fixed because Table::writeContext takes them from the
    // session for every write; before that they may be set any number of times in any order.
    if (d->active)
        throw Error(ErrorCode::State, "Das private Verzeichnis einer aktiven Sitzung kann nicht "
                                      "geändert werden.");
    d->privateDir = dir;
}

void Session::setNetDir(const std::string& dir)
{
    if (d->active)
        throw Error(ErrorCode::State, "Das Netzverzeichnis einer aktiven Sitzung kann nicht "
                                      "geändert werden.");
    d->netDir = dir;
}

void Session::addPassword(const std::string& password)
{
    // A duplicate, compared byte for byte, is ignored, so each password is kept once, in the order
    // it was first added.
    for (const auto& p : d->passwords)
        if (p == password)
            return;
    d->passwords.push_back(password);
}

void Session::setWriteWhileProductsRun(WriteWhileProductsRun policy)
{
    d->writePolicy = policy;
}

WriteWhileProductsRun Session::writeWhileProductsRun() const
{
    return d->writePolicy;
}

void Session::setReadBackMs(int ms)
{
    // Negative values are clamped, so -5 is stored as 0; there is no upper limit.
    d->readBackMs = ms < 0 ? 0 : ms;
}

int Session::readBackMs() const
{
    return d->readBackMs;
}

namespace {

void requireDir(const std::string& dir, const char* what)
{
    std::error_code ec;
    // An empty name, a path that is not a directory, or one whose status cannot be read (the error
    // code is swallowed) all count as missing and give NotFound naming the directory.
    if (dir.empty() || !std::filesystem::is_directory(pathFromUtf8(dir), ec))
        throw Error(ErrorCode::NotFound,
                    std::string("Das ") + what + " \"" + dir +
                        "\" der Datenbanksitzung existiert nicht.",
                    dir);
}

[[noreturn]] void notWritable(const std::string& dir, const char* what)
{
    throw Error(ErrorCode::Io,
                std::string("Das ") + what + " \"" + dir +
                    "\" der Datenbanksitzung ist nicht beschreibbar.",
                dir);
}

// The network directory is the products' own: looked at, never written to by us. It must be
// there and readable; that an installed program's directory (/usr/bin, Program Files) is not
// ours to write into is normal and no reason to refuse the session.
void checkSharedDir(const std::string& dir, const char* what)
{
    requireDir(dir, what);
#ifdef _WIN32
    // Mode 4 asks for read permission only.
    const bool readable = ::_waccess(pathFromUtf8(dir).c_str(), 4) == 0;
#else
    // AT_EACCESS checks against the effective user and group; R_OK and X_OK together are needed to
    // list the directory and reach the files in it.
    const bool readable = ::faccessat(AT_FDCWD, dir.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
#endif
    if (!readable)
        throw Error(ErrorCode::Io,
                    std::string("Das ") + what + " \"" + dir +
                        "\" der Datenbanksitzung ist nicht lesbar.",
                    dir);
}

void checkPrivateDir(const std::string& dir, const char* what)
{
    requireDir(dir, what);
    std::error_code ec;
    // Our own directory: a probe file says whether it is writable also where permission
    // bits do not tell the whole story (network shares, access lists).
    static unsigned probes = 0;
    // The name joins the counter's address with its incremented value, so successive probes get
    // distinct names, e.g. pdxprobe-<address>-1.tmp and then pdxprobe-<address>-2.tmp.
    std::filesystem::path probe =
        pathFromUtf8(dir) /
        ("pdxprobe-" + std::to_string(reinterpret_cast<std::uintptr_t>(&probes)) + "-" +
         std::to_string(++probes) + ".tmp");
    // Constructing the stream creates the file; the temporary stream is destroyed at the end of
    // this statement, which closes the file before it is removed.
    bool writable = static_cast<bool>(std::ofstream(probe));
    // A failed removal is ignored, and when the probe could not be created there is nothing to
    // remove.
    std::filesystem::remove(probe, ec);
    if (!writable)
        notWritable(dir, what);
}

} // namespace

void Session::activate()
{
    // The private directory is checked before the network directory; if either check throws,
    // active stays false and the setters remain usable.
    checkPrivateDir(d->privateDir, "private Verzeichnis");
    checkSharedDir(d->netDir, "Netzverzeichnis");
    d->active = true;
}

} // namespace pdx
