// SPDX-License-Identifier: GPL-3.0-or-later
// `pdxtool dump` as a whole process, start to exit, against pxlib's reader printing the
// same values (pxref-dump), on a table shaped like a permission profile table: a name and
// 204 small integers per row, some of them blank, 20,000 rows. Both programs write into a
// pipe that this process drains, as a shell redirection or a pipeline would. Before timing,
// the two outputs are compared from their field list on: the race is only fair if both
// print the same thing.

#include "PxRef.h"
#include "TempDir.h"

#include <Paradox.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kShortFields = 204;
constexpr int kRows = 20000;

struct DumpTable {
    rwtest::TempDir dir;
    fs::path path;
};

const DumpTable& dumpTable()
{
    static const DumpTable* table = [] {
        auto* t = new DumpTable;
        t->path = t->dir / "PROFILE.DB";
        pdx::TableSpec spec;
        spec.fields.push_back({"Name", pdx::FieldType::Alpha, 40});
        for (int i = 1; i <= kShortFields; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "R%03d", i);
            spec.fields.push_back({name, pdx::FieldType::Short, 0});
        }
        std::vector<std::vector<std::optional<std::string>>> rows;
        rows.reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            std::vector<std::optional<std::string>> row;
            row.reserve(kShortFields + 1);
            row.emplace_back("Benutzer " + std::to_string(r) + " Müller");
            for (int f = 1; f <= kShortFields; ++f) {
                // Levels 1 to 4 as the products store them, every seventh one never set.
                if ((r + f) % 7 == 0)
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(std::to_string(1 + (r + f) % 4));
            }
            rows.push_back(std::move(row));
        }
        pdx::createTableWithRows(t->path.string(), spec, rows);
        return t;
    }();
    return *table;
}

struct ProcessRun {
    bool ok = false;
    std::size_t bytes = 0;
    double cpuSeconds = 0; // the child's user and system time
    std::string out;       // kept only when asked for
};

// Runs `program dump-args table` with its standard output on a pipe we read to the end.
ProcessRun runDump(const char* program, const std::vector<std::string>& args, bool keep)
{
    ProcessRun run;
    int fd[2];
    if (::pipe(fd) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd[1], 1);
    posix_spawn_file_actions_addclose(&actions, fd[0]);
    posix_spawn_file_actions_addclose(&actions, fd[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd[1]);
    if (rc != 0) {
        ::close(fd[0]);
        return run;
    }
    static char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.bytes += static_cast<std::size_t>(n);
        if (keep)
            run.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd[0]);
    int status = 0;
    struct rusage ru {};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    run.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::vector<std::string> argsFor(const char* program, const fs::path& table)
{
    if (std::string(program) == RW_PDXTOOL)
        return {"dump", table.string()};
    return {table.string()};
}

void BM_DumpProcess(benchmark::State& state, const char* program)
{
    const DumpTable& t = dumpTable();
    const auto args = argsFor(program, t.path);
    double cpu = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        ProcessRun r = runDump(program, args, false);
        if (!r.ok) {
            state.SkipWithError("the program failed");
            return;
        }
        cpu += r.cpuSeconds;
        bytes += r.bytes;
    }
    state.counters["child_cpu_ms"] =
        benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Medians of five runs keep a busy machine out of the ratio.
BENCHMARK_CAPTURE(BM_DumpProcess, pdxtool, RW_PDXTOOL)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DumpProcess, pxlib, RW_PXREF_DUMP)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Prints how many times faster pdxtool is, by wall clock and by the children's CPU time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")
                continue;
            auto cpu = r.counters.find("child_cpu_ms");
            m_times[r.run_name.function_name] = {r.GetAdjustedRealTime(),
                                                 cpu == r.counters.end() ? 0.0 : cpu->second.value};
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto ours = m_times.find("BM_DumpProcess/pdxtool");
        auto ref = m_times.find("BM_DumpProcess/pxlib");
        for (const auto& [name, v] : m_times)
            std::printf("%s: %.1f ms wall, %.1f ms CPU (medians)\n", name.c_str(), v.first,
                        v.second);
        if (ours == m_times.end() || ref == m_times.end() || ours->second.first <= 0 ||
            ours->second.second <= 0)
            return;
        std::printf("pdxtool dump is %.2f times faster than pxlib's reader (wall), %.2f (CPU); "
                    "goal: 4\n",
                    ref->second.first / ours->second.first,
                    ref->second.second / ours->second.second);
    }

private:
    std::map<std::string, std::pair<double, double>> m_times; // wall ms, CPU ms
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const DumpTable& t = dumpTable();
    const ProcessRun ours = runDump(RW_PDXTOOL, argsFor(RW_PDXTOOL, t.path), true);
    const ProcessRun ref = runDump(RW_PXREF_DUMP, argsFor(RW_PXREF_DUMP, t.path), true);
    if (!ours.ok || !ref.ok || pxref::bodyLines(ours.out) != pxref::bodyLines(ref.out)) {
        std::fprintf(stderr, "pdxtool and pxlib do not print the same values; nothing timed.\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
