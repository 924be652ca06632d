// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Directories that belong to this user alone: the program's scratch and print directory, the
// engine session's private directory of pdxtool, and the backups. Other users of the computer
// must neither read what goes in (profiles, printouts) nor put files there for us to use.
//
// Paths are UTF-8. On POSIX the owner, the links and the mode bits decide; on Windows the
// user's profile (where %TEMP% and %APPDATA% lie) is closed to other users by its ACLs, and a
// directory that exists counts as private.

#include <optional>
#include <string>

namespace rw::privdir {

enum class Problem {
    None,
    Missing,          // nothing there, or it cannot be looked at
    NotADirectory,    // there, but no directory (also through a link)
    ForeignLink,      // a symbolic link of another user (root's links are trusted)
    ForeignOwner,     // the directory belongs to another user
    WritableByOthers, // group or others may write into it
    NoAccess,         // we may not read, write or enter it
};

// What keeps path from being a private directory of this user; None when it is one.
Problem check(const std::string& path);

// Makes path (its parents as needed, the last one for this user only) unless it is there, then
// checks it. A directory made here is private from its first moment: no umask widens it.
Problem make(const std::string& path);

// The name of a folder of this user's own in a shared directory: "<prefix>-<uid>" on POSIX,
// where all users share /tmp; the prefix alone on Windows, where %TEMP% is the user's.
std::string ownFolderName(const std::string& prefix);

// A temporary directory of this user's own: on POSIX $TMPDIR (else /tmp) when it is private,
// otherwise "<that>/<prefix>-<uid>", made when missing, so that users of a shared temporary
// directory stay apart; on Windows the user's %TEMP%. Nothing when no private one can be had.
std::optional<std::string> userTempDir(const std::string& prefix);

} // namespace rw::privdir
