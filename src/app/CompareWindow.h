// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Vergleichen ...": two profiles of the active product side by side, read-only, with
// the rows that differ marked and a switch to see only those; printed through the report.

#include "Comparison.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace pdx {
class Session;
} // namespace pdx

namespace rw {
class PermissionTree;
class Prompts;
} // namespace rw

class CompareWindow : public QWidget {
    Q_OBJECT
public:
    // tree gives the items (add-ons of the installation already removed) and must outlive the
    // window, as must session and prompts.
    CompareWindow(pdx::Session& session, QString programDir, const rw::PermissionTree& tree,
                  rw::Prompts& prompts, QWidget* parent = nullptr);

    // Chooses the two profiles and compares them; false (after the engine's error) on failure.
    bool compare(const QString& left, const QString& right);
    void setOnlyDifferences(bool on);
    // The profile the main window shows has levels not saved yet (empty: none): the comparison
    // reads the stored rows, and a note in the window says so.
    void setUnsavedProfile(const QString& name);
    QLabel* unsavedNote() const { return m_unsavedNote; }

    const rw::ProfileComparison& comparison() const { return m_comparison; }
    QTreeWidget* rows() const { return m_rows; }
    // The preview of the printout; opened by "Drucken ...".
    void openPrintout();

    QComboBox* leftBox() const { return m_left; }
    QComboBox* rightBox() const { return m_right; }
    QCheckBox* onlyDifferencesBox() const { return m_only; }

private:
    void refill();
    void applyOnlyDifferences();

    pdx::Session& m_session;
    QString m_programDir;
    const rw::PermissionTree& m_tree;
    rw::Prompts& m_prompts;
    rw::ProfileComparison m_comparison;
    QComboBox* m_left = nullptr;
    QComboBox* m_right = nullptr;
    QCheckBox* m_only = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_unsavedNote = nullptr;
    QTreeWidget* m_rows = nullptr;
    QPushButton* m_print = nullptr;
};
