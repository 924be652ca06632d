#include "Journal.h"
#include "Paradox.h"
#include "Utf8Path.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace pdx {

struct Session::Impl {
    std::string name;
    std::string privateDir;
    std::string netDir;
    std::vector<std::string> passwords;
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
    for (const auto& p : d->passwords)
        if (p == password)
            return;
    d->passwords.push_back(password);
}

namespace {

void checkDir(const std::string& dir, const char* what)
{
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(pathFromUtf8(dir), ec))
        throw Error(ErrorCode::NotFound,
                    std::string("Das ") + what + " \"" + dir +
                        "\" der Datenbanksitzung existiert nicht.",
                    dir);
    // Writable means a file can be made there: a probe says so also where permission bits
    // do not tell the whole story (network shares, access lists).
    static unsigned probes = 0;
    std::filesystem::path probe =
        pathFromUtf8(dir) /
        ("pdxprobe-" + std::to_string(reinterpret_cast<std::uintptr_t>(&probes)) + "-" +
         std::to_string(++probes) + ".tmp");
    bool writable = static_cast<bool>(std::ofstream(probe));
    std::filesystem::remove(probe, ec);
    if (!writable)
        throw Error(ErrorCode::Io,
                    std::string("Das ") + what + " \"" + dir +
                        "\" der Datenbanksitzung ist nicht beschreibbar.",
                    dir);
}

} // namespace

void Session::activate()
{
    checkDir(d->privateDir, "private Verzeichnis");
    checkDir(d->netDir, "Netzverzeichnis");
    // Changes that a crashed run of ours left half-done are rolled back before anything else
    // reads the tables.
    detail::recoverJournals(d->privateDir, {});
    d->active = true;
}

} // namespace pdx
