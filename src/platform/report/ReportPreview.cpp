// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportPreview.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QToolBar>

#include <algorithm>

namespace rep {

// The printer is created at high resolution and owned by the window; the preview widget draws
// through it.
ReportPreview::ReportPreview(Document doc, QWidget* parent)
    : QMainWindow(parent), m_doc(std::move(doc)),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(m_doc.title);
    // The window deletes itself once closed; closed() is emitted before that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing the program's main window ends the program even while a preview is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    // Copies, name, full page and a zero-margin layout of the document's paper give the preview
    // the same page geometry that renderPage assumes for printing.
    m_printer->setCopyCount(1);
    m_printer->setDocName(m_doc.title);
    m_printer->setFullPage(true);
    m_printer->setPageLayout(QPageLayout(QPageSize(m_doc.paperMm, QPageSize::Millimeter),
                                         QPageLayout::Portrait, QMarginsF(),
                                         QPageLayout::Millimeter));

    m_view = new QPrintPreviewWidget(m_printer.get(), this);
    m_view->setObjectName(QStringLiteral("previewPages"));
    m_view->setAccessibleName(QStringLiteral("Seitenansicht"));
    m_view->setAccessibleDescription(m_doc.title);
    // The preview widget asks for its pages through paint() each time it refreshes.
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, &ReportPreview::paint);
    // previewChanged keeps the page label in step with scrolling and zooming.
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, &ReportPreview::updatePageLabel);
    setCentralWidget(m_view);
    createActions();
    m_view->fitInView();
    updatePageLabel();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::createActions()
{
    auto* bar = addToolBar(QStringLiteral("Seitenansicht"));
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each tool button gets its shortcut, a tooltip of its text followed by the shortcut in
    // parentheses, and the slot to run when triggered.
    auto add = [this, bar](const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = bar->addAction(text);
        a->setShortcut(key);
        a->setToolTip(key.isEmpty() ? text
                                    : text + QStringLiteral(" (") +
                                          key.toString(QKeySequence::NativeText) + ')');
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_print = add(QStringLiteral("Drucken"), QKeySequence::Print, [this] { printOnDefault(); });
    m_choosePrinter =
        add(QStringLiteral("Drucker wählen ..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
            [this] { choosePrinter(); });
    m_savePdf = add(QStringLiteral("Als PDF speichern ..."), QKeySequence::Save,
                    [this] { askAndSavePdf(); });
    bar->addSeparator();
    add(QStringLiteral("Erste Seite"), QKeySequence(Qt::CTRL | Qt::Key_Home),
        [this] { showPage(1); });
    // showPage clamps the page, so "Vorige Seite" on page 1 stays on page 1 and "Nächste Seite" on
    // the last page stays there.
    add(QStringLiteral("Vorige Seite"), QKeySequence(Qt::Key_PageUp),
        [this] { showPage(currentPage() - 1); });
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setMargin(6);
    bar->addWidget(m_pageLabel);
    add(QStringLiteral("Nächste Seite"), QKeySequence(Qt::Key_PageDown),
        [this] { showPage(currentPage() + 1); });
    add(QStringLiteral("Letzte Seite"), QKeySequence(Qt::CTRL | Qt::Key_End),
        [this] { showPage(pageCount()); });
    bar->addSeparator();
    add(QStringLiteral("Vergrößern"), QKeySequence::ZoomIn, [this] { m_view->zoomIn(); });
    add(QStringLiteral("Verkleinern"), QKeySequence::ZoomOut, [this] { m_view->zoomOut(); });
    add(QStringLiteral("Ganze Seite"), QKeySequence(Qt::CTRL | Qt::Key_0),
        [this] { m_view->fitInView(); });
    add(QStringLiteral("Seitenbreite"), QKeySequence(Qt::CTRL | Qt::Key_9),
        [this] { m_view->fitToWidth(); });
    bar->addSeparator();
    add(QStringLiteral("Schließen"), QKeySequence(Qt::Key_Escape), [this] { close(); });
}

void ReportPreview::openMaximised()
{
    showMaximized();
    m_view->fitInView();
    m_view->setFocus();
}

int ReportPreview::pageCount() const
{
    return m_view->pageCount();
}

int ReportPreview::currentPage() const
{
    return m_view->currentPage();
}

double ReportPreview::zoomFactor() const
{
    return m_view->zoomFactor();
}

void ReportPreview::showPage(int page)
{
    // With no pages there is nothing to select; the clamp range 1..pageCount needs at least one
    // page.
    if (pageCount() < 1)
        return;
    m_view->setCurrentPage(qBound(1, page, pageCount()));
    // The label is set directly as well, not only through previewChanged.
    updatePageLabel();
}

void ReportPreview::updatePageLabel()
{
    // For example "Seite 2 von 5", or "keine Seiten" when the preview has none.
    const QString text =
        pageCount() < 1 ? QStringLiteral("keine Seiten")
                        : QStringLiteral("Seite %1 von %2").arg(currentPage()).arg(pageCount());
    m_pageLabel->setText(text);
    m_pageLabel->setAccessibleName(text);
}

void ReportPreview::paint(QPrinter* printer)
{
    // Pages are separated by newPage() and drawn by renderPage, as for printing and PDF.
    QPainter painter(printer);
    for (std::size_t i = 0; i < m_doc.pages.size(); ++i) {
        if (i > 0)
            printer->newPage();
        renderPage(painter, m_doc.pages[i]);
    }
}

void ReportPreview::showError(const QString& text)
{
    QMessageBox::critical(this, windowTitle(), text);
}

bool ReportPreview::printOnDefault()
{
    // Without any installed printer nothing is printed; the message points to saving as PDF
    // instead.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        showError(QStringLiteral("Es ist kein Drucker eingerichtet. Sie können die Übersicht "
                                 "als PDF speichern."));
        return false;
    }
    // The printer name is reset when output was left on a file by the dialog or no name is set:
    // the default printer, else the first one available.
    if (m_printer->outputFormat() != QPrinter::NativeFormat || m_printer->printerName().isEmpty())
        m_printer->setPrinterName(QPrinterInfo::defaultPrinter().isNull()
                                      ? QPrinterInfo::availablePrinters().first().printerName()
                                      : QPrinterInfo::defaultPrinterName());
    // "Drucken" is one whole copy, whatever an earlier "Drucker wählen ..." chose.
    m_printer->setCopyCount(1);
    // Ranges are cleared as well, because printSequence uses any stored ranges whatever the print
    // range says.
    m_printer->setPrintRange(QPrinter::AllPages);
    m_printer->setPageRanges(QPageRanges());
    m_printer->setPageOrder(QPrinter::FirstPageFirst);
    return printOn(*m_printer);
}

bool ReportPreview::printOn(QPrinter& printer)
{
    // The page shown in the preview is used when the print range is CurrentPage.
    if (printDocument(m_doc, printer, currentPage()))
        return true;
    // The message names the output file for PDF output, else the printer.
    const QString target =
        printer.outputFormat() == QPrinter::PdfFormat
            ? QStringLiteral("in die Datei \"%1\"")
                  .arg(QDir::toNativeSeparators(printer.outputFileName()))
            : QStringLiteral("auf dem Drucker \"%1\"").arg(printer.printerName());
    showError(QStringLiteral("Die Übersicht konnte nicht %1 gedruckt werden.").arg(target));
    return false;
}

void ReportPreview::setUpPrintDialog(QPrintDialog& dialog) const
{
    dialog.setWindowTitle(QStringLiteral("Drucken"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    // At least 1 as the maximum, so the dialog's range stays valid for a document without pages.
    dialog.setMinMax(1, std::max(1, int(m_doc.pages.size())));
}

void ReportPreview::choosePrinter()
{
    QPrintDialog dialog(m_printer.get(), this);
    setUpPrintDialog(dialog);
    // A cancelled dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    printOn(*m_printer);
    // The dialog may have changed the printer's settings; the preview is drawn again from them.
    m_view->updatePreview();
}

QString ReportPreview::proposedPdfDir()
{
    // The remembered directory is offered only while it still exists.
    const QString last = QSettings().value(QString::fromUtf16(kPdfDirKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void ReportPreview::askAndSavePdf()
{
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Als PDF speichern"),
        QDir(proposedPdfDir()).filePath(QStringLiteral("Benutzerprofil-Berechtigungen.pdf")),
        QStringLiteral("PDF-Dateien (*.pdf)"));
    if (file.isEmpty())
        return;
    // ".pdf" is added unless the name already ends with it in any case: "Bericht" becomes
    // "Bericht.pdf", "Bericht.PDF" stays.
    saveAsPdf(file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)
                  ? file
                  : file + QStringLiteral(".pdf"));
}

bool ReportPreview::saveAsPdf(const QString& file)
{
    QString error;
    if (writePdf(m_doc, file, &error)) {
        // The directory is remembered only after a successful save, as an absolute path.
        QSettings().setValue(QString::fromUtf16(kPdfDirKey), QFileInfo(file).absolutePath());
        return true;
    }
    showError(QStringLiteral("Die PDF-Datei \"%1\" konnte nicht gespeichert werden: %2.")
                  .arg(QDir::toNativeSeparators(file), error));
    return false;
}

void ReportPreview::closeEvent(QCloseEvent* e)
{
    // closed() is emitted before the base class handles the event and the window is deleted.
    emit closed();
    QMainWindow::closeEvent(e);
}

} // namespace rep
