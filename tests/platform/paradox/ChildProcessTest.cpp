// SPDX-License-Identifier: GPL-3.0-or-later
// The child processes the kill tests rest on: arguments reach the child as they were given
// (Windows splits a command line again by its own quoting rules), exit codes come back, a kill
// is told from an end of the child's own, and a writer that was not killed fails its test.

#include "ChildProcess.h"
#include "TempDir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

fs::path utf8Path(const std::string& s)
{
    return fs::path(std::u8string(s.begin(), s.end()));
}

// Arguments: a file, then the arguments to write into it, each preceded by its length.
RW_CHILD_ROLE(WriteArguments)
{
    std::ofstream out(utf8Path(args.at(0)), std::ios::binary);
    for (std::size_t i = 1; i < args.size(); ++i)
        out << args[i].size() << ':' << args[i];
}

RW_CHILD_ROLE(ExitWith)
{
    std::_Exit(std::stoi(args.at(0)));
}

RW_CHILD_ROLE(SleepForever)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(ChildProcess, ArgumentsArriveAsTheyWereGiven)
{
    rwtest::TempDir tmp;
    const std::u8string u = (tmp / "args").u8string();
    const std::string out(u.begin(), u.end());
    const rwtest::ChildArgs args = {"plain",
                                    "with space",
                                    "",
                                    "quote\"inside",
                                    "\"quoted\"",
                                    "trailing backslash\\",
                                    "C:\\dir with space\\",
                                    "back\\\\slashes \\\"and quote",
                                    "tab\there",
                                    "--gtest_filter=*",
                                    "Łódź, Prüfung, 日本"};
    rwtest::ChildArgs all = args;
    all.insert(all.begin(), out);
    ASSERT_EQ(rwtest::runChild("WriteArguments", all), 0);
    std::string expected;
    for (const std::string& a : args)
        expected += std::to_string(a.size()) + ":" + a;
    std::ifstream in(utf8Path(out), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

TEST(ChildProcess, ExitCodesAndKillsAreToldApart)
{
    EXPECT_EQ(rwtest::runChild("ExitWith", {"7"}), 7);
    EXPECT_EQ(rwtest::runChild("ExitWith", {"0"}), 0);
    EXPECT_EQ(rwtest::runChild("NoSuchRole", {}), rwtest::kChildUnknownRole);

    rwtest::Child child("SleepForever", {});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitUntilRunning());
    child.kill();
    const rwtest::Child::End end = child.wait();
    EXPECT_TRUE(end.killed);
}

TEST(ChildProcess, AWriterThatEndsByItselfFailsTheKillTest)
{
    // The child ends at once; the kill comes two seconds later.
    EXPECT_FATAL_FAILURE(rwtest::killAfter(2000000, "ExitWith", {"3"}), "stopped by itself");
}

} // namespace
