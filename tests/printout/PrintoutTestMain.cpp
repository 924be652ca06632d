// SPDX-License-Identifier: GPL-3.0-or-later
// The report needs a QApplication for fonts, pictures and the preview window.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtTestSetup.h"

#include <optional>

int main(int argc, char** argv)
{
    rwtest::useOffscreenPlatform();
    rwtest::useProgramSettingsFormat();
    // The preview remembers where a PDF went in the settings: those of the tests, in a
    // folder of their own, never the user's.
    // A child process of the tests inherits the folder of its parent.
    std::optional<QTemporaryDir> config;
    if (qEnvironmentVariableIsEmpty("RW_PRINTOUT_TEST_CONFIG")) {
        config.emplace();
        if (!config->isValid())
            return 1;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
        qputenv("RW_PRINTOUT_TEST_CONFIG", "1");
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RechtewartTests"));
    QCoreApplication::setApplicationName(QStringLiteral("printout_tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
