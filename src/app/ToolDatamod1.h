// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Paradox.h"

#include <QString>

// Program-wide texts, empty at program start.
extern QString ProgramDir;    // directory of the running program, with a trailing separator
extern QString WorkDir;       // working directory, without a trailing separator
extern QString PrintLevelSet; // level set of the printed overview

// True when path names an existing directory; a symbolic link to a directory counts.
bool DirExists(const QString& path);
// Creates path with any missing parents. Success is not reported: test with DirExists.
void ForceDir(const QString& path);

// Makes sure `name` inside tempDir is a private working directory of this user and
// returns its path; an empty result means it could not be created.
//
// The temporary directory is shared by all users on Linux. A directory we did not create
// ourselves, one reached through another user's symbolic link, or one that others may
// write into could be used to plant or read our scratch files, so it counts as "cannot
// be created" rather than being reused.
QString preparePrivateDir(const QString& tempDir, const QString& name);

// Why an existing directory at path is refused as a private working directory, as a message
// that says what to do; empty when it is private or not there (then it could not be made).
QString privateDirRefusal(const QString& path);

// The temporary directory of this user, in which the working directories are made. On
// Windows the platform's own per-user directory. Elsewhere TMPDIR (or /tmp) when it is private to
// this user; a directory shared by all users, as /tmp is, gets a subdirectory of this user,
// named after the user id and made private (0700) at the first start. Empty when that
// subdirectory exists but is not ours, or cannot be made.
QString userTempDir();

// Owns the database session and the profile table for the whole run.
class TDataModule1 {
public:
    TDataModule1();

    pdx::Session ToolSession;
    pdx::Table ProfileTAB;
};
