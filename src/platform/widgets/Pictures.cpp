// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPen>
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

// The sizes each icon offers: the tree and tab sizes, the header and message box sizes, and
// their doubles for high-density screens.
constexpr std::array<int, 7> iconSizes{16, 20, 24, 32, 40, 48, 64};

// An icon of one of our pictures that renders a size only when it is first asked for, and
// keeps it: a window shows few of the sizes, and rendering all up front costs start-up time
// and memory. It answers as an icon holding all sizes would: the smallest size at least as
// large as asked for (the largest when none is), scaled down where it is larger, with the
// style's look for disabled or selected icons.
class PictureEngine : public QIconEngine {
public:
    explicit PictureEngine(QString path) : m_path(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = sizeFor(size);
        QSize actual(side, side);
        if (side > size.width() || side > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // An icon holding just the one rendered size scales it and makes the other modes'
        // looks exactly as the icon holding every size would.
        return rendered(sizeFor(size)).pixmap(size, 1.0, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : iconSizes)
            sizes << QSize(side, side);
        return sizes;
    }

    QIconEngine* clone() const override { return new PictureEngine(*this); }
    QString key() const override { return QStringLiteral("rw-picture"); }

private:
    static int sizeFor(const QSize& wanted)
    {
        const int area = wanted.width() * wanted.height();
        for (int side : iconSizes)
            if (side * side >= area)
                return side;
        return iconSizes.back();
    }

    const QIcon& rendered(int side)
    {
        auto it = m_rendered.find(side);
        if (it == m_rendered.end()) {
            QIcon icon;
            icon.addPixmap(QPixmap::fromImage(render(m_path, side)));
            it = m_rendered.insert(side, icon);
        }
        return *it;
    }

    QString m_path;
    QHash<int, QIcon> m_rendered; // by side length
};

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
    // A picture that is not there gives a null icon, as one without any pixmap is.
    const QIcon icon = QFile::exists(path) ? QIcon(new PictureEngine(path)) : QIcon();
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

QIcon clearField()
{
    QIcon icon;
    for (int side : {16, 32}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x70, 0x70, 0x70), side / 8.0, Qt::SolidLine, Qt::RoundCap));
        const qreal margin = side * 0.3;
        painter.drawLine(QPointF(margin, margin), QPointF(side - margin, side - margin));
        painter.drawLine(QPointF(side - margin, margin), QPointF(margin, side - margin));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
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
