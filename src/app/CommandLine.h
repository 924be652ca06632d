// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The program's command line: the suite's directory as an argument, an option that asks for
// it, and the usual --help and --version. Plain functions over strings and the file system,
// so they are tested without a window.
namespace rw {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString directory;            // the DIR argument; empty without one
    bool chooseDirectory = false; // --choose-dir: ask for the directory with a folder dialog
    QString error;                // German text for Action::Error
};

// args without the program name.
CommandLine parseCommandLine(const QStringList& args);

// German usage text for --help, ending in a newline.
QString helpText();
// "rechtewart " and the version as the status line shows it (e.g. "1.0.0 Build 1"),
// ending in a newline.
QString versionLine();

// The directory through which the program was started, as the user named it: the
// directory part of argv0 made absolute against currentDir, or the first directory of
// pathVariable that holds an executable file of that name when argv0 has no directory part.
// Symbolic links are not followed, so a link's own directory is returned, not its
// target's. Empty when it cannot be found.
QString invocationDir(const QString& argv0, const QString& currentDir, const QString& pathVariable);

// Empty when dir can serve as the program directory (an existing directory whose entries
// may be listed and read); otherwise the German message that says why not.
QString checkProgramDir(const QString& dir);

} // namespace rw
