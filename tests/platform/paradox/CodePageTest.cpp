// SPDX-License-Identifier: GPL-3.0-or-later
// The East Asian double-byte code pages through the platform's converter: reading, writing
// only what reads back unchanged, and what the key orders make of double-byte text.

#include "CodePage.h"
#include "Collation.h"
#include "Header.h"
#include "Paradox.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace pdx::detail;

namespace {

std::string utf8Of(const CodePage& cp, const std::string& bytes)
{
    return cp.toUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

struct Sample {
    int codePage;
    const char* bytes; // in the code page
    const char* text;  // the same in UTF-8
};

// Second bytes that equal the backslash (932: 表, ソ; 950: 許, 功), a one-byte half-width
// katakana (932), the one-byte euro sign of 936, Hangul (949).
const Sample kSamples[] = {
    {932, "\x95\x5C\x8E\xA6", "表示"},           {932, "\x83\x5C\x83\x74\x83\x67", "ソフト"},
    {932, "\xB6\xC0 A\\b", "ｶﾀ A\\b"},           {936, "\xD6\xD0\xCE\xC4 \x80", "中文 €"},
    {949, "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"}, {950, "\xB3\x5C\xA5\x5C", "許功"},
};

class DoubleByte : public ::testing::TestWithParam<Sample> {};

TEST_P(DoubleByte, ReadsAndWritesTheSameCharacters)
{
    const Sample& s = GetParam();
    const CodePage* cp = CodePage::forNumber(s.codePage);
    ASSERT_NE(cp, nullptr) << s.codePage;
    EXPECT_TRUE(cp->isMultiByte());
    EXPECT_EQ(utf8Of(*cp, s.bytes), s.text);
    std::string out;
    ASSERT_TRUE(cp->fromUtf8(s.text, out));
    EXPECT_EQ(out, s.bytes);
}

INSTANTIATE_TEST_SUITE_P(Samples, DoubleByte, ::testing::ValuesIn(kSamples), [](const auto& info) {
    return "cp" + std::to_string(info.param.codePage) + "_" + std::to_string(info.index);
});

TEST(DoubleByte, RefusesWhatWouldNotReadBackTheSame)
{
    struct Case {
        int codePage;
        const char* text;
    } cases[] = {
        {932, "¥"},            // stored as 0x5C, which reads back as a backslash
        {932, "〜"},           // WAVE DASH: stored as the full-width tilde's bytes
        {932, "€"},            // not in the code page
        {949, "中文 😀"},       // outside every one of them
        {936, "\xC3"},         // not UTF-8
        {950, "\xEF\xBF\xBD"}, // the replacement character of unreadable bytes
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_FALSE(CodePage::forNumber(c.codePage)->fromUtf8(c.text, out))
            << c.codePage << " " << c.text;
    }
}

TEST(DoubleByte, BytesThatAreNoCharacterReadAsReplacement)
{
    const CodePage& cp = *CodePage::forNumber(932);
    // A first byte cut off at the field's end, and a first byte followed by a byte that
    // cannot follow it.
    EXPECT_EQ(utf8Of(cp, "AB\x95"), "AB\xEF\xBF\xBD");
    EXPECT_EQ(utf8Of(cp, "\x81\x20x"), "\xEF\xBF\xBD x");
    EXPECT_EQ(cp.toUnicode(reinterpret_cast<const std::uint8_t*>("\x95\x5C\0zz"), 5),
              std::u32string(U"表"));
}

TEST(DoubleByte, UnknownCodePagesStayUnsupported)
{
    for (int n : {0, 1253, 874, 65001, 20932})
        EXPECT_EQ(CodePage::forNumber(n), nullptr) << n;
}

TEST(DoubleByte, KeyOrdersLeaveSecondBytesAlone)
{
    Header h;
    h.sortOrder = "intl";
    EXPECT_FALSE(Collation::forHeader(h, *CodePage::forNumber(932)).has_value());
    EXPECT_TRUE(Collation::forHeader(h, *CodePage::forNumber(1252)).has_value());

    // Case-insensitive ASCII order: 0x41 and 0x61 after 0x83 are the second bytes of two
    // different katakana in code page 932, not A and a.
    h.sortOrder = "ascii";
    FieldInfo f;
    f.type = pdx::FieldType::Alpha;
    f.size = 2;
    const std::uint8_t a[] = {0x83, 0x41}, b[] = {0x83, 0x61};
    auto order932 = Collation::forHeader(h, *CodePage::forNumber(932));
    auto order1252 = Collation::forHeader(h, *CodePage::forNumber(1252));
    ASSERT_TRUE(order932 && order1252);
    EXPECT_EQ(order932->compareField(f, a, b, true), Cmp::Unknown);
    EXPECT_EQ(order932->compareField(f, a, b, false), Cmp::Less);
    EXPECT_EQ(order1252->compareField(f, a, b, true), Cmp::Equal);
}

TEST(DoubleByte, KeyedTablesAreCreatedOnlyInAnOrderWeReproduce)
{
    rwtest::TempDir dir;
    pdx::TableSpec spec;
    spec.codePage = 949;
    spec.keyFields = 1;
    spec.fields = {{"이름", pdx::FieldType::Alpha, 20}, {"Nr", pdx::FieldType::Long, 0}};
    spec.sortOrder = "intl";
    EXPECT_THROW(pdx::createTable((dir / "INTL.DB").string(), spec), pdx::Error);
    EXPECT_FALSE(std::filesystem::exists(dir / "INTL.DB"));
    spec.sortOrder = "ascii";
    pdx::createTable((dir / "ASCII.DB").string(), spec);
    spec.sortOrder = "intl";
    spec.keyFields = 0;
    pdx::createTable((dir / "UNKEYED.DB").string(), spec);
}

} // namespace
