// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <gtest/gtest.h>

#include "QtTestSetup.h"

int main(int argc, char** argv)
{
    // Called before QApplication is constructed, which chooses its platform when it is built.
    rwtest::useOffscreenPlatform();
    rwtest::useProgramSettingsFormat();
    QApplication app(argc, argv);
    // These names decide where QSettings keeps the tests' settings.
    QCoreApplication::setOrganizationName(QStringLiteral("RechtewartTests"));
    QCoreApplication::setApplicationName(QStringLiteral("app_tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
