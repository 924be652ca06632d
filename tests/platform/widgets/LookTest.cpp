// SPDX-License-Identifier: GPL-3.0-or-later
#include "Look.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

// Whether Tahoma is required depends on the machine: lookFontFamily must return it only when the
// font database lists it. Otherwise any installed family passes, so the test holds on systems with
// or without Tahoma.
TEST(LookTest, FontIsTahomaOrAnInstalledSans)
{
    const QString family = rw::lookFontFamily();
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) {
        EXPECT_EQ(family, QStringLiteral("Tahoma"));
    }
    EXPECT_TRUE(installed.contains(family, Qt::CaseInsensitive))
        << family.toStdString() << " among " << installed.join(QStringLiteral(", ")).toStdString();
    // QFontInfo reports the family actually matched, so equality shows that lookFont resolves to
    // its own family and not to a substitute.
    EXPECT_EQ(QFontInfo(rw::lookFont()).family(), family) << "the font resolves to itself";
    EXPECT_EQ(rw::lookFont().pointSize(), 8);
    EXPECT_TRUE(rw::lookFont(true).bold());
}

TEST(LookTest, ApplyLookSetsStyleFontIconAndGermanQtTexts)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    rw::applyLook(*app);
    // Checking after a repeated call catches a second applyLook that would alter the style, font
    // or icon set by the first.
    rw::applyLook(*app); // a second call changes nothing

    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::font().family(), rw::lookFontFamily());
    EXPECT_EQ(QApplication::font().pointSize(), 8);
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    // Qt's own buttons speak German.
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    // The Yes caption may carry a mnemonic ampersand, so it is stripped before comparing; Cancel
    // is compared as it stands.
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove(QLatin1Char('&')),
              QStringLiteral("Ja"));
}

} // namespace
