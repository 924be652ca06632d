// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog from the main window: opened by a double-click on the status line, closed
// with Enter, freed afterwards; the main window is neither deactivated nor activated by it.
#include "About.h"
#include "AboutTexts.h"
#include "AppFixture.h"
#include "SystemInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace rwtest;

class AboutDialog : public AppTest {};

TEST_F(AboutDialog, DoubleClickOnTheStatusLineOpensItAndEnterClosesIt)
{
    install(3);
    writeProfiles(3, {"Administrator", "Kasse"});
    ASSERT_NO_FATAL_FAILURE(startShownWithRealDialogs());
    ASSERT_EQ(window->activeProduct(), 3);
    window->ComboBox[2]->setEditText(QStringLiteral("Kasse"));

    bool appeared = false;
    QPointer<TAboutBox> opened;
    QString version, path, os, memory;
    bool tableOpenWhileShown = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
        if (!box || !box->isActiveWindow())
            return;
        timer.stop();
        appeared = true;
        opened = box;
        version = box->VersionRow.value->text();
        path = box->DatabasePathRow.value->text();
        os = box->OsRow.value->text();
        memory = box->MemoryRow.value->text();
        tableOpenWhileShown = dm->ProfileTAB.isOpen();
        QTest::keyClick(box, Qt::Key_Return);
    });
    timer.start();
    // A dialog that does not close fails the test instead of hanging it.
    QTimer::singleShot(10000, window.get(), [] {
        if (auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "the About dialog was left open";
            box->reject();
        }
    });

    QTest::mouseDClick(window->suiStatusBar1, Qt::LeftButton);

    ASSERT_TRUE(appeared) << "no About dialog appeared";
    EXPECT_TRUE(opened.isNull()) << "the dialog was not freed";
    EXPECT_EQ(version, QStringLiteral("3.4.1 Build 12"));
    EXPECT_EQ(path, ProgramDir);
    // What the system information reports, through the same table as the dialog (the
    // Windows family's names; elsewhere the system's own name).
    EXPECT_EQ(os, rw::operatingSystemName(rw::systemInfo().osFacts()).value_or(QString()));
    EXPECT_TRUE(memory.endsWith(QStringLiteral(" MByte")));
    EXPECT_TRUE(prompts.errors.isEmpty());

    // The table stayed open and no new activation reloaded the first profile.
    EXPECT_TRUE(tableOpenWhileShown);
    QTest::qWait(50);
    EXPECT_TRUE(dm->ProfileTAB.isOpen());
    EXPECT_EQ(window->ComboBox[2]->currentText(), QStringLiteral("Kasse"));
    EXPECT_TRUE(window->findChildren<TAboutBox*>().isEmpty());
}
