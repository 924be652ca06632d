// SPDX-License-Identifier: GPL-3.0-or-later
// The heavy paths of the profile layer on tables of a size that large homes reach: switching
// to the care product, saving a care profile with its user update as the window saves it,
// with backups on and off (also while a product holds the directory, which costs the look at
// the lock files), the start-up repair.

#include "Backups.h"
#include "LockHolder.h"
#include "PermissionTree.h"
#include "ProfileFixture.h"
#include "ProfileRepair.h"
#include "ProfileStore.h"
#include "ScriptedPrompts.h"
#include "TableBackup.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

using rwtest::Row;

constexpr int kProfiles = 200;
constexpr int kUsers = 10000;
constexpr int kUsersWithProfile = 2000;
constexpr int kOldRows = 10000;
constexpr const char* kSavedIntnr = "100";

// Appending instead of operator+ keeps GCC 12's -Wrestrict false alarm quiet at -O2.
std::string numbered(const char* prefix, int n)
{
    std::string text(prefix);
    text.append(std::to_string(n));
    return text;
}

std::string profileName(int i)
{
    return numbered("Profil ", 1000 + i);
}

std::vector<Row> careProfiles()
{
    std::vector<Row> rows;
    for (int i = 0; i < kProfiles; ++i) {
        Row row{{"BESCHREIBUNG", profileName(i)}, {"INTNR", std::to_string(i)}};
        for (const std::string& field : rwtest::userLevelNames())
            row[field] = std::to_string(1 + (i + static_cast<int>(field.size())) % 4);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> careUsers()
{
    std::vector<Row> rows;
    // Every fifth user has the saved profile.
    for (int i = 0; i < kUsers; ++i) {
        Row row{{"NAME", numbered("user", i)},
                {"ProfilID",
                 i % (kUsers / kUsersWithProfile) == 0 ? kSavedIntnr : std::to_string(i % 97)}};
        const std::string noAccess = "1";
        for (const std::string& field : rwtest::userLevelNames())
            row[field] = noAccess;
        rows.push_back(std::move(row));
    }
    return rows;
}

struct CareSetup {
    rwtest::Installation inst;
    pdx::Table profileTab{inst.session()};
    rwtest::ScriptedPrompts prompts;
    rw::ProfileStore store{inst.session(), profileTab, inst.qProgramDir(), prompts};
    rw::PermissionTree tree{1};

    explicit CareSetup(bool withUsers)
    {
        inst.addExecutable(1);
        rwtest::writeTable(inst.session(), inst.path("KUR_PROFILE.DB"), rwtest::careProfileFields(),
                           careProfiles());
        if (withUsers)
            rwtest::writeTableWithPxlib(inst.path("KUR_UserID.DB"), rwtest::userFields(),
                                        careUsers());
    }
};

void BM_SwitchToCareProduct(benchmark::State& state)
{
    CareSetup setup(false);
    for (auto _ : state) {
        const rw::SwitchResult r = setup.store.switchProduct(setup.tree);
        if (r.outcome != rw::SwitchOutcome::Ok || r.list.names.size() != kProfiles ||
            r.list.load != rw::LoadOutcome::Loaded)
            state.SkipWithError("switch failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SwitchToCareProduct)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// productsRunning: a product holds the directory (a live lock on PDOXUSRS.LCK) all along. The
// program directory holds a few hundred other files, as a real one does, so that looking
// through it for lock files costs what it costs there.
// backups: as the window saves, with backups on (into a temporary directory); the copies
// are made by a save before the timed ones, as the first save of a run makes them, so that
// what is timed is every later save's cost of having them on. Compare the CPU columns.
// One installation for each pair of arguments, kept over the repetitions: making the user
// table costs far more than a save.
struct SaveSetup {
    CareSetup care{true};
    std::unique_ptr<rwtest::LockHolder> product;
    rwtest::TempDir backupRoot;
    rw::Backups backups{QString::fromStdString(backupRoot.str()), 20};
    int level = 1;
    bool ok = true;

    SaveSetup(bool productsRunning, bool withBackups)
    {
        for (int i = 0; i < 400; ++i)
            std::ofstream(care.inst.path(numbered("MODUL", i) + ".DLL")) << "x";
        if (productsRunning) {
            product = std::make_unique<rwtest::LockHolder>(care.inst.programDir());
            ok = product->holding();
        }
        if (withBackups)
            care.store.setBackups(&backups);
        care.store.switchProduct(care.tree);
        ok = ok && care.store.loadItems(care.tree, QString::fromStdString(profileName(100))) ==
                       rw::LoadOutcome::Loaded;
        // The first save of a run makes the backups; the timed ones are the later saves.
        ok = ok && save();
    }
    ~SaveSetup() { care.store.setBackups(nullptr); }

    bool save()
    {
        care.tree.setState(care.tree.findById(161).front(), level = level % 4 + 1);
        const rw::SaveResult r = care.store.saveChanges(care.tree);
        return r.outcome == rw::SaveOutcome::Saved && r.users &&
               r.users->count == kUsersWithProfile;
    }
};

void BM_SaveCareProfileWithUsers(benchmark::State& state)
{
    static std::map<std::pair<bool, bool>, std::unique_ptr<SaveSetup>> setups;
    const std::pair<bool, bool> key{state.range(0) != 0, state.range(1) != 0};
    std::unique_ptr<SaveSetup>& setup = setups[key];
    if (!setup)
        setup = std::make_unique<SaveSetup>(key.first, key.second);
    if (!setup->ok)
        state.SkipWithError("setup failed");
    for (auto _ : state)
        if (!setup->save())
            state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveCareProfileWithUsers)
    ->ArgNames({"productsRunning", "backups"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The copy taken before the first change of a run: the 10,000-row user table with its
// companions, into a fresh backup directory, the rotation included.
void BM_BackupUserTable(benchmark::State& state)
{
    CareSetup setup(true);
    rwtest::TempDir root;
    const std::string table = setup.inst.path("KUR_UserID.DB");
    for (auto _ : state) {
        const pdx::Backup b = pdx::backupTable(table, root.str(), 20);
        benchmark::DoNotOptimize(b);
    }
    state.counters["bytes"] = double(std::filesystem::file_size(table));
}
BENCHMARK(BM_BackupUserTable)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The first save of a run with backups on: the profile table and the user table are copied
// before their first write. Compare with BM_SaveCareProfileWithUsers.
void BM_FirstSaveOfARunWithBackups(benchmark::State& state)
{
    CareSetup setup(true);
    rwtest::TempDir root;
    setup.store.switchProduct(setup.tree);
    if (setup.store.loadItems(setup.tree, QString::fromStdString(profileName(100))) !=
        rw::LoadOutcome::Loaded)
        state.SkipWithError("profile not loaded");
    int level = 1;
    for (auto _ : state) {
        state.PauseTiming();
        rw::Backups backups(QString::fromStdString(root.str()), 20);
        setup.store.setBackups(&backups);
        state.ResumeTiming();
        setup.tree.setState(setup.tree.findById(161).front(), level = level % 4 + 1);
        const rw::SaveResult r = setup.store.saveChanges(setup.tree);
        if (r.outcome != rw::SaveOutcome::Saved || !r.users || r.users->count != kUsersWithProfile)
            state.SkipWithError("save failed");
        setup.store.setBackups(nullptr);
    }
}
BENCHMARK(BM_FirstSaveOfARunWithBackups)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_RepairOldRows(benchmark::State& state)
{
    rwtest::Installation inst;
    rwtest::ScriptedPrompts prompts;
    std::vector<pdx::FieldDef> fields{rwtest::nameField(), rwtest::levelField(2)};
    for (int id = 161; id <= 171; ++id)
        fields.push_back(rwtest::levelField(id));
    std::vector<Row> rows;
    for (int i = 0; i < kOldRows; ++i)
        rows.push_back({{"BESCHREIBUNG", profileName(i)}, {"2", std::to_string(2 + i % 3)}});
    const std::string pristine = inst.path("pristine.db");
    rwtest::writeTableWithPxlib(pristine, fields, rows);

    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(pristine, inst.path("KUR_PROFILE.DB"),
                                   std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        const rw::RepairResult r =
            rw::FixProfileTables(inst.session(), inst.qProgramDir(), prompts);
        if (r.failed || r.rowsChanged != kOldRows) {
            static std::string why;
            why = "repair failed after " + std::to_string(r.rowsChanged) +
                  " rows: " + prompts.errors.join(' ').toStdString();
            state.SkipWithError(why.c_str());
        }
    }
}
BENCHMARK(BM_RepairOldRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
