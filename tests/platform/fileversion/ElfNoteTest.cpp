// SPDX-License-Identifier: GPL-3.0-or-later
// Our own ELF programs carry the project version in a note; it must survive strip tools.
#include "FileVersion.h"
#include "Portable.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using rw::FileVersion;

namespace {

const std::filesystem::path kSelf = "/proc/self/exe";

TEST(ElfNote, OwnProgramCarriesTheProjectVersion)
{
    RW_SKIP_ON_WINDOWS("our programs carry their version as a resource there, not as an ELF "
                       "note");
    std::uint16_t v[4] = {0, 0, 0, 0};
    ASSERT_TRUE(rw::readFileVersion(kSelf.string(), v[0], v[1], v[2], v[3]));
    EXPECT_EQ((FileVersion{v[0], v[1], v[2], v[3]}), fvtest::projectVersion());
}

struct StripTool {
    const char* label;
    std::string program;
    const char* arguments;
};

// A copy of this test program, run through each strip tool; the note is allocated, so it
// stays, and without section headers it is found through the program headers.
TEST(ElfNote, SurvivesStripping)
{
    RW_SKIP_ON_WINDOWS("our programs carry their version as a resource there, not as an ELF "
                       "note");
    const StripTool tools[] = {
        {"objcopy --strip-all", FV_OBJCOPY, "--strip-all"},
        {"llvm-strip", FV_LLVM_STRIP, ""},
        {"llvm-strip --strip-all", FV_LLVM_STRIP, "--strip-all"},
        {"llvm-objcopy --strip-sections", FV_LLVM_OBJCOPY, "--strip-sections"},
    };
    rwtest::TempDir dir;
    int ran = 0;
    for (const StripTool& t : tools) {
        if (t.program.empty())
            continue;
        const auto copy = dir / ("stripped" + std::to_string(ran++));
        std::filesystem::copy_file(kSelf, copy);
        const auto r =
            fvtest::run(fvtest::quoted(t.program) + " " + t.arguments + " " + fvtest::quoted(copy));
        ASSERT_EQ(r.exitCode, 0) << t.label << ": " << r.output;
        ASSERT_LT(std::filesystem::file_size(copy), std::filesystem::file_size(kSelf)) << t.label;
        EXPECT_EQ(rw::fileVersionOf(copy), fvtest::projectVersion()) << t.label;
    }
    if (ran == 0)
        GTEST_SKIP() << "neither objcopy nor llvm-strip/llvm-objcopy were found at configure time";
}

// Section headers cleared by hand (e_shoff, e_shnum, e_shstrndx of the ELF64 header): the
// program headers alone lead to the note.
TEST(ElfNote, FoundThroughProgramHeadersWithoutSectionHeaders)
{
    RW_SKIP_ON_WINDOWS("our programs carry their version as a resource there, not as an ELF "
                       "note");
    auto bytes = fvtest::readBytes(FV_NOTE_PROBE);
    ASSERT_GE(bytes.size(), 64u);
    ASSERT_EQ(bytes[4], 2) << "expects a 64-bit build";
    std::fill(bytes.begin() + 40, bytes.begin() + 48, 0);
    std::fill(bytes.begin() + 60, bytes.begin() + 64, 0);
    EXPECT_EQ(rw::fileVersionFromBytes(bytes), fvtest::projectVersion());
}

// The header of our note: name size 11, descriptor size 52, type 1, owner (little-endian build).
std::size_t noteDescriptorEnd(const std::vector<std::uint8_t>& bytes)
{
    const std::uint8_t head[] = {11,  0,   0,   0,   52,  0,   0,   0,   1,   0,   0, 0,
                                 'R', 'e', 'c', 'h', 't', 'e', 'w', 'a', 'r', 't', 0};
    const auto it = std::search(bytes.begin(), bytes.end(), std::begin(head), std::end(head));
    return it == bytes.end() ? 0 : std::size_t(it - bytes.begin()) + 24 + 52;
}

// Cut at every length: the section headers at the end go first, the program headers still
// lead to the note, until the note itself is cut.
TEST(ElfNote, TruncatedCopiesYieldNothingUntilTheNoteIsComplete)
{
    RW_SKIP_ON_WINDOWS("our programs carry their version as a resource there, not as an ELF "
                       "note");
    const auto bytes = fvtest::readBytes(FV_NOTE_PROBE);
    const std::size_t noteEnd = noteDescriptorEnd(bytes);
    ASSERT_GT(noteEnd, 0u);
    for (std::size_t len = 0; len < bytes.size(); ++len) {
        const auto v = rw::fileVersionFromBytes({bytes.data(), len});
        if (len < noteEnd)
            ASSERT_FALSE(v) << "cut at " << len;
        else
            ASSERT_EQ(v, fvtest::projectVersion()) << "cut at " << len;
    }
}

// The note source compiled for other ELF flavours: 32 and 64 bits, both byte orders.
TEST(ElfNote, ObjectsOfEveryElfFlavourCarryTheVersion)
{
    if (!FV_HAVE_PE_TOOLS)
        GTEST_SKIP() << "clang was missing when the build was configured";
    for (const char* triple :
         {"i686-linux-gnu", "aarch64-linux-gnu", "powerpc-linux-gnu", "s390x-linux-gnu"}) {
        const auto object = std::filesystem::path(FV_NOTE_DIR) / (std::string(triple) + ".o");
        EXPECT_EQ(rw::fileVersionOf(object), fvtest::projectVersion()) << triple;
    }
}

TEST(ElfNote, OtherOwnersAndDamagedNotesYieldNothing)
{
    RW_SKIP_ON_WINDOWS("our programs carry their version as a resource there, not as an ELF "
                       "note");
    const auto good = fvtest::readBytes(FV_NOTE_PROBE);
    const std::size_t desc = noteDescriptorEnd(good) - 52;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"other owner", desc - 12, 'r'},
        {"other type", desc - 16, 2},
        {"descriptor shorter than the record", desc - 20, 16},
        {"wrong signature", desc, 0},
        {"name size running past the section", desc - 24 + 3, 0x7F},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        bytes[c.at] = c.value;
        EXPECT_FALSE(rw::fileVersionFromBytes(bytes)) << c.what;
    }
}

} // namespace
