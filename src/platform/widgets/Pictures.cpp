// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pictures.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <array>
#include <mutex>

// Q_INIT_RESOURCE must be expanded outside any namespace.
static void initWidgetResourcesOnce()
{
    Q_INIT_RESOURCE(rw_widgets);
}

namespace rw {

void initWidgetResources()
{
    static std::once_flag once;
    std::call_once(once, initWidgetResourcesOnce);
}

namespace pics {
namespace {

const QString stopPic = QStringLiteral(":/rw/pics/stop.svg");
const QString readPic = QStringLiteral(":/rw/pics/read.svg");
const QString pencilPic = QStringLiteral(":/rw/pics/pencil.svg");
const QString fullPic = QStringLiteral(":/rw/pics/full.svg");
const QString infoPic = QStringLiteral(":/rw/pics/info.svg");

// Symbol n shows level code n. The short set shares the stop sign and the full-access symbol
// with the full set, so both sets look alike for "no access" and "full access".
const std::array<const QString*, fullSetSize> fullSet{&stopPic,   &stopPic, &readPic,
                                                      &pencilPic, &fullPic, &infoPic};
const std::array<const QString*, shortSetSize> shortSet{&stopPic, &stopPic, &fullPic};

const QString* levelPath(int code, bool shortSetWanted)
{
    if (shortSetWanted)
        return code >= 0 && code < shortSetSize ? shortSet[code] : nullptr;
    return code >= 0 && code < fullSetSize ? fullSet[code] : nullptr;
}

// Pixmap sizes put into each icon: the tree and tab sizes, the header and message box sizes,
// and their doubles for high-density screens.
constexpr std::array<int, 7> iconSizes{16, 20, 24, 32, 40, 48, 64};

// Icons are cached because tree models ask for them on every repaint. The cache holds
// pixmaps, which must be gone before the application object is, hence the post routine.
QHash<QString, QIcon>* iconCache = nullptr;

void dropIconCache()
{
    delete iconCache;
    iconCache = nullptr;
}

QIcon iconFor(const QString& path)
{
    initWidgetResources();
    if (!iconCache) {
        iconCache = new QHash<QString, QIcon>;
        qAddPostRoutine(dropIconCache);
    }
    auto it = iconCache->constFind(path);
    if (it != iconCache->constEnd())
        return *it;
    QIcon icon;
    for (int size : iconSizes) {
        const QImage image = render(path, size);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    iconCache->insert(path, icon);
    return icon;
}

} // namespace

QImage render(const QString& resourcePath, int size)
{
    initWidgetResources();
    QSvgRenderer renderer(resourcePath);
    if (!renderer.isValid() || size <= 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

QIcon level(int code, bool shortSetWanted)
{
    const QString* path = levelPath(code, shortSetWanted);
    return path ? iconFor(*path) : QIcon();
}

QImage levelImage(int code, bool shortSetWanted, int size)
{
    const QString* path = levelPath(code, shortSetWanted);
    return path ? render(*path, size) : QImage();
}

QString levelDescription(int code, bool shortSetWanted)
{
    if (shortSetWanted) {
        switch (code) {
        case 0:
        case 1:
            return QStringLiteral("kein Zugriff");
        case 2:
            return QStringLiteral("Vollzugriff");
        default:
            return {};
        }
    }
    switch (code) {
    case 0:
    case 1:
        return QStringLiteral("kein Zugriff");
    case 2:
        return QStringLiteral("nur Lesen");
    case 3:
        return QStringLiteral("Lesen, Ändern und Hinzufügen");
    case 4:
        return QStringLiteral("Vollzugriff");
    case 5:
        return QStringLiteral("nur Gliederung (keine Rechte)");
    default:
        return {};
    }
}

QList<QIcon> imageList1()
{
    QList<QIcon> list;
    for (int code = 0; code < fullSetSize; ++code)
        list << level(code, false);
    return list;
}

QList<QIcon> imageList4()
{
    QList<QIcon> list;
    for (int code = 0; code < shortSetSize; ++code)
        list << level(code, true);
    return list;
}

QIcon tick()
{
    return iconFor(QStringLiteral(":/rw/pics/tick.svg"));
}

QIcon cross()
{
    return iconFor(QStringLiteral(":/rw/pics/cross.svg"));
}

QIcon header(HeaderPic pic)
{
    // The level buttons show the level's own symbol, so header and tree speak one language.
    switch (pic) {
    case HeaderPic::NewProfile:
        return iconFor(QStringLiteral(":/rw/pics/new_profile.svg"));
    case HeaderPic::DeleteProfile:
        return iconFor(QStringLiteral(":/rw/pics/delete_profile.svg"));
    case HeaderPic::NoAccess:
        return iconFor(stopPic);
    case HeaderPic::ReadOnly:
        return iconFor(readPic);
    case HeaderPic::ReadAdd:
        return iconFor(pencilPic);
    case HeaderPic::Administrator:
        return iconFor(fullPic);
    case HeaderPic::PrintProfile:
        return iconFor(QStringLiteral(":/rw/pics/print_profile.svg"));
    }
    return {};
}

QIcon appIcon()
{
    return iconFor(QStringLiteral(":/rw/pics/app.svg"));
}

QIcon messageIcon(int dlgType)
{
    switch (dlgType) {
    case 0:
        return iconFor(QStringLiteral(":/rw/pics/msg_warning.svg"));
    case 1:
        return iconFor(QStringLiteral(":/rw/pics/msg_error.svg"));
    case 2:
        return iconFor(QStringLiteral(":/rw/pics/msg_info.svg"));
    case 3:
        return iconFor(QStringLiteral(":/rw/pics/msg_question.svg"));
    default:
        return {};
    }
}

QString messageIconDescription(int dlgType)
{
    switch (dlgType) {
    case 0:
        return QStringLiteral("Warnzeichen");
    case 1:
        return QStringLiteral("Stoppzeichen");
    case 2:
        return QStringLiteral("Informationszeichen");
    case 3:
        return QStringLiteral("Fragezeichen");
    default:
        return {};
    }
}

} // namespace pics
} // namespace rw
