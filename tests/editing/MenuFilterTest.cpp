// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuFilter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace rw;

namespace {

// The first column sets the nesting: 0 is a top-level entry, and 1 or 2 places the entry below the
// nearest preceding entry one level up. So "Genehmigung" lies below "Selbstschützende Maßnahmen",
// which lies below "Pflege".
constexpr MenuEntry kMenu[] = {
    {0, u"Adressen", -1, 0},
    {1, u"Ärzte", 7, 0},
    {1, u"Krankenhäuser", 12, 0},
    {0, u"Pflege", -1, 0},
    {1, u"Selbstschützende Maßnahmen", -1, 0},
    {2, u"Genehmigung", 102, 0},
    {2, u"Café-Protokoll", 103, 0},
    {0, u"Drucken", 30, 0},
};

// Walks the tree rather than the unordered set, so the captions come out in tree order and can be
// compared with the expected lists.
QStringList captions(const PermissionTree& tree,
                     const std::unordered_set<const PermissionItem*>& set)
{
    QStringList out;
    for (PermissionItem* item : tree.items())
        if (set.contains(item))
            out << item->caption();
    return out;
}

// shown: the matches together with every ancestor of a match. expanded: only the ancestors that
// must be opened to reveal the matches.
struct Case {
    const char* name;
    const char16_t* typed;
    QStringList shown;
    QStringList expanded;
};

class MenuFilterCases : public ::testing::TestWithParam<Case> {};

TEST_P(MenuFilterCases, ShowsMatchesWithTheirAncestors)
{
    PermissionTree tree(1, kMenu);
    const MenuFilterResult r = filterMenu(tree, QString::fromUtf16(GetParam().typed));
    EXPECT_EQ(captions(tree, r.shown), GetParam().shown);
    EXPECT_EQ(captions(tree, r.expanded), GetParam().expanded);
}

// Typed text is folded like the captions, so "arzte" finds "Ärzte". A match two levels deep
// ("CAFE") expands both of its ancestors. A top-level match expands nothing. Blank input shows
// every entry and expands none.
INSTANTIATE_TEST_SUITE_P(
    Typed, MenuFilterCases,
    ::testing::Values(
        Case{"UmlautTypedAsPlainLetter", u"arzte", {"Adressen", "Ärzte"}, {"Adressen"}},
        Case{"UpperCaseUmlaut", u"ÄRZTE", {"Adressen", "Ärzte"}, {"Adressen"}},
        Case{"UmlautInsideWord", u"häuser", {"Adressen", "Krankenhäuser"}, {"Adressen"}},
        Case{
            "SharpSAsDoubleS", u"massnahmen", {"Pflege", "Selbstschützende Maßnahmen"}, {"Pflege"}},
        Case{"AccentDropped",
             u"CAFE",
             {"Pflege", "Selbstschützende Maßnahmen", "Café-Protokoll"},
             {"Pflege", "Selbstschützende Maßnahmen"}},
        Case{"TopLevelMatchAlone", u"druck", {"Drucken"}, {}}, Case{"NoMatch", u"xyz", {}, {}},
        Case{"BlankIsEverything",
             u"  ",
             {"Adressen", "Ärzte", "Krankenhäuser", "Pflege", "Selbstschützende Maßnahmen",
              "Genehmigung", "Café-Protokoll", "Drucken"},
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FoldForSearch, DropsAccentsAndCase)
{
    EXPECT_EQ(foldForSearch(QStringLiteral("Übersicht Risiken/Gefährdungen")),
              QStringLiteral("ubersicht risiken/gefahrdungen"));
    // Folding turns ß into ss as well as lowering case, so both spellings fold to the same text.
    EXPECT_EQ(foldForSearch(QStringLiteral("STRASSE")), foldForSearch(QStringLiteral("Straße")));
}

} // namespace
