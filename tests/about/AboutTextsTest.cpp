// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutTexts.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// An empty shown means operatingSystemName must return no name at all.
struct OsCase {
    const char* name;
    rw::OsFacts facts;
    std::optional<const char*> shown;
};

// An NT-family system with the three version flags as given.
rw::OsFacts nt(bool w2000, bool xp, bool w2003)
{
    rw::OsFacts f;
    f.ntFamily = true;
    f.win2000 = w2000;
    f.winXP = xp;
    f.win2003 = w2003;
    return f;
}

// Sets the Windows flags and then clears ntFamily, so the cases can show that those flags are
// ignored outside the NT family.
rw::OsFacts notNt(bool w2000 = false, bool xp = false, bool w2003 = false, std::string other = {})
{
    rw::OsFacts f = nt(w2000, xp, w2003);
    f.ntFamily = false;
    f.otherSystemName = std::move(other);
    return f;
}

class OperatingSystemName : public testing::TestWithParam<OsCase> {};

} // namespace

TEST_P(OperatingSystemName, RowOfTheTable)
{
    const OsCase& c = GetParam();
    const std::optional<QString> name = rw::operatingSystemName(c.facts);
    // With a name expected, its absence fails at once instead of dereferencing.
    if (c.shown) {
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, QString::fromUtf8(*c.shown));
    } else {
        // On failure, prints the name that came back unexpectedly.
        EXPECT_FALSE(name.has_value()) << name.value_or(QString()).toStdString();
    }
}

// Each case's name becomes its test name, so names must stay letters, digits and underscores, as
// googletest requires.
INSTANTIATE_TEST_SUITE_P(
    Table, OperatingSystemName,
    testing::Values(
        // One row each, as the table has them.
        OsCase{"NtOnly_Windows7", nt(false, false, false), "Microsoft Windows NT"},
        OsCase{"Windows2000", nt(true, false, false), "Microsoft Windows 2000"},
        OsCase{"WindowsXP", nt(false, true, false), "Microsoft Windows XP"},
        OsCase{"Server2003", nt(false, false, true), "Microsoft Windows 2003"},
        OsCase{"NotNt", notNt(), std::nullopt},
        // The "–" columns do not matter.
        OsCase{"Windows2000WithServer2003Fact", nt(true, false, true), "Microsoft Windows 2000"},
        OsCase{"WindowsXPWithServer2003Fact", nt(false, true, true), "Microsoft Windows XP"},
        OsCase{"NotNtWith2000Fact", notNt(true), std::nullopt},
        OsCase{"NotNtWithXPFact", notNt(false, true), std::nullopt},
        OsCase{"NotNtWith2003Fact", notNt(false, false, true), std::nullopt},
        // 2000 and XP at once fits no row.
        OsCase{"Both2000AndXP", nt(true, true, false), std::nullopt},
        // Outside the Windows family the system's own name.
        OsCase{"Linux", notNt(false, false, false, "Debian GNU/Linux 12 (bookworm)"),
               "Debian GNU/Linux 12 (bookworm)"}),
    [](const testing::TestParamInfo<OsCase>& info) { return std::string(info.param.name); });

// Whole megabytes rounded down plus one: 1'048'575 bytes gives 0 + 1 = 1, and 1'048'576 gives 1 +
// 1 = 2.
TEST(MemoryText, WholeMegabytesPlusOne)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {8'589'934'592ULL, "8193 MByte"}, // exactly 8 GiB: one is added all the same
        {4'294'430'720ULL, "4096 MByte"},
        {0, "1 MByte"},
        {1'048'575, "1 MByte"},
        {1'048'576, "2 MByte"},
        {std::numeric_limits<std::uint64_t>::max(), "17592186044416 MByte"},
    };
    // The maximum value gives 2^44 − 1 whole megabytes, plus one, 17592186044416; since it divides
    // first, the addition cannot overflow.
    for (const auto& c : cases)
        EXPECT_EQ(rw::memoryText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// Format: count, "x", the maker's name cut to ten characters, the clock and "MHz".
TEST(ProcessorText, CountMakerAndClock)
{
    EXPECT_EQ(rw::processorText(4, {"Intel", 2400}), QStringLiteral("4x Intel 2400 MHz"));
    EXPECT_EQ(rw::processorText(2, {"AMD", 2100}), QStringLiteral("2x AMD 2100 MHz"));
    // Unidentified maker, unmeasurable clock.
    EXPECT_EQ(rw::processorText(1, {"Unbekannt", 0}), QStringLiteral("1x Unbekannt 0 MHz"));
    // The short name is at most ten characters.
    EXPECT_EQ(rw::processorText(64, {"VeryLongMakerName", 3000}),
              QStringLiteral("64x VeryLongMa 3000 MHz"));
}
