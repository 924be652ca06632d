// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the engine on a table shaped like a permission profile table: a name and 204
// small integers per row, 20,000 rows. The scan is measured in the same run as a plain
// sequential read of the file (the floor) and as pxlib's record loop (the yardstick).

#include "PxRef.h"
#include "TempDir.h"

#include <Paradox.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kShortFields = 204;
constexpr int kProfileRows = 20000;

struct ProfileTable {
    rwtest::TempDir dir;
    fs::path path;
    std::unique_ptr<pdx::Session> session;
};

std::unique_ptr<pdx::Session> makeSession(const fs::path& work)
{
    fs::create_directories(work / "priv");
    fs::create_directories(work / "net");
    auto s = std::make_unique<pdx::Session>("bench");
    s->setPrivateDir((work / "priv").string());
    s->setNetDir((work / "net").string());
    s->activate();
    return s;
}

std::unique_ptr<pdx::Table> openTable(pdx::Session& session, const fs::path& path)
{
    auto t = std::make_unique<pdx::Table>(session);
    t->setDirectory(path.parent_path().string());
    t->setTableName(path.filename().string());
    t->open();
    return t;
}

// One table per row count, built once per run.
ProfileTable& profileTable(int rows)
{
    static std::map<int, std::unique_ptr<ProfileTable>> tables;
    auto& slot = tables[rows];
    if (slot)
        return *slot;
    slot = std::make_unique<ProfileTable>();
    ProfileTable& t = *slot;
    t.path = t.dir / "PROFILE.DB";
    pdx::TableSpec spec;
    spec.fields.push_back({"Name", pdx::FieldType::Alpha, 40});
    for (int i = 1; i <= kShortFields; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "R%03d", i);
        spec.fields.push_back({name, pdx::FieldType::Short, 0});
    }
    // Built in one go: appending 20,000 rows one synced post at a time would take minutes.
    std::vector<std::vector<std::optional<std::string>>> data;
    data.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        std::vector<std::optional<std::string>> row;
        row.reserve(kShortFields + 1);
        row.emplace_back("Benutzer " + std::to_string(r) + " Müller");
        for (int f = 1; f <= kShortFields; ++f)
            row.emplace_back(std::to_string((r + f) % 3));
        data.push_back(std::move(row));
    }
    pdx::createTableWithRows(t.path.string(), spec, data);
    t.session = makeSession(t.dir / "work");
    // One synced change pushes the freshly written file to the disk, so the first timed
    // update does not pay for writing the whole table.
    auto table = openTable(*t.session, t.path);
    table->first();
    table->edit();
    table->setInteger(1, 1);
    table->post();
    return t;
}

void BM_FullScan(benchmark::State& state)
{
    ProfileTable& t = profileTable(kProfileRows);
    for (auto _ : state) {
        auto table = openTable(*t.session, t.path);
        std::uint64_t sum = 0;
        for (table->first(); !table->eof(); table->next()) {
            sum += table->asString(0).size();
            for (int f = 1; f <= kShortFields; ++f)
                sum += table->isNull(f) ? 0 : static_cast<std::uint64_t>(table->asInteger(f));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProfileRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(t.path)));
}

void BM_PlainRead(benchmark::State& state)
{
    ProfileTable& t = profileTable(kProfileRows);
    std::vector<char> buf(64 * 1024);
    for (auto _ : state) {
        std::FILE* f = std::fopen(t.path.string().c_str(), "rb");
        std::uint64_t sum = 0;
        size_t n = 0;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
            for (size_t i = 0; i < n; i += 64)
                sum += static_cast<unsigned char>(buf[i]);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProfileRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(t.path)));
}

void BM_PxlibLoop(benchmark::State& state)
{
    ProfileTable& t = profileTable(kProfileRows);
    for (auto _ : state)
        benchmark::DoNotOptimize(pxref::scanWithPxlib(t.path.string()));
    state.SetItemsProcessed(state.iterations() * kProfileRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(t.path)));
}

// Rows rewritten in place, one post each, as a profile save does: the first N rows of the
// profile table, N = all of them and a quarter of them, to show the cost per row is flat.
void BM_UpdateRows(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    ProfileTable& t = profileTable(kProfileRows);
    auto table = openTable(*t.session, t.path);
    // Every pass really changes every row it visits (a row posted unchanged may cost
    // nothing), and each pass, repetitions included, another column.
    static int pass = 0;
    for (auto _ : state) {
        const int field = 1 + pass++ % kShortFields;
        int done = 0;
        for (table->first(); !table->eof() && done < rows; table->next(), ++done) {
            const std::int64_t v = table->asInteger(field);
            table->edit();
            table->setInteger(field, (v + 1) % 3);
            table->post();
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Open(benchmark::State& state)
{
    ProfileTable& t = profileTable(kProfileRows);
    for (auto _ : state) {
        auto table = openTable(*t.session, t.path);
        benchmark::DoNotOptimize(table->recordCount());
    }
}

// The ratios of these three are what counts; medians of five keep a busy machine out of them.
BENCHMARK(BM_FullScan)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxlibLoop)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
// Each pass is many seconds of synced writes: one iteration, three repetitions against the
// noise of the disk.
BENCHMARK(BM_UpdateRows)
    ->Arg(kProfileRows / 4)
    ->Arg(kProfileRows)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

// Prints the ratios the figures are judged by after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Repeated benchmarks count by their median, the others by their single result.
        for (const Run& r : runs) {
            const bool single =
                r.run_type == Run::RT_Iteration && r.iterations > 0 && r.repetitions <= 1;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (single || median)
                m_times[r.run_name.function_name + argsOf(r)] = {r.GetAdjustedRealTime(),
                                                                 r.GetAdjustedCPUTime()};
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // On a busy machine the wall clock also counts other programs; CPU time does not.
        auto ratio = [this](const std::string& a, const std::string& b) {
            auto x = m_times.find(a), y = m_times.find(b);
            if (x == m_times.end() || y == m_times.end() || y->second.first <= 0 ||
                y->second.second <= 0)
                return;
            std::printf("%s / %s = %.2f (wall), %.2f (CPU)\n", a.c_str(), b.c_str(),
                        x->second.first / y->second.first, x->second.second / y->second.second);
        };
        ratio("BM_FullScan", "BM_PlainRead");
        ratio("BM_PxlibLoop", "BM_FullScan");
        ratio("BM_UpdateRows/" + std::to_string(kProfileRows),
              "BM_UpdateRows/" + std::to_string(kProfileRows / 4));
    }

private:
    static std::string argsOf(const Run& r)
    {
        return r.run_name.args.empty() ? std::string() : "/" + r.run_name.args;
    }

    std::map<std::string, std::pair<double, double>> m_times; // wall, CPU
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
