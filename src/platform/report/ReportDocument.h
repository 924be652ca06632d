// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A laid-out report: pages of elements placed in millimetres from the paper's top left
// corner. Built once by a layout function; the preview, the printer and the PDF writer all
// draw it through renderPage(), so what the preview shows is what prints.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace rep {

struct Element {
    enum class Kind {
        Text,    // text in font and color, aligned in rect, single line
        Picture, // picture scaled into rect
        Box,     // square frame; a cross inside when crossed
        Line,    // a line from rect's top left to its bottom right
    };
    Kind kind = Kind::Text;
    QRectF mm;
    QString text;
    QFont font;
    QColor color = Qt::black;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool crossed = false;
    QImage picture;
};

struct Page {
    std::vector<Element> elements;
};

struct Document {
    QString title;
    QSizeF paperMm{210.0, 297.0}; // A4 portrait
    std::vector<Page> pages;
};

// A band: elements placed relative to its own top left corner inside the margins.
struct Band {
    double height = 0;
    std::vector<Element> elements;
};

// Places bands one below the other on pages. Every page starts with the page header band
// and ends with the page footer band at the bottom margin; a band that does not fit above
// the footer starts a new page. A report to which no band was added has no pages.
class BandLayout {
public:
    using PageBand = std::function<Band(int pageNumber)>; // page numbers from 1

    BandLayout(QSizeF paperMm, QMarginsF marginsMm, PageBand header, PageBand footer);
    void add(const Band& band);
    Document finish(const QString& title);

    // The width between the left and right margins.
    double printableWidth() const;

private:
    void startPage();
    void endPage();
    void place(const Band& band, double top);

    QSizeF m_paper;
    QMarginsF m_margins;
    PageBand m_header;
    PageBand m_footer;
    Document m_doc;
    double m_y = 0;
    double m_footerTop = 0;
    int m_bandsOnPage = 0;
    bool m_pageOpen = false;
};

// Cuts text to the longest beginning that fits widthMm in font (measured without hinting,
// so the cut is the same on screen, paper and PDF).
QString cutToWidth(const QString& text, const QFont& font, double widthMm);
// The width of text in font, in millimetres, measured the same way.
double textWidthMm(const QString& text, const QFont& font);
// The font of a report element: size in points, no hinting (widths scale exactly).
QFont reportFont(const QString& family, double pointSize, bool bold = false,
                 bool underline = false);

// Draws one page; the painter's device must have its origin at the paper's corner.
void renderPage(QPainter& painter, const Page& page);
// The pages (from 0) to draw for one print job on printer, in order: the printer's range
// (all pages, a page range, or currentPage, counted from 1), its page order, and its copies
// collated or not. Copies are drawn here only where the printer cannot make them itself.
std::vector<int> printSequence(const Document& doc, const QPrinter& printer, int currentPage = 0);
// Draws the pages printSequence names on printer (full page, A4); false when the printer
// could not be started or a page not begun (a file that cannot be written, a printer gone).
bool printDocument(const Document& doc, QPrinter& printer, int currentPage = 0);
// Writes doc as a PDF file; false with the reason in error when it cannot be written.
bool writePdf(const Document& doc, const QString& file, QString* error = nullptr);

} // namespace rep
