// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStart.h"

#include "Benutzerprofile.h"
#include "CommandLine.h"
#include "DialogPrompts.h"
#include "InputDialog.h"
#include "Look.h"
#include "MessageDialog.h"
#include "ProgramDirChooser.h"
#include "ToolDatamod1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTimer>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#endif

namespace {

// For timing the start-up as a whole process (RW_QUIT_AFTER_FIRST_PAINT=1): ends the program
// once a tree that holds items, the first product's, has been painted.
class QuitAfterFirstTreePaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !m_quitting) {
            auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
            if (view && view->viewport() == watched && view->model() &&
                view->model()->rowCount() > 0) {
                m_quitting = true;
                // After this paint has been done.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return false;
    }

private:
    bool m_quitting = false;
};

void writeTo(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The arguments after the program's name. On Windows they are taken as UTF-16 from the
// command line: the narrow argv went through the ANSI code page, which loses every character
// beyond it (a directory named in Polish or Czech, say).
QStringList programArguments(int argc, char* argv[])
{
    QStringList args;
#ifdef _WIN32
    static_cast<void>(argc);
    static_cast<void>(argv);
    int n = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    for (int i = 1; wide && i < n; ++i)
        args << QString::fromWCharArray(wide[i]);
    ::LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
#endif
    return args;
}

// A Windows program without a console window has no standard output when started from a
// command prompt: --help, --version and the errors are written to the prompt's console
// instead. Handles given by the starting program (a pipe, a file) stay as they are.
void useParentConsole()
{
#ifdef _WIN32
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* ignored = nullptr;
        static_cast<void>(::freopen_s(&ignored, "CONOUT$", "w", stdout));
        static_cast<void>(::freopen_s(&ignored, "CONOUT$", "w", stderr));
    }
#endif
}

} // namespace

int runRechtewart(int argc, char* argv[])
{
    // The command line is read before the application exists: help, version and a bad
    // argument are answered without a display and without touching anything.
    const QStringList args = programArguments(argc, argv);
    const QString argv0 = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
    const rw::CommandLine commandLine = rw::parseCommandLine(args);
    if (commandLine.action != rw::CommandLine::Action::Run)
        useParentConsole();
    switch (commandLine.action) {
    case rw::CommandLine::Action::Help:
        writeTo(stdout, rw::helpText());
        return 0;
    case rw::CommandLine::Action::Version:
        writeTo(stdout, rw::versionLine());
        return 0;
    case rw::CommandLine::Action::Error:
        writeTo(stderr, QStringLiteral("rechtewart: ") + commandLine.error + QLatin1Char('\n'));
        return 2;
    case rw::CommandLine::Action::Run:
        break;
    }

    QString programDir;
    if (!commandLine.directory.isEmpty()) {
        const QString problem = rw::checkProgramDir(commandLine.directory);
        if (!problem.isEmpty()) {
            useParentConsole();
            writeTo(stderr, QStringLiteral("rechtewart: ") + problem +
                                QStringLiteral(" Das Programm wird beendet, ohne etwas zu "
                                               "verändern.\n"));
            return 1;
        }
        // Absolute but with its links as given: the directory is the one the user named.
        programDir = QDir::cleanPath(QDir::current().absoluteFilePath(commandLine.directory));
    }

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Rechtewart"));
    QCoreApplication::setApplicationName(QStringLiteral("Rechtewart"));
    // Every QSettings of the program is an INI file (Rechtewart/Rechtewart.ini in the user's
    // configuration directory, %APPDATA% on Windows): on Windows the default would be the
    // registry, which an administrator cannot copy beside the program or read in an editor.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Ties the window to the installed menu entry and its icon on the desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("de.rechtewart.Rechtewart"));
    rw::applyLook(app);

    if (commandLine.chooseDirectory) {
        rw::DialogPrompts prompts(nullptr, {}, kApplicationTitle);
        programDir = rw::chooseProgramDir(nullptr, prompts);
        if (programDir.isEmpty())
            return 0;
    }
#ifndef _WIN32
    // Started through a symbolic link, the program directory is the link's directory (where
    // the user started it), while the application's own path names the link's target.
    if (programDir.isEmpty())
        programDir = rw::invocationDir(argv0, QDir::currentPath(), qEnvironmentVariable("PATH"));
#endif

    StartupEnvironment env = defaultStartupEnvironment();
    if (!programDir.isEmpty())
        env.programDir = programDir;

    TDataModule1 dataModule;
    TBenutzerprofile window(dataModule, env);
    window.setWindowTitle(kApplicationTitle);
    if (!window.FormCreate())
        return 1;
    QuitAfterFirstTreePaint quitAfterPaint;
    if (qEnvironmentVariableIntValue("RW_QUIT_AFTER_FIRST_PAINT") == 1)
        app.installEventFilter(&quitAfterPaint);
    window.show();
    return app.exec();
}
