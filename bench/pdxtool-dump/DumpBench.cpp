// SPDX-License-Identifier: GPL-3.0-or-later
// `pdxtool dump` as a whole process, start to exit, against two readers on pxlib printing
// the same values: pxlib's plain record loop as a user of that library would write it
// (pxlib-loop, a small C program) and our test reference on pxlib (pxref-dump, which first
// gathers the whole table). Three kinds of table: one shaped like a permission profile table
// (a name and 204 small integers per row, some blank), a keyed table of short records, and
// one of long text fields, some with umlauts. Every program writes into a pipe that this
// process drains, as a shell redirection or a pipeline would. Before timing, the outputs are
// compared from their field list on: the race is only fair if all print the same thing.

#include "PxRef.h"
#include "TempDir.h"

#include <Paradox.h>
#include <benchmark/benchmark.h>

#include <algorithm>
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
constexpr int kShortRows = 20000;
constexpr int kKeyedRows = 100000;
constexpr int kTextFields = 6;
constexpr int kTextRows = 20000;

using Rows = std::vector<std::vector<std::optional<std::string>>>;

struct DumpTable {
    const char* kind;
    int rows;
    rwtest::TempDir dir;
    fs::path path;
};

void create(DumpTable& t, const pdx::TableSpec& spec, const Rows& rows)
{
    pdx::createTableWithRows(t.path.string(), spec, rows);
}

// A name and 204 levels 1 to 4 as the products store them, every seventh one never set.
void makeShortTable(DumpTable& t)
{
    pdx::TableSpec spec;
    spec.fields.push_back({"Name", pdx::FieldType::Alpha, 40});
    for (int i = 1; i <= kShortFields; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "R%03d", i);
        spec.fields.push_back({name, pdx::FieldType::Short, 0});
    }
    Rows rows;
    rows.reserve(kShortRows);
    for (int r = 0; r < kShortRows; ++r) {
        std::vector<std::optional<std::string>> row;
        row.reserve(kShortFields + 1);
        row.emplace_back("Benutzer " + std::to_string(r) + " Müller");
        for (int f = 1; f <= kShortFields; ++f) {
            if ((r + f) % 7 == 0)
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(std::to_string(1 + (r + f) % 4));
        }
        rows.push_back(std::move(row));
    }
    create(t, spec, rows);
}

// A user table with a primary key: an identifier, a number, a level and a name.
void makeKeyedTable(DumpTable& t)
{
    pdx::TableSpec spec;
    spec.fields = {{"Kennung", pdx::FieldType::Alpha, 12},
                   {"Nummer", pdx::FieldType::Long, 0},
                   {"Stufe", pdx::FieldType::Short, 0},
                   {"Name", pdx::FieldType::Alpha, 40}};
    spec.keyFields = 1;
    Rows rows;
    rows.reserve(kKeyedRows);
    for (int r = 0; r < kKeyedRows; ++r) {
        char id[16];
        std::snprintf(id, sizeof id, "K%07d", (r * 7919) % kKeyedRows);
        rows.push_back(
            {std::string(id), std::to_string(r * 13 - 5000),
             r % 9 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(r % 5)),
             (r % 3 == 0 ? "Jürgen Weiß " : "Hans Berger ") + std::to_string(r)});
    }
    create(t, spec, rows);
}

// Six long text fields: notes of 150 to 250 characters, one in four with umlauts, a few with
// a tab or a backslash that the dump escapes.
void makeTextTable(DumpTable& t)
{
    pdx::TableSpec spec;
    for (int i = 1; i <= kTextFields; ++i)
        spec.fields.push_back({"Notiz" + std::to_string(i), pdx::FieldType::Alpha, 255});
    const std::string plain = "Zugriff auf die Stammdaten der Einrichtung, Auswertungen und "
                              "Abrechnung nach Rücksprache mit der Leitung freigegeben; ";
    const std::string words[] = {"Pflegeplanung ", "Dienstplan ", "Bewohnerakte ", "Tagesbericht "};
    Rows rows;
    rows.reserve(kTextRows);
    for (int r = 0; r < kTextRows; ++r) {
        std::vector<std::optional<std::string>> row;
        for (int f = 0; f < kTextFields; ++f) {
            if ((r + f) % 11 == 0) {
                row.emplace_back(std::nullopt);
                continue;
            }
            std::string text;
            const std::size_t length = 150 + static_cast<std::size_t>((r * 31 + f * 17) % 100);
            if ((r + f) % 4 == 0)
                text = plain;
            if ((r + f) % 50 == 1)
                text += "Pfad C:\\Daten\tTab ";
            while (text.size() < length)
                text += words[(r + f + text.size()) % 4];
            // Cut at a character's start, never inside an umlaut's two bytes.
            std::size_t cut = std::min(text.size(), length);
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text.resize(cut);
            row.emplace_back(std::move(text));
        }
        rows.push_back(std::move(row));
    }
    create(t, spec, rows);
}

// The tables' places; makeTables() writes them.
const std::vector<DumpTable*>& dumpTables()
{
    static const std::vector<DumpTable*> tables = {new DumpTable{"short", kShortRows, {}, {}},
                                                   new DumpTable{"keyed", kKeyedRows, {}, {}},
                                                   new DumpTable{"text", kTextRows, {}, {}}};
    return tables;
}

void makeTables()
{
    const auto& t = dumpTables();
    makeShortTable(*t[0]);
    makeKeyedTable(*t[1]);
    makeTextTable(*t[2]);
}

struct ProcessRun {
    bool ok = false;
    std::size_t bytes = 0;
    double cpuSeconds = 0; // the child's user and system time
    double maxRssMib = 0;  // the child's peak resident memory
    std::string out;       // kept only when asked for
};

// Runs `program args` with its standard output on a pipe we read to the end.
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
    run.maxRssMib = static_cast<double>(ru.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct Program {
    const char* name;
    const char* path;
};

const Program kPrograms[] = {
    {"pdxtool", RW_PDXTOOL},
#ifdef RW_PXLIB_LOOP
    {"pxlib-loop", RW_PXLIB_LOOP},
#endif
    {"pxref-dump", RW_PXREF_DUMP},
};

std::vector<std::string> argsFor(const Program& program, const fs::path& table)
{
    if (std::string(program.name) == "pdxtool")
        return {"dump", table.string()};
    return {table.string()};
}

// The record lines without their numbers, sorted, after the field lines: the readers may
// walk a keyed table's blocks in another order, which is no difference in what they print.
std::vector<std::string> comparable(const std::string& out)
{
    std::vector<std::string> lines = pxref::bodyLines(out);
    for (std::string& line : lines)
        if (line.rfind("rec ", 0) == 0)
            line.erase(0, line.find(':'));
    std::sort(lines.begin(), lines.end());
    return lines;
}

void BM_DumpProcess(benchmark::State& state, const DumpTable* table, Program program)
{
    const auto args = argsFor(program, table->path);
    double cpu = 0, rss = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        ProcessRun r = runDump(program.path, args, false);
        if (!r.ok) {
            state.SkipWithError("the program failed");
            return;
        }
        cpu += r.cpuSeconds;
        rss = std::max(rss, r.maxRssMib);
        bytes += r.bytes;
    }
    state.counters["child_cpu_ms"] =
        benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["child_max_rss_mib"] = rss;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * table->rows);
}

// Prints per table how many times faster pdxtool is than each reference, by wall clock and
// by the children's CPU time (medians), and the peak memory of each.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")
                continue;
            auto cpu = r.counters.find("child_cpu_ms");
            auto rss = r.counters.find("child_max_rss_mib");
            m_times[r.run_name.function_name] = {r.GetAdjustedRealTime(),
                                                 cpu == r.counters.end() ? 0.0 : cpu->second.value,
                                                 rss == r.counters.end() ? 0.0 : rss->second.value};
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, v] : m_times)
            std::printf("%s: %.1f ms wall, %.1f ms CPU (medians), %.1f MiB peak\n", name.c_str(),
                        v.wall, v.cpu, v.rss);
        for (const DumpTable* t : dumpTables()) {
            auto ours = m_times.find(key(t, "pdxtool"));
            if (ours == m_times.end() || ours->second.wall <= 0 || ours->second.cpu <= 0)
                continue;
            for (const Program& p : kPrograms) {
                auto ref = m_times.find(key(t, p.name));
                if (p.name == std::string("pdxtool") || ref == m_times.end())
                    continue;
                std::printf("%s table: pdxtool dump is %.2f times faster than %s (wall), %.2f "
                            "(CPU)%s\n",
                            t->kind, ref->second.wall / ours->second.wall, p.name,
                            ref->second.cpu / ours->second.cpu,
                            p.name == std::string("pxlib-loop") ? "; goal: 5" : "");
            }
        }
    }

private:
    static std::string key(const DumpTable* t, const char* program)
    {
        return std::string("dump/") + t->kind + "/" + program;
    }
    struct Figures {
        double wall, cpu, rss;
    };
    std::map<std::string, Figures> m_times;
};

// Writes the tables and checks that every program prints the same values: the race is only
// fair if all print the same thing. 0 when they do.
int makeAndCompare()
{
    makeTables();
    for (const DumpTable* t : dumpTables()) {
        std::optional<std::vector<std::string>> first;
        for (const Program& p : kPrograms) {
            const ProcessRun run = runDump(p.path, argsFor(p, t->path), true);
            std::vector<std::string> lines = comparable(run.out);
            if (!run.ok || (first && lines != *first)) {
                std::fprintf(stderr,
                             "%s does not print the %s table as pdxtool does; nothing "
                             "timed.\n",
                             p.name, t->kind);
                return 1;
            }
            if (!first)
                first = std::move(lines);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The tables are written and the outputs compared in a child process, so that this one
    // stays small: a program started from it counts this process's peak memory as its own.
    for (DumpTable* t : dumpTables())
        t->path = t->dir / (std::string(t->kind) + ".DB");
    const pid_t setup = ::fork();
    if (setup == 0)
        ::_exit(makeAndCompare());
    int status = 0;
    while (setup > 0 && ::waitpid(setup, &status, 0) < 0 && errno == EINTR) {
    }
    if (setup < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    for (const DumpTable* t : dumpTables()) {
        // --benchmark_enable_random_interleaving=true runs the programs in turns, so that a
        // machine whose speed drifts does not favour one of them.
        for (const Program& p : kPrograms)
            benchmark::RegisterBenchmark((std::string("dump/") + t->kind + "/" + p.name).c_str(),
                                         BM_DumpProcess, t, p)
                ->UseRealTime()
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
