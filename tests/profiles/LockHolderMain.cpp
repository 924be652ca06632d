// SPDX-License-Identifier: GPL-3.0-or-later
// The other program of LockHolder: takes a write lock on the whole of the file named by its
// argument, as a legacy client holds its lock files, answers '1' (or '0' when it could not)
// on standard output and keeps the lock until its standard input ends.

#include <fcntl.h>
#include <unistd.h>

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
