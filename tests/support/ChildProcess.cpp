// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// posix_spawn takes the environment explicitly; passing environ gives the child exactly the
// parent's variables, including any set with setEnv.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace rwtest {
namespace {

// Marks a child's command line: what follows is its role, its ready file and its arguments.
constexpr const char* kChildFlag = "--rw-child";
#ifdef _WIN32
// Windows has no signals: a child ended by TerminateProcess reports the code given to it.
constexpr DWORD kTerminatedCode = 0xDEAD;
#endif

// The map is a function-local static so that RW_CHILD_ROLE registrations running during static
// initialisation in other translation units find it already built, whatever order those units
// initialise in.
std::map<std::string, ChildRole>& roles()
{
    static std::map<std::string, ChildRole> all;
    return all;
}

std::string toUtf8(const fs::path& p)
{
    const std::u8string u = p.u8string();
    return {reinterpret_cast<const char*>(u.data()), u.size()};
}

fs::path fromUtf8(const std::string& s)
{
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

// This process's command line, in UTF-8.
std::vector<std::string> ownArguments()
{
#ifdef _WIN32
    // The narrow argv of main() went through the ANSI code page.
    int n = 0;
    // If CommandLineToArgvW fails it returns null and the loop adds nothing, so the result is
    // empty and runRoleIfChild treats the process as a parent.
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::string> out;
    for (int i = 0; wide && i < n; ++i)
        out.push_back(toUtf8(fs::path(wide[i])));
    ::LocalFree(wide);
    return out;
#else
    // Off Windows the argument list that the test framework recorded at initialisation is already
    // UTF-8 bytes as given.
    return ::testing::internal::GetArgvs();
#endif
}

// Runs the role a child was started for and ends the process; returns in the parent.
void runRoleIfChild()
{
    // Only the first occurrence of the flag counts; everything before it (the program name and the
    // filter) is ignored.
    const std::vector<std::string> argv = ownArguments();
    std::size_t at = 0;
    while (at < argv.size() && argv[at] != kChildFlag)
        ++at;
    if (at == argv.size())
        return;
    // The flag must be followed by at least a role and a ready file. For example, [exe, filter,
    // --rw-child, Writer] has size 4 and at 2, so at + 2 = 4 is not below 4 and the child exits
    // with kChildUnknownRole.
    if (at + 2 >= argv.size())
        std::_Exit(kChildUnknownRole);
    const auto role = roles().find(argv[at + 1]);
    if (role == roles().end()) {
        std::fprintf(stderr, "child: no role \"%s\"\n", argv[at + 1].c_str());
        std::_Exit(kChildUnknownRole);
    }
    {
        // The empty ready file is what waitUntilRunning polls for. The inner scope closes it
        // before the role starts, so the file exists before any of the role's own work.
        std::ofstream ready(fromUtf8(argv[at + 2]));
    }
    try {
        // The role's arguments are everything after the ready file, possibly none.
        role->second(ChildArgs(argv.begin() + static_cast<std::ptrdiff_t>(at + 3), argv.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child %s: %s\n", argv[at + 1].c_str(), e.what());
        std::fflush(stderr);
        // std::_Exit skips static destructors and the test run, so a child never goes on to run
        // tests. It also does not flush streams, hence the explicit fflush before it.
        std::_Exit(90);
    } catch (...) {
        std::_Exit(90);
    }
    std::fflush(stderr);
    std::_Exit(0);
}

// A child is the test program started again: its roles are looked for once the program's
// static objects (the roles among them) exist, before the first test.
class ChildDispatch : public ::testing::Environment {
public:
    // Environments are set up once the test run begins, after every static registration, so a
    // child's role is found and run here and never returns.
    void SetUp() override { runRoleIfChild(); }
};

// Registering from a namespace-scope initialiser attaches the dispatcher to every test program
// that links this file, with no call from main.
[[maybe_unused]] ::testing::Environment* const g_dispatch =
    ::testing::AddGlobalTestEnvironment(new ChildDispatch);

// The filter that lets the child's test framework reach its environments, and no further.
std::string currentTestFilter()
{
    // A Child made outside any test (for example from an environment) gets a filter that matches
    // every test.
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!t)
        return "--gtest_filter=*";
    return std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
}

std::string readyFileName()
{
    // The counter keeps names apart for several Children in one process, even across threads. The
    // pid keeps them apart across test processes running side by side, and the clock keeps them
    // apart when a pid is reused.
    static std::atomic<int> counter{0};
#ifdef _WIN32
    const unsigned long pid = ::GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return toUtf8(fs::temp_directory_path() /
                  ("rw-child-" + std::to_string(pid) + "-" + std::to_string(++counter) + "-" +
                   std::to_string(now)));
}

#ifdef _WIN32
// One argument as CommandLineToArgvW and the C runtime split it again.
std::wstring quoteArgument(const std::wstring& arg)
{
    // An empty argument must still be quoted, or it would vanish when the line is split again.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    // The loop ends only through the break at the end of the string, and ++it runs only after a
    // character was consumed. For x\" the output is "x\\\"", which splits back to x\".
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            out.append(backslashes * 2, L'\\'); // the closing quote must stay a quote
            break;
        }
        if (*it == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(L'"');
        } else {
            out.append(backslashes, L'\\');
            out.push_back(*it);
        }
    }
    out.push_back(L'"');
    return out;
}
#endif

} // namespace

// Returning a value lets the macro run this as the initialiser of a static bool. A second role
// under the same name replaces the first.
bool registerChildRole(const char* name, ChildRole role)
{
    roles()[name] = role;
    return true;
}

Child::Child(const std::string& role, const ChildArgs& args) : m_readyFile(readyFileName())
{
    // The filter goes first and the role data after the flag, matching the layout runRoleIfChild
    // searches for.
    std::vector<std::string> argv = {currentTestFilter(), kChildFlag, role, m_readyFile};
    argv.insert(argv.end(), args.begin(), args.end());
#ifdef _WIN32
    std::wstring exe(32768, L'\0');
    // GetModuleFileNameW returns the length it wrote, so resize trims the 32768-character buffer.
    // A failure returns 0, which leaves exe empty and makes CreateProcessW fail.
    exe.resize(::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    std::wstring line = L"\"" + exe + L"\"";
    for (const std::string& a : argv)
        line += L" " + quoteArgument(fromUtf8(a).wstring());
    // The NUL handle is inheritable, and CreateProcessW is called with inheritance on, so the
    // child gets it as its standard output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (nul != INVALID_HANDLE_VALUE) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = nul;
        si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command-line buffer, so it gets line.data() rather than a
    // constant string.
    m_started = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &si, &pi) != 0;
    // The child keeps its inherited copy; the parent's copy is no longer needed once the process
    // exists or failed to start.
    if (nul != INVALID_HANDLE_VALUE)
        ::CloseHandle(nul);
    if (m_started) {
        ::CloseHandle(pi.hThread);
        m_process = pi.hProcess;
    }
#else
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> cargv;
    // The pointers point into exe and the argv strings, which stay alive past the posix_spawn
    // call.
    cargv.push_back(const_cast<char*>(exe.c_str()));
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The open happens in the child only, replacing its descriptor 1; the parent's standard output
    // is untouched.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn reports failure by its return value, not through errno.
    m_started = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, cargv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (m_started)
        m_pid = pid;
#endif
}

Child::~Child()
{
    // Killing then waiting ensures no child outlives its Child object and, on POSIX, that it is
    // reaped.
    if (m_started && !m_ended) {
        kill();
        wait();
    }
#ifdef _WIN32
    if (m_process)
        ::CloseHandle(static_cast<HANDLE>(m_process));
#endif
    std::error_code ec;
    // The error_code overload keeps a missing ready file (a child that never began) from throwing
    // in a destructor.
    fs::remove(fromUtf8(m_readyFile), ec);
}

bool Child::waitUntilRunning()
{
    if (!m_started)
        return false;
    // Starting a program under an emulator takes its time; one that never begins is a fault.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::error_code ec;
    // Polls every 100 microseconds. The ready file is checked before the child's end, and checked
    // again after the end is seen, because the child may create it and exit between the two
    // checks.
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(fromUtf8(m_readyFile), ec))
            return true;
#ifdef _WIN32
        if (::WaitForSingleObject(static_cast<HANDLE>(m_process), 0) == WAIT_OBJECT_0)
            return fs::exists(fromUtf8(m_readyFile), ec);
#else
        int status = 0;
        // WNOHANG returns 0 while the child runs. Once this call reaps the child, waitpid must not
        // run on it again, so m_ended and m_end are recorded here and wait() returns them.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            m_end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            m_end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return fs::exists(fromUtf8(m_readyFile), ec);
        }
#endif
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Timing out returns false with the child still running; kill() or the destructor ends it.
    return false;
}

void Child::kill()
{
    if (!m_started || m_ended)
        return;
#ifdef _WIN32
    ::TerminateProcess(static_cast<HANDLE>(m_process), kTerminatedCode);
#else
    ::kill(m_pid, SIGKILL);
#endif
}

Child::End Child::wait()
{
    if (!m_started || m_ended)
        return m_end;
    // On Windows, waitUntilRunning never sets m_ended, so the exit code is fetched here from the
    // still-open process handle.
    m_ended = true;
#ifdef _WIN32
    ::WaitForSingleObject(static_cast<HANDLE>(m_process), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(static_cast<HANDLE>(m_process), &code);
    m_end.killed = code == kTerminatedCode;
    m_end.exitCode = m_end.killed ? -1 : static_cast<int>(code);
#else
    int status = 0;
    // Retries only when a signal interrupted the wait.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    m_end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return m_end;
}

void killAfter(int delayUs, const std::string& role, const ChildArgs& args)
{
    Child child(role, args);
    ASSERT_TRUE(child.started()) << "the child for " << role << " did not start";
    // An ASSERT that fails returns from killAfter at once, and child's destructor then kills and
    // reaps it. The message calls wait() to report how it ended.
    ASSERT_TRUE(child.waitUntilRunning())
        << "the child for " << role << " ended before it began (exit code " << child.wait().exitCode
        << ")";
    // The delay counts from when the ready file appeared, not from the start of the process.
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    child.kill();
    const Child::End end = child.wait();
    ASSERT_TRUE(end.killed) << "the writer stopped by itself (exit code " << end.exitCode << ")";
}

int runChild(const std::string& role, const ChildArgs& args)
{
    Child child(role, args);
    if (!child.started())
        return -1;
    const Child::End end = child.wait();
    // A killed child and one that failed to start both give -1.
    return end.killed ? -1 : end.exitCode;
}

} // namespace rwtest
