// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportDocument.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace rep {

namespace {

constexpr double kMmPerInch = 25.4;

// A paint device of 1200 dpi for measuring: fine enough that the printer's own rounding
// does not change where a text is cut.
QImage& measuringDevice()
{
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(qRound(1200 / kMmPerInch * 1000));
        i.setDotsPerMeterY(qRound(1200 / kMmPerInch * 1000));
        return i;
    }();
    return image;
}

QPageLayout a4FullPage(const QSizeF& paperMm)
{
    return QPageLayout(QPageSize(paperMm, QPageSize::Millimeter), QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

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
    const int number = int(m_doc.pages.size());
    m_y = m_margins.top();
    m_bandsOnPage = 0;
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
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

QString cutToWidth(const QString& text, const QFont& font, double widthMm)
{
    const QFontMetricsF fm(font, &measuringDevice());
    const double widthPx = widthMm * 1200 / kMmPerInch;
    if (fm.horizontalAdvance(text) <= widthPx)
        return text;
    // Binary search over the length: advance grows with every character.
    qsizetype lo = 0, hi = text.size();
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
    return text.left(lo);
}

double textWidthMm(const QString& text, const QFont& font)
{
    return QFontMetricsF(font, &measuringDevice()).horizontalAdvance(text) * kMmPerInch / 1200;
}

void renderPage(QPainter& painter, const Page& page)
{
    QPaintDevice* device = painter.device();
    const double kx = device->logicalDpiX() / kMmPerInch;
    const double ky = device->logicalDpiY() / kMmPerInch;
    auto px = [kx, ky](const QRectF& mm) {
        return QRectF(mm.x() * kx, mm.y() * ky, mm.width() * kx, mm.height() * ky);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double penWidth = qMax(1.0, 0.2 * kx); // 0.2 mm
    for (const Element& e : page.elements) {
        const QRectF r = px(e.mm);
        switch (e.kind) {
        case Element::Kind::Text:
            painter.setFont(e.font);
            painter.setPen(e.color);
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

void printDocument(const Document& doc, QPrinter& printer)
{
    printer.setFullPage(true);
    printer.setPageLayout(a4FullPage(doc.paperMm));
    printer.setDocName(doc.title);
    if (doc.pages.empty())
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    renderAll(doc, painter, [&printer] { return printer.newPage(); });
    painter.end();
}

bool writePdf(const Document& doc, const QString& file, QString* error)
{
    // Written beside the target and moved over it at the end, so a failure never leaves a
    // half-written PDF under the chosen name.
    const QString partial = file + QStringLiteral(".part");
    {
        QFile out(partial);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (error)
                *error = out.errorString();
            return false;
        }
        QPdfWriter writer(&out);
        writer.setTitle(doc.title);
        writer.setCreator(QStringLiteral("Rechtewart"));
        writer.setPageLayout(a4FullPage(doc.paperMm));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("PDF-Ausgabe konnte nicht begonnen werden");
            out.remove();
            return false;
        }
        // An empty report gives a single blank page: a PDF cannot have none.
        renderAll(doc, painter, [&writer] { return writer.newPage(); });
        painter.end();
        out.close();
        if (out.error() != QFileDevice::NoError) {
            if (error)
                *error = out.errorString();
            out.remove();
            return false;
        }
    }
    QFile::remove(file);
    if (!QFile::rename(partial, file)) {
        if (error)
            *error = QStringLiteral("die Datei kann nicht ersetzt werden");
        QFile::remove(partial);
        return false;
    }
    return true;
}

} // namespace rep
