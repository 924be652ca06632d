// SPDX-License-Identifier: GPL-3.0-or-later
// Static layout of the main window: header strip, tabs, right panel, status line, popup.
#include "Benutzerprofile.h"
#include "ProductPage.h"

#include "Catalogue.h"
#include "Pictures.h"

#include <QAction>
#include <QActionGroup>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

// The header's height leaves 8 pixels around its buttons: each is placed at y 8 and is 65 high, so
// it ends at 73, and 81 − 73 = 8 below.
constexpr int kHeaderHeight = 81;
// With "OK" and "Abbruch" at x 15 and 89 wide (ending at 104), 119 leaves the same 15 pixels on
// the right; the 103-wide buttons at x 8 end at 111, leaving 8.
constexpr int kRightPanelWidth = 119;
constexpr int kStatusHeight = 19;

// Builds one header button with its icon above its caption in a fixed 89 × 65 box at the given x.
// Several buttons share one x, and only the set of the active product is made visible.
QToolButton* headerButton(QWidget* parent, const char* name, const QString& caption, int x,
                          rw::pics::HeaderPic pic)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setAccessibleName(caption);
    b->setIcon(rw::pics::header(pic));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setGeometry(x, 8, 89, 65);
    // The caption must stand whole under the picture; where the font is wider than the one
    // the layout was made for, the button's text gets a little smaller instead of "...".
    QFont font = b->font();
    // The caption must fit in 81 pixels (89 minus 8). The font shrinks by 0.5 point until it does,
    // but never below 6 points. For example, at 9 points, a caption measuring 90 pixels becomes
    // 8.5, then 8.0, and so on; at most six steps are taken.
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(caption) > 89 - 8)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    b->setFont(font);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// Every profile and level button is created here, and all of them start visible; which ones stay
// visible is decided per product later, in applySwitch or FormActivate.
void TBenutzerprofile::createHeader()
{
    using rw::pics::HeaderPic;
    HeaderPanel = new QWidget(this);
    HeaderPanel->setObjectName("HeaderPanel");
    HeaderPanel->setFixedHeight(kHeaderHeight);
    HeaderPanel->setAutoFillBackground(true);

    const QString neu = QStringLiteral("neues Profil");
    const QString loeschen = QStringLiteral("Profil löschen");
    const QString kein = QStringLiteral("kein Zugriff");
    const QString lesen = QStringLiteral("nur Lesen");
    // The caption keeps its own "..." in the text. The loop in headerButton measures it and does
    // not add one.
    const QString hinzu = QStringLiteral("Lesen, Hinzuf...");
    const QString admin = QStringLiteral("Administrator");

    NewBTN = headerButton(HeaderPanel, "NewBTN", neu, 8, HeaderPic::NewProfile);
    NewBtn1 = headerButton(HeaderPanel, "NewBtn1", neu, 8, HeaderPic::NewProfile);
    DeleteBTN = headerButton(HeaderPanel, "DeleteBTN", loeschen, 96, HeaderPic::DeleteProfile);
    DeleteBtn1 = headerButton(HeaderPanel, "DeleteBtn1", loeschen, 96, HeaderPic::DeleteProfile);
    TB1 = headerButton(HeaderPanel, "TB1", kein, 192, HeaderPic::NoAccess);
    TB101 = headerButton(HeaderPanel, "TB101", kein, 192, HeaderPic::NoAccess);
    TB10 = headerButton(HeaderPanel, "TB10", kein, 192, HeaderPic::NoAccess);
    TB2 = headerButton(HeaderPanel, "TB2", lesen, 280, HeaderPic::ReadOnly);
    TB102 = headerButton(HeaderPanel, "TB102", lesen, 280, HeaderPic::ReadOnly);
    // TB11 takes the second level place (x 280) with the Administrator picture. It is the last
    // button of the two-button level set, after TB10 at 192.
    TB11 = headerButton(HeaderPanel, "TB11", admin, 280, HeaderPic::Administrator);
    TB3 = headerButton(HeaderPanel, "TB3", hinzu, 368, HeaderPic::ReadAdd);
    TB103 = headerButton(HeaderPanel, "TB103", hinzu, 368, HeaderPic::ReadAdd);
    TB4 = headerButton(HeaderPanel, "TB4", admin, 456, HeaderPic::Administrator);
    TB104 = headerButton(HeaderPanel, "TB104", admin, 456, HeaderPic::Administrator);
    // 551 puts the print button after the last level place (456 + 89 = 545). It belongs to no
    // product set, so switches never hide it.
    suiButton1 = headerButton(HeaderPanel, "suiButton1", QStringLiteral("Profil drucken"), 551,
                              HeaderPic::PrintProfile);
}

void TBenutzerprofile::createRightPanel(QWidget* panel)
{
    panel->setObjectName("RightPanel");
    panel->setFixedWidth(kRightPanelWidth);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), panel);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(15, 8, 89, 30);
    // The keyPressEvent handler also clicks this button on an Enter that no list or focused button
    // took.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Abbruch"), panel);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(15, 48, 89, 30);

    // The tick and cross labels stay hidden. detectProducts hands their pixmaps to each page's
    // version check.
    G = new QLabel(panel);
    G->setObjectName("G");
    G->setPixmap(rw::pics::tick().pixmap(16, 16));
    G->setGeometry(15, 90, 16, 16);
    G->setAccessibleName(QStringLiteral("grünes Häkchen: Version in Ordnung"));
    G->hide();
    R = new QLabel(panel);
    R->setObjectName("R");
    R->setPixmap(rw::pics::cross().pixmap(16, 16));
    R->setGeometry(35, 90, 16, 16);
    R->setAccessibleName(QStringLiteral("rotes Kreuz: Version zu alt"));
    R->hide();

    // Below "OK" and "Abbruch" and the version symbols, apart from the specified buttons.
    BackupsBtn = new QPushButton(QStringLiteral("Sicherungen …"), panel);
    BackupsBtn->setObjectName(QStringLiteral("BackupsBtn"));
    BackupsBtn->setGeometry(8, 120, 103, 30);
    BackupsBtn->setToolTip(QStringLiteral("Sicherungen der Tabellen dieses Produkts ansehen und "
                                          "zurückschreiben"));
    CompareBtn = new QPushButton(QStringLiteral("Profile vergleichen …"), panel);
    CompareBtn->setObjectName(QStringLiteral("CompareBtn"));
    CompareBtn->setGeometry(8, 158, 103, 30);
    CompareBtn->setToolTip(QStringLiteral("Zwei Profile dieses Produkts nebeneinander ansehen"));
    // The captions stand whole in the narrow panel; where the font is wider than the one the
    // panel was made for, the text gets a little smaller instead.
    for (QPushButton* b : {BackupsBtn, CompareBtn}) {
        QFont font = b->font();
        // Same rule as in headerButton, but measured against each button's own width less 12. For
        // 103 wide, the text must fit in 91 pixels.
        while (font.pointSizeF() > 6.0 &&
               QFontMetrics(font).horizontalAdvance(b->text()) > b->width() - 12)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        b->setFont(font);
    }
}

// Page p goes into m_pages[p − 1] and into tab p − 1. detectProducts and setActiveTab rely on this
// pairing (tab index = product − 1), so the loop order must stay.
void TBenutzerprofile::createMiddle(QWidget* middle)
{
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    PageControl1 = new QTabWidget(middle);
    PageControl1->setObjectName("PageControl1");
    for (int p = 1; p <= rw::kProductCount; ++p) {
        m_pages[size_t(p - 1)] = new ProductPage(p);
        PageControl1->addTab(m_pages[size_t(p - 1)], rw::product(p).tabCaption);
    }
    row->addWidget(PageControl1, 1);
    // In place of the tabs when the program directory holds no product: the status line is
    // too narrow for the whole hint.
    m_noProductHint = new QLabel(middle);
    m_noProductHint->setObjectName(QStringLiteral("NoProductHint"));
    m_noProductHint->setWordWrap(true);
    m_noProductHint->setAlignment(Qt::AlignCenter);
    m_noProductHint->setMargin(24);
    m_noProductHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_noProductHint->hide();
    // Shares the row and the stretch with the tabs. FormActivate shows it and hides the tabs when
    // no product is found, so one of them fills the middle.
    row->addWidget(m_noProductHint, 1);
    auto* panel = new QWidget(middle);
    createRightPanel(panel);
    row->addWidget(panel);
}

void TBenutzerprofile::createStatusBar()
{
    suiStatusBar1 = new QLabel(this);
    suiStatusBar1->setObjectName("suiStatusBar1");
    suiStatusBar1->setFixedHeight(kStatusHeight);
    suiStatusBar1->setFrameShape(QFrame::StyledPanel);
    suiStatusBar1->setFrameShadow(QFrame::Sunken);
    suiStatusBar1->setContentsMargins(4, 0, 4, 0);
    // No fixed accessible name: a label's name is its text, so screen readers read what the
    // status line shows and hear of every change.
    suiStatusBar1->setAccessibleDescription(QStringLiteral("Statuszeile"));
    // Lets eventFilter turn a double click on the status line into the about box; the filter then
    // consumes the click.
    suiStatusBar1->installEventFilter(this);
}

void TBenutzerprofile::createTreePopup()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // Exclusive, so checking one level entry unchecks the others. TreeView1Click moves the mark by
    // checking the entry for the clicked item.
    auto* group = new QActionGroup(PopupMenu1);
    group->setExclusive(true);
    auto radio = [&](const char* name, const QString& caption) {
        QAction* a = PopupMenu1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        group->addAction(a);
        return a;
    };
    M1 = radio("M1", QStringLiteral("KEIN Zugriff"));
    M2 = radio("M2", QStringLiteral("Lesen der Daten"));
    M3 = radio("M3", QStringLiteral("Lesen, Ändern und Hinzufügen von Daten"));
    M4 = radio("M4", QStringLiteral("Lesen, Ändern, Hinzufügen und LÖSCHEN von Daten"));
    M1->setChecked(true);
    // m_markedEntry must point at a real entry from the start, because every level entry's handler
    // checks it again before running.
    m_markedEntry = M1;
    PopupMenu1->addSeparator()->setObjectName("N1");
    allesEinblenden1 = PopupMenu1->addAction(QStringLiteral("alles Einblenden"));
    allesEinblenden1->setObjectName("allesEinblenden1");
    allesAusblenden1 = PopupMenu1->addAction(QStringLiteral("alles Ausblenden"));
    allesAusblenden1->setObjectName("allesAusblenden1");
    PopupMenu1->addSeparator()->setObjectName("N2");
    Menabbrechen1 = PopupMenu1->addAction(QStringLiteral("Menü abbrechen"));
    Menabbrechen1->setObjectName("Menabbrechen1");
}
