// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up as a whole process, start to the first product's tree painted, against a bare
// Qt window showing a 200-item tree (bare-window): rechtewart on a sample installation with
// RW_QUIT_AFTER_FIRST_PAINT=1, both on the offscreen platform with a home of their own. The
// two run in turns; the medians of CPU time, wall time and peak memory and their ratios are
// printed (goal: at most 1.15 times the bare window's on each).
//
//   bench_startup [RUNS]     (default 15 runs of each)

#include "SampleSuite.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct Figures {
    double cpuMs = 0;
    double wallMs = 0;
    double maxRssMib = 0;
};

// Runs argv with its output thrown away; false when it could not be started or failed.
bool runOnce(const std::vector<std::string>& args, const std::vector<std::string>& env, Figures& f)
{
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    struct rusage ru {};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    f.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.cpuMs = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
    f.maxRssMib = static_cast<double>(ru.ru_maxrss) / 1024;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    rwtest::TempDir work;
    const std::string install = (work / "install").string();
    rw::samplesuite::writeSampleInstallation(install);
    const std::string home = (work / "home").string();
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                    "HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/.config",
                                    "XDG_CACHE_HOME=" + home + "/.cache",
                                    "XDG_DATA_HOME=" + home + "/.local/share",
                                    "XDG_RUNTIME_DIR=" + work.str(),
                                    "TMPDIR=" + work.str(),
                                    "RW_QUIT_AFTER_FIRST_PAINT=1"};
    if (const char* path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    const std::vector<std::string> ours = {RW_RECHTEWART, install};
    const std::vector<std::string> bare = {RW_BARE_WINDOW};

    Figures f;
    // A first run of each fills the caches and writes the settings of a first start.
    if (!runOnce(ours, env, f) || !runOnce(bare, env, f)) {
        std::fprintf(stderr, "rechtewart or the bare window did not end after its first paint\n");
        return 1;
    }
    std::vector<double> cpu[2], wall[2], rss[2], cpuRatio, wallRatio, rssRatio;
    for (int i = 0; i < runs; ++i) {
        Figures a, b;
        // In turns, so that a machine whose speed drifts does not favour one of them.
        if (!runOnce(ours, env, a) || !runOnce(bare, env, b)) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        cpu[0].push_back(a.cpuMs);
        wall[0].push_back(a.wallMs);
        rss[0].push_back(a.maxRssMib);
        cpu[1].push_back(b.cpuMs);
        wall[1].push_back(b.wallMs);
        rss[1].push_back(b.maxRssMib);
        cpuRatio.push_back(a.cpuMs / b.cpuMs);
        wallRatio.push_back(a.wallMs / b.wallMs);
        rssRatio.push_back(a.maxRssMib / b.maxRssMib);
    }
    std::printf("%d runs each, medians\n", runs);
    std::printf("rechtewart:  %7.1f ms CPU  %7.1f ms wall  %6.1f MiB peak\n", median(cpu[0]),
                median(wall[0]), median(rss[0]));
    std::printf("bare window: %7.1f ms CPU  %7.1f ms wall  %6.1f MiB peak\n", median(cpu[1]),
                median(wall[1]), median(rss[1]));
    std::printf("rechtewart / bare window (median of the pairs): CPU %.2f, wall %.2f, peak "
                "memory %.2f; goal: at most 1.15 each\n",
                median(cpuRatio), median(wallRatio), median(rssRatio));
    return 0;
}
