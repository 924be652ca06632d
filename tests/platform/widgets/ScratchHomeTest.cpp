// SPDX-License-Identifier: GPL-3.0-or-later
// The test programs keep out of the real home: whatever Qt writes for the user (settings,
// the file dialogs' QtProject.conf) lands in the scratch home of this test program.
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

#ifndef _WIN32
TEST(ScratchHome, QtWritesForTheUserIntoTheScratchHome)
{
    const char* scratch = std::getenv("RW_TEST_SCRATCH_HOME");
    ASSERT_NE(scratch, nullptr);
    const QString home = QString::fromLocal8Bit(scratch);
    EXPECT_TRUE(QDir(home).exists());
    EXPECT_EQ(QDir::homePath(), home);
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    .startsWith(home + QLatin1Char('/')));
    {
        QSettings settings(QStringLiteral("RechtewartTests"), QStringLiteral("widgets_tests"));
        settings.setValue(QStringLiteral("probe"), 1);
        settings.sync();
        EXPECT_TRUE(settings.fileName().startsWith(home + QLatin1Char('/')))
            << settings.fileName().toStdString();
        EXPECT_TRUE(QFileInfo::exists(settings.fileName()));
    }
    // The file dialogs keep their history in Qt's own settings file.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(home);
    dialog.show();
    dialog.reject();
    QSettings qtProject(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_TRUE(qtProject.fileName().startsWith(home + QLatin1Char('/')))
        << qtProject.fileName().toStdString();
}
#endif

} // namespace
