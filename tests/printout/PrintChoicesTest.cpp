// SPDX-License-Identifier: GPL-3.0-or-later
// What the print dialog and "Als PDF speichern ..." leave for the report: page range, copies,
// collation and page order on a printer writing a PDF file, as the dialog sets it up for
// "print to file"; the proposed folder of the PDF and its safe replacement.
#include "ReportDocument.h"
#include "ReportPreview.h"

#include "ChildProcess.h"
#include "PdfText.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Four pages, each carrying only its own number, so that the PDF tells which page is where.
rep::Document numberedPages(int count)
{
    rep::Document doc;
    doc.title = QStringLiteral("Probe");
    for (int i = 1; i <= count; ++i) {
        rep::Element e;
        e.kind = rep::Element::Kind::Text;
        e.mm = QRectF(20, 20, 100, 10);
        e.text = QStringLiteral("Blatt%1").arg(i);
        e.font = rep::reportFont(QStringLiteral("Liberation Sans"), 14);
        doc.pages.push_back({{e}});
    }
    return doc;
}

// The page numbers of the PDF in page order, as poppler reads them.
QStringList pagesOf(const QString& pdf)
{
    QStringList pages;
    for (const QString& page : rwtest::pdfText(pdf).split(QLatin1Char('\f'))) {
        if (!page.trimmed().isEmpty())
            pages << page.trimmed().remove(QStringLiteral("Blatt"));
    }
    return pages;
}

// A printer as the print dialog leaves it for "print to file".
std::unique_ptr<QPrinter> pdfPrinter(const QString& file)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    return printer;
}

} // namespace

TEST(PrintChoices, RangeCopiesCollationAndOrderReachThePdf)
{
    const struct {
        QPrinter::PrintRange range;
        int from, to, copies;
        bool collate;
        QPrinter::PageOrder order;
        int current;
        QString pages;
    } cases[] = {
        {QPrinter::AllPages, 0, 0, 1, true, QPrinter::FirstPageFirst, 1, "1 2 3 4"},
        {QPrinter::PageRange, 2, 3, 1, true, QPrinter::FirstPageFirst, 1, "2 3"},
        {QPrinter::PageRange, 2, 3, 2, true, QPrinter::FirstPageFirst, 1, "2 3 2 3"},
        {QPrinter::PageRange, 2, 3, 2, false, QPrinter::FirstPageFirst, 1, "2 2 3 3"},
        {QPrinter::AllPages, 0, 0, 2, true, QPrinter::LastPageFirst, 1, "4 3 2 1 4 3 2 1"},
        {QPrinter::PageRange, 4, 4, 3, true, QPrinter::FirstPageFirst, 1, "4 4 4"},
        {QPrinter::CurrentPage, 0, 0, 1, true, QPrinter::FirstPageFirst, 3, "3"},
    };
    rwtest::TempDir dir;
    auto* preview = new rep::ReportPreview(numberedPages(4));
    preview->setAttribute(Qt::WA_DeleteOnClose, false);
    preview->openMaximised(); // the current page is the one the shown preview is on
    ASSERT_EQ(preview->pageCount(), 4);
    for (const auto& c : cases) {
        const QString pdf = QString::fromStdString((dir / "out.pdf").string());
        QFile::remove(pdf);
        auto printer = pdfPrinter(pdf);
        printer->setPrintRange(c.range);
        if (c.range == QPrinter::PageRange)
            printer->setFromTo(c.from, c.to);
        printer->setCopyCount(c.copies);
        printer->setCollateCopies(c.collate);
        printer->setPageOrder(c.order);
        preview->showPage(c.current);
        ASSERT_TRUE(preview->printOn(*printer)) << c.pages.toStdString();
        EXPECT_EQ(pagesOf(pdf).join(QLatin1Char(' ')), c.pages);
    }
    delete preview;
}

TEST(PrintChoices, TheDialogOffersRangeCurrentPageCopiesAndFile)
{
    rep::ReportPreview preview(numberedPages(4));
    preview.setAttribute(Qt::WA_DeleteOnClose, false);
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer);
    preview.setUpPrintDialog(dialog);
    for (auto option :
         {QAbstractPrintDialog::PrintToFile, QAbstractPrintDialog::PrintPageRange,
          QAbstractPrintDialog::PrintCurrentPage, QAbstractPrintDialog::PrintCollateCopies})
        EXPECT_TRUE(dialog.testOption(option)) << int(option);
    EXPECT_EQ(dialog.minPage(), 1);
    EXPECT_EQ(dialog.maxPage(), 4);
}

// Without a documents folder the home folder, with one that folder, and after a save the
// folder of that PDF while it exists; never the current directory.
TEST(PrintChoices, PdfIsProposedInDocumentsElseHomeThenWhereTheLastOneWent)
{
    rwtest::TempDir dir;
    QSettings().remove(QString::fromUtf16(rep::ReportPreview::kPdfDirKey));
#ifndef _WIN32
    const QByteArray oldHome = qgetenv("HOME");
    const QString home = QString::fromStdString((dir / "home").string());
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
    EXPECT_EQ(QDir(rep::ReportPreview::proposedPdfDir()), QDir(home));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(documents.startsWith(home));
    QDir().mkpath(documents);
#else
    // Windows names the user's folders in the shell, not in HOME, and every user has
    // Documents: the home is never the proposal there.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QFileInfo(documents).isDir()) << documents.toStdString();
#endif
    EXPECT_EQ(QDir(rep::ReportPreview::proposedPdfDir()), QDir(documents));

    const QString elsewhere = QString::fromStdString((dir / "Ablage").string());
    QDir().mkpath(elsewhere);
    rep::ReportPreview preview(numberedPages(1));
    preview.setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(preview.saveAsPdf(elsewhere + QStringLiteral("/a.pdf")));
    EXPECT_EQ(QDir(rep::ReportPreview::proposedPdfDir()), QDir(elsewhere));
    QDir(elsewhere).removeRecursively();
    EXPECT_EQ(QDir(rep::ReportPreview::proposedPdfDir()), QDir(documents));

    QSettings().remove(QString::fromUtf16(rep::ReportPreview::kPdfDirKey));
#ifndef _WIN32
    qputenv("HOME", oldHome);
#endif
}

// Args: pages, target, result file. Writes the PDF as a user who may not write where the
// tests may (root gives up its rights first) and puts writePdf's reason into the result file.
RW_CHILD_ROLE(PdfWriterWithoutRights)
{
#ifndef _WIN32
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        throw std::runtime_error("cannot give up root");
#endif
    QString error;
    const bool written = rep::writePdf(numberedPages(std::stoi(args.at(0))),
                                       QString::fromStdString(args.at(1)), &error);
    std::ofstream(args.at(2)) << (written ? std::string("geschrieben") : error.toStdString());
}

// A new PDF replaces the old one only when it is complete; where it cannot be written, the old
// one stays as it was and the reason is German.
TEST(PrintChoices, ReplacingAPdfKeepsTheOldOneUntilTheNewOneIsInPlace)
{
    namespace fs = std::filesystem;
    rwtest::TempDir dir;
    const QString pdf = QString::fromStdString((dir / "alt.pdf").string());
    std::ofstream(dir / "alt.pdf") << "old";
    QString error;
    ASSERT_TRUE(rep::writePdf(numberedPages(2), pdf, &error)) << error.toStdString();
    EXPECT_EQ(pagesOf(pdf), (QStringList{"1", "2"}));
    EXPECT_EQ(QDir(QString::fromStdString(dir.str())).entryList(QDir::Files | QDir::Hidden),
              QStringList{"alt.pdf"}); // nothing left beside it

    // A folder that is not there: nothing written, the reason says so.
    EXPECT_FALSE(rep::writePdf(numberedPages(1),
                               QString::fromStdString((dir / "fehlt" / "x.pdf").string()), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("gibt es nicht"))) << error.toStdString();

#ifdef _WIN32
    GTEST_SKIP() << "needs Unix permission bits";
#endif
    // A user who may not write the folder, then one who may not write the file: the old PDF
    // stays whole.
    rwtest::TempDir results;
    fs::permissions(results.path(), fs::perms::all);
    const std::string result = (results / "result.txt").string();
    auto asOtherUser = [&] {
        rwtest::Child child("PdfWriterWithoutRights", {"3", pdf.toStdString(), result});
        EXPECT_EQ(child.wait().exitCode, 0);
        std::ifstream in(result);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const fs::perms readAndEnter = fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.path(), readAndEnter);
    fs::permissions(dir / "alt.pdf", fs::perms::all);
    EXPECT_EQ(asOtherUser(),
              "in das Verzeichnis \"" + dir.str() + "\" darf nicht geschrieben werden");
    EXPECT_EQ(pagesOf(pdf), (QStringList{"1", "2"}));

    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "alt.pdf",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(asOtherUser(), "die Datei ist schreibgeschützt");
    EXPECT_EQ(pagesOf(pdf), (QStringList{"1", "2"}));
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(QDir(QString::fromStdString(dir.str())).entryList(QDir::Files | QDir::Hidden),
              QStringList{"alt.pdf"});
}
