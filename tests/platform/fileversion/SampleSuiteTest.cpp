// SPDX-License-Identifier: GPL-3.0-or-later
// The sample installation: its product executables must be real PE files that our reader and
// an independent one (llvm-readobj) both accept.
#include "SampleSuite.h"
#include "FileVersion.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string_view>

using rw::FileVersion;

namespace {

class SampleInstallation : public testing::Test {
protected:
    void SetUp() override
    {
        // The program gets one argument, the target directory. It is quoted like every path here,
        // because run() passes its text to a shell unchanged.
        const auto r =
            fvtest::run(fvtest::quoted(FV_SAMPLE_SUITE) + " " + fvtest::quoted(m_dir / "Zelvo"));
        // A fatal failure in SetUp stops the test body from running, so every test below starts
        // from a complete installation. On failure the program's combined output is printed.
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // The installation lives in a subdirectory that does not exist before SetUp runs, so the
    // program writes into a fresh directory.
    std::filesystem::path dir() const { return m_dir / "Zelvo"; }

    // Each test gets its own temporary root, so installations from different tests never meet.
    rwtest::TempDir m_dir;
};

TEST_F(SampleInstallation, ProductExecutablesCarryTheirVersions)
{
    // Each product's file name is paired with the four-part version it must report. Mismatches
    // print in dotted form through the PrintTo overload for FileVersion.
    const std::pair<const char*, FileVersion> expected[] = {
        {"TORVEX.EXE", {3, 4, 1, 12}},
        {"AMBORIX.EXE", {3, 2, 0, 5}},
        {"FENNIX.EXE", {2, 1, 9, 0}},
        {"LORAMIX.EXE", {2, 0, 0, 0}},
    };
    // The name is streamed into each failure, so the message shows which executable was off.
    for (const auto& [name, version] : expected)
        EXPECT_EQ(rw::fileVersionOf(dir() / name), version) << name;
}

TEST_F(SampleInstallation, HoldsSomeAddOnsAndLeavesOthersOut)
{
    // Three add-ons must exist as regular files, and the two in the next loop must not exist at
    // all.
    for (const char* name : {"ZqnTool.DLL", "QI_SHOW.EXE", "XvbTool.DLL"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir() / name)) << name;
    for (const char* name : {"BelmarTool.DLL", "IrvelTool.DLL"})
        EXPECT_FALSE(std::filesystem::exists(dir() / name)) << name;
}

TEST_F(SampleInstallation, ExecutablesPassAnIndependentReader)
{
    const std::string readobj = FV_LLVM_READOBJ;
    // An empty configured path means no reader is available. The test is then skipped, not failed.
    if (readobj.empty())
        GTEST_SKIP() << "llvm-readobj was not found at configure time; install llvm";
    // The products come from the suite's own list, so every product it writes is checked, not only
    // the four named above.
    for (const auto& product : rw::samplesuite::sampleProducts()) {
        const auto file = dir() / product.fileName;
        // The reader is asked for file headers, section table and COFF resources, which together
        // hold every fragment checked below.
        const auto r =
            fvtest::run(fvtest::quoted(readobj) + " --file-headers --sections --coff-resources " +
                        fvtest::quoted(file));
        ASSERT_EQ(r.exitCode, 0) << product.fileName << ": " << r.output;
        // Each fragment must appear somewhere in the dump; the failure message shows the fragment
        // and the whole dump. The last two are literal dump text compared as shown.
        for (std::string_view expected :
             {"Format: COFF-i386", "Magic: 0x10B", "Name: .rsrc", "Type: VERSIONINFO (ID 16)",
              "Name: (ID 1)", "Language: (ID 1031)", "DataSize: ", ".4...V.S._.V.E.|", "BD04EFFE"})
            EXPECT_NE(r.output.find(expected), std::string::npos)
                << product.fileName << " lacks \"" << expected << "\" in:\n"
                << r.output;
        // An exit code of 0 is not enough: any "warning" in the output fails the test as well.
        EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    }
}

TEST_F(SampleInstallation, WritingAgainReplacesTheFiles)
{
    // The product is replaced by a one-byte file, so only a real rewrite can bring its version
    // back.
    fvtest::writeBytes(dir() / "TORVEX.EXE", {'x'});
    // The directory is not empty here, since it holds the program's own earlier output, yet the
    // run must succeed. Compare ForeignDirectoryIsLeftAlone, where an unrelated file makes the
    // program refuse.
    const auto r = fvtest::run(fvtest::quoted(FV_SAMPLE_SUITE) + " " + fvtest::quoted(dir()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(rw::fileVersionOf(dir() / "TORVEX.EXE"), (FileVersion{3, 4, 1, 12}));
}

// A directory with other files (a real installation) is never written over.
TEST_F(SampleInstallation, ForeignDirectoryIsLeftAlone)
{
    // The new directory sits beside the installation in the same temporary root.
    const auto real = m_dir.path() / "Suite";
    std::filesystem::create_directory(real);
    fvtest::writeBytes(real / "KUR_PROFILE.DB", {'r', 'e', 'a', 'l'});
    const auto r = fvtest::run(fvtest::quoted(FV_SAMPLE_SUITE) + " " + fvtest::quoted(real));
    // The refusal is exit code 1 with a message containing "nicht leer". The existing file keeps
    // its 4 bytes and no product is added.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("nicht leer"), std::string::npos) << r.output;
    EXPECT_EQ(std::filesystem::file_size(real / "KUR_PROFILE.DB"), 4u);
    EXPECT_FALSE(std::filesystem::exists(real / "TORVEX.EXE"));
}

// An option is never taken for the directory to write: --help answers, other names that
// start with "-" are refused, and nothing is created in the current directory either way.
TEST(SampleSuiteCommandLine, OptionsAreNotDirectories)
{
    // args is pasted into the command line unquoted. "" therefore passes no argument at all, and
    // "a b" passes two.
    struct Case {
        const char* args;
        int exitCode;
        const char* output;
    } cases[] = {
        {"--help", 0, "Aufruf: sample-suite VERZEICHNIS"},
        {"-h", 0, "Aufruf: sample-suite VERZEICHNIS"},
        {"-x", 2, "sample-suite --help"},
        {"--choose-dir", 2, "sample-suite --help"},
        {"", 2, "sample-suite --help"},
        {"a b", 2, "sample-suite --help"},
    };
    for (const Case& c : cases) {
        // A fresh working directory per case lets the is_empty check see only what that one run
        // created.
        rwtest::TempDir cwd;
        // The shell changes into that directory first, so any stray output from treating an option
        // as a directory would land there.
        const auto r = fvtest::run("cd " + fvtest::quoted(cwd.path()) + " && " +
                                   fvtest::quoted(FV_SAMPLE_SUITE) + " " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args << ": " << r.output;
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << c.args;
    }
}

} // namespace
