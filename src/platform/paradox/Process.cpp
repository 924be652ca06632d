// SPDX-License-Identifier: GPL-3.0-or-later
#include "Process.h"
#include "Fnv1a.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace pdx::detail {

namespace {

std::string readSmall(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string s;
    char buf[1024];
    while (in && s.size() < 64 * 1024) {
        in.read(buf, sizeof buf);
        s.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    return s;
}

struct StatLine {
    bool found = false;
    char state = '?';
    std::string startTicks;
};

// /proc/<pid>/stat: the state and the start time in clock ticks since boot. The command
// name in parentheses may hold anything, so the fields are counted from its last ')'.
StatLine readStat(std::uint64_t pid)
{
    StatLine out;
    const std::string s = readSmall("/proc/" + std::to_string(pid) + "/stat");
    const auto close = s.rfind(')');
    if (close == std::string::npos)
        return out;
    std::istringstream rest(s.substr(close + 1));
    std::vector<std::string> fields;
    std::string f;
    while (rest >> f && fields.size() < 20)
        fields.push_back(f);
    if (fields.size() < 20 || fields[0].size() != 1)
        return out;
    out.found = true;
    out.state = fields[0][0];
    out.startTicks = fields[19];
    return out;
}

// The start stamp: this boot's identity and the start time since boot, so that neither a
// reboot nor a reused id can pass for the same process.
std::uint64_t startStamp(const StatLine& st)
{
    if (!st.found)
        return 0;
    std::uint64_t h = fnv1a(readSmall("/proc/sys/kernel/random/boot_id") + ':' + st.startTicks);
    return h == 0 ? 1 : h;
}

} // namespace

const ProcessIdentity& thisProcess()
{
    static const ProcessIdentity me = [] {
        ProcessIdentity p;
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0)
            p.host = name;
        if (p.host.empty())
            p.host = "localhost";
        p.pid = static_cast<std::uint64_t>(::getpid());
        p.start = startStamp(readStat(p.pid));
        return p;
    }();
    return me;
}

bool processRunning(std::uint64_t pid, std::uint64_t start)
{
    if (pid == 0 || pid > 0x7FFFFFFF)
        return false;
    const StatLine st = readStat(pid);
    if (st.found) {
        if (st.state == 'Z' || st.state == 'X')
            return false; // ended, only not reaped yet
        return start == 0 || startStamp(st) == start;
    }
    // Without /proc: whether the id is taken at all.
    if (::kill(static_cast<pid_t>(pid), 0) == 0)
        return true;
    return errno == EPERM;
}

} // namespace pdx::detail
