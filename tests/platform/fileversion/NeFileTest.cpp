// SPDX-License-Identifier: GPL-3.0-or-later
// 16-bit NE executables, built by hand from the documented layout.
#include "FileVersion.h"
#include "NeImage.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using fvtest::NeResource;
using fvtest::NeSpec;
using rw::FileVersion;

namespace {

// Builds an integer-typed version resource (type kNeRtVersion, name kNeVersionName) whose 16-bit
// version info carries the given file version and product version 9.9.9.9. The cases expect the
// file version each time, so a reader that returned the product version would fail.
NeResource versionResource(std::array<std::uint16_t, 4> file = {3, 4, 1, 12})
{
    return {fvtest::kNeRtVersion, fvtest::kNeVersionName,
            fvtest::versionInfo16(file, {9, 9, 9, 9})};
}

// A resource of another type (kNeRtIcon) with 100 bytes of 0xAA as data. Put in front of the
// version resource, it makes the reader walk past a type block and its data that hold no version.
NeResource iconResource()
{
    return {fvtest::kNeRtIcon, 0x8001, std::vector<std::uint8_t>(100, 0xAA)};
}

// Pairs a hand-built image spec with the expected result; std::nullopt means the reader must find
// no version.
struct NeCase {
    const char* what;
    NeSpec spec;
    std::optional<FileVersion> expected;
};

TEST(NeFile, YieldsTheFileVersionOfItsVersionResource)
{
    // Shift 4 gives 16-byte units, 9 gives 512-byte units and 0 gives single bytes. The last two
    // cases yield nothing: name 0x8002 is not kNeVersionName, and type 0x0010 lacks the high bit,
    // so it is not the integer type 0x8010.
    const NeCase cases[] = {
        {"alignment 16 bytes", {4, true, {versionResource()}}, FileVersion{3, 4, 1, 12}},
        {"alignment 512 bytes", {9, true, {versionResource()}}, FileVersion{3, 4, 1, 12}},
        {"no alignment", {0, true, {versionResource()}}, FileVersion{3, 4, 1, 12}},
        {"length counted in bytes", {4, false, {versionResource()}}, FileVersion{3, 4, 1, 12}},
        {"behind an icon",
         {4, true, {iconResource(), versionResource({2, 0, 0, 1000})}},
         FileVersion{2, 0, 0, 1000}},
        {"only an icon", {4, true, {iconResource()}}, std::nullopt},
        {"no resources", {4, true, {}}, std::nullopt},
        {"version resource with name 2",
         {4, true, {{fvtest::kNeRtVersion, 0x8002, fvtest::versionInfo16({1, 2, 3, 4}, {})}}},
         std::nullopt},
        {"version resource of a named type",
         {4, true, {{0x0010, 0x8001, fvtest::versionInfo16({1, 2, 3, 4}, {})}}},
         std::nullopt},
    };
    for (const NeCase& c : cases)
        EXPECT_EQ(rw::fileVersionFromBytes(fvtest::buildNe(c.spec)), c.expected) << c.what;
}

TEST(NeFile, ReadsFromAFile)
{
    rwtest::TempDir dir;
    fvtest::writeBytes(dir / "OLD.EXE", fvtest::buildNe({4, true, {versionResource()}}));
    std::uint16_t v[4] = {0, 0, 0, 0};
    ASSERT_TRUE(rw::readFileVersion((dir / "OLD.EXE").string(), v[0], v[1], v[2], v[3]));
    EXPECT_EQ((FileVersion{v[0], v[1], v[2], v[3]}), (FileVersion{3, 4, 1, 12}));
}

// recordEnd is where the 52 bytes of fixed file information end. Every shorter cut must give
// nothing, and every cut from there up to the whole image (len may equal size) must give 3.4.1.12.
TEST(NeFile, TruncatedCopiesYieldNothingUntilTheRecordIsComplete)
{
    const auto bytes = fvtest::buildNe({4, true, {iconResource(), versionResource()}});
    const std::size_t recordEnd = fvtest::fixedInfoOffset(bytes) + 52;
    for (std::size_t len = 0; len <= bytes.size(); ++len) {
        const auto v = rw::fileVersionFromBytes({bytes.data(), len});
        if (len < recordEnd)
            ASSERT_FALSE(v) << "cut at " << len;
        else
            ASSERT_EQ(v, (FileVersion{3, 4, 1, 12})) << "cut at " << len;
    }
}

// Writes a little-endian 16-bit word in place. It does not grow the vector, so the bytes at at and
// at+1 must already exist.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

TEST(NeFile, DamagedTablesYieldNothingAndEnd)
{
    const auto good = fvtest::buildNe({4, true, {versionResource()}});
    ASSERT_TRUE(rw::fileVersionFromBytes(good));
    // buildNe puts the NE header at 0x40 and the resource table right behind its 64 bytes, so the
    // table starts at 0x80.
    const std::size_t ne = 0x40;
    const std::size_t table = ne + 0x40;

    auto shift = good;
    put16(shift, table, 40); // alignment shift beyond any file
    EXPECT_FALSE(rw::fileVersionFromBytes(shift));

    auto farTable = good;
    put16(farTable, ne + 0x24, 0xFFF0); // resource table behind the end of the file
    EXPECT_FALSE(rw::fileVersionFromBytes(farTable));

    auto hugeCount = good;
    // table+4 is the count word of the first type block: the table starts with the shift word,
    // followed by the type ID.
    put16(hugeCount, table + 4, 0xFFFF); // more resources than the table can hold
    EXPECT_FALSE(rw::fileVersionFromBytes(hugeCount));

    // A table without end marker: 64 KiB of empty type blocks behind the header.
    std::vector<std::uint8_t> endless(ne + 0x12000, 0);
    std::copy(good.begin(), good.begin() + std::ptrdiff_t(table), endless.begin());
    put16(endless, ne + 0x26, 0); // resident names elsewhere, so the table counts as present
    for (std::size_t pos = table + 2; pos + 8 <= endless.size(); pos += 8)
        put16(endless, pos, fvtest::kNeRtIcon);
    EXPECT_FALSE(rw::fileVersionFromBytes(endless));

    auto offsetOutside = good;
    // table+2+8 is the first entry's offset word: the shift word comes first, then 8 bytes of type
    // ID, count and reserved dword. 0xFFFF units with shift 4 is about 1 MiB, far past this image.
    put16(offsetOutside, table + 2 + 8, 0xFFFF); // resource data far behind the end
    EXPECT_FALSE(rw::fileVersionFromBytes(offsetOutside));
}

} // namespace
