#pragma once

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

    rwtest::TempDir m_tmp;
    std::unique_ptr<pdx::Session> m_session;
};

// Runs writer in a child process and kills it after delayUs microseconds, as a crash or a
// power cut would; the writer never returns. Fails when the child ended by itself. POSIX only:
// the child is a fork of the test that shares its state.
void killAfter(int delayUs, const std::function<void()>& writer);
#define RW_SKIP_KILL_TEST_ON_WINDOWS()                                                             \
    RW_SKIP_ON_WINDOWS("the killed writer is a fork of the test, which Windows does not have")

// A small unkeyed and a small keyed table layout.
pdx::TableSpec peopleSpec(int keyFields);

} // namespace pdxtest
