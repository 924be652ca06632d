// SPDX-License-Identifier: GPL-3.0-or-later
// Construction and start-up of the main window.
#include "Benutzerprofile.h"

#include "AppStart.h"
#include "Backups.h"
#include "ProfileStore.h"

#include "CsvFormat.h"
#include "MemTable.h"
#include "OverviewExport.h"
#include "ReportPreview.h"

#include "Catalogue.h"
#include "DialogPrompts.h"
#include "FileVersion.h"
#include "InputDialog.h"
#include "MessageDialog.h"
#include "NormalCursorPrompts.h"
#include "Pictures.h"
#include "ProfileRepair.h"
#include "SessionSettings.h"
#include "ToolDatamod1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kWorkDirName = QStringLiteral("PROFTMP");
const QString kNoWorkDir =
    QStringLiteral("Es konnte kein temporäres Datenverzeichnis angelegt werden. Abbruch!");
const QString kNoSession = QStringLiteral(
    "Bei der Initialisierung der Datenbankumgebung ist ein Fehler aufgetreten. Die Ausführung "
    "des Programms ist nicht möglich. Bitte starten Sie Ihren Computer neu und versuchen Sie es "
    "noch einmal.");

// A setting's value with a trailing comment removed: the settings reader takes the whole
// rest of the line, so "rows    # default" written after the README's examples would not be
// understood.
// The value as the file holds it: the settings reader splits an unquoted value at its commas.
QString rawSetting(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    return value.typeId() == QMetaType::QStringList
               ? value.toStringList().join(QStringLiteral(", "))
               : value.toString();
}

QString settingValue(const QSettings& settings, const QString& key)
{
    QString value = rawSetting(settings, key);
    if (const qsizetype hash = value.indexOf(QLatin1Char('#')); hash >= 0)
        value.truncate(hash);
    return value.trimmed();
}

// Whether rows are changed in place while the products hold their tables' directory ("rows",
// the default) or nothing is written then ("never", for cautious sites). A value the tool
// does not know chooses the cautious one, and the status line says so.
pdx::WriteWhileProductsRun writeWhileProductsRun(QStringList& notes)
{
    const QString key = QStringLiteral("Engine/WriteWhileProductsRun");
    const QString value = settingValue(QSettings(), key).toLower();
    if (value.isEmpty() || value == QLatin1String("rows"))
        return pdx::WriteWhileProductsRun::Rows;
    if (value != QLatin1String("never"))
        notes << QStringLiteral("Einstellung %1=\"%2\" nicht verstanden (erlaubt: rows, never); "
                                "es gilt never: nichts wird geschrieben, solange ein "
                                "Zelvo-Programm läuft")
                     .arg(key, rawSetting(QSettings(), key));
    return pdx::WriteWhileProductsRun::Never;
}

// The number of backups kept per table; a value that is no number from 1 keeps the default,
// and the status line says so.
int backupKeepCount(const QSettings& settings, QStringList& notes)
{
    const QString key = QStringLiteral("Sicherungen/Anzahl");
    const QString value = settingValue(settings, key);
    bool ok = false;
    const int given = value.toInt(&ok);
    if (!value.isEmpty() && (!ok || given < 1))
        notes << QStringLiteral("Einstellung %1=\"%2\" nicht verstanden (eine Zahl ab 1); es "
                                "gilt %3")
                     .arg(key, rawSetting(settings, key))
                     .arg(rw::kDefaultBackupKeep);
    return rw::backupKeepCount(settings);
}

// How long after a change written while the products run its rows are read once more
// (Engine/ReadBackMs, milliseconds; 0 turns the look off). A value that is no number keeps the
// engine's default, and the status line says so.
int readBackMs(QStringList& notes)
{
    const QString key = QStringLiteral("Engine/ReadBackMs");
    const QString value = settingValue(QSettings(), key);
    bool ok = false;
    const int given = value.toInt(&ok);
    if (ok && given >= 0)
        return given;
    if (!value.isEmpty())
        notes << QStringLiteral("Einstellung %1=\"%2\" nicht verstanden (eine Zahl ab 0); es "
                                "gilt %3")
                     .arg(key, rawSetting(QSettings(), key))
                     .arg(pdx::kDefaultReadBackMs);
    return pdx::kDefaultReadBackMs;
}

QString withTrailingSeparator(QString dir)
{
    dir = QDir::toNativeSeparators(dir);
    if (!dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir;
}

} // namespace

StartupEnvironment defaultStartupEnvironment()
{
    StartupEnvironment env;
    env.programFile = QCoreApplication::applicationFilePath();
    env.programDir = QCoreApplication::applicationDirPath();
    env.tempDir = userTempDir();
    return env;
}

TBenutzerprofile::TBenutzerprofile(TDataModule1& dataModule, StartupEnvironment env,
                                   QWidget* parent)
    : QMainWindow(parent), MT1(std::make_unique<mt::MemTable>(rw::printTableFields())),
      sfCSV(std::make_unique<mt::CsvFormat>()), m_dm(dataModule), m_env(std::move(env))
{
    setObjectName("TBenutzerprofile");
    setWindowIcon(rw::pics::appIcon());
    setMinimumSize(130, 23);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    createHeader();
    column->addWidget(HeaderPanel);
    auto* middle = new QWidget(central);
    createMiddle(middle);
    column->addWidget(middle, 1);
    createStatusBar();
    column->addWidget(suiStatusBar1);
    setCentralWidget(central);
    createTreePopup();

    m_dialogPrompts = std::make_unique<rw::DialogPrompts>(
        this, [this](const QString& text) { setStatus(text); }, kApplicationTitle);
    m_prompts = std::make_unique<rw::NormalCursorPrompts>(
        m_env.prompts ? *m_env.prompts : static_cast<rw::Prompts&>(*m_dialogPrompts));
    MD1 = m_dialogPrompts->md1();
    InputDlg = m_dialogPrompts->inputDlg();

    connectHandlers();

    resize(658, 539);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TBenutzerprofile::~TBenutzerprofile()
{
    // Previews are windows of their own, not our children: they go with the main window.
    for (const QPointer<rep::ReportPreview>& preview : m_previews)
        delete preview.data();
}

rw::Prompts& TBenutzerprofile::prompts()
{
    return *m_prompts;
}

int TBenutzerprofile::MSDialog(const QString& Msg, int DlgType, int Buttons, int HelpCtx)
{
    Q_UNUSED(HelpCtx);
    return prompts().message(Msg, DlgType, Buttons);
}

void TBenutzerprofile::GetBuildInfo(const QString& forfile, std::uint16_t& V1, std::uint16_t& V2,
                                    std::uint16_t& V3, std::uint16_t& V4)
{
    rw::readFileVersion(forfile.toStdString(), V1, V2, V3, V4);
}

void TBenutzerprofile::setStatus(const QString& text)
{
    suiStatusBar1->setText(text);
    // A narrow window cuts a long message; the pointer over the line shows all of it.
    suiStatusBar1->setToolTip(text);
}

void TBenutzerprofile::fatal(const QString& message)
{
    MSDialog(message, rw::mtError, rw::mbSetOK, 0);
}

bool TBenutzerprofile::FormCreate()
{
    ProgramDir = withTrailingSeparator(m_env.programDir);
    m_store = std::make_unique<rw::ProfileStore>(m_dm.ToolSession, m_dm.ProfileTAB, ProgramDir,
                                                 prompts());

    WorkDir = preparePrivateDir(m_env.tempDir, kWorkDirName);
    if (WorkDir.isEmpty() || !DirExists(WorkDir)) {
        fatal(kNoWorkDir);
        return false;
    }

    try {
        m_dm.ToolSession.setPrivateDir(WorkDir.toStdString());
        m_dm.ToolSession.setNetDir(ProgramDir.toStdString());
        for (const QString& password : sessionPasswords(QSettings()))
            m_dm.ToolSession.addPassword(password.toStdString());
        m_dm.ToolSession.setWriteWhileProductsRun(writeWhileProductsRun(m_settingNotes));
        m_dm.ToolSession.setReadBackMs(readBackMs(m_settingNotes));
        m_dm.ToolSession.activate();
    } catch (const std::exception&) {
        fatal(kNoSession);
        return false;
    }

    {
        const QSettings settings;
        m_backups = std::make_unique<rw::Backups>(
            m_env.backupRoot.isEmpty() ? rw::defaultBackupRoot(settings) : m_env.backupRoot,
            backupKeepCount(settings, m_settingNotes));
        m_store->setBackups(m_backups.get());
    }

    std::uint16_t v1 = 0, v2 = 0, v3 = 0, v4 = 0;
    GetBuildInfo(m_env.programFile, v1, v2, v3, v4);
    VersionText = QString::fromStdString(rw::versionText({v1, v2, v3, v4}));

    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(0);
    }

    // The year is taken once: the status line keeps it when the program runs over New Year.
    m_idleStatus = QStringLiteral("Rechtewart für Zelvo Produkte · Version ") + VersionText +
                   QStringLiteral(" · © ") + QString::number(QDate::currentDate().year());
    // A setting that was not understood is told where it is seen at once; the line keeps it
    // until something more pressing is said there.
    setStatus(m_settingNotes.isEmpty() ? m_idleStatus
                                       : m_settingNotes.join(QStringLiteral("; ")) + '.');

    rw::FixProfileTables(m_dm.ToolSession, ProgramDir, prompts(), m_backups.get());
    return true;
}
