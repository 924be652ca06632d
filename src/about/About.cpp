// SPDX-License-Identifier: GPL-3.0-or-later
#include "About.h"

#include "AboutTexts.h"
#include "Look.h"
#include "Pictures.h"
#include "Prompts.h"
#include "ScreenCentre.h"
#include "SystemInfo.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace {

constexpr int kClientWidth = 665;
constexpr int kClientHeight = 372;
// Rows of the fact group: caption, colon and value columns; values are one line, cut off at
// the right edge.
constexpr int kCaptionX = 8;
// The caption column is kColonX - kCaptionX = 80 pixels wide, the width fitCaption measures
// against; the colon gets 96 - 88 = 8 pixels.
constexpr int kColonX = 88;
constexpr int kValueX = 96;
// The value column ends at kValueX + kValueWidth = 301, inside the group box's width of 305.
constexpr int kValueWidth = 205;
// Rows are placed 16 pixels apart (112, 128, 144 …), so a height of 15 leaves one free pixel
// between them.
constexpr int kRowHeight = 15;

// The captions were laid out for a narrower face than the sans fonts that stand in for it;
// a caption wider than its column is set a little tighter, and only where that is not
// enough narrower, rather than running into the colon.
void fitCaption(QLabel* label, int width)
{
    // Measures with the label's current font each time, so each check sees the change the step
    // before made.
    const auto fits = [&] {
        return label->fontMetrics().horizontalAdvance(label->text()) <= width;
    };
    // Each step checks first and changes after, so the -0.5 spacing is tested by the stretch
    // loop's first check; Condensed, the last change, is set without a check after it, and a
    // caption still too wide stays that way.
    for (qreal spacing : {-0.25, -0.5}) {
        if (fits())
            return;
        QFont font = label->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        label->setFont(font);
    }
    for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
        if (fits())
            return;
        // The font is copied from the label, so the narrower stretch comes on top of the -0.5
        // spacing set above.
        QFont font = label->font();
        font.setStretch(stretch);
        label->setFont(font);
    }
}

} // namespace

void TAboutBox::Row::setShown(bool shown) const
{
    caption->setVisible(shown);
    colon->setVisible(shown);
    value->setVisible(shown);
}

// isHidden, unlike isVisible, does not depend on whether the dialog itself is on screen, so this
// answers the same before and after the box opens.
bool TAboutBox::Row::isShown() const
{
    return !caption->isHidden() && !colon->isHidden() && !value->isHidden();
}

// Only builds the widgets; the facts are filled in on the first activation, through event().
TAboutBox::TAboutBox(rw::SystemInfo& systemInfo, QString versionText, QString programDir,
                     rw::Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_systemInfo(systemInfo), m_prompts(prompts),
      m_versionText(std::move(versionText)), m_programDir(std::move(programDir))
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(QStringLiteral("Über..."));
    // A fixed-size box: a title bar with its close button, nothing to maximise or minimise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The box keeps this size of 665 by 372; the tab widget below fills it through a layout with
    // no margins, and every other widget is placed by pixel position.
    setFixedSize(kClientWidth, kClientHeight);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1);
    // Made without a parent; addTab gives it the tab widget as parent.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Programm"));

    // Both build on TabSheet1, so it must exist first; createRow in turn needs GroupBox1, which
    // createFactGroup makes before its rows.
    createLeftColumn();
    createFactGroup();
}

void TAboutBox::createLeftColumn()
{
    Panel1 = new QWidget(TabSheet1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 7, 320, 80);

    ProductName =
        new QLabel(QStringLiteral("Rollwart für Zelvo Produkte (KUR/AMB/FEN/LOR)"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setGeometry(8, 8, 313, 13);
    ProductName->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ProductName->setFont(rw::lookFont(true));
    // A copy of the inherited palette with its text colour set, so the product name is drawn black
    // whatever palette it inherits.
    QPalette black = ProductName->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    ProductName->setPalette(black);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 32, 313, 33);
    ProgramIcon->setAlignment(Qt::AlignCenter);
    // A 32 by 32 picture centred in a label 33 pixels high.
    ProgramIcon->setPixmap(rw::pics::appIcon().pixmap(32, 32));
    ProgramIcon->setAccessibleName(QStringLiteral("Programmsymbol"));
    ProgramIcon->setAccessibleDescription(QStringLiteral("Symbol des Rechtewarts"));
}

// GroupBox1 must exist before this is called; the object names are name plus "Caption", "Colon" or
// "Value", e.g. "OsCaption".
TAboutBox::Row TAboutBox::createRow(const char* name, const QString& caption, int top)
{
    const QString base = QString::fromLatin1(name);
    Row row;
    row.caption = new QLabel(caption, GroupBox1);
    row.caption->setObjectName(base + QStringLiteral("Caption"));
    row.caption->setGeometry(kCaptionX, top, kColonX - kCaptionX, kRowHeight);
    // Runs after the text and geometry are set, since fitCaption measures the text against the
    // 80-pixel column.
    fitCaption(row.caption, kColonX - kCaptionX);
    row.colon = new QLabel(QStringLiteral(":"), GroupBox1);
    row.colon->setObjectName(base + QStringLiteral("Colon"));
    row.colon->setGeometry(kColonX, top, kValueX - kColonX, kRowHeight);
    row.value = new QLabel(GroupBox1);
    row.value->setObjectName(base + QStringLiteral("Value"));
    row.value->setGeometry(kValueX, top, kValueWidth, kRowHeight);
    // Plain text, so a value such as a path is never read as rich text.
    row.value->setTextFormat(Qt::PlainText);
    row.value->setWordWrap(false);
    // Screen readers hear which fact a value is.
    row.value->setAccessibleDescription(caption);
    return row;
}

void TAboutBox::createFactGroup()
{
    GroupBox1 = new QGroupBox(TabSheet1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(328, 8, 305, 293);

    // Version stands alone at 24 above Bevel1 at 104; the other six rows follow from 112 to 192 in
    // steps of 16, with the product type above the service pack, and Bevel2 at 224 below them.
    VersionRow = createRow("Version", QStringLiteral("Versionsnummer"), 24);
    DatabasePathRow = createRow("DatabasePath", QStringLiteral("Datenbankpfad"), 112);
    OsRow = createRow("Os", QStringLiteral("Betriebsystem"), 128);
    ProductTypeRow = createRow("ProductType", QStringLiteral("Produkttyp"), 144);
    ServicePackRow = createRow("ServicePack", QStringLiteral("Servicepack"), 160);
    ProcessorRow = createRow("Processor", QStringLiteral("Prozessor"), 176);
    MemoryRow = createRow("Memory", QStringLiteral("Arbeitsspeicher"), 192);

    const auto line = [this](const char* name, int y) {
        auto* frame = new QFrame(GroupBox1);
        frame->setObjectName(QString::fromLatin1(name));
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Sunken);
        // 8 + 289 = 297 leaves the same 8-pixel margin on both sides of the 305-wide group.
        frame->setGeometry(8, y, 289, 2);
        return frame;
    };
    Bevel1 = line("Bevel1", 104);
    Bevel2 = line("Bevel2", 224);

    ButtonFrame = new QFrame(GroupBox1);
    ButtonFrame->setObjectName(QStringLiteral("ButtonFrame"));
    ButtonFrame->setFrameShape(QFrame::Panel);
    ButtonFrame->setFrameShadow(QFrame::Sunken);
    ButtonFrame->setGeometry(8, 240, 289, 42);

    OKButton = new QPushButton(QStringLiteral("&OK"), GroupBox1);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(119, 248, 77, 27);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    OKButton->setCursor(Qt::PointingHandCursor);
    // The button lies within the sunken frame (248 to 275 inside 240 to 282); raise keeps it drawn
    // on top of that frame.
    OKButton->raise();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Centred on the first showing only; later showings keep wherever the user moved the box. The
    // OK button gets the focus every time.
    if (!m_centred) {
        m_centred = true;
        rw::centreOnScreen(this);
    }
    OKButton->setFocus(Qt::OtherFocusReason);
}

// The dialog becomes the program's active window once, when it opens: while it is open no
// other window of the program can take that place, and coming back from a box it opened
// itself (the error box) is no new activation.
bool TAboutBox::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        // A failure ends the activation and is shown as every failure nobody handled is;
        // the dialog stays open.
        try {
            // The base class below still gets every event, the first activation included.
            FormActivate();
        } catch (const std::exception& error) {
            m_prompts.errorBox(QString::fromUtf8(error.what()));
        }
    }
    return QDialog::event(e);
}

void TAboutBox::FormActivate()
{
    // The version text first, then the facts, then the "Programm" tab is brought to the front.
    VersionRow.value->setText(m_versionText);
    ShowSystemInfo();
    PageControl1->setCurrentWidget(TabSheet1);
}

void TAboutBox::ShowSystemInfo()
{
    // Every value but the version and product type is emptied, and the two optional rows are
    // hidden; they reappear only when an operating-system name was found and their text is not
    // empty.
    for (const Row* row : {&OsRow, &ServicePackRow, &ProcessorRow, &MemoryRow, &DatabasePathRow})
        row->value->clear();
    ServicePackRow.setShown(false);
    ProductTypeRow.setShown(false);

    DatabasePathRow.value->setText(m_programDir);
    const unsigned count = m_systemInfo.processorCount();
    ProcessorRow.value->setText(rw::processorText(count, m_systemInfo.processorInfo()));
    MemoryRow.value->setText(rw::memoryText(m_systemInfo.totalPhysicalMemory()));

    // Without a name the value stays empty and the service-pack and product-type rows stay hidden
    // as set above.
    if (const auto name = rw::operatingSystemName(m_systemInfo.osFacts())) {
        OsRow.value->setText(*name);
        ShowServicePack();
        ShowProductType();
    }
}

void TAboutBox::ShowServicePack()
{
    const QString text = QString::fromStdString(m_systemInfo.servicePackText());
    // An empty text leaves the row as ShowSystemInfo left it, hidden; there is no hide here.
    if (text.isEmpty())
        return;
    ServicePackRow.setShown(true);
    ServicePackRow.value->setText(text);
}

void TAboutBox::ShowProductType()
{
    const QString text = QString::fromStdString(m_systemInfo.editionText());
    // Unlike ShowServicePack, this hides the row itself when there is no text.
    if (text.isEmpty()) {
        ProductTypeRow.setShown(false);
        return;
    }
    ProductTypeRow.setShown(true);
    ProductTypeRow.value->setText(text);
}
