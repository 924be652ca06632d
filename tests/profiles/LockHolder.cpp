#include "LockHolder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rwtest {

LockHolder::LockHolder(const std::string& dir, const std::string& file)
{
    const std::string path = dir + "/" + file;
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0)
        return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    m_child = ::fork();
    if (m_child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char ok = '0';
    if (m_child > 0 && ::read(ready[0], &ok, 1) == 1)
        m_holding = ok == '1';
    ::close(ready[0]);
}

LockHolder::~LockHolder()
{
    if (m_release >= 0)
        ::close(m_release);
    if (m_child > 0) {
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
}

} // namespace rwtest
