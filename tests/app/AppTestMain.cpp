// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <gtest/gtest.h>

#include "OffscreenPlatform.h"

int main(int argc, char** argv)
{
    rwtest::useOffscreenPlatform();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RechtewartTests"));
    QCoreApplication::setApplicationName(QStringLiteral("app_tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
