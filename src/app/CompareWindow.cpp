// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompareWindow.h"

#include "ComparisonReport.h"
#include "Pictures.h"
#include "ProfileComparison.h"
#include "Prompts.h"
#include "ReportPreview.h"

#include "Paradox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Background given to every column of a row in which the two profiles differ.
const QColor kDifferent(255, 228, 225);

} // namespace

CompareWindow::CompareWindow(pdx::Session& session, QString programDir,
                             const rw::PermissionTree& tree, rw::Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session), m_programDir(std::move(programDir)),
      m_tree(tree), m_prompts(prompts)
{
    setObjectName(QStringLiteral("CompareWindow"));
    // The window deletes itself when it is closed, so whoever opened it must not keep the pointer
    // past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Profile vergleichen – ") +
                   rw::product(tree.product()).tabCaption);

    auto* layout = new QVBoxLayout(this);
    auto* choose = new QGridLayout;
    m_left = new QComboBox(this);
    m_left->setObjectName(QStringLiteral("LeftProfile"));
    m_right = new QComboBox(this);
    m_right->setObjectName(QStringLiteral("RightProfile"));
    auto* leftLabel = new QLabel(QStringLiteral("&Erstes Profil:"), this);
    leftLabel->setBuddy(m_left);
    auto* rightLabel = new QLabel(QStringLiteral("&Zweites Profil:"), this);
    rightLabel->setBuddy(m_right);
    choose->addWidget(leftLabel, 0, 0);
    choose->addWidget(m_left, 0, 1);
    choose->addWidget(rightLabel, 1, 0);
    choose->addWidget(m_right, 1, 1);
    choose->setColumnStretch(1, 1);
    layout->addLayout(choose);

    auto* options = new QHBoxLayout;
    m_only = new QCheckBox(QStringLiteral("&nur Unterschiede"), this);
    m_only->setObjectName(QStringLiteral("OnlyDifferences"));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("CompareSummary"));
    options->addWidget(m_only);
    options->addStretch(1);
    options->addWidget(m_summary);
    layout->addLayout(options);

    m_unsavedNote = new QLabel(this);
    m_unsavedNote->setObjectName(QStringLiteral("CompareUnsavedNote"));
    m_unsavedNote->setWordWrap(true);
    m_unsavedNote->setTextFormat(Qt::PlainText);
    m_unsavedNote->hide();
    layout->addWidget(m_unsavedNote);

    m_rows = new QTreeWidget(this);
    m_rows->setObjectName(QStringLiteral("CompareRows"));
    m_rows->setAccessibleName(QStringLiteral("Vergleich"));
    m_rows->setColumnCount(4);
    m_rows->setHeaderLabels({QStringLiteral("Menüpunkt"), QString(), QString(), QString()});
    m_rows->setIconSize(QSize(16, 16));
    m_rows->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_rows->header()->setStretchLastSection(false);
    m_rows->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_rows, 1);

    auto* buttons = new QHBoxLayout;
    m_print = new QPushButton(QStringLiteral("&Drucken ..."), this);
    m_print->setObjectName(QStringLiteral("ComparePrint"));
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("CompareClose"));
    buttons->addStretch(1);
    buttons->addWidget(m_print);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_print, &QPushButton::clicked, this, &CompareWindow::openPrintout);
    connect(m_only, &QCheckBox::toggled, this, &CompareWindow::applyOnlyDifferences);
    // activated fires only when the user picks an entry, not on the setCurrentText calls in
    // compare, so refilling the boxes does not start another comparison.
    auto again = [this] { compare(m_left->currentText(), m_right->currentText()); };
    connect(m_left, &QComboBox::activated, this, again);
    connect(m_right, &QComboBox::activated, this, again);

    QStringList names;
    try {
        // If listing the profiles fails, the error is shown and both boxes stay empty, so no
        // comparison runs and the tree stays empty.
        names = rw::comparableProfiles(m_session, m_programDir, tree.product());
    } catch (const pdx::Error& e) {
        m_prompts.errorBox(QString::fromUtf8(e.what()));
    }
    m_left->addItems(names);
    m_right->addItems(names);
    // The second box starts on the second name so that the first view compares two different
    // profiles; with a single profile, both boxes show the same one.
    if (names.size() >= 2)
        m_right->setCurrentIndex(1);
    if (!names.isEmpty())
        compare(m_left->currentText(), m_right->currentText());
    resize(640, 560);
}

bool CompareWindow::compare(const QString& left, const QString& right)
{
    try {
        // m_comparison is replaced only on success. After an error, the boxes and rows keep
        // showing the previous comparison.
        m_comparison = rw::compareProfiles(m_session, m_programDir, m_tree, left, right);
    } catch (const pdx::Error& e) {
        m_prompts.errorBox(QString::fromUtf8(e.what()));
        return false;
    }
    // The boxes are set to the names the comparison reports, so they match what the rows show.
    m_left->setCurrentText(m_comparison.left);
    m_right->setCurrentText(m_comparison.right);
    refill();
    return true;
}

void CompareWindow::setOnlyDifferences(bool on)
{
    m_only->setChecked(on);
}

void CompareWindow::setUnsavedProfile(const QString& name)
{
    // An empty name clears the note and hides it; any other name shows the note with that name in
    // it.
    m_unsavedNote->setText(
        name.isEmpty()
            ? QString()
            : QStringLiteral("Hinweis: Der Vergleich zeigt die gespeicherten Rechte. Die "
                             "Änderungen an Profil „%1\" sind nicht gespeichert und fehlen hier.")
                  .arg(name));
    m_unsavedNote->setVisible(!name.isEmpty());
}

void CompareWindow::refill()
{
    const rw::LevelSet set = rw::product(m_comparison.product).levelSet;
    const bool shortSet = set == rw::LevelSet::Short;
    m_rows->clear();
    m_rows->setHeaderLabels(
        {QStringLiteral("Menüpunkt"), m_comparison.left, m_comparison.right, QString()});
    // Column 3 gets a short symbol as its header text, with a spoken name for screen readers.
    m_rows->headerItem()->setText(3, QStringLiteral("≠"));
    m_rows->headerItem()->setData(3, Qt::AccessibleTextRole, QStringLiteral("Unterschied"));
    std::vector<QTreeWidgetItem*> parents;
    for (const rw::ComparisonRow& row : m_comparison.rows) {
        // parents holds the chain of open ancestors, and shrinking it to row.depth leaves the new
        // row's parent at its back. Rows must come in menu order, each at most one level deeper
        // than the row before. For depths 0, 1, 1, 0: A is top-level, B and C both become children
        // of A, and the last row is top-level again.
        parents.resize(size_t(row.depth));
        auto* item =
            parents.empty() ? new QTreeWidgetItem(m_rows) : new QTreeWidgetItem(parents.back());
        parents.push_back(item);
        item->setText(0, row.caption);
        const std::pair<int, rw::LevelState> columns[] = {{1, row.left}, {2, row.right}};
        for (const auto& [column, state] : columns) {
            item->setText(column, rw::comparisonLevelText(set, state));
            // A row with no level in a profile gets no icon, but it still gets the text and the
            // spoken description for that state.
            if (state)
                item->setIcon(column, rw::pics::level(*state, shortSet));
            item->setData(column, Qt::AccessibleDescriptionRole, rw::levelDescription(set, state));
        }
        if (row.differs) {
            item->setText(3, QStringLiteral("≠"));
            item->setData(3, Qt::AccessibleTextRole, QStringLiteral("unterschiedlich"));
            item->setToolTip(3,
                             QStringLiteral("Die beiden Profile geben hier verschiedene Rechte."));
            for (int c = 0; c < 4; ++c)
                item->setBackground(c, kDifferent);
            QFont font = item->font(0);
            font.setBold(true);
            item->setFont(0, font);
        }
        // The differs flag stored in column 0 is what applyOnlyDifferences reads; it is set on
        // every row, including those where it is false.
        item->setData(0, Qt::UserRole, row.differs);
    }
    // Everything is expanded before the column widths are measured, so the widths also fit nested
    // rows.
    m_rows->expandAll();
    for (int c = 1; c < 4; ++c)
        m_rows->resizeColumnToContents(c);
    const int n = m_comparison.differences();
    m_summary->setText(n == 0   ? QStringLiteral("keine Unterschiede")
                       : n == 1 ? QStringLiteral("1 Unterschied")
                                : QStringLiteral("%1 Unterschiede").arg(n));
    // The rows were just rebuilt as visible, so the current state of the checkbox is applied
    // again.
    applyOnlyDifferences();
}

void CompareWindow::applyOnlyDifferences()
{
    const bool only = m_only->isChecked();
    // A row stays while it differs itself or holds one that does, so every difference is seen
    // in its place in the menu.
    std::function<bool(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        bool keep = item->data(0, Qt::UserRole).toBool();
        for (int i = 0; i < item->childCount(); ++i)
            keep = walk(item->child(i)) || keep;
        // With the switch off, every row is shown, whatever keep says.
        item->setHidden(only && !keep);
        return keep;
    };
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i)
        walk(m_rows->topLevelItem(i));
}

void CompareWindow::openPrintout()
{
    auto* preview =
        new rep::ReportPreview(rw::comparisonDocument(m_comparison, m_only->isChecked()), this);
    // As a child of this window, the preview is destroyed along with it. The Window flag makes it
    // a separate top-level window, and it deletes itself when closed.
    preview->setWindowFlag(Qt::Window);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->openMaximised();
}
