// SPDX-License-Identifier: GPL-3.0-or-later
// Power cuts and failed syncs over every kind of change, keyed and unkeyed. The file layer's
// operation record of one change feeds the power-cut model (tests/support PowerCut), which
// builds every state a power cut after each operation may leave; each is recovered as the next
// session would and must hold the table as it was before the change or as the change left it,
// sound, and the change itself once its commit returned. Then each sync of the change fails in
// turn: the change must report the failure and leave the table old or new.

#include "PowerCut.h"
#include "EngineFixture.h"
#include "FaultInjection.h"
#include "Journal.h"
#include "TableBackup.h"
#include "Verify.h"

#include <cstdio>
#include <functional>

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;
using Seen = std::vector<std::vector<std::string>>;

void setAgeAt(pdx::Table& t, int row, int age)
{
    t.first();
    for (int i = 0; i < row; ++i)
        t.next();
    t.edit();
    t.setInteger(1, age);
    t.post();
}

void insertRow(pdx::Table& t, const std::string& name, int age)
{
    t.append();
    t.setString(0, name);
    t.setInteger(1, age);
    t.post();
}

void deleteAt(pdx::Table& t, int row)
{
    t.first();
    for (int i = 0; i < row; ++i)
        t.next();
    t.deleteRecord();
}

struct Scenario {
    const char* name;
    std::function<void()> setup;  // the table before (none for create)
    std::function<void()> change; // the change under test
};

struct Figures {
    int states = 0;
    int runs = 0;
    int damaged = 0;
    int lost = 0;
    int falseSuccesses = 0;
};

} // namespace

class PowerCut : public EngineTest, public ::testing::WithParamInterface<int> {
protected:
    int keyFields() const { return GetParam(); }
    std::string table() const { return file("P.DB"); }

    // The rows of the table in dir after recovery; nullopt when there is no table; throws
    // when it cannot be read or recovered.
    std::optional<Seen> recovered(const std::string& dir)
    {
        if (!fs::exists(fs::path(dir) / "P.DB"))
            return std::nullopt;
        pdx::Table t(session());
        t.setDirectory(dir);
        t.setTableName("P.DB");
        t.open();
        Seen out = rows(t);
        t.close();
        return out;
    }

    std::vector<Scenario> scenarios()
    {
        const int keys = keyFields();
        auto make = [this, keys]() {
            pdx::createTableWithRows(file("P.DB"), smallBlocks(keys), namedRows(58));
        };
        auto opened = [this]() {
            auto t = std::make_unique<pdx::Table>(session());
            t->setDirectory(dataDir());
            t->setTableName("P.DB");
            t->open();
            return t;
        };
        return {
            {"set", make, [=]() { setAgeAt(*opened(), 31, 1000); }},
            {"insert", make, [=]() { insertRow(*opened(), "R05", 5); }},
            {"delete", make, [=]() { deleteAt(*opened(), 3); }},
            {"batch", make,
             [=]() {
                 auto t = opened();
                 t->beginBatch();
                 setAgeAt(*t, 2, 200);
                 setAgeAt(*t, 35, 350);
                 insertRow(*t, "R10a", 10);
                 deleteAt(*t, 20);
                 t->commitBatch();
             }},
            {"create", []() {},
             [=, this]() {
                 pdx::createTableWithRows(file("P.DB"), smallBlocks(keys), namedRows(58));
             }},
            {"restore",
             [=, this]() {
                 make();
                 fs::create_directory(file("backups"));
                 pdx::backupTable(file("P.DB"), file("backups"), 3);
                 auto t = opened();
                 setAgeAt(*t, 1, 111);
                 deleteAt(*t, 30);
             },
             [=, this]() {
                 auto list = pdx::listBackups(file("backups"), "P.DB");
                 ASSERT_FALSE(list.empty());
                 pdx::restoreBackup(list.front().dir, dataDir());
             }},
        };
    }

    // Removes what the last scenario left in the data directory.
    void clearData()
    {
        for (const auto& e : fs::directory_iterator(m_tmp.path()))
            if (e.is_regular_file() || e.path().filename() == "backups" ||
                e.path().filename() == "cut")
                fs::remove_all(e.path());
    }
};

TEST_P(PowerCut, EveryStateRecoversToOldOrNewAndFailedSyncsFailTheChange)
{
    Figures fig;
    for (const Scenario& sc : scenarios()) {
        SCOPED_TRACE(sc.name);
        clearData();
        sc.setup();
        const std::optional<Seen> before = recovered(dataDir());

        const fs::path cutDir = m_tmp / "cut";
        // Every state a power cut after the first cut operations of model's change may leave
        // must recover to the old or the new table, and to the new one where mustBeNew.
        auto checkStates = [&](const rwtest::PowerCutModel& model, std::size_t cut,
                               const std::optional<Seen>& after, bool mustBeNew, int& wrong) {
            fs::create_directories(cutDir);
            for (const auto& state : model.statesAt(cut)) {
                ++fig.states;
                rwtest::PowerCutModel::write(state, cutDir);
                std::optional<Seen> now;
                bool sound = true;
                try {
                    now = recovered(cutDir.string());
                    if (now)
                        sound = pdx::detail::verifyTable((cutDir / "P.DB").string(), {}).empty() &&
                                !pdx::detail::journalPending((cutDir / "P.DB").string());
                } catch (const pdx::Error& e) {
                    sound = false;
                    ADD_FAILURE() << "cut after " << cut << ": " << e.what();
                }
                if (!sound || (now != before && now != after)) {
                    ++fig.damaged;
                    ADD_FAILURE() << "cut after " << cut << " of " << model.operations()
                                  << ": neither old nor new";
                } else if (mustBeNew && now != after) {
                    ++wrong;
                    ADD_FAILURE() << "a change reported done was taken back by a power cut";
                }
            }
        };
        auto recording = [](rwtest::PowerCutModel& model, const std::function<void()>& run) {
            pdx::testing::recordFileOps([&](const pdx::testing::FileOp& op) {
                model.record(static_cast<rwtest::DiskOp::Kind>(op.kind), op.path, op.target,
                             op.offset, op.bytes);
            });
            try {
                run();
            } catch (...) {
                pdx::testing::recordFileOps({});
                throw;
            }
            pdx::testing::recordFileOps({});
        };

        rwtest::PowerCutModel model(m_tmp.path());
        recording(model, [&] { sc.change(); });
        const std::optional<Seen> after = recovered(dataDir());
        ASSERT_TRUE(after);
        ASSERT_NE(before, after);
        for (std::size_t cut = 0; cut <= model.operations(); ++cut)
            checkStates(model, cut, after, cut == model.operations(), fig.lost);

        // Each sync of the change fails in turn (the failed sync reaches nothing of the disk):
        // the change is reported done only where no power cut can take it back.
        for (int n = 1;; ++n) {
            clearData();
            sc.setup();
            rwtest::PowerCutModel failing(m_tmp.path());
            pdx::testing::failSyncNumber(n);
            bool reportedDone = true;
            recording(failing, [&] {
                try {
                    sc.change();
                } catch (const pdx::Error& e) {
                    reportedDone = false;
                    EXPECT_EQ(e.code(), pdx::ErrorCode::Io) << e.what();
                }
            });
            const bool failedOne = pdx::testing::syncOperations() >= n;
            pdx::testing::failSyncNumber(0);
            if (!failedOne)
                break;
            ++fig.runs;
            std::optional<Seen> now;
            try {
                now = recovered(dataDir());
            } catch (const pdx::Error& e) {
                ADD_FAILURE() << "after failed sync " << n << ": " << e.what();
            }
            if (now != before && now != after) {
                ++fig.damaged;
                ADD_FAILURE() << "after failed sync " << n << ": neither old nor new";
            }
            checkStates(failing, failing.operations(), after, reportedDone, fig.falseSuccesses);
        }
    }
    EXPECT_EQ(fig.damaged, 0);
    EXPECT_EQ(fig.lost, 0);
    EXPECT_EQ(fig.falseSuccesses, 0);
    std::printf("[ figures  ] %s: power-cut states %d, failed-sync runs %d, damaged %d, lost "
                "committed changes %d, false successes %d\n",
                keyFields() ? "keyed" : "unkeyed", fig.states, fig.runs, fig.damaged, fig.lost,
                fig.falseSuccesses);
}

INSTANTIATE_TEST_SUITE_P(Tables, PowerCut, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param ? std::string("keyed") : std::string("unkeyed");
                         });
