// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared pieces of the interoperability tests: running pdxtool, comparing its dump with
// pxlib's, and opening tables through our engine.

#include "PxRef.h"

#include <Paradox.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace interop {

// The real fixtures. Works also where the test runner did not pass the source directory
// (test discovery at build time), falling back to the tree this test was built from.
std::filesystem::path fixturesDir();

struct ToolResult {
    int exitCode = -1;
    std::string out;
};

// Runs the built pdxtool with the given arguments; password, when given, goes through
// the environment as the tool expects, never on the command line.
ToolResult runPdxtool(const std::vector<std::string>& args, const std::string& password = {});

// Dumps a table with pdxtool and with pxlib and reports every line from "fields:" on that
// differs (as gtest failures naming the file and line). Returns true when equal.
bool dumpsAgree(const std::filesystem::path& table, const std::string& password = {});

// Every value of every row, as pxlib reads it (dump format, "\N" for blank).
std::vector<std::vector<std::string>> pxlibRows(const std::filesystem::path& table);

// Compares rows value by value and reports the first differing rows with the values that
// differ (instead of gtest's dump of both whole tables).
void expectRowsEqual(const std::vector<std::vector<std::string>>& actual,
                     const std::vector<std::vector<std::string>>& expected,
                     const std::string& what);

// For a keyed table: the rows lie in key order along the block chain; in the primary index
// (.PX beside it) every entry of the lowest level names a data block's first key and its
// number of rows, and every entry above names the first key and the row count of the run
// of entries it covers, as pxlib reads both files.
void expectKeyedLayoutSound(const std::filesystem::path& table);

// A session with private and network directories below `work`, activated.
std::unique_ptr<pdx::Session> makeSession(const std::filesystem::path& work,
                                          const std::vector<std::string>& passwords = {});
std::unique_ptr<pdx::Table> openTable(pdx::Session& session, const std::filesystem::path& table);

// The current row of an open cursor in dump format.
std::vector<std::string> cursorRow(const pdx::Table& table);
// All rows of an open cursor in its current order.
std::vector<std::vector<std::string>> cursorRows(pdx::Table& table);

// Copies a fixture into a fresh place for a test that changes it, with the licence notice
// of the fixtures beside it.
std::filesystem::path copyFixture(const std::filesystem::path& fixture,
                                  const std::filesystem::path& toDir);

} // namespace interop
