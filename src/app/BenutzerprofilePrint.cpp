// SPDX-License-Identifier: GPL-3.0-or-later
// "Profil drucken": the print request, the export and the preview windows it opens.
#include "Benutzerprofile.h"

#include "CsvFormat.h"
#include "MemTable.h"
#include "OverviewExport.h"
#include "ProfilListe2.h"
#include "ProfileStore.h"
#include "ReportPreview.h"
#include "ToolDatamod1.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>

namespace {

const QString kNoPrintDir =
    QStringLiteral("Es konnte kein temporäres Datenverzeichnis angelegt werden. Abbruch!");

} // namespace

void TBenutzerprofile::suiButton1Click()
{
    const int product = activeProduct();
    if (product < 1) {
        prompts().message(QStringLiteral("Es gibt nichts zu drucken: im Programmverzeichnis "
                                         "wurde kein Zelvo-Programm gefunden."),
                          rw::mtInformation, rw::mbSetOK);
        return;
    }
    // A table that did not open has no profile to print; the tree shows only what an earlier
    // product left. Its error is said again instead of a report without a profile.
    if (const QString& error = m_store->openError(); !error.isEmpty()) {
        prompts().errorBox(error);
        return;
    }
    PrintLevelSet = rw::printLevelSetOf(product);
    // Cleared on every way out, the early ones and a failure included; the report keeps
    // its own copy, so a preview that stays open does not need it.
    const auto clearLevelSet = qScopeGuard([] { PrintLevelSet.clear(); });

    // Private and per user, like the start-up working directory.
    const QString printDir =
        preparePrivateDir(m_env.tempDir, QString::fromUtf16(rw::kPrintDirName));
    if (!printDir.isEmpty())
        WorkDir = printDir;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (printDir.isEmpty() || !DirExists(printDir)) {
        // A directory that is there but not ours alone is a different matter from one that
        // cannot be made, and one the user (or an administrator) can put right.
        const QString refusal =
            privateDirRefusal(QDir(m_env.tempDir).filePath(QString::fromUtf16(rw::kPrintDirName)));
        prompts().standardErrorBox(refusal.isEmpty() ? kNoPrintDir : refusal);
        return;
    }

    try {
        ExportItems();
    } catch (const std::exception& e) {
        prompts().errorBox(QString::fromUtf8(e.what()));
        return;
    }

    auto report = std::make_unique<rw::TPrintProfilListe2>(*sfCSV, WorkDir, PrintLevelSet);
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        try {
            report->FormCreate();
        } catch (const std::exception& e) {
            // The report is created all the same and shows what its table holds.
            prompts().errorBox(QString::fromUtf8(e.what()));
        }
    }
    openPreview(std::move(report));
}

void TBenutzerprofile::ExportItems()
{
    const int product = activeProduct();
    if (product < 1)
        return;
    // The profile whose levels the tree shows: the loaded row, whatever the list's text is
    // after a typed name that matched no profile.
    rw::exportItems(*MT1, *sfCSV, tree(product), m_store->currentName(), WorkDir);
}

void TBenutzerprofile::openPreview(std::unique_ptr<rw::TPrintProfilListe2> report)
{
    // Not modal and not a child window: the main window stays usable and can come to the
    // front. The preview owns its report and frees both when it closes.
    auto* preview = new rep::ReportPreview(report->layout());
    rw::TPrintProfilListe2* owned = report.release();
    owned->setParent(preview);
    connect(preview, &rep::ReportPreview::closed, owned, [owned] {
        rw::CloseAction action = rw::CloseAction::caNone;
        owned->FormClose(owned, action);
    });
    m_previews.removeIf([](const QPointer<rep::ReportPreview>& p) { return p.isNull(); });
    m_previews.append(preview);
    preview->openMaximised();
}

QList<rep::ReportPreview*> TBenutzerprofile::openPreviews() const
{
    QList<rep::ReportPreview*> open;
    for (const QPointer<rep::ReportPreview>& p : m_previews) {
        if (p)
            open.append(p);
    }
    return open;
}
