// SPDX-License-Identifier: GPL-3.0-or-later
// Field values from their record bytes: blanks, values at the edges of what the text forms
// hold, and what lies beyond them.

#include "FieldCodec.h"
#include "CodePage.h"
#include "EngineFixture.h"
#include "Header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace pdx::detail;

namespace {

using Bytes = std::vector<std::uint8_t>;

FieldInfo fieldOf(pdx::FieldType type, int size, int decimals = 0)
{
    FieldInfo f;
    f.name = "F";
    f.type = type;
    f.size = size;
    f.decimals = decimals;
    return f;
}

Bytes int32Bytes(std::int64_t v)
{
    Bytes b(4);
    encodeInt(b.data(), 4, v);
    return b;
}

Bytes doubleBytes(double v)
{
    Bytes b(8);
    encodeDouble(b.data(), v);
    return b;
}

Bytes bcdBytes(const std::string& text, int decimals)
{
    Bytes b(17);
    encodeText(fieldOf(pdx::FieldType::Bcd, 17, decimals), text, b.data(),
               *CodePage::forNumber(1252), "T.DB");
    return b;
}

struct ValueCase {
    const char* name;
    FieldInfo field;
    Bytes bytes;
    const char* text; // nullptr: reads as blank
};

std::vector<ValueCase> valueCases()
{
    using T = pdx::FieldType;
    const FieldInfo bcd6 = fieldOf(T::Bcd, 17, 6);
    const FieldInfo ts = fieldOf(T::Timestamp, 8);
    const FieldInfo date = fieldOf(T::Date, 4);
    const FieldInfo time = fieldOf(T::Time, 4);
    constexpr double kDay = 86400000.0;
    constexpr std::int64_t kLastDay = 3652059; // 9999-12-31
    Bytes neverSetBcd(17, 0);
    neverSetBcd[16] = 0x06; // digits as the legacy engine leaves them; no sign, no decimals
    Bytes junkBcd(17, 0x33);
    junkBcd[0] = 0;
    // Byte 0 as given, every digit nibble zero.
    const auto bcdHead = [](std::uint8_t first) {
        Bytes b(17, 0);
        b[0] = first;
        return b;
    };
    return {
        {"bcd_positive", bcd6, bcdBytes("1234.5", 6), "1234.500000"},
        {"bcd_negative", bcd6, bcdBytes("-0.000001", 6), "-0.000001"},
        {"bcd_zero", bcd6, bcdBytes("0", 6), "0.000000"},
        {"bcd_negative_whole", fieldOf(T::Bcd, 17, 0), bcdBytes("-42", 0), "-42"},
        {"bcd_all_fraction", fieldOf(T::Bcd, 17, 32), bcdBytes("0.5", 32),
         "0.50000000000000000000000000000000"},
        {"bcd_all_zero_bytes", bcd6, Bytes(17, 0), nullptr},
        {"bcd_never_set", bcd6, neverSetBcd, nullptr},
        {"bcd_no_sign_byte", bcd6, junkBcd, nullptr},
        // Blanked by the products' engine: the decimals kept, sign bit clear, digits zero.
        {"bcd_blank_keeping_the_decimals", bcd6, bcdHead(0x06), nullptr},
        {"bcd_blank_with_bit_6", bcd6, bcdHead(0x46), nullptr},
        {"bcd_blank_with_other_decimals", bcd6, bcdHead(0x02), nullptr},
        {"bcd_blank_with_all_precision_bits", bcd6, bcdHead(0x7F), nullptr},
        {"bcd_next_to_blank", bcd6, bcdBytes("-99999999999999999999999999.999998", 6),
         "-99999999999999999999999999.999998"},
        {"bcd_zero_without_bit_6", bcd6, bcdHead(0x86), "0.000000"},
        {"timestamp_first_moment", ts, doubleBytes(kDay), "0001-01-01 00:00:00.000"},
        {"timestamp_last_moment", ts, doubleBytes((kLastDay + 1) * kDay - 1),
         "9999-12-31 23:59:59.999"},
        {"timestamp_leap_day", ts, doubleBytes(63844934399999.0), "2024-02-29 23:59:59.999"},
        {"timestamp_day_zero", ts, doubleBytes(kDay / 2), nullptr},
        {"timestamp_rounds_past_the_end", ts, doubleBytes((kLastDay + 1) * kDay - 0.4), nullptr},
        {"timestamp_negative", ts, doubleBytes(-1.0), nullptr},
        {"timestamp_huge", ts, doubleBytes(1e300), nullptr},
        {"timestamp_infinite", ts, doubleBytes(std::numeric_limits<double>::infinity()), nullptr},
        {"timestamp_nan", ts, doubleBytes(std::numeric_limits<double>::quiet_NaN()), nullptr},
        {"timestamp_blank", ts, Bytes(8, 0), nullptr},
        {"date_first", date, int32Bytes(1), "0001-01-01"},
        {"date_last", date, int32Bytes(kLastDay), "9999-12-31"},
        {"date_zero", date, int32Bytes(0), nullptr},
        {"date_negative", date, int32Bytes(-5), nullptr},
        {"date_after_last", date, int32Bytes(kLastDay + 1), nullptr},
        {"time_midnight", time, int32Bytes(0), "00:00:00.000"},
        {"time_last_ms", time, int32Bytes(86399999), "23:59:59.999"},
        {"time_negative", time, int32Bytes(-1), nullptr},
        {"time_full_day", time, int32Bytes(86400000), nullptr},
    };
}

class FieldValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FieldValue, ReadsAsItsTextOrAsBlank)
{
    const ValueCase& c = GetParam();
    const CodePage& cp = *CodePage::forNumber(1252);
    EXPECT_EQ(readsAsBlank(c.field, c.bytes.data()), c.text == nullptr);
    EXPECT_EQ(fieldText(c.field, c.bytes.data(), cp), c.text ? c.text : "");
    std::string out = "x";
    EXPECT_EQ(appendFieldText(c.field, c.bytes.data(), cp, out), c.text != nullptr);
    EXPECT_EQ(out, std::string("x") + (c.text ? c.text : ""));
    if (c.field.type == pdx::FieldType::Date || c.field.type == pdx::FieldType::Time) {
        EXPECT_EQ(fieldInteger(c.field, c.bytes.data()).has_value(), c.text != nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldValue, ::testing::ValuesIn(valueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FieldValue, TextsOfTheEdgesReadBackAsTheSameBytes)
{
    const CodePage& cp = *CodePage::forNumber(1252);
    struct Edge {
        FieldInfo field;
        const char* text;
    } edges[] = {{fieldOf(pdx::FieldType::Timestamp, 8), "0001-01-01 00:00:00.000"},
                 {fieldOf(pdx::FieldType::Timestamp, 8), "9999-12-31 23:59:59.999"},
                 {fieldOf(pdx::FieldType::Date, 4), "9999-12-31"},
                 {fieldOf(pdx::FieldType::Time, 4), "23:59:59.999"},
                 {fieldOf(pdx::FieldType::Bcd, 17, 2), "-99999999999999999999999999999.99"}};
    for (const Edge& e : edges) {
        Bytes b(static_cast<std::size_t>(e.field.size));
        encodeText(e.field, e.text, b.data(), cp, "T.DB");
        EXPECT_EQ(fieldText(e.field, b.data(), cp), e.text);
    }
}

TEST(FieldValue, TheNegativeBcdWhoseBytesAreABlankIsRefused)
{
    // Every digit nine and negative complements to the bytes of a blank field: written, the
    // value would come back as blank. One step less still reads back.
    const CodePage& cp = *CodePage::forNumber(1252);
    const FieldInfo f = fieldOf(pdx::FieldType::Bcd, 17, 2);
    Bytes b(17, 0xAA);
    const auto e = pdxtest::refusal(
        [&] { encodeText(f, "-999999999999999999999999999999.99", b.data(), cp, "T.DB"); },
        "written");
    EXPECT_EQ(e.code(), pdx::ErrorCode::Range);
    EXPECT_TRUE(pdxtest::mentions(e, "zu klein"));
    EXPECT_EQ(b, Bytes(17, 0xAA)) << "nothing written";
}

// A table as the products' engine leaves it: one row's BCD field blanked by keeping the number
// of decimals in its first byte. Read through the engine, that row's field is blank and the
// others keep their values.
class BlankBcdTable : public pdxtest::EngineTest {};

TEST_F(BlankBcdTable, TheBlankWithItsDecimalsReadsAsBlank)
{
    pdx::TableSpec spec;
    spec.fields = {{"Name", pdx::FieldType::Alpha, 10}, {"Betrag", pdx::FieldType::Bcd, 2}};
    pdx::createTableWithRows(file("B.DB"), spec, {{"a", "1.5"}, {"b", "7"}, {"c", "-2.25"}});
    // Row b's field, found by its bytes, becomes 0x02 and sixteen zero bytes.
    std::vector<std::uint8_t> table = bytes("B.DB");
    const Bytes seven = bcdBytes("7", 2);
    const auto at = std::search(table.begin(), table.end(), seven.begin(), seven.end());
    ASSERT_NE(at, table.end());
    std::fill(at, at + 17, std::uint8_t{0});
    *at = 0x02;
    {
        std::ofstream out(file("B.DB"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(table.data()),
                  static_cast<std::streamsize>(table.size()));
    }
    auto t = open("B.DB");
    EXPECT_EQ(rows(*t),
              (std::vector<std::vector<std::string>>{{"a", "1.50"}, {"b", ""}, {"c", "-2.25"}}));
    t->first();
    t->next();
    EXPECT_TRUE(t->isNull(1));
}

struct SizeCase {
    pdx::FieldType type;
    int size;
    bool valid;
};

TEST(FieldSizes, BlobKindsTakeTheSizesTheFormatAllows)
{
    using T = pdx::FieldType;
    // The size counts the leader kept in the record and the ten bytes of the blob pointer;
    // only the plain memo needs a leader.
    const SizeCase cases[] = {
        {T::Memo, 10, false},    {T::Memo, 11, true},      {T::Memo, 250, true},
        {T::Memo, 251, false},   {T::FmtMemo, 9, false},   {T::FmtMemo, 10, true},
        {T::FmtMemo, 250, true}, {T::FmtMemo, 251, false}, {T::Blob, 10, true},
        {T::Blob, 251, false},   {T::Ole, 10, true},       {T::Ole, 250, true},
        {T::Graphic, 10, true},  {T::Graphic, 9, false},   {T::Bcd, 32, true},
        {T::Bcd, 33, false},     {T::Alpha, 255, true},    {T::Alpha, 0, false},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(descriptorSizeValid(c.type, c.size), c.valid)
            << static_cast<char>(c.type) << c.size;
}

} // namespace
