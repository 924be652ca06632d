// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pictures.h"

#include <QDirIterator>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <gtest/gtest.h>

using rw::pics::HeaderPic;

namespace {

// Scans row by row and stops at the first pixel with nonzero alpha; an image with no pixels, such
// as a null one, gives false.
bool hasVisiblePixels(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

QImage imageOf(const QIcon& icon, int size)
{
    // Converted to ARGB32 so images of different icons compare by pixels, whatever format each
    // pixmap came in.
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(PicturesTest, EveryResourceIsAValidSvgThatDrawsSomething)
{
    // The resources are registered before the directory is listed. At least 15 files are required,
    // so an empty or unregistered resource directory cannot let the loop pass without checking
    // anything.
    rw::initWidgetResources();
    QStringList files;
    QDirIterator it(QStringLiteral(":/rw/pics"));
    while (it.hasNext())
        files << it.next();
    ASSERT_GE(files.size(), 15);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(QSvgRenderer(file).isValid());
        for (int size : {16, 32}) {
            const QImage image = rw::pics::render(file, size);
            // render must give exactly the requested square size, and drawing something means at
            // least one pixel that is not fully transparent.
            ASSERT_EQ(image.size(), QSize(size, size));
            EXPECT_TRUE(hasVisiblePixels(image));
        }
    }
}

TEST(PicturesTest, EveryIconOfTheApiHasPixmapsAtTreeAndButtonSize)
{
    QList<QIcon> icons = rw::pics::imageList1() + rw::pics::imageList4();
    icons << rw::pics::tick() << rw::pics::cross() << rw::pics::appIcon();
    for (HeaderPic pic :
         {HeaderPic::NewProfile, HeaderPic::DeleteProfile, HeaderPic::NoAccess, HeaderPic::ReadOnly,
          HeaderPic::ReadAdd, HeaderPic::Administrator, HeaderPic::PrintProfile})
        icons << rw::pics::header(pic);
    // Types 0 to 3 have message icons; type 4 is checked to be null in its own test.
    for (int type = 0; type < 4; ++type)
        icons << rw::pics::messageIcon(type);
    for (int i = 0; i < icons.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(icons[i].isNull());
        for (int size : {16, 32}) {
            const QPixmap pixmap = icons[i].pixmap(size, size);
            ASSERT_FALSE(pixmap.isNull());
            EXPECT_TRUE(hasVisiblePixels(pixmap.toImage()));
        }
    }
}

// Icons render a size when it is first drawn. What they give must be what an icon holding
// every size rendered up front gives, at the offered sizes and between them, in every mode,
// painted or taken as a pixmap.
TEST(PicturesTest, SizesRenderedOnFirstUseLookAsRenderedUpFront)
{
    const int offered[] = {16, 20, 24, 32, 40, 48, 64};
    // Reference icon with every offered size rendered before first use, built from the same
    // resource file as the icon under test.
    auto upFront = [&](const QString& path) {
        QIcon icon;
        for (int size : offered)
            icon.addPixmap(QPixmap::fromImage(rw::pics::render(path, size)));
        return icon;
    };
    const struct {
        QIcon icon;
        QString path;
    } cases[] = {{rw::pics::level(2, false), QStringLiteral(":/rw/pics/read.svg")},
                 {rw::pics::level(4, false), QStringLiteral(":/rw/pics/full.svg")},
                 {rw::pics::tick(), QStringLiteral(":/rw/pics/tick.svg")},
                 {rw::pics::messageIcon(1), QStringLiteral(":/rw/pics/msg_error.svg")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QIcon expected = upFront(c.path);
        EXPECT_EQ(c.icon.availableSizes(), expected.availableSizes());
        // Besides the offered sizes, 12, 18 and 30 lie between or below them, and 100 lies above
        // the largest, so the choice and scaling of the nearest size are compared too.
        for (int size : {12, 16, 18, 20, 24, 30, 32, 40, 48, 64, 100}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(c.icon.actualSize(QSize(size, size)), expected.actualSize(QSize(size, size)));
            for (QIcon::Mode mode :
                 {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
                EXPECT_EQ(c.icon.pixmap(QSize(size, size), mode).toImage(),
                          expected.pixmap(QSize(size, size), mode).toImage())
                    << "mode " << mode;
            // Both canvases start fully transparent, so any difference comes from the icons'
            // painting.
            QImage painted(size, size, QImage::Format_ARGB32_Premultiplied);
            QImage paintedExpected = painted;
            painted.fill(Qt::transparent);
            paintedExpected.fill(Qt::transparent);
            {
                QPainter p(&painted);
                c.icon.paint(&p, painted.rect());
                QPainter q(&paintedExpected);
                expected.paint(&q, paintedExpected.rect());
            }
            EXPECT_EQ(painted, paintedExpected);
        }
    }
}

// The filter fields' clear button: a painted cross, visible at button size.
TEST(PicturesTest, ClearFieldIconIsPainted)
{
    const QIcon icon = rw::pics::clearField();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32})
        EXPECT_TRUE(hasVisiblePixels(imageOf(icon, size)));
}

// The five meanings stay apart; both sets share the stop sign and the full-access symbol.
TEST(PicturesTest, SymbolSetsKeepMeaningsApartAndShareStopAndFullAccess)
{
    const QList<QIcon> full = rw::pics::imageList1();
    const QList<QIcon> shortSet = rw::pics::imageList4();
    ASSERT_EQ(full.size(), 6);
    ASSERT_EQ(shortSet.size(), 3);
    // Entries 1 to 5 must be pairwise distinct; entry 0 is left out because it must show the same
    // picture as entry 1, checked below.
    for (int a = 1; a < full.size(); ++a) {
        for (int b = a + 1; b < full.size(); ++b)
            EXPECT_NE(imageOf(full[a], 16), imageOf(full[b], 16)) << a << " vs " << b;
    }
    // This matches levelDescription, where full codes 0 and 1 both read kein Zugriff. Short code 1
    // reads kein Zugriff like full entry 1, and short code 2 reads Vollzugriff like full entry 4.
    EXPECT_EQ(imageOf(full[0], 16), imageOf(full[1], 16));
    EXPECT_EQ(imageOf(shortSet[0], 16), imageOf(full[1], 16));
    EXPECT_EQ(imageOf(shortSet[1], 16), imageOf(full[1], 16));
    EXPECT_EQ(imageOf(shortSet[2], 16), imageOf(full[4], 16));
    // levelImage is compared in premultiplied format, so the icon's image is converted to match;
    // code 3 of the full set must equal entry 3.
    EXPECT_EQ(rw::pics::levelImage(3, false),
              imageOf(full[3], 16).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_NE(imageOf(rw::pics::tick(), 16), imageOf(rw::pics::cross(), 16));
    // The level buttons of the header show the same symbols as the trees.
    EXPECT_EQ(imageOf(rw::pics::header(HeaderPic::Administrator), 32), imageOf(full[4], 32));
    EXPECT_EQ(imageOf(rw::pics::header(HeaderPic::NoAccess), 32), imageOf(full[1], 32));
}

TEST(PicturesTest, LevelDescriptions)
{
    struct Case {
        int code;
        bool shortSet;
        const char* text;
    };
    // Codes outside a set give an empty text: 6 and -1 for the full set, and 3 for the short set,
    // whose codes stop at 2.
    const Case cases[] = {
        {0, false, "kein Zugriff"},
        {1, false, "kein Zugriff"},
        {2, false, "nur Lesen"},
        {3, false, "Lesen, Ändern und Hinzufügen"},
        {4, false, "Vollzugriff"},
        {5, false, "nur Gliederung (keine Rechte)"},
        {1, true, "kein Zugriff"},
        {2, true, "Vollzugriff"},
        {6, false, ""},
        {3, true, ""},
        {-1, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rw::pics::levelDescription(c.code, c.shortSet), QString::fromUtf8(c.text))
            << c.code << (c.shortSet ? " short" : " full");
}

TEST(PicturesTest, CodesOutsideTheSetsHaveNoPicture)
{
    // Out-of-range codes give null icons or images, the same codes that have no description above;
    // a resource path that does not exist renders to a null image.
    EXPECT_TRUE(rw::pics::level(-1, false).isNull());
    EXPECT_TRUE(rw::pics::level(6, false).isNull());
    EXPECT_TRUE(rw::pics::level(3, true).isNull());
    EXPECT_TRUE(rw::pics::levelImage(3, true).isNull());
    EXPECT_TRUE(rw::pics::messageIcon(4).isNull());
    EXPECT_TRUE(rw::pics::messageIconDescription(4).isEmpty());
    EXPECT_TRUE(rw::pics::render(QStringLiteral(":/rw/pics/missing.svg"), 16).isNull());
}

} // namespace
