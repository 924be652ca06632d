// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of inserts and deletes in a keyed table with one secondary index (a copy of the real
// CUSTOMER table, keyed on its number, indexed on City): 10,000 inserts at random key places,
// then the same 10,000 rows deleted, into a table that already holds a few rows or tens of
// thousands. Every operation is one journalled change of table, primary and secondary index.
// A change touches the blocks along one path of each index, so the cost per operation must
// stay flat as the table grows.
//
// The files live on a memory file system where there is one (TMPDIR=/dev/shm is set by the
// program when it exists), so that the figures show the engine's work rather than the disk's
// sync latency, which is the same for every change.

#include "FieldCodec.h"
#include "KeyedWrite.h"
#include "TableFile.h"
#include "TempDir.h"
#include "Verify.h"

#include <Paradox.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace pdx::detail;

namespace {

constexpr int kOps = 10000;

struct Work {
    rwtest::TempDir dir;
    fs::path table;
    WriteContext ctx;
};

std::unique_ptr<Work> freshCustomerCopy()
{
    auto w = std::make_unique<Work>();
    fs::create_directories(w->dir / "priv");
    fs::create_directories(w->dir / "net");
    fs::path src = rwtest::realFixturesDir();
    for (const char* ext : {".DB", ".PX", ".X06", ".Y06", ".MB"}) {
        fs::copy_file(src / (std::string("CUSTOMER") + ext),
                      w->dir / (std::string("CUSTOMER") + ext));
        fs::permissions(w->dir / (std::string("CUSTOMER") + ext), fs::perms::owner_write,
                        fs::perm_options::add);
    }
    w->table = w->dir / "CUSTOMER.DB";
    w->ctx = {(w->dir / "priv").string(), (w->dir / "net").string(), {}};
    return w;
}

// Rows with the given numbers, a city from a small set and a name.
std::vector<std::vector<std::uint8_t>> makeRows(const fs::path& table,
                                                const std::vector<int>& numbers)
{
    TableFile t(table.string(), {});
    const Header& h = t.header();
    static const char* cities[] = {"Aptos",  "Bonn",    "Essen", "Los Gatos", "Santa Cruz",
                                   "Soquel", "Zwickau", "Hamm",  "Kiel",      "Ulm"};
    std::vector<std::vector<std::uint8_t>> rows;
    for (int n : numbers) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(h.recordSize), 0);
        encodeText(h.fields[0], std::to_string(n), r.data(), t.codePage(), "CUSTOMER.DB");
        encodeText(h.fields[2], "Name" + std::to_string(n), r.data() + h.fields[2].offset,
                   t.codePage(), "CUSTOMER.DB");
        encodeText(h.fields[5], cities[n % 10], r.data() + h.fields[5].offset, t.codePage(),
                   "CUSTOMER.DB");
        rows.push_back(std::move(r));
    }
    return rows;
}

void BM_KeyedInsertThenDelete(benchmark::State& state)
{
    const int preload = static_cast<int>(state.range(0));
    std::mt19937 rng(7);
    // Numbers above the fixture's own, shuffled so that rows land all over the table.
    std::vector<int> numbers(static_cast<std::size_t>(preload + kOps));
    std::iota(numbers.begin(), numbers.end(), 1000);
    std::shuffle(numbers.begin(), numbers.end(), rng);
    std::vector<int> base(numbers.begin(), numbers.begin() + preload);
    std::vector<int> measured(numbers.begin() + preload, numbers.end());
    double insertUs = 0, deleteUs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = freshCustomerCopy();
        for (auto& r : makeRows(w->table, base))
            keyedInsert(w->ctx, w->table.string(), r);
        auto rows = makeRows(w->table, measured);
        state.ResumeTiming();

        auto t0 = std::chrono::steady_clock::now();
        for (auto& r : rows)
            keyedInsert(w->ctx, w->table.string(), r);
        auto t1 = std::chrono::steady_clock::now();
        std::shuffle(rows.begin(), rows.end(), rng);
        for (const auto& r : rows)
            keyedDelete(w->ctx, w->table.string(), RowLoc{0, 0}, r);
        auto t2 = std::chrono::steady_clock::now();
        insertUs = std::chrono::duration<double, std::micro>(t1 - t0).count() / kOps;
        deleteUs = std::chrono::duration<double, std::micro>(t2 - t1).count() / kOps;
        state.PauseTiming();
        if (!verifyTable(w->table.string(), {}).empty())
            state.SkipWithError("the table or an index is not valid afterwards");
        w.reset();
        state.ResumeTiming();
    }
    state.counters["rows_before"] = preload + 20;
    state.counters["us_per_insert"] = insertUs;
    state.counters["us_per_delete"] = deleteUs;
}

// Posts through the cursor, at two table sizes: updates of a non-key field, appends, deletes,
// each its own journalled change, and the same updates gathered into one batch. The cursor
// follows each change without re-reading the table, so the cost per post must not grow with
// the number of rows. keyed: 0 an unkeyed table, 1 keyed on its name.
struct CursorWork {
    rwtest::TempDir dir;
    std::unique_ptr<pdx::Session> session;
    std::unique_ptr<pdx::Table> table;
};

std::unique_ptr<CursorWork> cursorTable(int rows, bool keyed)
{
    auto w = std::make_unique<CursorWork>();
    fs::create_directories(w->dir / "priv");
    fs::create_directories(w->dir / "net");
    pdx::TableSpec spec;
    spec.fields = {{"Name", pdx::FieldType::Alpha, 30},
                   {"Level", pdx::FieldType::Short, 0},
                   {"Flags", pdx::FieldType::Long, 0}};
    spec.keyFields = keyed ? 1 : 0;
    std::vector<std::vector<std::optional<std::string>>> data;
    for (int i = 0; i < rows; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "U%07d", i * 2);
        data.push_back({std::string(name), "1", std::to_string(i)});
    }
    pdx::createTableWithRows((w->dir / "T.DB").string(), spec, data);
    w->session = std::make_unique<pdx::Session>("BENCH");
    w->session->setPrivateDir((w->dir / "priv").string());
    w->session->setNetDir((w->dir / "net").string());
    w->session->activate();
    w->table = std::make_unique<pdx::Table>(*w->session);
    w->table->setDirectory(w->dir.str());
    w->table->setTableName("T.DB");
    w->table->open();
    return w;
}

void BM_CursorPosts(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const bool keyed = state.range(1) != 0;
    constexpr int kPosts = 500;
    constexpr int kBatch = 2000;
    double updateUs = 0, appendUs = 0, deleteUs = 0, batchUs = 0;
    using Clock = std::chrono::steady_clock;
    auto us = [](Clock::time_point a, Clock::time_point b, int n) {
        return std::chrono::duration<double, std::micro>(b - a).count() / n;
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto w = cursorTable(rows, keyed);
        pdx::Table& t = *w->table;
        auto middle = [&] {
            t.first();
            for (int i = 0; i < rows / 2; ++i)
                t.next();
        };
        middle();
        state.ResumeTiming();

        auto t0 = Clock::now();
        for (int i = 0; i < kPosts; ++i) {
            t.edit();
            t.setInteger(1, 2);
            t.post();
            t.next();
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kPosts; ++i) {
            t.append();
            char name[16];
            std::snprintf(name, sizeof name, "U%07d", i * 2 + 1); // between existing keys
            t.setString(0, name);
            t.setInteger(2, i);
            t.post();
        }
        auto t2 = Clock::now();
        state.PauseTiming();
        middle();
        state.ResumeTiming();
        auto t3 = Clock::now();
        for (int i = 0; i < kPosts; ++i)
            t.deleteRecord();
        auto t4 = Clock::now();
        state.PauseTiming();
        t.first();
        state.ResumeTiming();
        auto t5 = Clock::now();
        t.beginBatch();
        for (int i = 0; i < kBatch && !t.eof(); ++i) {
            t.edit();
            t.setInteger(1, 3);
            t.post();
            t.next();
        }
        t.commitBatch();
        auto t6 = Clock::now();
        updateUs = us(t0, t1, kPosts);
        appendUs = us(t1, t2, kPosts);
        deleteUs = us(t3, t4, kPosts);
        batchUs = us(t5, t6, kBatch);
        state.PauseTiming();
        if (!verifyTable((w->dir / "T.DB").string(), {}).empty())
            state.SkipWithError("the table or its index is not valid afterwards");
        w.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["us_per_update"] = updateUs;
    state.counters["us_per_append"] = appendUs;
    state.counters["us_per_delete"] = deleteUs;
    state.counters["us_per_batched_update"] = batchUs;
}

} // namespace

BENCHMARK(BM_KeyedInsertThenDelete)->Arg(0)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CursorPosts)
    ->Args({2000, 0})
    ->Args({40000, 0})
    ->Args({2000, 1})
    ->Args({40000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && !std::getenv("RW_BENCH_ON_DISK"))
        ::setenv("TMPDIR", "/dev/shm", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
