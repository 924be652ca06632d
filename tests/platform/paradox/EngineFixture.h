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

} // namespace pdxtest
