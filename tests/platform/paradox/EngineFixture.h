// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChildProcess.h"
#include "Paradox.h"
#include "Portable.h"
#include "TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pdxtest {

// A fresh directory with a private and a network directory and an active session.
class EngineTest : public ::testing::Test {
protected:
    EngineTest();

    std::string dataDir() const { return m_tmp.str(); }
    std::string file(const std::string& name) const { return (m_tmp / name).string(); }
    pdx::Session& session() { return *m_session; }
    // Opens a table of dataDir() in the session.
    std::unique_ptr<pdx::Table> open(const std::string& name, const std::string& index = {});
    // Copies a real fixture (with its companion files) into dataDir().
    void copyFixture(const std::string& relPath);
    // All rows in cursor order, each field as text.
    static std::vector<std::vector<std::string>> rows(pdx::Table& t);
    std::vector<std::uint8_t> bytes(const std::string& name) const;
    // dataDir() as another computer reaches it: on POSIX a symbolic link made beside it (as a
    // mount of the share), on Windows, where links are a privilege, another spelling of the
    // same directory.
    std::string otherPathToDataDir();
    // Another spelling of the same directory: through its parent.
    static std::string respelled(const std::filesystem::path& dir);

    rwtest::TempDir m_tmp;
    std::unique_ptr<pdx::Session> m_session;
};

// The kill tests run their writer as a role of a child process (RW_CHILD_ROLE) and kill it
// at a random moment, as a crash or a power cut would.
using rwtest::killAfter;

// A small unkeyed and a small keyed table layout.
pdx::TableSpec peopleSpec(int keyFields);
// The same in 1 KB blocks, which hold 29 rows: 70 rows span three blocks.
pdx::TableSpec smallBlocks(int keyFields);

// Rows as createTableWithRows takes them.
using RowValues = std::vector<std::vector<std::optional<std::string>>>;
// n rows "R0".."Rn-1", each aged by its number.
RowValues namedRows(int n);
// n rows "R0".."Rn-1" of one stamp in the second field.
RowValues stampedRows(int n, int stamp);
// Gives every row the stamp in one batch.
void stampAll(pdx::Table& t, int stamp);
// The stamps the rows carry.
std::set<std::string> stamps(pdx::Table& t);

std::vector<std::uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool contains(const std::string& text, const std::string& part);
// Waits (at most 20 seconds) for a file another process makes; whether it came.
bool waitForFile(const std::string& path);

// The engine error that f throws. Where f returns instead, the test fails with `accepted`
// (what went through) and an error with no text stands in, so that the caller's checks of
// code and text fail, too.
template <typename F> pdx::Error refusal(F&& f, const std::string& accepted = "not refused")
{
    try {
        f();
    } catch (const pdx::Error& e) {
        return e;
    }
    ADD_FAILURE() << accepted;
    return pdx::Error(pdx::ErrorCode::State, "");
}

// Whether the error's text holds part; a failure shows the text.
::testing::AssertionResult mentions(const pdx::Error& e, const std::string& part);

} // namespace pdxtest
