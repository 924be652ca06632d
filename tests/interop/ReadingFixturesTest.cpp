// SPDX-License-Identifier: GPL-3.0-or-later
// Tables that once read wrongly (tests/fixtures/paradox-reading): pdxtool and the cursor give
// the values below, and agree with pxlib wherever pxlib reads the table right. The double-
// byte code pages are also written, and read back through pxlib.

#include "InteropSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// The reading fixtures live beside the fixtures directory, in its parent under paradox-reading.
fs::path fixture(const std::string& name)
{
    return interop::fixturesDir().parent_path() / "paradox-reading" / name;
}

// Runs pdxtool dump, which must exit with 0, and keeps the lines from "fields:" on for comparison
// with a literal list.
std::vector<std::string> dumpBody(const fs::path& table)
{
    auto r = interop::runPdxtool({"dump", table.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return pxref::bodyLines(r.out);
}

// Records 3 and 5 hold a BCD that was never set and must read as blank, while record 4 holds a
// real zero and reads as 0.000000. The cursor moves first, next, next to reach record 3, where the
// blank reads as an empty string and as no integer.
TEST(ReadingFixtures, BcdNeverSetIsBlank)
{
    const fs::path t = fixture("BCDBLANK.DB");
    const std::vector<std::string> expected = {
        "fields: 3",
        "field 0: Nr\tI\t4",
        "field 1: Betrag\t#\t17",
        "field 2: Text\tA\t10",
        "rec 1:\t1\t1234.500000\tgesetzt",
        "rec 2:\t2\t-0.000001\tnegativ",
        "rec 3:\t3\t\\N\tnie",
        "rec 4:\t4\t0.000000\tnull",
        "rec 5:\t5\t\\N\tleer",
    };
    EXPECT_EQ(dumpBody(t), expected);
    interop::dumpsAgree(t);

    rwtest::TempDir work;
    auto session = interop::makeSession(work.path());
    auto table = interop::openTable(*session, t);
    table->first();
    table->next();
    table->next();
    EXPECT_TRUE(table->isNull(1));
    EXPECT_EQ(table->asString(1), "");
    EXPECT_FALSE(table->asIntegerOrNull(1).has_value());
}

// Records 2 to 4 hold dates and times outside their range. pdxtool prints them as \N, while pxlib
// prints something else, so only records 1 and 6 are compared with pxlib.
TEST(ReadingFixtures, DatesAndTimesOutsideTheirRangeAreBlank)
{
    const fs::path t = fixture("TIMERANGE.DB");
    const std::vector<std::string> expected = {
        "fields: 4",
        "field 0: Nr\tI\t4",
        "field 1: Stempel\t@\t8",
        "field 2: Tag\tD\t4",
        "field 3: Zeit\tT\t4",
        "rec 1:\t1\t2024-02-29 23:59:59.999\t2024-02-29\t12:34:56.789",
        "rec 2:\t2\t\\N\t\\N\t\\N",
        "rec 3:\t3\t\\N\t\\N\t\\N",
        "rec 4:\t4\t\\N\t\\N\t\\N",
        "rec 5:\t5\t\\N\t0001-01-01\t23:59:59.999",
        "rec 6:\t6\t9999-12-31 23:59:59.999\t9999-12-31\t00:00:00.000",
    };
    EXPECT_EQ(dumpBody(t), expected);

    // pxlib prints the unreadable values as whatever its arithmetic makes of them; the
    // rows it reads right must agree.
    const auto ref = interop::pxlibRows(t);
    ASSERT_EQ(ref.size(), 6u);
    rwtest::TempDir work;
    auto session = interop::makeSession(work.path());
    auto table = interop::openTable(*session, t);
    const auto ours = interop::cursorRows(*table);
    ASSERT_EQ(ours.size(), 6u);
    EXPECT_EQ(ours[0], ref[0]);
    EXPECT_EQ(ours[5], ref[5]);

    for (table->first(); !table->eof(); table->next()) {
        // recNo counts from 0, and row is the record number as the dump prints it.
        const int row = table->recNo() + 1;
        if (row < 2 || row > 4)
            continue;
        for (int f = 1; f <= 3; ++f) {
            EXPECT_TRUE(table->isNull(f)) << row << "/" << f;
            EXPECT_EQ(table->asString(f), "") << row << "/" << f;
            EXPECT_FALSE(table->asIntegerOrNull(f).has_value()) << row << "/" << f;
        }
        // The date field of a blank row has no integer, so asInteger throws rather than return 0.
        EXPECT_THROW(table->asInteger(2), pdx::Error);
    }
}

// Blob fields of 10 and 11 bytes hold no inline data. The dump prints the memo of record 2 by its
// length, 1, while the cursor must give its text, "x".
TEST(ReadingFixtures, BlobFieldsOfTheSmallestSizesRead)
{
    const fs::path t = fixture("FMTMEMO10.DB");
    const std::vector<std::string> expected = {
        "fields: 6",
        "field 0: Nr\tI\t4",
        "field 1: Notiz\tF\t10",
        "field 2: Memo\tM\t11",
        "field 3: Roh\tB\t10",
        "field 4: Ole\tO\t10",
        "field 5: Bild\tG\t10",
        "rec 1:\t1\t\\N\t\\N\t\\N\t\\N\t\\N",
        "rec 2:\t2\t\\N\t1\t\\N\t\\N\t\\N",
    };
    EXPECT_EQ(dumpBody(t), expected);
    interop::dumpsAgree(t);

    rwtest::TempDir work;
    auto session = interop::makeSession(work.path());
    auto table = interop::openTable(*session, t);
    EXPECT_EQ(table->fieldSize(1), 10);
    table->first();
    table->next();
    EXPECT_EQ(table->asString(2), "x");
    EXPECT_TRUE(table->isNull(1));
}

// texts holds the alpha values of rows 1 to 4 of the fixture CP<codePage>.DB, whose field 1 is
// named fieldName.
struct CjkCase {
    int codePage;
    const char* fieldName;
    std::vector<std::string> texts; // rows 1 to 4; row 5 is blank
    const char* written;            // more text of the code page, written by our engine
};

const CjkCase kCjk[] = {
    {932, "名前", {"表示", "ソフト\\ウェア", "ｶﾀｶﾅ abc", "日本語のテキスト"}, "漢字ソ表ｱ"},
    {936, "名称", {"中文", "汉字 €", "简体中文 abc", "北京"}, "上海 €5"},
    {949, "이름", {"한국어", "가나다 abc", "서울", "漢字"}, "부산 €"},
    {950, "名稱", {"中文", "許功蓋", "繁體中文 abc", "臺北"}, "高雄 許"},
};

class DoubleByteTable : public ::testing::TestWithParam<CjkCase> {};

// The field name is itself in the code page, so both fieldName and fieldIndex test how names are
// decoded. The texts are followed by "" for the blank row 5, and a locate on the third text must
// land on Nr 3.
TEST_P(DoubleByteTable, ReadsAsPxlibReadsIt)
{
    const CjkCase& c = GetParam();
    const fs::path t = fixture("CP" + std::to_string(c.codePage) + ".DB");
    interop::dumpsAgree(t);

    rwtest::TempDir work;
    auto session = interop::makeSession(work.path());
    auto table = interop::openTable(*session, t);
    EXPECT_EQ(table->fieldName(1), c.fieldName);
    EXPECT_EQ(table->fieldIndex(c.fieldName), 1);
    std::vector<std::string> texts;
    for (table->first(); !table->eof(); table->next())
        texts.push_back(table->asString(1));
    std::vector<std::string> expected = c.texts;
    expected.push_back("");
    EXPECT_EQ(texts, expected);
    table->setIndexFieldNames("Nr");
    table->first();
    EXPECT_TRUE(table->locateCaseInsensitive(c.fieldName, c.texts[2]));
    EXPECT_EQ(table->asInteger(0), 3);
}

// Row 1 gets the written text. The emoji for row 2 must be refused with a Range error whose
// message names the code page, and cancel leaves row 2 as it was. pxlib must then see the new row
// 1 and the old texts[1].
TEST_P(DoubleByteTable, WritesTextThatReadsBackTheSame)
{
    const CjkCase& c = GetParam();
    rwtest::TempDir work;
    const fs::path t =
        interop::copyFixture(fixture("CP" + std::to_string(c.codePage) + ".DB"), work / "data");
    auto session = interop::makeSession(work / "s");
    {
        auto table = interop::openTable(*session, t);
        table->first();
        table->edit();
        table->setString(1, c.written);
        table->post();
        table->next();
        table->edit();
        // An emoji lies outside all four code pages; the row stays as it was.
        try {
            table->setString(1, "\xF0\x9F\x98\x80");
            FAIL() << "wrote a character the code page lacks";
        } catch (const pdx::Error& e) {
            EXPECT_EQ(e.code(), pdx::ErrorCode::Range);
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.codePage)), std::string::npos)
                << e.what();
        }
        table->cancel();
    }
    const auto rows = interop::pxlibRows(t);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][1], pxref::escapeText(c.written));
    EXPECT_EQ(rows[1][1], pxref::escapeText(c.texts[1]));
    interop::dumpsAgree(t);
}

// The engine writes a new keyed table in the code page, and pxlib must read both its rows and the
// code page in its header.
TEST_P(DoubleByteTable, NewTablesInTheCodePageReadThroughPxlib)
{
    const CjkCase& c = GetParam();
    rwtest::TempDir work;
    const fs::path t = work / "NEU.DB";
    pdx::TableSpec spec;
    spec.codePage = c.codePage;
    spec.keyFields = 1;
    spec.fields = {{"Nr", pdx::FieldType::Long, 0}, {c.fieldName, pdx::FieldType::Alpha, 30}};
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (std::size_t i = 0; i < c.texts.size(); ++i)
        rows.push_back({std::to_string(i + 1), c.texts[i]});
    pdx::createTableWithRows(t.string(), spec, rows);
    interop::dumpsAgree(t);
    EXPECT_EQ(pxref::readTable(t.string()).header.codePage, c.codePage);
}

// Instances are named after the code page, for example "cp932".
INSTANTIATE_TEST_SUITE_P(CodePages, DoubleByteTable, ::testing::ValuesIn(kCjk),
                         [](const auto& info) {
                             return "cp" + std::to_string(info.param.codePage);
                         });

TEST(ReadingFixtures, TextThatWouldChangeOnTheWayInIsRefused)
{
    // In code page 932 the yen sign is stored as 0x5C, which reads back as a backslash, and
    // the wave dash as the full-width tilde.
    rwtest::TempDir work;
    const fs::path t = interop::copyFixture(fixture("CP932.DB"), work / "data");
    auto session = interop::makeSession(work / "s");
    auto table = interop::openTable(*session, t);
    table->first();
    table->edit();
    for (const char* text : {"100¥", "1〜2"})
        EXPECT_THROW(table->setString(1, text), pdx::Error) << text;
    table->cancel();
    // pdxtool set refuses the same text with exit code 1, and the first record keeps its old
    // value, texts[0] of the cp932 case.
    EXPECT_EQ(interop::runPdxtool({"set", t.string(), "1", "名前", "100¥"}).exitCode, 1);
    EXPECT_EQ(pxref::readTable(t.string()).records[0][1], "表示");
}

// Overwrites the little-endian code page field at offset 0x6A of a copied fixture with 1361,
// written as the bytes 0x51 and 0x05. Opening must then fail with Unsupported and a message that
// names the number, and pdxtool dump must exit with 1.
TEST(ReadingFixtures, UnknownCodePageIsStillRefused)
{
    rwtest::TempDir work;
    const fs::path t = interop::copyFixture(fixture("CP936.DB"), work / "data");
    std::vector<char> bytes;
    {
        std::ifstream in(t, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The code page field of the header: 1361 (Korean Johab), which the engine does not know.
    bytes[0x6A] = static_cast<char>(1361 & 0xFF);
    bytes[0x6B] = static_cast<char>(1361 >> 8);
    {
        std::ofstream out(t, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto session = interop::makeSession(work / "s");
    pdx::Table table(*session);
    table.setDirectory(t.parent_path().string());
    table.setTableName(t.filename().string());
    try {
        table.open();
        FAIL() << "opened a table in an unknown code page";
    } catch (const pdx::Error& e) {
        EXPECT_EQ(e.code(), pdx::ErrorCode::Unsupported);
        EXPECT_NE(std::string(e.what()).find("Codeseite 1361"), std::string::npos) << e.what();
    }
    const auto r = interop::runPdxtool({"dump", t.string()});
    EXPECT_EQ(r.exitCode, 1);
}

} // namespace
