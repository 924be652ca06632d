// SPDX-License-Identifier: GPL-3.0-or-later
// The service of the running system, checked against what the system's own tools report.
#include "SystemInfo.h"
#include "SystemFacts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#ifdef __linux__

namespace {

// Standard output of a shell command, without a trailing line end.
std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string osReleaseFile()
{
    return std::ifstream("/etc/os-release") ? "/etc/os-release" : "/usr/lib/os-release";
}

} // namespace

// The shell reads os-release as the file format intends: as shell assignments.
TEST(LinuxSystemInfo, SystemNameAndVariantAsTheShellReadsOsRelease)
{
    const rw::OsFacts& facts = rw::systemInfo().osFacts();
    EXPECT_FALSE(facts.ntFamily);
    EXPECT_FALSE(facts.win2000);
    EXPECT_FALSE(facts.winXP);
    EXPECT_FALSE(facts.win2003);
    const std::string file = osReleaseFile();
    const std::string expected = shell(". " + file +
                                       "; v=\"${VERSION:-$VERSION_ID}\"; printf '%s%s%s' "
                                       "\"${NAME:-Linux}\" \"${v:+ }\" \"$v\"");
    EXPECT_EQ(facts.otherSystemName, expected);
    EXPECT_EQ(rw::systemInfo().editionText(), shell(". " + file + "; printf '%s' \"$VARIANT\""));
    EXPECT_EQ(rw::systemInfo().servicePackText(), "");
    // Determined once: the same facts on every call.
    EXPECT_EQ(&rw::systemInfo().osFacts(), &facts);
}

TEST(LinuxSystemInfo, ProcessorCountAsGetconfReportsIt)
{
    EXPECT_EQ(std::to_string(rw::systemInfo().processorCount()),
              shell("getconf _NPROCESSORS_ONLN"));
}

TEST(LinuxSystemInfo, MemoryAsProcMeminfoReportsIt)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    while (meminfo >> key >> kb >> unit && key != "MemTotal:") {
    }
    ASSERT_EQ(key, "MemTotal:");
    EXPECT_EQ(rw::systemInfo().totalPhysicalMemory(), kb * 1024);
}

TEST(LinuxSystemInfo, ProcessorMakerAsTheKernelNamesItAndAFrequency)
{
    std::ifstream in("/proc/cpuinfo");
    std::stringstream text;
    text << in.rdbuf();
    const rw::ProcessorInfo info = rw::systemInfo().processorInfo();
    EXPECT_EQ(info.manufacturer, rw::sysfacts::manufacturerFromCpuinfo(text.str()));
    EXPECT_LE(info.manufacturer.size(), 10u);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_NE(info.manufacturer, "Unbekannt");
    // Measured on the time-stamp counter: a real, already normalised clock.
    EXPECT_GT(info.mhz, 100u);
    EXPECT_EQ(rw::sysfacts::normaliseMhz(info.mhz), info.mhz);
#endif
    std::printf("processor: %s %u MHz\n", info.manufacturer.c_str(), info.mhz);
}

#endif
