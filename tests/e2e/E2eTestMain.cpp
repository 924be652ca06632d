// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <gtest/gtest.h>

#include "QtTestSetup.h"

#include "Look.h"

int main(int argc, char** argv)
{
    rwtest::useOffscreenPlatform();
    rwtest::useProgramSettingsFormat();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RechtewartTests"));
    QCoreApplication::setApplicationName(QStringLiteral("e2e_tests"));
    // The program's own look, so the window is laid out as the user sees it.
    rw::applyLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
