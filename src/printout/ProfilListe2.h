// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The second half of the printed overview: the report window. It is never shown itself;
// it loads the export file into a table of its own and lays the overview out on A4 pages,
// which its preview shows, prints and saves as PDF.

#include "CsvFormat.h"
#include "MemTable.h"
#include "ReportDocument.h"

#include <QObject>
#include <QString>

#include <array>

namespace rw {

inline constexpr char16_t kReportTitle[] = u"Drucken Übersicht Benutzerprofil-Berechtigungen";
inline constexpr char16_t kColumnHeaderTitle[] = u"Übersicht Benutzerprofil-Berechtigungen";

// The face of every text of the report: Arial where it exists, its metric twin elsewhere.
QString reportFontFamily();

// What the band handlers may change before a band is printed.
struct ColumnHeaderBand {
    QString title;
    std::array<bool, 4> symbol{true, true, true, true}; // symbols 1, 2 (reading), 3, 4
    bool symbol2Full = false;                           // symbol 2': the full-access symbol
    std::array<bool, 4> caption{true, true, true, true};
    QString caption2 = QStringLiteral("(nur Lesen)");
};
struct GroupBand {
    QString text;
};
struct DetailBand {
    QString itemText;
    bool bold = false;
    std::array<bool, 4> box{true, true, true, true}; // kein, RO, RW, alles
};

enum class CloseAction { caNone, caHide, caFree, caMinimize };

class TPrintProfilListe2 : public QObject {
    Q_OBJECT

public:
    // The report reads the export file in workDir through sfCSV; levelSet is "A" or "B"
    // (the print request's PrintLevelSet, kept here so that a later print cannot change it).
    TPrintProfilListe2(const mt::CsvFormat& sfCSV, QString workDir, QString levelSet,
                       QObject* parent = nullptr);

    // Title, column header title, then LoadExportFile. A read error is thrown after the
    // title is set; the report stays usable with whatever its table holds.
    void FormCreate(QObject* Sender = nullptr);
    void FormClose(QObject* Sender, CloseAction& Action);
    void LoadExportFile();

    void ColumnHeaderBand1BeforePrint(ColumnHeaderBand& Sender, bool& PrintBand);
    void QRGroup1BeforePrint(GroupBand& Sender, bool& PrintBand);
    void DetailBand1BeforePrint(DetailBand& Sender, bool& PrintBand);

    // The one layout of the overview: every band placed on A4 pages in millimetres. The
    // preview, the printer and the PDF all draw this document. An empty table gives no pages.
    rep::Document layout();

    const QString& title() const { return m_title; }
    const QString& levelSet() const { return m_levelSet; }
    const mt::MemTable& table() const { return MT1; }

private:
    const mt::CsvFormat& m_sfCSV;
    QString m_workDir;
    QString m_levelSet;
    QString m_title;
    QString m_headerTitle;
    mt::MemTable MT1;
    std::size_t m_row = 0; // the row the detail and group handlers print
};

} // namespace rw
