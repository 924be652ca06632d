// SPDX-License-Identifier: GPL-3.0-or-later
// The other program of LockHolder: takes a write lock on the whole of the file named by its
// argument, as a legacy client holds its lock files, answers '1' (or '0' when it could not)
// on standard output and keeps the lock until its standard input ends.

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef _WIN32
int main()
{
    // The file name as UTF-16: the narrow argv went through the ANSI code page.
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (argv && argc == 2)
        file = ::CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    const char ok = file != INVALID_HANDLE_VALUE &&
                            ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                                         0, MAXDWORD, MAXDWORD, &at)
                        ? '1'
                        : '0';
    DWORD n = 0;
    if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &ok, 1, &n, nullptr) || n != 1)
        return 1;
    char c;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
    }
    return ok == '1' ? 0 : 1;
}
#else
int main(int argc, char** argv)
{
    int fd = -1;
    if (argc == 2)
        fd = ::open(argv[1], O_RDWR | O_CREAT, 0644);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? '1' : '0';
    if (::write(STDOUT_FILENO, &ok, 1) != 1)
        return 1;
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return ok == '1' ? 0 : 1;
}
#endif
