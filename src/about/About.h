// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace rw {
class Prompts;
class SystemInfo;
} // namespace rw

// The About dialog: the tool's version, the directory of the product tables and facts about
// the computer. Made for one opening and freed when it has been closed; it changes nothing.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    // versionText and programDir are shown as given; failures while the facts are gathered
    // go to prompts' error box.
    TAboutBox(rw::SystemInfo& systemInfo, QString versionText, QString programDir,
              rw::Prompts& prompts, QWidget* parent = nullptr);

    // A row of the fact group: caption, colon and value, shown and hidden together.
    struct Row {
        QLabel* caption = nullptr;
        QLabel* colon = nullptr;
        QLabel* value = nullptr;
        void setShown(bool shown) const;
        bool isShown() const;
    };

    void FormActivate();
    void ShowSystemInfo();
    void ShowServicePack();
    void ShowProductType();

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr; // "Programm"
    QWidget* Panel1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* ProgramIcon = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    Row VersionRow;
    Row DatabasePathRow;
    Row OsRow;
    Row ProductTypeRow;
    Row ServicePackRow;
    Row ProcessorRow;
    Row MemoryRow;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QFrame* ButtonFrame = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void createLeftColumn();
    void createFactGroup();
    Row createRow(const char* name, const QString& caption, int top);

    rw::SystemInfo& m_systemInfo;
    rw::Prompts& m_prompts;
    QString m_versionText;
    QString m_programDir;
    bool m_activated = false;
    bool m_centred = false;
};
