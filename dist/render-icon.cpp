// SPDX-License-Identifier: GPL-3.0-or-later
// render-icon SVG SIZE[,SIZE...] FILE: draws the program's SVG icon at SIZE x SIZE pixels into
// FILE, so the packaged raster icons always follow the one drawing. FILE ending in ".ico" is a
// Windows icon with one PNG image per size (the form Windows has read since Vista); otherwise
// FILE is a PNG of the one size given.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>

#include <cstdio>
#include <vector>

namespace {

QImage render(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    return image;
}

void putLe16(QByteArray& out, unsigned value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void putLe32(QByteArray& out, unsigned value)
{
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

// ICONDIR, one ICONDIRENTRY per image (a width or height of 256 is written as 0), then the
// PNG data of each image.
QByteArray iconFile(const std::vector<std::pair<int, QByteArray>>& pngs)
{
    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1);
    putLe16(out, static_cast<unsigned>(pngs.size()));
    unsigned offset = 6 + 16 * static_cast<unsigned>(pngs.size());
    for (const auto& [size, png] : pngs) {
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        putLe16(out, 1);  // planes
        putLe16(out, 32); // bits per pixel
        putLe32(out, static_cast<unsigned>(png.size()));
        putLe32(out, offset);
        offset += static_cast<unsigned>(png.size());
    }
    for (const auto& entry : pngs)
        out.append(entry.second);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("Aufruf: render-icon SVG GRÖSSE[,GRÖSSE...] DATEI\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString target = QString::fromLocal8Bit(argv[3]);
    const bool ico = target.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive);
    std::vector<int> sizes;
    for (const QString& part : QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','))) {
        bool ok = false;
        const int size = part.toInt(&ok);
        if (!ok || size < 16 || size > (ico ? 256 : 1024)) {
            std::fprintf(stderr, "render-icon: Größe 16 bis %d erwartet\n", ico ? 256 : 1024);
            return 2;
        }
        sizes.push_back(size);
    }
    if (!ico && sizes.size() != 1) {
        std::fputs("render-icon: ein PNG hat genau eine Größe\n", stderr);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "render-icon: %s ist kein lesbares SVG\n", argv[1]);
        return 1;
    }
    bool written = false;
    if (ico) {
        std::vector<std::pair<int, QByteArray>> pngs;
        for (int size : sizes) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            render(svg, size).save(&buffer, "PNG");
            pngs.emplace_back(size, png);
        }
        QFile file(target);
        const QByteArray data = iconFile(pngs);
        written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    } else {
        written = render(svg, sizes.front()).save(target, "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "render-icon: %s kann nicht geschrieben werden\n", argv[3]);
        return 1;
    }
    return 0;
}
