// SPDX-License-Identifier: GPL-3.0-or-later
#include "OverviewExport.h"
#include "PermissionTree.h"
#include "ProfilListe2.h"
#include "ReportPreview.h"

#include "PdfText.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <fstream>

using namespace rw;

namespace {

// A report over the export of tree, as the print request builds it.
class Overview {
public:
    // The order of the steps matters: the export writes the file into a private temporary folder
    // first, and the report is then built from that file. workDir can read dir.str() in the
    // initializer only because dir is declared first.
    Overview(const PermissionTree& tree, const QString& profile, const QString& levelSet)
        : workDir(QString::fromStdString(dir.str()))
    {
        exportItems(MT1, sfCSV, tree, profile, workDir);
        report = std::make_unique<TPrintProfilListe2>(sfCSV, workDir, levelSet);
        report->FormCreate();
    }

    // The PDF of the report as poppler reads it; one string per page.
    QStringList pdfPages(const QString& mode = QStringLiteral("-layout"))
    {
        // Each call overwrites the same file in the work folder.
        const QString pdf = workDir + QStringLiteral("/overview.pdf");
        QString error;
        EXPECT_TRUE(rep::writePdf(report->layout(), pdf, &error)) << error.toStdString();
        // Pages are split on form feeds. A form feed after the last page leaves an empty piece,
        // which is removed.
        QStringList pages = rwtest::pdfText(pdf, {mode}).split(QLatin1Char('\f'));
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    // Declared first so that it is constructed before workDir uses it and destroyed after the
    // other members.
    rwtest::TempDir dir;
    QString workDir;
    mt::MemTable MT1;
    mt::CsvFormat sfCSV;
    // Held by pointer because the report can only be constructed after the export has written its
    // file.
    std::unique_ptr<TPrintProfilListe2> report;
};

// The elements of one detail line: the text whose content ends with recht, and the boxes
// on the same line.
struct Line {
    const rep::Element* text = nullptr;
    std::vector<const rep::Element*> boxes;
};

// Matches the first Text element whose trimmed text equals recht, so indentation is ignored. It
// then collects the Box elements on that page whose top lies within 0.01 mm of the text's top. If
// nothing matches, the Line has a null text, which callers check first.
Line lineOf(const rep::Document& doc, const QString& recht)
{
    for (const rep::Page& page : doc.pages) {
        for (const rep::Element& e : page.elements) {
            if (e.kind != rep::Element::Kind::Text || e.text.trimmed() != recht)
                continue;
            Line line{&e, {}};
            for (const rep::Element& b : page.elements) {
                if (b.kind == rep::Element::Kind::Box && qAbs(b.mm.top() - e.mm.top()) < 0.01)
                    line.boxes.push_back(&b);
            }
            return line;
        }
    }
    return {};
}

void setById(PermissionTree& tree, int id, int level)
{
    // Uses the first item carrying that id.
    tree.setState(tree.findById(id).front(), level);
}

// Product 1 as loading gives it: grouping items InfoOnly, the others a mix of levels.
PermissionTree& careTree()
{
    // Built once and shared by the tests. Each call assigns every state again from n = 0, so each
    // test sees the same levels.
    static PermissionTree tree(1);
    int n = 0;
    tree.forEach([&](PermissionItem* item) {
        // Non-group items cycle through levels 1 to 4 in walk order: the first four get 1, 2, 3, 4
        // and the fifth gets 1 again.
        tree.setState(item, item->isGroup() ? level::InfoOnly : 1 + (n++ % 4));
    });
    // Set after the cycle, so this item's level is known regardless of its position.
    setById(tree, 53, level::RW); // "neues Angebot planen", depth 2
    return tree;
}

} // namespace

TEST(ReportLayout, DetailLinesOfTheFullLevelSet)
{
    Overview o(careTree(), QStringLiteral("Pflege"), QStringLiteral("A"));
    const rep::Document doc = o.report->layout();
    EXPECT_EQ(doc.title, QStringLiteral("Drucken Übersicht Benutzerprofil-Berechtigungen"));

    const Line item = lineOf(doc, QStringLiteral("neues Angebot planen"));
    ASSERT_TRUE(item.text);
    // Depth 2 gives six leading spaces, three per level.
    EXPECT_EQ(item.text->text, QStringLiteral("      neues Angebot planen"));
    EXPECT_FALSE(item.text->font.bold());
    // 10 mm page margin plus the 2.12 mm offset of the text field.
    EXPECT_NEAR(item.text->mm.left(), 10 + 2.12, 1e-9);
    ASSERT_EQ(item.boxes.size(), 4u);
    // Box left edges relative to the margin, in the order the layout emits them. For RW only the
    // third box, index 2, is crossed.
    const double lefts[4] = {100.28, 125.15, 148.96, 174.63};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(item.boxes[size_t(i)]->mm.left(), 10 + lefts[i], 1e-9);
        EXPECT_NEAR(item.boxes[size_t(i)]->mm.width(), 3.97, 1e-9);
        EXPECT_EQ(item.boxes[size_t(i)]->crossed, i == 2) << i;
    }

    // A grouping item: bold, no boxes; the ordinary item after it is normal with four.
    const Line group = lineOf(doc, QStringLiteral("Angebote"));
    ASSERT_TRUE(group.text);
    EXPECT_TRUE(group.text->font.bold());
    EXPECT_TRUE(group.boxes.empty());
    // Depth 1 gives three leading spaces.
    EXPECT_EQ(group.text->text, QStringLiteral("   Angebote"));
    EXPECT_EQ(lineOf(doc, QStringLiteral("neues Angebot planen")).boxes.size(), 4u);

    const Line top = lineOf(doc, QStringLiteral("Erfassung"));
    ASSERT_TRUE(top.text);
    EXPECT_EQ(top.text->text, QStringLiteral("Erfassung")); // depth 0: no indentation
}

TEST(ReportLayout, ShortLevelSetHasTwoBoxesAndItsOwnHeader)
{
    PermissionTree tree(4);
    // In the short set, the full-access level crosses the second box and kein crosses the first.
    setById(tree, 11, level::ShortFull); // "Kassen"
    setById(tree, 12, level::kein);
    Overview o(tree, QStringLiteral("Kasse"), QStringLiteral("B"));
    const rep::Document doc = o.report->layout();
    const Line full = lineOf(doc, QStringLiteral("Kassen"));
    ASSERT_EQ(full.boxes.size(), 2u);
    EXPECT_FALSE(full.boxes[0]->crossed);
    EXPECT_TRUE(full.boxes[1]->crossed);
    const Line none = lineOf(doc, QStringLiteral("Konten bearbeiten"));
    ASSERT_EQ(none.boxes.size(), 2u);
    EXPECT_TRUE(none.boxes[0]->crossed);
    EXPECT_FALSE(none.boxes[1]->crossed);

    // The short set prints only two column captions, in a single page.
    const QStringList pages = o.pdfPages();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("(kein Zugriff)")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("(Zugriff)")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("(nur Lesen)")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("(Schreiben)")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("(Administrator)")));
    EXPECT_TRUE(
        pages[0].contains(QStringLiteral("Berechtigungen für Profil: Kasse (Zelvo loram)")));
    // Symbols: the stop sign and the full-access symbol only.
    int pictures = 0;
    // Counts Picture elements on the first page; each bool adds 0 or 1.
    for (const rep::Element& e : doc.pages[0].elements)
        pictures += e.kind == rep::Element::Kind::Picture;
    EXPECT_EQ(pictures, 2);
}

TEST(ReportLayout, ProductOneSpreadsOverPagesWithHeaderAndFooterOnEach)
{
    Overview o(careTree(), QStringLiteral("Pflege \"Nacht\", 2"), QStringLiteral("A"));
    // The header and column captions repeat on each page, but the profile line appears only once.
    const QStringList pages = o.pdfPages();
    // 197 lines: 47 on the first page (below the group header), 49 on each further one.
    ASSERT_EQ(pages.size(), 5);
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Übersicht Benutzerprofil-Berechtigungen")))
            << i;
        for (const char* caption :
             {"(kein Zugriff)", "(nur Lesen)", "(Schreiben)", "(Administrator)"})
            EXPECT_TRUE(pages[i].contains(QString::fromUtf8(caption))) << i << caption;
        // Each page's text ends with its own page number.
        EXPECT_TRUE(
            pages[i].contains(QRegularExpression(QStringLiteral("Seite %1\\s*$").arg(i + 1))))
            << i;
    }
    EXPECT_EQ(pages.join(QString()).count(QStringLiteral("Berechtigungen für Profil:")), 1);
    EXPECT_TRUE(pages[0].contains(
        QStringLiteral("Berechtigungen für Profil: Pflege \"Nacht\", 2 (Zelvo kurat)")));

    // Six spaces before a depth-2 item and three before a depth-1 item, as the PDF places
    // them: poppler gives each word's left edge in points.
    const QString words = o.pdfPages(QStringLiteral("-bbox")).join(QString());
    // Finds the first word element of the -bbox output with exactly that text and returns its xMin
    // in points. A failed match reports the word and yields 0.
    auto leftOf = [&words](const QString& word) {
        const QRegularExpression re(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>%1</word>")
                                        .arg(QRegularExpression::escape(word)));
        const QRegularExpressionMatch m = re.match(words);
        EXPECT_TRUE(m.hasMatch()) << word.toStdString();
        return m.captured(1).toDouble();
    };
    // Space width in the 8 pt report font, converted from mm to points by 72 / 25.4.
    const double spacePt =
        rep::textWidthMm(QStringLiteral(" "), rep::reportFont(reportFontFamily(), 8)) * 72 / 25.4;
    const double top = leftOf(QStringLiteral("Erfassung"));
    // 12.12 mm × 72 / 25.4 ≈ 34.36 pt.
    EXPECT_NEAR(top, (10 + 2.12) * 72 / 25.4, 0.5);
    EXPECT_NEAR(leftOf(QStringLiteral("Angebote")) - top, 3 * spacePt, 0.3);
    // "neues" is the first word of the depth-2 item "neues Angebot planen".
    EXPECT_NEAR(leftOf(QStringLiteral("neues")) - top, 6 * spacePt, 0.3);
}

TEST(ReportLayout, LongItemTextsAreCutAtTheFieldWidth)
{
    const std::u16string caption = u"Maßnahmenplanung auf Basis der Feststellung des individuellen "
                                   u"Hilfebedarfs und noch mehr";
    // kGroupId makes the first entry the group that holds the long caption.
    const MenuEntry menu[] = {{0, u"Gruppe", kGroupId, 0}, {1, caption, 1, 0}};
    PermissionTree tree(2, menu);
    Overview o(tree, QStringLiteral("P"), QStringLiteral("A"));
    const rep::Document doc = o.report->layout();
    const rep::Element* text = nullptr;
    for (const rep::Element& e : doc.pages.at(0).elements) {
        // The depth-1 item starts with three spaces.
        if (e.text.startsWith(QStringLiteral("   Maßnahmen")))
            text = &e;
    }
    ASSERT_TRUE(text);
    // The text must be shorter than its indentation plus the whole caption, so something was cut.
    EXPECT_LT(text->text.size(), qsizetype(3 + caption.size()));
    // The cut text fits the 89.16 mm field but stays above 85 mm, so no more is cut than needed.
    EXPECT_LE(rep::textWidthMm(text->text, text->font), 89.16);
    EXPECT_GT(rep::textWidthMm(text->text, text->font), 85.0);
}

TEST(ReportLayout, NothingIsPrintedWithoutRowsOrExportFile)
{
    rwtest::TempDir dir;
    mt::CsvFormat sfCSV;
    // No export file in the folder: FormCreate leaves an empty table and a layout without pages,
    // and throws nothing.
    TPrintProfilListe2 missing(sfCSV, QString::fromStdString(dir.str()), QStringLiteral("A"));
    missing.FormCreate();
    EXPECT_EQ(missing.table().rowCount(), 0u);
    EXPECT_TRUE(missing.layout().pages.empty());

    // A damaged file: the read error is thrown, the report stays empty and usable.
    std::ofstream(dir / "xlsltret514470.txt", std::ios::binary) << "BNR,BKBZ\r\n1,2\r\n";
    TPrintProfilListe2 damaged(sfCSV, QString::fromStdString(dir.str()), QStringLiteral("A"));
    // Even after the throw, the title is set and the layout stays empty.
    EXPECT_THROW(damaged.FormCreate(), mt::MemTableError);
    EXPECT_EQ(damaged.title(), QStringLiteral("Drucken Übersicht Benutzerprofil-Berechtigungen"));
    EXPECT_TRUE(damaged.layout().pages.empty());
    CloseAction action = CloseAction::caNone;
    // Closing asks for the form to be freed.
    damaged.FormClose(&damaged, action);
    EXPECT_EQ(action, CloseAction::caFree);
}

TEST(ReportPreview, OpensMaximisedOnAWholePageAndNavigates)
{
    Overview o(careTree(), QStringLiteral("Pflege"), QStringLiteral("A"));
    // Created with new because closing frees it; the QPointer becomes null once that happens.
    auto* preview = new rep::ReportPreview(o.report->layout());
    QPointer<rep::ReportPreview> alive(preview);
    preview->openMaximised();
    EXPECT_TRUE(preview->isMaximized());
    EXPECT_FALSE(preview->isModal());
    EXPECT_EQ(preview->windowTitle(),
              QStringLiteral("Drucken Übersicht Benutzerprofil-Berechtigungen"));
    EXPECT_EQ(preview->pageCount(), 5);
    EXPECT_EQ(preview->currentPage(), 1);
    preview->showPage(3);
    EXPECT_EQ(preview->currentPage(), 3);
    // A page number past the end stops at the last page, 5.
    preview->showPage(99);
    EXPECT_EQ(preview->currentPage(), 5);

    const QString pdf = o.workDir + QStringLiteral("/saved.pdf");
    ASSERT_TRUE(preview->saveAsPdf(pdf));
    EXPECT_GT(QFile(pdf).size(), 1000);
    preview->close();
    // Runs the deferred deletion that close scheduled, so the check below sees the result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()); // freed once, on close
}

TEST(BandLayout, HeaderAndFooterOnEveryPageAndOversizedBandsDoNotLoop)
{
    int headers = 0;
    // Counts header calls, so the test can check that one header is made per page.
    auto header = [&headers](int) {
        ++headers;
        return rep::Band{20, {}};
    };
    auto footer = [](int page) {
        rep::Element e;
        e.text = QString::number(page);
        e.mm = QRectF(0, 0, 10, 5);
        return rep::Band{5, {e}};
    };
    rep::BandLayout empty(QSizeF(210, 297), QMarginsF(10, 10, 10, 10), header, footer);
    // Without bands, no page is made and the header is never asked for.
    EXPECT_TRUE(empty.finish(QStringLiteral("leer")).pages.empty());
    EXPECT_EQ(headers, 0);

    rep::BandLayout layout(QSizeF(210, 297), QMarginsF(10, 10, 10, 10), header, footer);
    rep::Element line;
    line.mm = QRectF(1, 2, 3, 4);
    // The usable height is 297 − 20 margin − 20 header − 5 footer = 252 mm. The first 100 mm band
    // fits on page 1, but 500 mm does not fit there or on any page.
    layout.add(rep::Band{100, {line}});
    layout.add(rep::Band{500, {line}}); // taller than any page: a page of its own
    layout.add(rep::Band{100, {line}});
    const rep::Document doc = layout.finish(QStringLiteral("t"));
    ASSERT_EQ(doc.pages.size(), 3u);
    EXPECT_EQ(headers, 3);
    // Band elements are placed from the margins; the footer sits on the bottom margin.
    EXPECT_EQ(doc.pages[0].elements.front().mm, QRectF(11, 10 + 20 + 2, 3, 4));
    EXPECT_EQ(doc.pages[0].elements.back().text, QStringLiteral("1"));
    // Footer top is 297 − 10 bottom margin − 5 footer height = 282.
    EXPECT_DOUBLE_EQ(doc.pages[0].elements.back().mm.top(), 297 - 10 - 5);
    // The third band lands on page 3, whose footer prints "3".
    EXPECT_EQ(doc.pages[2].elements.back().text, QStringLiteral("3"));
}
