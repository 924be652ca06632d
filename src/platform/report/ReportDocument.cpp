// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportDocument.h"

#include "SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

#include <algorithm>

namespace rep {

namespace {

constexpr double kMmPerInch = 25.4;

// A paint device of 1200 dpi for measuring: fine enough that the printer's own rounding
// does not change where a text is cut.
QImage& measuringDevice()
{
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        // 1200 dots per inch as dots per metre: 1200 / 25.4 * 1000, about 47244.
        i.setDotsPerMeterX(qRound(1200 / kMmPerInch * 1000));
        i.setDotsPerMeterY(qRound(1200 / kMmPerInch * 1000));
        return i;
    }();
    return image;
}

QPageLayout a4FullPage(const QSizeF& paperMm)
{
    // Zero margins, so device coordinates start at the paper's corner, as renderPage requires.
    return QPageLayout(QPageSize(paperMm, QPageSize::Millimeter), QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// A new page is begun before each page after the first; when one cannot be begun, the rest are
// skipped. An empty document draws nothing.
void renderAll(const Document& doc, QPainter& painter, const std::function<bool()>& newPage)
{
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        if (i > 0 && !newPage())
            return;
        renderPage(painter, doc.pages[i]);
    }
}

} // namespace

BandLayout::BandLayout(QSizeF paperMm, QMarginsF marginsMm, PageBand header, PageBand footer)
    : m_paper(paperMm), m_margins(marginsMm), m_header(std::move(header)),
      m_footer(std::move(footer))
{
}

double BandLayout::printableWidth() const
{
    return m_paper.width() - m_margins.left() - m_margins.right();
}

void BandLayout::place(const Band& band, double top)
{
    // A page must already be open. Each element is copied and shifted into paper coordinates: an
    // element at x 5 in a band placed at top 40 with a left margin of 20 lands at (25, 40 + its
    // own y).
    Page& page = m_doc.pages.back();
    for (Element e : band.elements) {
        e.mm.translate(m_margins.left(), top);
        page.elements.push_back(std::move(e));
    }
}

void BandLayout::startPage()
{
    m_doc.pages.emplace_back();
    m_pageOpen = true;
    // Page numbers count from 1: the first page started is number 1.
    const int number = int(m_doc.pages.size());
    m_y = m_margins.top();
    m_bandsOnPage = 0;
    // The footer band is built here only for its height, which fixes where bands must stop;
    // endPage builds it again with the same number to place it.
    const Band footer = m_footer ? m_footer(number) : Band{};
    m_footerTop = m_paper.height() - m_margins.bottom() - footer.height;
    if (m_header) {
        const Band header = m_header(number);
        place(header, m_y);
        m_y += header.height;
    }
}

void BandLayout::endPage()
{
    if (!m_pageOpen)
        return;
    // Without an open page nothing happens, so finishing a layout that never got a band leaves the
    // document without pages.
    if (m_footer)
        place(m_footer(int(m_doc.pages.size())), m_footerTop);
    m_pageOpen = false;
}

void BandLayout::add(const Band& band)
{
    if (!m_pageOpen)
        startPage();
    // A band that does not fit goes to the next page, unless this page holds no band yet:
    // a band taller than a page would otherwise start new pages for ever.
    if (m_y + band.height > m_footerTop + 1e-9 && m_bandsOnPage > 0) {
        endPage();
        startPage();
    }
    place(band, m_y);
    m_y += band.height;
    ++m_bandsOnPage;
}

Document BandLayout::finish(const QString& title)
{
    // The last open page gets its footer here; the document is then moved out of the layout.
    endPage();
    m_doc.title = title;
    return std::move(m_doc);
}

QFont reportFont(const QString& family, double pointSize, bool bold, bool underline)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setUnderline(underline);
    // Without hinting and kerning, advances scale with the point size, so a width measured at 1200
    // dpi holds on every device.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

QString cutToWidth(const QString& text, const QFont& font, double widthMm)
{
    const QFontMetricsF fm(font, &measuringDevice());
    // Millimetres to pixels of the 1200 dpi measuring device: 50 mm is 50 * 1200 / 25.4, about
    // 2362 px.
    const double widthPx = widthMm * 1200 / kMmPerInch;
    if (fm.horizontalAdvance(text) <= widthPx)
        return text;
    // Binary search over the length: advance grows with every character.
    qsizetype lo = 0, hi = text.size();
    // Invariant: the first lo characters fit and none longer than hi do. mid rounds up so lo
    // always grows and the loop ends. For 10 characters, the first probe is 5.
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(text.left(mid)) <= widthPx)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Never split a surrogate pair.
    if (lo > 0 && text.at(lo - 1).isHighSurrogate())
        --lo;
    // May be empty when not even the first character fits.
    return text.left(lo);
}

double textWidthMm(const QString& text, const QFont& font)
{
    // The inverse of the conversion in cutToWidth: pixels at 1200 dpi back to millimetres.
    return QFontMetricsF(font, &measuringDevice()).horizontalAdvance(text) * kMmPerInch / 1200;
}

void renderPage(QPainter& painter, const Page& page)
{
    QPaintDevice* device = painter.device();
    // Pixels per millimetre of the target device: about 3.78 on a 96 dpi screen and about 47.2 on
    // a 1200 dpi printer.
    const double kx = device->logicalDpiX() / kMmPerInch;
    const double ky = device->logicalDpiY() / kMmPerInch;
    auto px = [kx, ky](const QRectF& mm) {
        return QRectF(mm.x() * kx, mm.y() * ky, mm.width() * kx, mm.height() * ky);
    };
    // Font, pen, brush and render hints are set per element; save and restore keep them from
    // reaching the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // On a 96 dpi screen 0.2 mm is 0.76 px, so the pen is raised to 1 px and lines stay visible.
    const double penWidth = qMax(1.0, 0.2 * kx); // 0.2 mm
    for (const Element& e : page.elements) {
        const QRectF r = px(e.mm);
        switch (e.kind) {
        case Element::Kind::Text:
            painter.setFont(e.font);
            painter.setPen(e.color);
            // TextDontClip: text longer than its rect is drawn past it, not cut here.
            painter.drawText(r, int(e.align) | Qt::TextSingleLine | Qt::TextDontClip, e.text);
            break;
        case Element::Kind::Picture:
            painter.drawImage(r, e.picture);
            break;
        case Element::Kind::Box: {
            painter.setPen(QPen(e.color, penWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
            if (e.crossed) {
                // The cross is inset by 18% of the width on every side; a 10 mm box gives a 1.8 mm
                // inset and a 6.4 mm cross. The width serves both axes, matching a square frame.
                const double in = r.width() * 0.18;
                const QRectF c = r.adjusted(in, in, -in, -in);
                painter.drawLine(c.topLeft(), c.bottomRight());
                painter.drawLine(c.topRight(), c.bottomLeft());
            }
            break;
        }
        case Element::Kind::Line:
            painter.setPen(QPen(e.color, penWidth));
            painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
    }
    painter.restore();
}

std::vector<int> printSequence(const Document& doc, const QPrinter& printer, int currentPage)
{
    const int count = int(doc.pages.size());
    std::vector<int> pages;
    // A current page outside 1..count gives an empty list, which printDocument treats as success
    // with nothing printed.
    if (printer.printRange() == QPrinter::CurrentPage) {
        if (currentPage >= 1 && currentPage <= count)
            pages.push_back(currentPage - 1);
    } else if (printer.printRange() == QPrinter::PageRange || !printer.pageRanges().isEmpty()) {
        const QPageRanges ranges = printer.pageRanges();
        for (int page = 1; page <= count; ++page) {
            if (ranges.contains(page))
                pages.push_back(page - 1);
        }
    } else {
        for (int i = 0; i < count; ++i)
            pages.push_back(i);
    }
    // Order is reversed before copies are made, so each copy runs from the last page to the first.
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());

    // Where the printer makes the copies itself (a print server), it is given one set; a PDF
    // file or a system without a print server gets every copy drawn here.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    std::vector<int> sequence;
    // With 3 pages and 2 copies, collated gives 0,1,2,0,1,2; uncollated gives 0,0,1,1,2,2.
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c)
            sequence.insert(sequence.end(), pages.begin(), pages.end());
    } else {
        for (int page : pages)
            sequence.insert(sequence.end(), std::size_t(copies), page);
    }
    return sequence;
}

bool printDocument(const Document& doc, QPrinter& printer, int currentPage)
{
    // Full page with a zero-margin layout puts the painter's origin at the paper's corner.
    printer.setFullPage(true);
    printer.setPageLayout(a4FullPage(doc.paperMm));
    printer.setDocName(doc.title);
    const std::vector<int> sequence = printSequence(doc, printer, currentPage);
    // Nothing to print: the painter is never begun, so no print job is started.
    if (sequence.empty())
        return true;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    bool first = true;
    for (int page : sequence) {
        // A new page is begun before each page except the first.
        if (!first && !printer.newPage())
            return false;
        first = false;
        renderPage(painter, doc.pages[std::size_t(page)]);
    }
    // end() reports whether the job could be finished.
    return painter.end();
}

namespace {

// Why file could not be written, in German: the common causes a user can put right first,
// then the system's own code.
QString fileProblem(const QString& file, unsigned long systemError)
{
    const QFileInfo info(file);
    // Checks run from the causes a user can fix to the system's code; the first that matches gives
    // the text.
    if (info.exists() && !info.isWritable())
        return QStringLiteral("die Datei ist schreibgeschützt");
    const QFileInfo dir(info.absolutePath());
    if (!dir.isDir())
        return QStringLiteral("das Verzeichnis \"%1\" gibt es nicht")
            .arg(QDir::toNativeSeparators(dir.filePath()));
    if (!dir.isWritable())
        return QStringLiteral("in das Verzeichnis \"%1\" darf nicht geschrieben werden")
            .arg(QDir::toNativeSeparators(dir.filePath()));
    // Zero stands for no system error code, leaving only the general text.
    if (systemError != 0)
        return QString::fromStdString(rw::sys::germanSystemError(systemError));
    return QStringLiteral("Schreibfehler");
}

} // namespace

bool writePdf(const Document& doc, const QString& file, QString* error)
{
    // Written to a new file beside the target and put in its place only when complete: a
    // failure leaves an existing PDF of that name as it was, and never a half-written one.
    QSaveFile out(file);
    // Reports the reason when asked and discards the file being written, leaving the target
    // untouched.
    auto fail = [&](unsigned long systemError) {
        if (error)
            *error = fileProblem(file, systemError);
        out.cancelWriting();
        return false;
    };
    if (!out.open(QIODevice::WriteOnly))
        return fail(rw::sys::lastSystemError());
    {
        // The block ends painter and writer before the file's error state is read and the file
        // committed.
        QPdfWriter writer(&out);
        writer.setTitle(doc.title);
        writer.setCreator(QStringLiteral("Rechtewart"));
        writer.setPageLayout(a4FullPage(doc.paperMm));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("PDF-Ausgabe konnte nicht begonnen werden");
            out.cancelWriting();
            return false;
        }
        // An empty report gives a single blank page: a PDF cannot have none.
        renderAll(doc, painter, [&writer] { return writer.newPage(); });
        painter.end();
    }
    // A write failure during rendering shows only in the file's error state.
    if (out.error() != QFileDevice::NoError)
        return fail(rw::sys::lastSystemError());
    // commit() puts the finished file in place of the target; it can still fail at this step.
    if (!out.commit())
        return fail(rw::sys::lastSystemError());
    return true;
}

} // namespace rep
