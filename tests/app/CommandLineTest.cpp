// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: parsing, the program directory rules, and the built program answering
// --help, --version and a bad directory without a window.
#include "CommandLine.h"
#include "Portable.h"
#include "ProgramDirChooser.h"
#include "SampleSuite.h"
#include "ScriptedPrompts.h"
#include "TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using rw::CommandLine;
using rwtest::isSuperUser;
using rwtest::posixMode;
using rwtest::TempDir;

namespace {

// A path as Qt writes it ("/" between the names on every platform).
QString q(const fs::path& p)
{
    return QDir::fromNativeSeparators(QString::fromStdU16String(p.u16string()));
}

// A path as the program's messages show it: with the platform's own separators.
QString shown(const fs::path& p)
{
    return QDir::toNativeSeparators(q(p));
}

// What a program wrote in text mode: Windows ends its lines with "\r\n".
QString textOutput(const QByteArray& bytes)
{
    QString text = QString::fromLocal8Bit(bytes);
#ifdef _WIN32
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
}

struct ParseCase {
    const char* name;
    QStringList args;
    CommandLine::Action action;
    QString directory;
    bool choose;
};

// A run of the built program with a clean environment: no display at all, so any attempt to
// open a window would fail, and its own temporary and settings directories.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

QProcessEnvironment headlessEnvironment(const fs::path& scratch)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TMPDIR"), q(scratch / "tmp"));
    env.insert(QStringLiteral("HOME"), q(scratch / "home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), q(scratch / "home" / ".config"));
#ifdef _WIN32
    // The same places on Windows: the temporary directory and the user's profile.
    env.insert(QStringLiteral("TMP"), q(scratch / "tmp"));
    env.insert(QStringLiteral("TEMP"), q(scratch / "tmp"));
    env.insert(QStringLiteral("USERPROFILE"), q(scratch / "home"));
    env.insert(QStringLiteral("APPDATA"), q(scratch / "home" / "AppData" / "Roaming"));
    env.insert(QStringLiteral("LOCALAPPDATA"), q(scratch / "home" / "AppData" / "Local"));
#endif
    fs::create_directories(scratch / "tmp");
    fs::create_directories(scratch / "home");
    return env;
}

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun run;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = textOutput(p.readAllStandardOutput());
    run.err = textOutput(p.readAllStandardError());
    return run;
}

std::string fileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(CommandLine, Parsing)
{
    using A = CommandLine::Action;
    const ParseCase cases[] = {
        {"nothing", {}, A::Run, {}, false},
        {"directory", {"/srv/zelvo"}, A::Run, "/srv/zelvo", false},
        {"relative directory", {"zelvo"}, A::Run, "zelvo", false},
        {"choose", {"--choose-dir"}, A::Run, {}, true},
        {"help", {"--help"}, A::Help, {}, false},
        {"short help", {"-h"}, A::Help, {}, false},
        {"unknown option before help", {"--bogus", "--help"}, A::Error, {}, false},
        {"help after directory", {"/srv", "-h"}, A::Help, {}, false},
        {"version", {"--version"}, A::Version, {}, false},
        {"version with directory", {"--version", "/srv"}, A::Version, {}, false},
        {"unknown option", {"--bogus"}, A::Error, {}, false},
        {"two directories", {"/a", "/b"}, A::Error, {}, false},
        {"empty directory", {""}, A::Error, {}, false},
        {"choose and directory", {"--choose-dir", "/srv"}, A::Error, {}, false},
        {"dash directory after --", {"--", "-dir"}, A::Run, "-dir", false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine cl = rw::parseCommandLine(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.directory, c.directory);
        EXPECT_EQ(cl.chooseDirectory, c.choose);
        EXPECT_EQ(cl.error.isEmpty(), c.action != A::Error);
        if (c.action == A::Error) {
            EXPECT_TRUE(cl.error.contains(QStringLiteral("rechtewart --help")));
        }
    }
    EXPECT_EQ(rw::parseCommandLine({"--bogus"}).error,
              QStringLiteral("Unbekannte Option \"--bogus\". \"rechtewart --help\" zeigt die "
                             "Aufrufmöglichkeiten."));
}

#ifndef _WIN32
// A link's own directory counts, not its target's, whether it was named with a path or
// found through PATH. (On Windows the program directory is the program file's own.)
TEST(CommandLine, InvocationDirIsTheLinksDirectory)
{
    TempDir t;
    const fs::path real = t.path() / "opt" / "bin";
    const fs::path suite = t.path() / "suite";
    fs::create_directories(real);
    fs::create_directories(suite);
    std::ofstream(real / "rechtewart") << "#!/bin/sh\n";
    fs::permissions(real / "rechtewart", fs::perms::owner_all);
    fs::create_symlink(real / "rechtewart", suite / "rechtewart");
    // A symbolic link on the way to the directory stays as well.
    fs::create_directory_symlink(suite, t.path() / "suite-link");

    EXPECT_EQ(rw::invocationDir("./rechtewart", q(suite), {}), q(suite));
    EXPECT_EQ(rw::invocationDir(q(suite / "rechtewart"), "/", {}), q(suite));
    EXPECT_EQ(rw::invocationDir("../../suite/rechtewart", q(real), {}), q(suite));
    EXPECT_EQ(rw::invocationDir(q(t.path() / "suite-link" / "rechtewart"), "/", {}),
              q(t.path() / "suite-link"));
    const QString path = q(t.path() / "nothing-here") + ":" + q(suite) + ":" + q(real);
    EXPECT_EQ(rw::invocationDir("rechtewart", "/", path), q(suite));
    EXPECT_EQ(rw::invocationDir("rechtewart", q(suite), ":/usr/bin"), q(suite));
    EXPECT_EQ(rw::invocationDir("rechtewart", "/", q(t.path())), QString());
    EXPECT_EQ(rw::invocationDir({}, "/", path), QString());
}
#endif

TEST(CommandLine, ProgramDirChecks)
{
    TempDir t;
    std::ofstream(t.path() / "file") << "x";
    EXPECT_EQ(rw::checkProgramDir(q(t.path())), QString());
    EXPECT_EQ(
        rw::checkProgramDir(q(t.path() / "gone")),
        QStringLiteral("Das Verzeichnis \"%1\" gibt es nicht.").arg(shown(t.path() / "gone")));
    EXPECT_EQ(rw::checkProgramDir(q(t.path() / "file")),
              QStringLiteral("\"%1\" ist kein Verzeichnis.").arg(shown(t.path() / "file")));
    // Permission bits that close a directory exist on POSIX; root reads every directory.
    if (posixMode(t.path()) && !isSuperUser()) {
        fs::create_directory(t.path() / "closed");
        fs::permissions(t.path() / "closed", fs::perms::none);
        EXPECT_EQ(rw::checkProgramDir(q(t.path() / "closed")),
                  QStringLiteral("Das Verzeichnis \"%1\" kann nicht gelesen werden.")
                      .arg(shown(t.path() / "closed")));
        fs::permissions(t.path() / "closed", fs::perms::owner_all);
    }
}

TEST(Program, HelpAndVersionNeedNoDisplay)
{
    TempDir t;
    const QProcessEnvironment env = headlessEnvironment(t.path());
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun run = runProgram(RW_PROGRAM_FILE, {option}, env);
        EXPECT_EQ(run.exitCode, 0) << option;
        EXPECT_EQ(run.out, rw::helpText());
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Aufruf: rechtewart [VERZEICHNIS]\n")));
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    const ProgramRun run = runProgram(RW_PROGRAM_FILE, {"--version"}, env);
    EXPECT_EQ(run.exitCode, 0);
    QString expected = QStringLiteral("rechtewart ") + QStringLiteral(RW_PROJECT_VERSION);
    expected.replace(expected.lastIndexOf('.'), 1, QStringLiteral(" Build "));
    EXPECT_EQ(run.out, expected + "\n");
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

// Nothing is created or changed: not even the private working directory.
TEST(Program, UnusableDirectoryEndsWithAMessage)
{
    TempDir t;
    const QProcessEnvironment env = headlessEnvironment(t.path());
    std::ofstream(t.path() / "a-file") << "x";
    struct Case {
        QString arg;
        QString message;
    };
    const Case cases[] = {
        {q(t.path() / "gone"), QStringLiteral("rechtewart: Das Verzeichnis \"%1\" gibt es "
                                              "nicht. Das Programm wird beendet, ohne etwas zu "
                                              "verändern.\n")
                                   .arg(shown(t.path() / "gone"))},
        {q(t.path() / "a-file"), QStringLiteral("rechtewart: \"%1\" ist kein Verzeichnis. Das "
                                                "Programm wird beendet, ohne etwas zu "
                                                "verändern.\n")
                                     .arg(shown(t.path() / "a-file"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg.toStdString());
        const ProgramRun run = runProgram(RW_PROGRAM_FILE, {c.arg}, env);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(fs::is_empty(t.path() / "tmp"));
        EXPECT_TRUE(fs::is_empty(t.path() / "home"));
    }
    const ProgramRun bad = runProgram(RW_PROGRAM_FILE, {"--bogus"}, env);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.startsWith(QStringLiteral("rechtewart: Unbekannte Option \"--bogus\".")));
}

// The start-up repair shows which directory the program took: it changes the service-billing
// product's table of the sample installation. The program file itself lives elsewhere, except
// where it is started from the suite's directory: through a link there (POSIX), or as a copy
// there (Windows, where administrators copied the program into the suite's directory). The
// directory's name leaves every ANSI code page.
TEST(Program, ArgumentAndLinkNameTheProgramDirectory)
{
    struct Case {
        const char* name;
        bool throughLink;
    };
    for (const Case c : {Case{"argument", false}, Case{"link without argument", true}}) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const fs::path suite = t.path() / fs::path(u8"Łódź");
        rw::samplesuite::writeSampleInstallation(suite);
        const std::string before = fileBytes(suite / "AMB_PROFILE.DB");
        QProcessEnvironment env = headlessEnvironment(t.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(q(t.path()));
        if (c.throughLink) {
#ifdef _WIN32
            fs::copy_file(RW_PROGRAM_FILE, suite / "rechtewart.exe");
            p.start(q(suite / "rechtewart.exe"), {});
#else
            fs::create_symlink(RW_PROGRAM_FILE, suite / "rechtewart");
            p.start(q(suite / "rechtewart"), {});
#endif
        } else {
            p.start(RW_PROGRAM_FILE, {QStringLiteral("Łódź")});
        }
        ASSERT_TRUE(p.waitForStarted());
        bool repaired = false;
        for (int i = 0; i < 300 && !repaired && p.state() == QProcess::Running; ++i) {
            p.waitForFinished(100);
            repaired = fileBytes(suite / "AMB_PROFILE.DB") != before;
        }
        // The window is up and waits for the user; the test ends it.
        EXPECT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
        p.kill();
        p.waitForFinished();
        EXPECT_TRUE(repaired);
    }
}

// The folder dialog offers the last choice and keeps the new one; cancelling keeps the old.
TEST(ProgramDirChooser, OffersTheLastChoiceAndKeepsTheNewOne)
{
    TempDir t;
    fs::create_directories(t.path() / "first");
    fs::create_directories(t.path() / "second");
    QSettings().setValue(rw::kLastProgramDirKey, q(t.path() / "first"));
    // The widget dialog, not a desktop's own: the test drives its widgets.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);

    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "choose");
        QString offered;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            timer.stop();
            offered = QDir::cleanPath(dialog->directory().absolutePath());
            if (cancel) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            // A user opens the folder and accepts it with the "Choose" button.
            dialog->setDirectory(q(t.path() / "second"));
            static_cast<QDialog*>(dialog)->accept();
        });
        timer.start(50);
        rwtest::ScriptedPrompts prompts;
        const QString chosen = rw::chooseProgramDir(nullptr, prompts);
        EXPECT_TRUE(prompts.messages.empty());
        if (cancel) {
            EXPECT_EQ(chosen, QString());
            EXPECT_EQ(offered, q(t.path() / "second"));
        } else {
            EXPECT_EQ(chosen, q(t.path() / "second"));
            EXPECT_EQ(offered, q(t.path() / "first"));
        }
        EXPECT_EQ(QSettings().value(rw::kLastProgramDirKey).toString(), q(t.path() / "second"));
    }
}
