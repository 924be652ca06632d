// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvFormat.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace mt;

namespace {

// The layout of the print table.
std::vector<FieldDef> printFields()
{
    // There are nine fields: strings sized 80 and the rest with size 0. printRow and the expected
    // header line rely on this order.
    return {{"BNR", FieldType::Integer, 0},   {"BKBZ", FieldType::String, 80},
            {"Recht", FieldType::String, 80}, {"InfoOnly", FieldType::Boolean, 0},
            {"kein", FieldType::Boolean, 0},  {"RO", FieldType::Boolean, 0},
            {"RW", FieldType::Boolean, 0},    {"alles", FieldType::Boolean, 0},
            {"ALevel", FieldType::Integer, 0}};
}

// BNR (index 0) is left empty. Indices 3 to 7 get exactly one true flag for codes 1 to 5, and code
// 0 sets none.
Row printRow(const std::string& bkbz, const std::string& recht, int code, int depth)
{
    Row r(9);
    r[1] = Value(bkbz);
    r[2] = Value(recht);
    for (int i = 0; i < 5; ++i)
        r[std::size_t(3 + i)].emplace(std::in_place_type<bool>, code == (i == 0 ? 5 : i));
    r[8] = Value(std::int64_t(depth));
    return r;
}

// This is a small valid file with three field definitions, no indexes and a header whose names
// differ in case from the definitions. Its one row has an empty BNR, a Recht holding a comma and a
// doubled quote, and kein True; every line ends in ",\r\n".
const char* kGood = "\"@RWMT\",\"1\",\r\n"
                    "\"@FIELD\",\"BNR\",\"Integer\",\"0\",\r\n"
                    "\"@FIELD\",\"Recht\",\"String\",\"10\",\r\n"
                    "\"@FIELD\",\"kein\",\"Boolean\",\"0\",\r\n"
                    "\"@INDEXES\",\r\n"
                    "\"@DATA\",\r\n"
                    "\"bnr\",\"RECHT\",\"Kein\",\r\n"
                    ",\"a,\"\"b\"\"\",\"True\",\r\n";

} // namespace

TEST(CsvFormat, WritesTheFixedTextForm)
{
    MemTable t(printFields());
    t.open();
    t.appendRow(printRow("Pflege (Zelvo kurat)", "Betreute", 5, 0));
    const std::string text = CsvFormat().save(t);
    const std::string header = "\"BNR\",\"BKBZ\",\"Recht\",\"InfoOnly\",\"kein\",\"RO\",\"RW\","
                               "\"alles\",\"ALevel\",\r\n";
    const std::string row = ",\"Pflege (Zelvo kurat)\",\"Betreute\",\"True\",\"False\","
                            "\"False\",\"False\",\"False\",\"0\",\r\n";
    // The whole text must start with the magic line and end with the row. The index marker, data
    // marker, header and row must also follow each other directly.
    EXPECT_TRUE(text.starts_with("\"@RWMT\",\"1\",\r\n"));
    EXPECT_NE(text.find("\"@INDEXES\",\r\n\"@DATA\",\r\n" + header + row), std::string::npos);
    EXPECT_TRUE(text.ends_with(row));
    // Every line ends in ",\r\n"; no bare line feed anywhere.
    std::size_t lines = 0;
    // Each line feed must come right after ",\r", so any bare line feed or missing separator
    // fails.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lines;
            ASSERT_GE(i, 2u);
            EXPECT_EQ(text.substr(i - 2, 3), ",\r\n");
        }
    }
    EXPECT_EQ(lines, 1 + 9 + 2 + 1 + 1u);
}

TEST(CsvFormat, HostileValuesReadBackUnchangedInOrder)
{
    // These values combine quotes, commas, every kind of line break, backslashes, non-ASCII text,
    // a marker word and text that looks like a row.
    const std::vector<std::string> hostile = {
        "Pflege \"Nacht\", 2", "a,b,,c,", "line\r\nbreak\nand\rcr",
        "\\n is not a break",  "\"\"\"",  "trailing \\",
        "Ärzte – Übersicht ✓", "@DATA",   ",\"True\",\"False\",",
        "\t tab and spaces "};
    MemTable t(printFields());
    t.open();
    // Recht takes the values in reverse order. Codes cycle through 0..5 and ALevel is the index.
    for (std::size_t i = 0; i < hostile.size(); ++i)
        t.appendRow(printRow(hostile[i] + " (Zelvo ambor)", hostile[hostile.size() - 1 - i],
                             int(i % 6), int(i)));
    // A row with every value empty must come back with every value empty, not as "" or 0.
    t.appendRow(Row(9)); // every value empty

    MemTable back;
    // back starts default-constructed; load alone must supply its fields and open it.
    CsvFormat().load(back, CsvFormat().save(t));
    ASSERT_EQ(back.fields().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(back.fields()[i].name, t.fields()[i].name);
        EXPECT_EQ(back.fields()[i].type, t.fields()[i].type);
        EXPECT_EQ(back.fields()[i].size, t.fields()[i].size);
    }
    EXPECT_TRUE(back.isOpen());
    // The rows are compared as a whole, so both values and their order must survive.
    EXPECT_EQ(back.rows(), t.rows());
}

TEST(CsvFormat, HeaderIsMatchedWithoutRegardToCaseAndMayBeReordered)
{
    MemTable t;
    CsvFormat().load(t, kGood);
    ASSERT_EQ(t.rowCount(), 1u);
    EXPECT_EQ(t.string(0, "Recht"), "a,\"b\"");
    EXPECT_EQ(t.boolean(0, "kein"), true);
    // An empty BNR reads back as no value, not as 0.
    EXPECT_EQ(t.integer(0, "BNR"), std::nullopt);

    std::string swapped = kGood;
    // The 20 replaced characters are exactly the quoted header "bnr","RECHT","Kein", now reversed.
    swapped.replace(swapped.find("\"bnr\",\"RECHT\",\"Kein\""), 20, "\"Kein\",\"RECHT\",\"bnr\"");
    // The last line is rewritten from the row's leading comma onward, with values in the new
    // header order.
    swapped.replace(swapped.rfind(",\"a,"), std::string::npos, "\"False\",\"x\",\"-7\",\r\n");
    MemTable u;
    CsvFormat().load(u, swapped);
    // Values are assigned by header name, not by the order of the field definitions.
    EXPECT_EQ(u.boolean(0, "kein"), false);
    EXPECT_EQ(u.string(0, "Recht"), "x");
    EXPECT_EQ(u.integer(0, "BNR"), -7);
}

TEST(CsvFormat, DamagedOrForeignFilesAreRefusedAndLeaveTheTableAsItWas)
{
    const std::string good = kGood;
    // The helper replaces the first occurrence of a fragment of the good text. An EXPECT flags a
    // fragment that does not occur in it.
    auto with = [&good](const std::string& from, const std::string& to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // Most cases change one thing in kGood. "duplicate field" shows that field names clash
    // regardless of case. "text longer than its field" puts 11 characters into a field of size 10,
    // which load refuses where MemTable::set would cut.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"foreign csv", "BNR;Recht\r\n1;x\r\n"},
        {"other version", with("\"1\",\r\n", "\"2\",\r\n")},
        {"bare line feeds", with("\"@DATA\",\r\n", "\"@DATA\",\n")},
        {"cut in the middle", good.substr(0, good.size() - 9)},
        {"missing last separator", with("\"True\",\r\n", "\"True\"\r\n")},
        {"unquoted value", with("\"True\",\r\n", "True,\r\n")},
        {"unclosed quote", with("\"True\",\r\n", "\"True,\r\n")},
        {"bad escape", with("a,", "a\\x")},
        {"too few values", with(",\"a,\"\"b\"\"\",", ",")},
        {"too many values", with("\"True\",\r\n", "\"True\",\"x\",\r\n")},
        {"not a Boolean", with("\"True\"", "\"true\"")},
        {"not an integer", with(",\"a,", "\"1 000\",\"a,")},
        {"integer too large", with(",\"a,", "\"99999999999\",\"a,")},
        {"text longer than its field", with("\"a,\"\"b\"\"\"", "\"0123456789X\"")},
        {"unknown header field", with("\"Kein\",\r\n", "\"Keiner\",\r\n")},
        {"field twice in header", with("\"Kein\",\r\n", "\"BNR\",\r\n")},
        {"unknown type", with("\"Boolean\"", "\"Float\"")},
        {"absurd size", with("\"10\"", "\"100000000\"")},
        {"bad field name", with("\"Recht\",\"String\"", "\"Re cht\",\"String\"")},
        {"duplicate field", with("\"kein\",\"Boolean\"", "\"RECHT\",\"Boolean\"")},
        {"an index", with("\"@INDEXES\",", "\"@INDEXES\",\"BNR\",")},
        {"no data block", with("\"@DATA\",\r\n", "")},
        {"invalid UTF-8", with("a,", "\xC3\x28")},
        {"empty line", with("\"@DATA\",\r\n", "\"@DATA\",\r\n\r\n")},
    };
    for (const auto& c : cases) {
        // The target already holds one field X and one row, 42. A refused load must leave exactly
        // that.
        MemTable t({{"X", FieldType::Integer, 0}});
        t.open();
        t.appendRow({Value(std::int64_t(42))});
        try {
            CsvFormat().load(t, c.text);
            // Reaching this line means load returned normally, which is a failure for every case.
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const MemTableError& e) {
            // A refusal must carry a message, not an empty what().
            EXPECT_FALSE(std::string(e.what()).empty()) << c.name;
        }
        ASSERT_EQ(t.fields().size(), 1u) << c.name;
        ASSERT_EQ(t.rowCount(), 1u) << c.name;
        EXPECT_EQ(t.integer(0, "X"), 42) << c.name;
    }
}

TEST(CsvFormat, SaveRewritesTheFileAndErrorsNameTheFile)
{
    rwtest::TempDir dir;
    // The file is pre-filled with 10000 bytes, so a save that does not truncate would leave old
    // text after its own.
    const auto file = dir / "xlsltret514470.txt";
    std::ofstream(file) << std::string(10000, 'x');
    MemTable t(printFields());
    t.open();
    t.appendRow(printRow("P (Zelvo loram)", "Kassen", 2, 1));
    CsvFormat().saveToFile(t, file);
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // The file must match save() byte for byte, which is why it is read back in binary mode.
    EXPECT_EQ(content.str(), CsvFormat().save(t));

    MemTable back;
    CsvFormat().loadFromFile(back, file);
    EXPECT_EQ(back.rows(), t.rows());

    // A directory where the file should be: the write fails with its own text.
    const auto blocked = dir / "blocked.txt";
    // A directory at the target path makes opening it for writing fail.
    std::filesystem::create_directory(blocked);
    try {
        CsvFormat().saveToFile(t, blocked);
        ADD_FAILURE() << "saved over a directory";
    } catch (const MemTableError& e) {
        // The error must name the file and carry the German "could not be written" text.
        EXPECT_NE(std::string(e.what()).find("blocked.txt"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("konnte nicht geschrieben werden"), std::string::npos);
    }
    // Loading a file that does not exist raises MemTableError as well.
    EXPECT_THROW(CsvFormat().loadFromFile(back, dir / "missing.txt"), MemTableError);
}
