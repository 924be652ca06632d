// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"
#include "Verify.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// v is written little-endian as two bytes, low byte first. For example, 0x7000 gives b[at] 0x00
// and b[at+1] 0x70.
void put16(Bytes& b, std::size_t at, int v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct Damage {
    const char* name;
    // The name becomes both the test-name suffix and the damaged file's name.
    void (*apply)(Bytes&); // on a table of 2 KB header + three 1 KB blocks
};

// Each entry changes the good image in one spot. Block k counted from 0 starts at 0x800 + k*1024,
// so the second and third blocks begin at 0xC00 and 0x1000. "truncated-block" keeps only 100 bytes
// of the third block.
const Damage kDamages[] = {
    {"truncated-header", [](Bytes& b) { b.resize(0x40); }},
    {"header-size-beyond-file", [](Bytes& b) { put16(b, 0x02, 0x7000); }},
    {"record-size-zero", [](Bytes& b) { put16(b, 0x00, 0); }},
    {"record-size-mismatch", [](Bytes& b) { put16(b, 0x00, 99); }},
    {"no-fields", [](Bytes& b) { put16(b, 0x21, 0); }},
    {"unknown-field-type", [](Bytes& b) { b[0x78] = 0x42; }},
    {"impossible-field-size", [](Bytes& b) { b[0x7B] = 3; }}, // a short of 3 bytes
    {"bad-block-size-code", [](Bytes& b) { b[0x05] = 5; }},
    {"more-blocks-than-file", [](Bytes& b) { put16(b, 0x0C, 40); }},
    {"first-block-outside-file", [](Bytes& b) { put16(b, 0x0E, 9); }},
    {"loop-in-block-chain", [](Bytes& b) { put16(b, 0x800 + 2 * 1024, 1); }},
    {"wrong-back-link", [](Bytes& b) { put16(b, 0x800 + 1024 + 2, 3); }},
    {"link-outside-file", [](Bytes& b) { put16(b, 0x800, 700); }},
    {"too-many-records-in-block", [](Bytes& b) { put16(b, 0x800 + 4, 60 * 36); }},
    {"ragged-record-offset", [](Bytes& b) { put16(b, 0x800 + 4, 37); }},
    {"truncated-block", [](Bytes& b) { b.resize(0x800 + 2 * 1024 + 100); }},
};

// Each instance runs the same body with one Damage from kDamages.
class BadFiles : public EngineTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(BadFiles, AreReportedAsCorruptNamingTheFile)
{
    pdx::TableSpec s;
    s.blockSizeKb = 1;
    s.fields = {{"Name", pdx::FieldType::Alpha, 30},
                {"N", pdx::FieldType::Short, 0},
                {"L", pdx::FieldType::Long, 0}};
    std::vector<std::vector<std::optional<std::string>>> rowsIn;
    for (int i = 0; i < 60; ++i) // 28 rows per block: three blocks
        rowsIn.push_back({"row" + std::to_string(i), std::to_string(i), std::to_string(i)});
    pdx::createTableWithRows(file("GOOD.DB"), s, rowsIn);
    Bytes b = bytes("GOOD.DB");
    // This guards the layout that every Damage offset assumes; if row size or block size changed,
    // the edits would hit the wrong bytes.
    ASSERT_EQ(b.size(), 0x800u + 3 * 1024u);
    GetParam().apply(b);
    // A distinct file per damage lets the check below find that exact name in the error.
    std::string name = std::string(GetParam().name) + ".db";
    {
        // The stream is closed at the end of the inner block, so the file is complete before the
        // engine opens it.
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Opening and reading every row happen inside the lambda, so a fault found at either stage
    // counts as the refusal.
    const auto e = refusal([&] { rows(*open(name)); }, "opened a damaged table");
    EXPECT_EQ(e.code(), pdx::ErrorCode::Corrupt) << e.what();
    EXPECT_TRUE(mentions(e, name));
    // The verifier must find at least one problem in the damaged file on its own.
    EXPECT_FALSE(pdx::detail::verifyTable(file(name), {}).empty());
}

INSTANTIATE_TEST_SUITE_P(Damages, BadFiles, ::testing::ValuesIn(kDamages), [](const auto& info) {
    // gtest test names may hold only letters, digits and underscores, so each '-' becomes '_'.
    std::string n = info.param.name;
    for (auto& c : n)
        if (c == '-')
            c = '_';
    return n;
});

// Files the fuzzer found, kept small and named after what they show.
TEST_F(EngineTest, KeptBadFilesFailCleanly)
{
    // The kept files are opened where they lie in the source tree, not copied into the test's data
    // directory.
    fs::path dir = rwtest::sourceDir() / "tests" / "platform" / "paradox" / "data";
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".db")
            continue;
        ++n;
        const auto err = refusal(
            [&] {
                // The table is built by hand because these files live outside the fixture's data
                // directory that open() uses.
                pdx::Table t(session());
                t.setDirectory(dir.string());
                t.setTableName(e.path().filename().string());
                t.open();
                rows(t);
            },
            e.path().string());
        EXPECT_TRUE(mentions(err, e.path().filename().string()));
    }
    // This fails the test if the directory holds no .db files, so it cannot pass with nothing
    // checked.
    EXPECT_GT(n, 0);
}

} // namespace
