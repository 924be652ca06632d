// SPDX-License-Identifier: GPL-3.0-or-later
// PE images linked at build time by llvm-rc and lld-link, read back with the reader.
#include "FileVersion.h"
#include "PeWriter.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

using rw::FileVersion;

namespace {

// The do/while(false) makes the macro act as one statement. GTEST_SKIP returns from the function
// it is in, so the macro has to be used directly in the test body.
#define REQUIRE_PE_TOOLS()                                                                         \
    do {                                                                                           \
        if (!FV_HAVE_PE_TOOLS)                                                                     \
            GTEST_SKIP() << "clang, llvm-rc or lld-link were missing when the build was "          \
                            "configured; install clang, lld and llvm";                             \
    } while (false)

// name is both the fixture passed to peFixture and the source of the test's name; expected is the
// file version the fixture must yield.
struct PeCase {
    const char* name;
    FileVersion expected;
};

// Lets gtest print only the fixture name when it reports a failing parameter.
void PrintTo(const PeCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkedPe : public testing::TestWithParam<PeCase> {};

TEST_P(LinkedPe, YieldsTheFileVersion)
{
    REQUIRE_PE_TOOLS();
    const PeCase& c = GetParam();
    // The outputs start at 7 so that a successful read has to overwrite every one of them. The two
    // cases that expect 7 in a field also set it through the fixture.
    std::uint16_t v[4] = {7, 7, 7, 7};
    ASSERT_TRUE(rw::readFileVersion(fvtest::peFixture(c.name).string(), v[0], v[1], v[2], v[3]));
    EXPECT_EQ((FileVersion{v[0], v[1], v[2], v[3]}), c.expected);
}

// gtest test names may hold only letters, digits and underscores, so the name generator below
// turns each '-' of a fixture name into '_'. For example, "v3_4_1_12-x86" becomes v3_4_1_12_x86.
INSTANTIATE_TEST_SUITE_P(
    Versions, LinkedPe,
    testing::Values(
        // Product version 9.9.9.9 differs: the file version counts.
        PeCase{"v3_4_1_12-x86", {3, 4, 1, 12}}, PeCase{"v3_4_1_12-x64", {3, 4, 1, 12}},
        PeCase{"v3_4_0_0-x64", {3, 4, 0, 0}}, PeCase{"build1000-x86", {2, 2, 0, 1000}},
        PeCase{"max-x64", {65535, 65535, 65535, 65535}}, PeCase{"zero-x86", {0, 0, 0, 0}},
        // Two languages: US English wins over German, neutral over US English, and with
        // neither the first listed (the lowest ID, German before French) is taken.
        PeCase{"german_english-x86", {2, 2, 2, 2}}, PeCase{"neutral_english-x64", {5, 5, 5, 5}},
        PeCase{"german_french-x64", {1, 1, 1, 1}}),
    [](const testing::TestParamInfo<PeCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '-')
                ch = '_';
        return n;
    });

// The new-header offset is read from 0x3C as a 16-bit little-endian word. The magic sits 24 bytes
// past it: a 4-byte signature plus the 20-byte COFF header. The ASSERT keeps that two-byte read
// inside the file.
TEST(LinkedPe, FixturesCoverPe32AndPe32Plus)
{
    REQUIRE_PE_TOOLS();
    // Optional-header magic behind signature and COFF header: 0x10B PE32, 0x20B PE32+.
    for (const auto& [name, magic] :
         {std::pair{"v3_4_1_12-x86", 0x10B}, {"v3_4_1_12-x64", 0x20B}}) {
        const auto bytes = fvtest::readBytes(fvtest::peFixture(name));
        const std::size_t pe = bytes[0x3C] | (bytes[0x3D] << 8);
        ASSERT_LT(pe + 26, bytes.size());
        EXPECT_EQ(bytes[pe + 24] | (bytes[pe + 25] << 8), magic) << name;
    }
}

TEST(LinkedPe, WithoutVersionResourceLeavesNumbersAlone)
{
    REQUIRE_PE_TOOLS();
    for (const char* name : {"rcdata_only-x86", "no_resources-x64"}) {
        std::uint16_t v[4] = {7, 8, 9, 10};
        EXPECT_FALSE(rw::readFileVersion(fvtest::peFixture(name).string(), v[0], v[1], v[2], v[3]));
        EXPECT_EQ((FileVersion{v[0], v[1], v[2], v[3]}), (FileVersion{7, 8, 9, 10})) << name;
    }
}

TEST(LinkedPe, WindowsResourceOfOurProgramsCarriesTheProjectVersion)
{
    REQUIRE_PE_TOOLS();
    EXPECT_EQ(rw::fileVersionOf(fvtest::peFixture("own-x64")), fvtest::projectVersion());
}

// Cut at every length: as long as the fixed information is incomplete nothing is read; once it
// is complete the version is, since nothing behind it is needed.
TEST(LinkedPe, TruncatedCopiesYieldNothingUntilTheRecordIsComplete)
{
    REQUIRE_PE_TOOLS();
    for (const char* name : {"v3_4_1_12-x86", "v3_4_1_12-x64"}) {
        const auto bytes = fvtest::readBytes(fvtest::peFixture(name));
        // 52 is the size of the fixed file information, thirteen 32-bit words. Once those bytes
        // exist, the version can be read from any longer cut.
        const std::size_t recordEnd = fvtest::fixedInfoOffset(bytes) + 52;
        ASSERT_LE(recordEnd, bytes.size());
        for (std::size_t len = 0; len < bytes.size(); ++len) {
            const auto v = rw::fileVersionFromBytes({bytes.data(), len});
            if (len < recordEnd)
                ASSERT_FALSE(v) << name << " cut at " << len;
            else
                ASSERT_EQ(v, (FileVersion{3, 4, 1, 12})) << name << " cut at " << len;
        }
        // The same through real files, at a few telling lengths.
        rwtest::TempDir dir;
        for (std::size_t len : {std::size_t(0), std::size_t(2), std::size_t(0x40),
                                std::size_t(0x200), recordEnd - 1}) {
            const auto cut = dir / ("cut" + std::to_string(len) + ".exe");
            fvtest::writeBytes(cut, {bytes.begin(), bytes.begin() + std::ptrdiff_t(len)});
            std::uint16_t v[4] = {1, 2, 3, 4};
            EXPECT_FALSE(rw::readFileVersion(cut.string(), v[0], v[1], v[2], v[3]));
            EXPECT_EQ((FileVersion{v[0], v[1], v[2], v[3]}), (FileVersion{1, 2, 3, 4}));
        }
    }
}

// Damage placed at known spots of an image of our own writer, one fault per case.
struct Damage {
    const char* what;
    // Receives a fresh copy of the good image plus the offsets the writer recorded, and changes
    // one spot in the copy.
    std::function<void(std::vector<std::uint8_t>&, const rw::samplesuite::PeLayout&)> apply;
};

// Writes a little-endian 32-bit word without growing the vector; at+3 must lie inside b.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(DamagedPe, YieldsNothingAndEnds)
{
    rw::samplesuite::VersionSpec spec;
    spec.fileVersion = {3, 4, 1, 12};
    spec.productVersion = {9, 9, 9, 9};
    rw::samplesuite::PeLayout layout;
    // The good image is checked first, so each failure below comes from the one damaged spot and
    // not from the writer.
    const auto good = rw::samplesuite::buildPe32(spec, &layout);
    ASSERT_EQ(rw::fileVersionFromBytes(good), (FileVersion{3, 4, 1, 12}));

    // The test takes the PE signature to be at 0x80 in the writer's images; the optional header
    // follows the 4-byte signature and the 20-byte COFF header.
    const std::size_t pe = 0x80;
    const std::size_t optional = pe + 24;
    // A resource directory has a 16-byte header before its first entry. Each entry is an ID dword
    // followed by an offset dword. An offset with the high bit set names a subdirectory, relative
    // to the start of the resource data, so 0x80000000 points back at the root.
    const std::size_t rootEntry = layout.resourceDirectory + 16;
    const std::size_t nameEntry = layout.nameDirectory + 16;
    const std::size_t langEntry = layout.languageDirectory + 16;
    // The cases that form cycles or hold huge counts also check that the reader stops; the test
    // only ends if fileVersionFromBytes returns.
    const Damage cases[] = {
        {"name level points back at the root",
         [&](auto& b, auto&) { put32(b, nameEntry + 4, 0x80000000); }},
        {"language level points at itself as a directory",
         [&](auto& b, auto& l) {
             put32(b, langEntry + 4,
                   0x80000000 | std::uint32_t(l.languageDirectory - l.resourceDirectory));
         }},
        {"root points at itself", [&](auto& b, auto&) { put32(b, rootEntry + 4, 0x80000000); }},
        {"entry counts beyond the resource data",
         [&](auto& b, auto& l) { put32(b, l.resourceDirectory + 12, 0xFFFFFFFF); }},
        {"directory offset beyond the resource data",
         [&](auto& b, auto&) { put32(b, rootEntry + 4, 0x8FFFFFF0); }},
        {"data RVA outside every section",
         [&](auto& b, auto& l) { put32(b, l.dataEntry, 0x7FFFFFF0); }},
        {"data size smaller than the record",
         [&](auto& b, auto& l) { put32(b, l.dataEntry + 4, 60); }},
        {"data size running past the section",
         [&](auto& b, auto& l) { put32(b, l.dataEntry + 4, 0xFFFFFFFF); }},
        {"wrong fixed-information signature",
         [&](auto& b, auto& l) { b[l.versionInfo + 40] ^= 1; }},
        {"wrong root key", [&](auto& b, auto& l) { b[l.versionInfo + 6] = 'X'; }},
        {"no fixed information value", [&](auto& b, auto& l) { b[l.versionInfo + 2] = 0; }},
        {"block shorter than its header",
         [&](auto& b, auto& l) {
             b[l.versionInfo] = 10;
             b[l.versionInfo + 1] = 0;
         }},
        {"name ID 2 instead of 1", [&](auto& b, auto&) { put32(b, nameEntry, 2); }},
        {"version type given by name", [&](auto& b, auto&) { put32(b, rootEntry, 0x80000010); }},
        {"new header offset beyond the file", [&](auto& b, auto&) { put32(b, 0x3C, 0xFFFFFFF0); }},
        {"unknown optional-header magic", [&](auto& b, auto&) { b[optional] = 0x0C; }},
        {"only two data directories", [&](auto& b, auto&) { put32(b, optional + 92, 2); }},
        {"optional header too short for the resource entry",
         [&](auto& b, auto&) {
             // pe+20 is the size of the optional header. 100 bytes ends before the resource entry,
             // which starts at 96 + 16 = 112.
             b[pe + 20] = 100;
             b[pe + 21] = 0;
         }},
        {"65,535 sections",
         [&](auto& b, auto&) {
             b[pe + 6] = 0xFF;
             b[pe + 7] = 0xFF;
         }},
        {"resource section without raw data",
         [&](auto& b, auto&) { put32(b, optional + 224 + 40 + 16, 0); }},
    };
    for (const Damage& d : cases) {
        auto bytes = good;
        d.apply(bytes, layout);
        EXPECT_FALSE(rw::fileVersionFromBytes(bytes)) << d.what;
    }
}

} // namespace
