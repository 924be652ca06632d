// SPDX-License-Identifier: GPL-3.0-or-later
// render-icon SVG SIZE PNG: draws the program's SVG icon at SIZE x SIZE pixels into a PNG,
// so the packaged raster icons always follow the one drawing.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("Aufruf: render-icon SVG GRÖSSE PNG\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!ok || size < 16 || size > 1024) {
        std::fputs("render-icon: Größe 16 bis 1024 erwartet\n", stderr);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "render-icon: %s ist kein lesbares SVG\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "render-icon: %s kann nicht geschrieben werden\n", argv[3]);
        return 1;
    }
    return 0;
}
