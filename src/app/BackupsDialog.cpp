// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupsDialog.h"

#include "TableBackup.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Items appear in the order the backups arrive; nothing here sorts them. Each item keeps the
// backup's directory for chosenDir.
BackupsDialog::BackupsDialog(const QString& productName, const std::vector<pdx::Backup>& backups,
                             const QString& root, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(QStringLiteral("Sicherungen"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral(
            "Vor jeder ersten Änderung an einer Tabelle wird sie gesichert. Hier sehen Sie "
            "die Sicherungen von %1, die neuesten zuerst.\nAblage: %2")
            .arg(productName, QDir::toNativeSeparators(root)),
        this);
    intro->setWordWrap(true);
    intro->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(intro);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("BackupList"));
    m_list->setAccessibleName(QStringLiteral("Sicherungen"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Gesichert am"), QStringLiteral("Tabelle")});
    for (const pdx::Backup& backup : backups) {
        auto* item = new QTreeWidgetItem(m_list);
        // A stamp that does not parse in this form is shown as it stands instead of as a date.
        const QDateTime when = QDateTime::fromString(QString::fromStdString(backup.stamp),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        item->setText(0, when.isValid() ? when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                        : QString::fromStdString(backup.stamp));
        item->setText(1, QString::fromStdString(backup.tableFile));
        // Stored in column 0 under Qt::UserRole; chosenDir reads it back from the current item.
        item->setData(0, Qt::UserRole, QString::fromStdString(backup.dir));
    }
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_list, 1);
    // With no backups the list stays empty, this label is added below it, and the restore button
    // stays disabled, since no item can become current.
    if (backups.empty()) {
        auto* none = new QLabel(QStringLiteral("Es gibt noch keine Sicherungen."), this);
        layout->addWidget(none);
    }

    auto* buttons = new QDialogButtonBox(this);
    m_restore =
        buttons->addButton(QStringLiteral("Zurückschreiben …"), QDialogButtonBox::AcceptRole);
    m_restore->setObjectName(QStringLiteral("RestoreButton"));
    buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    // Disabled until an item is current; as the default button, Enter chooses the current backup.
    m_restore->setEnabled(false);
    m_restore->setDefault(true);
    layout->addWidget(buttons);

    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { m_restore->setEnabled(current != nullptr); });
    // A double-click or Enter on an item accepts at once, like the restore button.
    connect(m_list, &QTreeWidget::itemActivated, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Must come after the connect above: choosing the first item fires currentItemChanged, which
    // enables the restore button.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    resize(460, 320);
}

QString BackupsDialog::chosenDir() const
{
    // An empty QString when no item is current; meant to be read after the dialog has been
    // accepted.
    const QTreeWidgetItem* item = m_list->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}
