// SPDX-License-Identifier: GPL-3.0-or-later
// The printed comparison with "nur Unterschiede": each differing item keeps the rows above it.
#include "ComparisonReport.h"

#include <gtest/gtest.h>

using namespace rw;

namespace {

// Gathers the text of every Text element on every page, in page order, and skips boxes and
// pictures. The tests can then ask what was printed without caring where it was placed.
QStringList printedTexts(const rep::Document& doc)
{
    QStringList texts;
    for (const rep::Page& page : doc.pages)
        for (const rep::Element& e : page.elements)
            if (e.kind == rep::Element::Kind::Text)
                texts << e.text;
    return texts;
}

ComparisonRow row(const char* caption, int depth, int left, int right)
{
    ComparisonRow r;
    r.caption = QString::fromUtf8(caption);
    r.depth = depth;
    r.left = left;
    r.right = right;
    // differs follows from the two values, so row("Kasse", 2, 1, 0) is a differing row and
    // row("Bons", 2, 1, 1) is not.
    r.differs = left != right;
    return r;
}

// Stammdaten > Erfassung > Kasse differs; Betreute, Erfassung's other item and Adressen do not.
ProfileComparison sample()
{
    ProfileComparison c;
    c.product = 4;
    c.left = QStringLiteral("Administrator");
    c.right = QStringLiteral("Kasse");
    c.rows = {row("Betreute", 0, 1, 1),  row("Stammdaten", 0, 1, 1), row("Erfassung", 1, 1, 1),
              row("Bons", 2, 1, 1),      row("Kasse", 2, 1, 0),      row("Abschluss", 1, 1, 1),
              row("Tagesende", 2, 0, 1), row("Adressen", 0, 1, 1)};
    return c;
}

} // namespace

TEST(ComparisonPrintout, OnlyDifferencesKeepsTheRowsAboveEachDifference)
{
    const ProfileComparison c = sample();
    const std::vector<bool> kept = c.rowsWithDifferences();
    // Tagesende (index 6, depth 2) differs as well as Kasse (index 4). So Stammdaten and Erfassung
    // are kept above Kasse, and Abschluss is kept above Tagesende. Bons is only a sibling of
    // Kasse, and Betreute and Adressen have no differing row below them, so all three are dropped.
    EXPECT_EQ(kept, (std::vector<bool>{false, true, true, false, true, true, true, false}));

    const QStringList only = printedTexts(comparisonDocument(c, true));
    for (const char* shown : {"Stammdaten", "Erfassung", "Kasse", "Abschluss", "Tagesende"})
        EXPECT_TRUE(only.contains(QString::fromUtf8(shown))) << shown;
    for (const char* left : {"Betreute", "Bons", "Adressen"})
        EXPECT_FALSE(only.contains(QString::fromUtf8(left))) << left;
    // Two marks, for Kasse and Tagesende; the ancestors kept with them are printed without one.
    EXPECT_EQ(only.count(QStringLiteral("≠")), 2) << "only the differing rows are marked";

    // With the filter off, every caption is printed, whether it differs or not.
    const QStringList all = printedTexts(comparisonDocument(c, false));
    for (const ComparisonRow& r : c.rows)
        EXPECT_TRUE(all.contains(r.caption)) << r.caption.toStdString();
}

TEST(ComparisonPrintout, OnlyDifferencesWithoutAnySaysTheProfilesAgree)
{
    ProfileComparison c = sample();
    for (ComparisonRow& r : c.rows) {
        // Equal sides and a cleared differs leave no row to keep, so the filtered printout shows a
        // single sentence instead of rows.
        r.right = r.left;
        r.differs = false;
    }
    const QStringList texts = printedTexts(comparisonDocument(c, true));
    EXPECT_TRUE(texts.contains(QStringLiteral("Die beiden Profile stimmen überein.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Stammdaten")));
}
