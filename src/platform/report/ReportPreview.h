// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview window of a laid-out report: a window of its own (not modal), with printing,
// printer choice, page navigation, zoom and saving as PDF. Every page it shows, prints or
// saves is drawn by renderPage() from the same Document.

#include "ReportDocument.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QPrintDialog;
class QPrintPreviewWidget;
class QPrinter;

namespace rep {

class ReportPreview : public QMainWindow {
    Q_OBJECT

public:
    explicit ReportPreview(Document doc, QWidget* parent = nullptr);
    ~ReportPreview() override;

    const Document& document() const { return m_doc; }
    // Opens maximised with a whole page in view.
    void openMaximised();

    int pageCount() const;
    int currentPage() const; // from 1
    void showPage(int page);
    double zoomFactor() const;

    // The actions, reachable by tests and by keyboard.
    QAction* printAction() const { return m_print; }
    QAction* choosePrinterAction() const { return m_choosePrinter; }
    QAction* savePdfAction() const { return m_savePdf; }

    // Prints once on the default printer; false (after a message) when there is none.
    bool printOnDefault();
    // Saves as PDF without asking for a name; false (after a message) when it fails. The
    // file's directory is remembered for the next "Als PDF speichern ...".
    bool saveAsPdf(const QString& file);
    // Prints on printer as the print dialog left it (range, copies, order); false after a
    // message when it could not be printed.
    bool printOn(QPrinter& printer);
    // The print dialog's choices: page range, current page, copies, collation, file output.
    void setUpPrintDialog(QPrintDialog& dialog) const;

    // The settings key of the directory a PDF was saved to last.
    static constexpr char16_t kPdfDirKey[] = u"Drucken/PdfVerzeichnis";
    // Where "Als PDF speichern ..." proposes to save: the directory of the last PDF while it
    // exists, else the user's documents folder where there is one, else the home folder;
    // never the current directory, which may be the products' program directory.
    static QString proposedPdfDir();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void createActions();
    void updatePageLabel();
    void paint(QPrinter* printer);
    void choosePrinter();
    void askAndSavePdf();
    void showError(const QString& text);

    Document m_doc;
    std::unique_ptr<QPrinter> m_printer;
    QPrintPreviewWidget* m_view = nullptr;
    QLabel* m_pageLabel = nullptr;
    QAction* m_print = nullptr;
    QAction* m_choosePrinter = nullptr;
    QAction* m_savePdf = nullptr;
};

} // namespace rep
