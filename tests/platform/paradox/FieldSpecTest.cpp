// SPDX-License-Identifier: GPL-3.0-or-later
// The field list of `pdxtool create`, parsed apart from creating the table: what a text
// gives, and why a text is refused.

#include "FieldSpec.h"

#include <gtest/gtest.h>

namespace {

struct Field {
    std::string name;
    char type;
    int size;
};

struct Case {
    const char* text;
    std::vector<Field> fields;
    int keyFields;
    const char* error; // part of the refusal; empty: accepted
};

const Case kCases[] = {
    {"Name:A20*,Age:S", {{"Name", 'A', 20}, {"Age", 'S', 0}}, 1, ""},
    {"K1:I*,K2:A5*,V:N", {{"K1", 'I', 0}, {"K2", 'A', 5}, {"V", 'N', 0}}, 2, ""},
    {"Betrag:#2", {{"Betrag", '#', 2}}, 0, ""},
    {"Zeit:@,Zähler:+", {{"Zeit", '@', 0}, {"Zähler", '+', 0}}, 0, ""},
    // The name may hold a colon: the type follows the last one.
    {"a:b:A3", {{"a:b", 'A', 3}}, 0, ""},
    // A trailing comma ends the list.
    {"Name:A10,", {{"Name", 'A', 10}}, 0, ""},
    {"", {}, 0, ""},
    {"Name", {}, 0, "Ungültige Feldangabe \"Name\""},
    {":A10", {}, 0, "Ungültige Feldangabe \":A10\""},
    {"Name:", {}, 0, "Ungültige Feldangabe \"Name:\""},
    {"Name:A10,,Age:S", {}, 0, "Ungültige Feldangabe \"\""},
    {"Name:*", {}, 0, "Feld \"Name\" hat keinen Typ."},
    {"Name:Q10", {}, 0, "Unbekannter Feldtyp \"Q\" bei Feld \"Name\"."},
    {"Name:Ax", {}, 0, "Ungültige Größe bei Feld \"Name\"."},
    {"Name:A10,Id:I*", {}, 0, "Schlüsselfelder (*) müssen am Anfang stehen."},
};

class FieldSpecCase : public ::testing::TestWithParam<Case> {};

TEST_P(FieldSpecCase, GivesTheFieldsOrSaysWhy)
{
    const Case& c = GetParam();
    const pdxtool::FieldList got = pdxtool::parseFieldSpec(c.text);
    if (*c.error) {
        EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
        return;
    }
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
        EXPECT_EQ(got.fields[i].name, c.fields[i].name);
        EXPECT_EQ(static_cast<char>(got.fields[i].type), c.fields[i].type) << c.fields[i].name;
        EXPECT_EQ(got.fields[i].size, c.fields[i].size) << c.fields[i].name;
    }
    EXPECT_EQ(got.keyFields, c.keyFields);
}

INSTANTIATE_TEST_SUITE_P(Texts, FieldSpecCase, ::testing::ValuesIn(kCases));

} // namespace
