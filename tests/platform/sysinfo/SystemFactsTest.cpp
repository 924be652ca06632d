// SPDX-License-Identifier: GPL-3.0-or-later
// The rules and readers behind the system-information service, on every system.
#include "SystemFacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rw::sysfacts;

// Vendor strings are matched exactly. A trailing space turns "GenuineIntel " into Unbekannt, while
// "  Shanghai  " must keep its spaces to map to Zhaoxin. An empty string gives Unbekannt.
TEST(VendorShortName, KnownVendorsAndOurNameForOthers)
{
    const struct {
        const char* cpuid;
        const char* name;
    } cases[] = {
        {"GenuineIntel", "Intel"},      {"AuthenticAMD", "AMD"},       {"CyrixInstead", "Cyrix"},
        {"CentaurHauls", "Centaur"},    {"HygonGenuine", "Hygon"},     {"  Shanghai  ", "Zhaoxin"},
        {"GenuineTMx86", "Transmeta"},  {"NewVendor123", "Unbekannt"}, {"", "Unbekannt"},
        {"GenuineIntel ", "Unbekannt"},
    };
    for (const auto& c : cases) {
        const std::string name = vendorShortName(c.cpuid);
        EXPECT_EQ(name, c.name) << c.cpuid;
        // The ten-character limit holds for the fallback name as well as the known names.
        EXPECT_LE(name.size(), 10u) << c.cpuid;
    }
}

TEST(ManufacturerFromCpuinfo, FirstVendorLineOrArmImplementer)
{
    // Only the first vendor_id line counts. The second processor's AuthenticAMD is ignored.
    EXPECT_EQ(
        manufacturerFromCpuinfo("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n\n"
                                "processor\t: 1\nvendor_id\t: AuthenticAMD\n"),
        "Intel");
    // Without a vendor_id line, the hex value of "CPU implementer" picks the maker.
    EXPECT_EQ(
        manufacturerFromCpuinfo("processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n"),
        "ARM");
    // A last line without a line end is still read.
    EXPECT_EQ(manufacturerFromCpuinfo("CPU implementer\t: 0x61"), "Apple");
    // An unlisted value, non-hex digits and a value wider than one byte all give Unbekannt, as
    // does text with neither key.
    EXPECT_EQ(manufacturerFromCpuinfo("CPU implementer\t: 0x7f\n"), "Unbekannt");
    EXPECT_EQ(manufacturerFromCpuinfo("CPU implementer\t: 0xZZ\n"), "Unbekannt");
    EXPECT_EQ(manufacturerFromCpuinfo("CPU implementer\t: 0x1234\n"), "Unbekannt");
    EXPECT_EQ(manufacturerFromCpuinfo("processor : 0\nmodel name : something\n"), "Unbekannt");
    EXPECT_EQ(manufacturerFromCpuinfo(""), "Unbekannt");
}

// Larger clocks snap to the nearest multiple of 100/3. For example, 2661.0 / 33.33 = 79.8, which
// rounds to 80 and gives 2666.7, shown as 2667. 1833.5 gives 55.005, rounds to 55 and shows as
// 1833. 20.4 must stay at 20. Zero, negatives, 2e6, NaN and infinity all give 0.
TEST(NormaliseMhz, RoundsToTheNearestThirdOfAHundred)
{
    const struct {
        double measured;
        unsigned normalised;
    } cases[] = {
        {2096.011, 2100}, {2393.9, 2400}, {2400.0, 2400}, {1833.5, 1833}, {2661.0, 2667},
        {2266.0, 2267},   {3000.4, 3000}, {3516.2, 3500}, {299.9, 300},   {133.2, 133},
        {66.4, 67},       {20.4, 20},     {0.0, 0},       {-5.0, 0},      {2e6, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliseMhz(c.measured), c.normalised) << c.measured;
    EXPECT_EQ(normaliseMhz(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(normaliseMhz(std::numeric_limits<double>::infinity()), 0u);
}

TEST(OsRelease, AssignmentsQuotedOrNot)
{
    // Dropped: the comment, the blank line, the line without "=", the key with a space and the
    // empty key. The parser must also strip the \r of a CRLF line end.
    const auto values = parseOsRelease("# a comment\n"
                                       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                       "NAME=\"Debian GNU/Linux\"\r\n"
                                       "VERSION_ID=12\n"
                                       "\n"
                                       "VARIANT='Server Edition'\n"
                                       "ESCAPED=\"say \\\"hi\\\" \\\\ \\$HOME\"\n"
                                       "UNCLOSED=\"open end\n"
                                       "not an assignment\n"
                                       "BAD KEY=1\n"
                                       "=empty key\n"
                                       "CONTROL=\"a\tb\"\n");
    EXPECT_EQ(values.at("PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(values.at("NAME"), "Debian GNU/Linux");
    EXPECT_EQ(values.at("VERSION_ID"), "12");
    EXPECT_EQ(values.at("VARIANT"), "Server Edition");
    EXPECT_EQ(values.at("ESCAPED"), "say \"hi\" \\ $HOME");
    // An unclosed quote takes the rest of the line.
    EXPECT_EQ(values.at("UNCLOSED"), "open end");
    // The tab inside quotes comes back as a space.
    EXPECT_EQ(values.at("CONTROL"), "a b");
    // Exactly seven keys prove that every rejected line was dropped rather than stored.
    EXPECT_EQ(values.size(), 7u);
}

TEST(OsRelease, SystemNameIsNameAndVersion)
{
    // VERSION wins over VERSION_ID, and VERSION_ID is used only without VERSION. NAME alone stands
    // by itself, and an empty map gives "Linux".
    EXPECT_EQ(
        osReleaseSystemName(
            {{"NAME", "Debian GNU/Linux"}, {"VERSION", "12 (bookworm)"}, {"VERSION_ID", "12"}}),
        "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(osReleaseSystemName({{"NAME", "Alpine Linux"}, {"VERSION_ID", "3.19.1"}}),
              "Alpine Linux 3.19.1");
    EXPECT_EQ(osReleaseSystemName({{"NAME", "Arch Linux"}}), "Arch Linux");
    EXPECT_EQ(osReleaseSystemName({}), "Linux");
}

namespace {

// Defaults are product type 1, no suite bits, no R2 and platform 2. Rows override only what they
// test; "98" sets platform 1.
WindowsVersion windows(unsigned major, unsigned minor, unsigned productType = 1, unsigned suite = 0,
                       bool r2 = false, unsigned platform = 2)
{
    WindowsVersion v;
    v.platformId = platform;
    v.major = major;
    v.minor = minor;
    v.productType = productType;
    v.suiteMask = suite;
    v.serverR2 = r2;
    return v;
}

} // namespace

// win2000 holds only for 5.0 and winXP only for 5.1. win2003 holds only for 5.2 with a product
// type other than 1 and without R2, so XP x64 and R2 get no flag. Every row leaves otherSystemName
// empty.
TEST(WindowsFacts, EachVersionClassified)
{
    const struct {
        const char* system;
        WindowsVersion version;
        bool nt, w2000, xp, w2003;
    } cases[] = {
        {"NT 4 Workstation", windows(4, 0), true, false, false, false},
        {"2000 Professional", windows(5, 0), true, true, false, false},
        {"2000 Server", windows(5, 0, 3), true, true, false, false},
        {"XP", windows(5, 1), true, false, true, false},
        {"XP x64 (NT 5.2 workstation)", windows(5, 2, 1), true, false, false, false},
        {"Server 2003", windows(5, 2, 3), true, false, false, true},
        {"Server 2003 domain controller", windows(5, 2, 2), true, false, false, true},
        {"Server 2003 R2", windows(5, 2, 3, 0, true), true, false, false, false},
        {"Vista", windows(6, 0), true, false, false, false},
        {"7", windows(6, 1), true, false, false, false},
        {"10", windows(10, 0), true, false, false, false},
        {"98", windows(4, 10, 0, 0, false, 1), false, false, false, false},
    };
    for (const auto& c : cases) {
        const rw::OsFacts f = windowsOsFacts(c.version);
        EXPECT_EQ(f.ntFamily, c.nt) << c.system;
        EXPECT_EQ(f.win2000, c.w2000) << c.system;
        EXPECT_EQ(f.winXP, c.xp) << c.system;
        EXPECT_EQ(f.win2003, c.w2003) << c.system;
        EXPECT_TRUE(f.otherSystemName.empty()) << c.system;
    }
}

// The edition depends on product type and suite mask. 0x0082 contains the 0x0002 bit too, yet must
// read Datacenter Server. Product type 0 and platform 1 give no edition.
TEST(WindowsFacts, Editions)
{
    const struct {
        const char* system;
        WindowsVersion version;
        const char* edition;
    } cases[] = {
        {"NT 4 Workstation", windows(4, 0, 1), "Workstation"},
        {"NT 4 Server", windows(4, 0, 3), "Server"},
        {"2000 Professional", windows(5, 0, 1), "Professional"},
        {"2000 Advanced Server", windows(5, 0, 3, 0x0002), "Advanced Server"},
        {"2000 Datacenter", windows(5, 0, 3, 0x0082), "Datacenter Server"},
        {"XP Home", windows(5, 1, 1, 0x0200), "Home Edition"},
        {"XP Professional", windows(5, 1, 1), "Professional"},
        {"2003 Enterprise", windows(5, 2, 3, 0x0002), "Enterprise"},
        {"2003 Web", windows(5, 2, 3, 0x0400), "Web Edition"},
        {"2003 domain controller", windows(5, 2, 2), "Server"},
        {"unknown product type", windows(5, 1, 0), ""},
        {"98", windows(4, 10, 0, 0, false, 1), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowsEdition(c.version), c.edition) << c.system;
}

TEST(WindowsFacts, ServicePackText)
{
    // Zero gives no text. Any other count is "SP" with its decimal number, up to 65535.
    EXPECT_EQ(servicePackText(0), "");
    EXPECT_EQ(servicePackText(3), "SP3");
    EXPECT_EQ(servicePackText(65535), "SP65535");
}
