// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComparisonReport.h"

#include "Pictures.h"
#include "ProfilListe2.h"

#include <QDate>

namespace rw {
namespace {

// Every length here is millimetres on an A4 page (210 × 297 mm), measured from the band's top left
// corner; only kSymbolPixels counts pixels, the size level symbols are rendered at before being
// scaled into a kSymbol square.
constexpr double kMargin = 15.0;
constexpr double kRowHeight = 5.0;
constexpr double kMarkWidth = 5.0;
constexpr double kLevelColumn = 42.0; // width of one profile's column
constexpr double kSymbol = 3.6;
constexpr int kSymbolPixels = 48;

rep::Element textElement(const QRectF& mm, const QString& text, const QFont& font,
                         Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    rep::Element e;
    e.kind = rep::Element::Kind::Text;
    e.mm = mm;
    e.text = text;
    e.font = font;
    e.align = align;
    return e;
}

rep::Element pictureElement(const QRectF& mm, const QImage& image)
{
    rep::Element e;
    e.kind = rep::Element::Kind::Picture;
    e.mm = mm;
    e.picture = image;
    return e;
}

// A Line is a zero-height rectangle: a horizontal rule from x 0 to width at the given top.
rep::Element line(double top, double width)
{
    rep::Element e;
    e.kind = rep::Element::Kind::Line;
    e.mm = QRectF(0, top, width, 0);
    return e;
}

} // namespace

// Checks run in order: unset, then kein in either set, then ShortFull only for the short set, then
// the full set's names; a code that matches none of these gives "Stufe" with its number.
QString comparisonLevelText(LevelSet set, const LevelState& state)
{
    if (!state)
        return QStringLiteral("nicht gesetzt");
    const int code = *state;
    if (code == level::kein)
        return QStringLiteral("kein Zugriff");
    if (set == LevelSet::Short && code == level::ShortFull)
        return QStringLiteral("Administrator");
    if (set == LevelSet::Full) {
        switch (code) {
        case level::RO:
            return QStringLiteral("nur Lesen");
        case level::RW:
            return QStringLiteral("Lesen, Hinzufügen");
        case level::alles:
            return QStringLiteral("Administrator");
        case level::InfoOnly:
            return QStringLiteral("Gruppe");
        default:
            break;
        }
    }
    return QStringLiteral("Stufe %1").arg(code);
}

rep::Document comparisonDocument(const ProfileComparison& c, bool onlyDifferences)
{
    // shortSet selects which symbol set pics::levelImage draws for every row.
    const LevelSet set = product(c.product).levelSet;
    const bool shortSet = set == LevelSet::Short;
    const QString face = reportFontFamily();
    const QFont base = rep::reportFont(face, 8);
    const QFont bold = rep::reportFont(face, 8, true);
    const QFont titleFont = rep::reportFont(face, 13, true);
    const QString title = QString::fromUtf16(kComparisonTitle);
    const QString printed = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));

    // Usable width is 210 − 2 × 15 = 180 mm; the two level columns take the last 2 × 42 mm, so the
    // caption column ends at leftCol = 96 mm and the right profile's column starts at rightCol =
    // 138 mm.
    const double width = 210.0 - 2 * kMargin;
    const double leftCol = width - 2 * kLevelColumn;
    const double rightCol = width - kLevelColumn;

    // The page number is ignored: every page gets the same header with title, product caption,
    // column headings and a rule at 19 mm, just inside the band's 20 mm height.
    auto header = [&](int) {
        rep::Band b;
        b.height = 20.0;
        b.elements.push_back(textElement(QRectF(0, 0, width, 7), title, titleFont));
        b.elements.push_back(
            textElement(QRectF(0, 7, width, 5),
                        product(c.product).tabCaption +
                            (onlyDifferences ? QStringLiteral(" · nur Unterschiede") : QString()),
                        base));
        b.elements.push_back(textElement(QRectF(kMarkWidth, 13.5, leftCol - kMarkWidth, 5),
                                         QStringLiteral("Menüpunkt"), bold));
        b.elements.push_back(textElement(QRectF(leftCol, 13.5, kLevelColumn, 5), c.left, bold));
        b.elements.push_back(textElement(QRectF(rightCol, 13.5, kLevelColumn, 5), c.right, bold));
        b.elements.push_back(line(19.0, width));
        return b;
    };
    // The count comes from c.differences() alone, so it does not change when onlyDifferences hides
    // rows.
    auto footer = [&](int page) {
        rep::Band b;
        b.height = 6.0;
        b.elements.push_back(line(0.5, width));
        b.elements.push_back(textElement(
            QRectF(0, 1, width / 2, 5),
            QStringLiteral("%1 Unterschiede · gedruckt am %2").arg(c.differences()).arg(printed),
            base));
        b.elements.push_back(textElement(QRectF(width / 2, 1, width / 2, 5),
                                         QStringLiteral("Seite %1").arg(page), base,
                                         Qt::AlignRight | Qt::AlignVCenter));
        return b;
    };

    rep::BandLayout layout(QSizeF(210.0, 297.0), QMarginsF(kMargin, kMargin, kMargin, kMargin),
                           header, footer);
    int printedRows = 0;
    // kept is indexed like c.rows and only consulted when onlyDifferences is set.
    const std::vector<bool> kept = c.rowsWithDifferences();
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const ComparisonRow& row = c.rows[i];
        if (onlyDifferences && !kept[i])
            continue;
        ++printedRows;
        rep::Band b;
        b.height = kRowHeight;
        // A differing row gets bold for its caption and both level texts, plus a "≠" in the mark
        // column.
        const QFont& font = row.differs ? bold : base;
        if (row.differs)
            b.elements.push_back(textElement(QRectF(0, 0, kMarkWidth, kRowHeight),
                                             QStringLiteral("≠"), bold, Qt::AlignCenter));
        // Each depth step indents 4 mm and the caption is cut to the remaining width less 1 mm; at
        // depth 2 the indent is 13 mm and the caption gets 96 − 13 − 1 = 82 mm.
        const double indent = kMarkWidth + 4.0 * row.depth;
        b.elements.push_back(textElement(QRectF(indent, 0, leftCol - indent - 1, kRowHeight),
                                         rep::cutToWidth(row.caption, font, leftCol - indent - 1),
                                         font));
        const std::pair<double, const LevelState*> columns[] = {{leftCol, &row.left},
                                                                {rightCol, &row.right}};
        // Both profile columns are drawn alike: a symbol only when the state is set, vertically
        // centred at (5 − 3.6) / 2 = 0.7 mm, and the text always, so an unset field shows "nicht
        // gesetzt" without a symbol.
        for (const auto& [x, state] : columns) {
            if (*state)
                b.elements.push_back(
                    pictureElement(QRectF(x, (kRowHeight - kSymbol) / 2, kSymbol, kSymbol),
                                   pics::levelImage(**state, shortSet, kSymbolPixels)));
            b.elements.push_back(
                textElement(QRectF(x + kSymbol + 1.5, 0, kLevelColumn - kSymbol - 2, kRowHeight),
                            comparisonLevelText(set, *state), font));
        }
        layout.add(b);
    }
    // With no printed rows (an empty comparison, or no differences while onlyDifferences is set)
    // one band says the profiles agree, so the body is never blank.
    if (printedRows == 0) {
        rep::Band b;
        b.height = 8.0;
        b.elements.push_back(textElement(
            QRectF(0, 2, width, 5), QStringLiteral("Die beiden Profile stimmen überein."), base));
        layout.add(b);
    }
    return layout.finish(title);
}

} // namespace rw
