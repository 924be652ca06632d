// SPDX-License-Identifier: GPL-3.0-or-later
// Widgets need one QApplication for the whole test program. It lives in a global test
// environment, so listing the tests (which never sets environments up) needs no display.

#include <QApplication>
#include <gtest/gtest.h>

#include "QtTestSetup.h"

#include <memory>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        rwtest::useOffscreenPlatform();
        rwtest::useProgramSettingsFormat();
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Rechtewart für Zelvo Produkte"));
    }
    void TearDown() override { m_app.reset(); }

private:
    char m_name[16] = "widgets_tests";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QApplication> m_app;
};

// Registered during static initialisation; gtest_main runs it before the first test.
[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
