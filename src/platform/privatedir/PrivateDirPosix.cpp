// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace rw::privdir {

Problem check(const std::string& path)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0)
        return Problem::Missing;
    const uid_t me = ::geteuid();
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return Problem::Missing;
    if (!S_ISDIR(target.st_mode))
        return Problem::NotADirectory;
    // The system's own links (/tmp on some systems) belong to root.
    if (S_ISLNK(link.st_mode) && link.st_uid != me && link.st_uid != 0)
        return Problem::ForeignLink;
    if (target.st_uid != me)
        return Problem::ForeignOwner;
    if (target.st_mode & (S_IWGRP | S_IWOTH))
        return Problem::WritableByOthers;
    if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0)
        return Problem::NoAccess;
    return Problem::None;
}

Problem make(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (!parent.empty())
            std::filesystem::create_directories(parent, ec);
        // mkdir with 0700 does not widen through the umask.
        ::mkdir(path.c_str(), 0700);
    }
    return check(path);
}

std::string ownFolderName(const std::string& prefix)
{
    return prefix + "-" + std::to_string(::geteuid());
}

std::optional<std::string> userTempDir(const std::string& prefix)
{
    std::string base;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        base = tmp;
    else
        base = "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // A TMPDIR that is not there yet is made, for this user only.
    if (check(base) == Problem::None || make(base) == Problem::None)
        return base;
    // Another user's files in a shared directory would stop ours; a directory of our own
    // inside it keeps the users apart.
    const std::string mine = base + "/" + ownFolderName(prefix);
    if (make(mine) != Problem::None)
        return std::nullopt;
    return mine;
}

} // namespace rw::privdir
