// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <vector>

class QTreeWidget;
class QPushButton;

namespace pdx {
struct Backup;
} // namespace pdx

// Lists the backups of the active product's tables; the chosen one goes back to the caller,
// which asks and restores.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    BackupsDialog(const QString& productName, const std::vector<pdx::Backup>& backups,
                  const QString& root, QWidget* parent = nullptr);

    // The directory of the chosen backup, empty when none is chosen.
    QString chosenDir() const;

    QTreeWidget* list() const { return m_list; }
    QPushButton* restoreButton() const { return m_restore; }

private:
    QTreeWidget* m_list = nullptr;
    QPushButton* m_restore = nullptr;
};
