// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfilListe2.h"

#include "Catalogue.h"
#include "OverviewExport.h"
#include "Pictures.h"

#include <QFileInfo>

namespace rw {

namespace {

using rep::Element;

// Geometry of the bands in millimetres, from each band's top left corner.
constexpr double kMargin = 10.0;
// Close to the page width less both margins (210 − 2 × 10 = 190 mm).
constexpr double kBandWidth = 189.97;
constexpr double kColumnHeaderHeight = 24.08;
constexpr double kGroupHeight = 6.61;
constexpr double kDetailHeight = 5.03;
constexpr double kFooterHeight = 5.82;
constexpr double kSymbolSize = 4.23;
constexpr double kBoxSize = 3.97;
constexpr double kTextHeight = 3.97;
// Index 0..3 is the column of kein, RO, RW and alles; boxes and symbols share positions except
// column 1, where the symbol sits slightly further left and each caption starts left of its box.
constexpr double kBoxLeft[4] = {100.28, 125.15, 148.96, 174.63};
constexpr double kSymbolLeft[4] = {100.28, 124.88, 148.96, 174.63};
// The short set's full-access symbol goes at the box position of column 1, not at kSymbolLeft[1].
constexpr double kSymbol2FullLeft = 125.15;
constexpr double kCaptionLeft[4] = {93.93, 119.06, 142.08, 166.69};
constexpr double kCaptionWidth[4] = {19.31, 17.46, 17.20, 22.75};
constexpr double kItemLeft = 2.12, kItemTop = 0.26, kItemWidth = 89.16;

// The symbols are drawn from pictures of this many pixels, so they stay sharp on paper.
constexpr int kSymbolPixels = 64;

Element text(QRectF mm, QString s, QFont font, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop,
             QColor color = Qt::black)
{
    Element e;
    e.kind = Element::Kind::Text;
    e.mm = mm;
    e.text = std::move(s);
    e.font = std::move(font);
    e.align = align;
    e.color = color;
    return e;
}

// Every picture is a kSymbolSize square; only its position varies.
Element picture(double left, double top, QImage image)
{
    Element e;
    e.kind = Element::Kind::Picture;
    e.mm = QRectF(left, top, kSymbolSize, kSymbolSize);
    e.picture = std::move(image);
    return e;
}

// A box sits at kItemTop, level with the item text; crossed marks the level the row holds.
Element box(double left, bool crossed)
{
    Element e;
    e.kind = Element::Kind::Box;
    e.mm = QRectF(left, kItemTop, kBoxSize, kBoxSize);
    e.crossed = crossed;
    return e;
}

// Three spaces per level for depths 1..5, so ALevel 2 gives six spaces; a missing value, 0 or
// anything above 5 gives no indent.
QString indentation(const std::optional<std::int64_t>& level)
{
    if (level && *level >= 1 && *level <= 5)
        return QString(int(*level) * 3, QLatin1Char(' '));
    return {};
}

} // namespace

QString reportFontFamily()
{
#ifdef _WIN32
    return QStringLiteral("Arial");
#else
    return QStringLiteral("Liberation Sans");
#endif
}

// MT1 is built with printTableFields so the loaded file lands in the same nine fields the export
// writes.
TPrintProfilListe2::TPrintProfilListe2(const mt::CsvFormat& sfCSV, QString workDir,
                                       QString levelSet, QObject* parent)
    : QObject(parent), m_sfCSV(sfCSV), m_workDir(std::move(workDir)),
      m_levelSet(std::move(levelSet)), MT1(printTableFields())
{
    setObjectName(QStringLiteral("PrintProfilListe2"));
}

void TPrintProfilListe2::FormCreate(QObject* Sender)
{
    Q_UNUSED(Sender);
    m_title = QString::fromUtf16(kReportTitle);
    m_headerTitle = QString::fromUtf16(kColumnHeaderTitle);
    LoadExportFile();
}

void TPrintProfilListe2::FormClose(QObject* Sender, CloseAction& Action)
{
    Q_UNUSED(Sender);
    // caFree: a closed report window is freed, not hidden.
    Action = CloseAction::caFree;
}

void TPrintProfilListe2::LoadExportFile()
{
    // Without an export file nothing is loaded and the table keeps what it holds (nothing on first
    // use), so layout gives no pages.
    const QString file = exportFilePath(m_workDir);
    if (!QFileInfo(file).isFile())
        return;
    // The table is opened before loading, whether or not it was open already.
    if (!MT1.isOpen())
        MT1.open();
    m_sfCSV.loadFromFile(MT1, std::filesystem::path(file.toStdU16String()));
}

void TPrintProfilListe2::ColumnHeaderBand1BeforePrint(ColumnHeaderBand& Sender, bool& PrintBand)
{
    Q_UNUSED(PrintBand);
    Sender.title = m_headerTitle;
    // Anything other than "B", an empty string included, counts as the full set.
    const bool full = m_levelSet != QStringLiteral("B");
    // Full set: all four symbols and captions; short set: symbol 1 plus the full-access symbol in
    // column 1, and only the first two captions, the second reading "(Zugriff)".
    Sender.symbol = {true, full, full, full};
    Sender.symbol2Full = !full;
    Sender.caption = {true, true, full, full};
    Sender.caption2 = full ? QStringLiteral("(nur Lesen)") : QStringLiteral("(Zugriff)");
}

void TPrintProfilListe2::QRGroup1BeforePrint(GroupBand& Sender, bool& PrintBand)
{
    Q_UNUSED(PrintBand);
    // The text comes from the BKBZ of m_row, so m_row must be the group's first row when this is
    // called, as layout does.
    Sender.text = QStringLiteral("Berechtigungen für Profil: ") +
                  QString::fromStdString(MT1.string(m_row, "BKBZ").value_or(std::string()));
}

void TPrintProfilListe2::DetailBand1BeforePrint(DetailBand& Sender, bool& PrintBand)
{
    Q_UNUSED(PrintBand);
    Sender.itemText = indentation(MT1.integer(m_row, "ALevel")) +
                      QString::fromStdString(MT1.string(m_row, "Recht").value_or(std::string()));
    // Set anew for every line: a grouping item leaves nothing to the lines after it.
    Sender.bold = MT1.boolean(m_row, "InfoOnly").value_or(false);
    // In the short set the RW and alles boxes are left out; a grouping row gets no boxes at all.
    const bool full = m_levelSet != QStringLiteral("B");
    if (Sender.bold)
        Sender.box = {false, false, false, false};
    else
        Sender.box = {true, true, full, full};
}

// Works like a report engine: for each row m_row is set, the group handler runs when BKBZ changes,
// then the detail handler, and the bands are built from the structs the handlers filled.
rep::Document TPrintProfilListe2::layout()
{
    const QString face = reportFontFamily();
    const QFont base = rep::reportFont(face, 8);
    const QFont captionFont = rep::reportFont(face, 8, /*bold=*/true);

    auto columnHeader = [&](int) {
        ColumnHeaderBand band;
        bool print = true;
        ColumnHeaderBand1BeforePrint(band, print);
        rep::Band b;
        b.height = kColumnHeaderHeight;
        const QFont titleFont = rep::reportFont(face, 14, true, true);
        // As wide as its text (with a little room for the underline's ends), centred.
        const double w = rep::textWidthMm(band.title, titleFont) + 0.5;
        b.elements.push_back(text(QRectF((kBandWidth - w) / 2, 2.12, w, 6.09), band.title,
                                  titleFont, Qt::AlignHCenter | Qt::AlignTop, QColor(0, 0, 128)));
        // The column symbols are codes 1..4 of the full set, whichever set is printed.
        const int codes[4] = {1, 2, 3, 4};
        for (int i = 0; i < 4; ++i) {
            if (band.symbol[size_t(i)])
                b.elements.push_back(picture(kSymbolLeft[i], 13.49,
                                             pics::levelImage(codes[i], false, kSymbolPixels)));
        }
        if (band.symbol2Full)
            b.elements.push_back(picture(kSymbol2FullLeft, 13.49,
                                         pics::levelImage(level::ShortFull, true, kSymbolPixels)));
        const QString captions[4] = {QStringLiteral("(kein Zugriff)"), band.caption2,
                                     QStringLiteral("(Schreiben)"),
                                     QStringLiteral("(Administrator)")};
        for (int i = 0; i < 4; ++i) {
            if (band.caption[size_t(i)])
                b.elements.push_back(
                    text(QRectF(kCaptionLeft[i], 19.31, kCaptionWidth[i], kTextHeight), captions[i],
                         captionFont));
        }
        // The rule closes the column header 0.1 mm above the band's lower edge.
        Element line;
        line.kind = Element::Kind::Line;
        line.mm = QRectF(0, kColumnHeaderHeight - 0.1, kBandWidth, 0);
        b.elements.push_back(line);
        return b;
    };
    auto footer = [&](int page) {
        rep::Band b;
        b.height = kFooterHeight;
        // The page number is right-aligned in a field that ends at 147.37 + 17.46 = 164.83 mm.
        b.elements.push_back(text(QRectF(147.37, 2.12, 17.46, kTextHeight),
                                  QStringLiteral("Seite ") + QString::number(page), base,
                                  Qt::AlignRight | Qt::AlignTop));
        return b;
    };

    rep::BandLayout pages(QSizeF(210, 297), QMarginsF(kMargin, kMargin, kMargin, kMargin),
                          columnHeader, footer);
    const QFont bold = rep::reportFont(face, 8, true);
    const QFont groupFont = rep::reportFont(face, 10, true);
    // lastGroup starts empty, so the first row always opens a group, even one with an empty BKBZ.
    std::optional<std::string> lastGroup;
    for (m_row = 0; m_row < MT1.rowCount(); ++m_row) {
        const std::string group = MT1.string(m_row, "BKBZ").value_or(std::string());
        if (!lastGroup || *lastGroup != group) {
            lastGroup = group;
            GroupBand g;
            bool print = true;
            QRGroup1BeforePrint(g, print);
            rep::Band b;
            b.height = kGroupHeight;
            b.elements.push_back(text(QRectF(2.12, 0.53, kBandWidth - 2.12, kGroupHeight - 0.53),
                                      g.text, groupFont));
            pages.add(b);
        }
        DetailBand d;
        bool print = true;
        DetailBand1BeforePrint(d, print);
        rep::Band b;
        b.height = kDetailHeight;
        const QFont& font = d.bold ? bold : base;
        // Texts wider than their field are cut at its edge.
        b.elements.push_back(text(QRectF(kItemLeft, kItemTop, kItemWidth, kTextHeight),
                                  rep::cutToWidth(d.itemText, font, kItemWidth), font));
        // Box fields in column order; InfoOnly has no box and makes the line bold instead.
        static const char* const kBoxField[4] = {"kein", "RO", "RW", "alles"};
        for (int i = 0; i < 4; ++i) {
            if (d.box[size_t(i)])
                b.elements.push_back(
                    box(kBoxLeft[i], MT1.boolean(m_row, kBoxField[i]).value_or(false)));
        }
        pages.add(b);
    }
    // Reset so handlers called outside layout read the first row.
    m_row = 0;
    return pages.finish(m_title);
}

} // namespace rw
