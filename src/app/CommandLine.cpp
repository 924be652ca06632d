// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <QDir>
#include <QFileInfo>

#ifndef RW_VERSION_TEXT
#error "RW_VERSION_TEXT must name the project version, e.g. \"1.0.0 Build 1\""
#endif

namespace rw {

namespace {

// Suffix appended to every parse error so that the message points the user to the help option; it
// starts with a space to follow the error sentence.
QString seeHelp()
{
    return QStringLiteral(" \"rechtewart --help\" zeigt die Aufrufmöglichkeiten.");
}

// Builds the result for a rejected command line: only action and error are set, while directory
// and chooseDirectory keep their defaults.
CommandLine failure(const QString& text)
{
    CommandLine cl;
    cl.action = CommandLine::Action::Error;
    cl.error = text + seeHelp();
    return cl;
}

} // namespace

CommandLine parseCommandLine(const QStringList& args)
{
    CommandLine cl;
    // Set by "--": every argument after it counts as a directory, so {"--", "-x"} yields the
    // directory "-x".
    bool optionsEnded = false;
    QStringList directories;
    for (const QString& arg : args) {
        // A lone "-" is also taken as a directory name, not as an option.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            directories << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            // Help wins over everything else on the line, as with most programs.
            cl.action = CommandLine::Action::Help;
            return cl;
        } else if (arg == QLatin1String("--version")) {
            // There is no early return here, so parsing goes on: an unknown option after --version
            // still ends in an error, and a later --help still wins.
            cl.action = CommandLine::Action::Version;
        } else if (arg == QLatin1String("--choose-dir")) {
            cl.chooseDirectory = true;
        } else {
            return failure(QStringLiteral("Unbekannte Option \"%1\".").arg(arg));
        }
    }
    // With --version the directory checks are skipped, so {"--version", "a", "b"} gives Version
    // and not the "only one directory" error.
    if (cl.action == CommandLine::Action::Version)
        return cl;
    if (directories.size() > 1)
        return failure(QStringLiteral("Es kann nur ein Verzeichnis angegeben werden."));
    // Catches an explicitly empty argument such as "", which would otherwise look the same as
    // giving no directory.
    if (!directories.isEmpty() && directories.front().isEmpty())
        return failure(QStringLiteral("Der Verzeichnisname ist leer."));
    if (!directories.isEmpty() && cl.chooseDirectory)
        return failure(QStringLiteral(
            "Mit --choose-dir wird das Verzeichnis im Ordnerdialog gewählt, nicht angegeben."));
    if (!directories.isEmpty())
        cl.directory = directories.front();
    return cl;
}

QString helpText()
{
    return QStringLiteral(
        "Aufruf: rechtewart [VERZEICHNIS]\n"
        "        rechtewart --choose-dir\n"
        "\n"
        "Rechtewart für Zelvo Produkte pflegt die Rechteprofile von Zelvo kurat, Zelvo ambor,\n"
        "Zelvo fennik und Zelvo loram.\n"
        "\n"
        "VERZEICHNIS ist das Programmverzeichnis der Zelvo-Programme: Dort liegen ihre\n"
        "Programmdateien, Profiltabellen und Zusatzmodule. Ohne Angabe gilt das Verzeichnis,\n"
        "aus dem rechtewart aufgerufen wurde (bei einem symbolischen Link das Verzeichnis des\n"
        "Links, nicht das seines Ziels).\n"
        "\n"
        "Optionen:\n"
        "  --choose-dir  fragt im Ordnerdialog nach dem Programmverzeichnis und schlägt\n"
        "                das zuletzt gewählte Verzeichnis vor\n"
        "  -h, --help    zeigt diese Hilfe und beendet das Programm\n"
        "  --version     zeigt die Version und beendet das Programm\n"
        "\n"
        "Einstellungen: ~/.config/Rechtewart/Rechtewart.ini\n");
}

QString versionLine()
{
    return QStringLiteral("rechtewart ") + QStringLiteral(RW_VERSION_TEXT) + QLatin1Char('\n');
}

QString invocationDir(const QString& argv0, const QString& currentDir, const QString& pathVariable)
{
    if (argv0.isEmpty())
        return {};
    // cleanPath and absoluteFilePath work on the text only: a symbolic link in the path
    // stays as the user wrote it.
    if (argv0.contains(QLatin1Char('/')) || argv0.contains(QDir::separator())) {
        // Example: argv0 "bin/rechtewart" with currentDir "/home/u" gives
        // "/home/u/bin/rechtewart", and its path part "/home/u/bin" is returned. An absolute argv0
        // is used as it is, without currentDir.
        const QString file = QDir(currentDir).absoluteFilePath(QDir::fromNativeSeparators(argv0));
        return QDir::cleanPath(QFileInfo(file).path());
    }
    // A bare name was found the way the shell finds programs; an empty entry of the list
    // means the current directory.
    for (const QString& entry : pathVariable.split(QDir::listSeparator())) {
        // Each entry is resolved against currentDir, so relative entries work too. With
        // pathVariable "/usr/bin::/opt" the candidates are /usr/bin, currentDir/. and /opt, in
        // that order, and cleanPath later drops the trailing "/.".
        const QString dir = QDir(currentDir).absoluteFilePath(entry.isEmpty() ? "." : entry);
        const QFileInfo candidate(QDir(dir).filePath(argv0));
        if (candidate.isFile() && candidate.isExecutable())
            return QDir::cleanPath(dir);
    }
    // No entry held an executable file of that name.
    return {};
}

QString checkProgramDir(const QString& dir)
{
    const QFileInfo info(dir);
    // Every message shows the path with the platform's own separators.
    const QString shown = QDir::toNativeSeparators(dir);
    if (!info.exists())
        return QStringLiteral("Das Verzeichnis \"%1\" gibt es nicht.").arg(shown);
    if (!info.isDir())
        return QStringLiteral("\"%1\" ist kein Verzeichnis.").arg(shown);
    // Files are looked up by listing the directory (names without regard to case), so it
    // must be listable as well as readable.
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("Das Verzeichnis \"%1\" kann nicht gelesen werden.").arg(shown);
    return {};
}

} // namespace rw
