// make_app_icon SIZE FILE [SIZE FILE ...]
//
// Draws the player's icon, SIZE × SIZE pixels, into each PNG FILE: a rounded
// dark tile holding a touch panel — a screen with a play mark and a row of
// buttons, one lit — in the player's accent blue. Shapes only, no text, so
// the picture is the same on every machine.

#include <cstdio>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QString>

namespace {

const QColor kTile(0x1A, 0x1D, 0x24);
const QColor kTileEdge(0x2C, 0x31, 0x3C);
const QColor kScreen(0x24, 0x28, 0x32);
const QColor kAccent(0x3D, 0x8B, 0xFF);
const QColor kButton(0x3A, 0x40, 0x4C);

QImage draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 256-unit grid, whatever the size.
    painter.scale(size / 256.0, size / 256.0);

    // The tile.
    painter.setPen(QPen(kTileEdge, 4));
    painter.setBrush(kTile);
    painter.drawRoundedRect(QRectF(10, 10, 236, 236), 52, 52);

    // The panel's screen, framed in the accent colour.
    painter.setPen(QPen(kAccent, 8));
    painter.setBrush(kScreen);
    painter.drawRoundedRect(QRectF(44, 52, 168, 116), 16, 16);

    // The play mark in the middle of the screen.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    QPainterPath play;
    play.addPolygon(QPolygonF({QPointF(110, 84), QPointF(110, 136), QPointF(154, 110)}));
    play.closeSubpath();
    painter.drawPath(play);

    // Three buttons below it, the middle one lit.
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(i == 1 ? kAccent : kButton);
        painter.drawRoundedRect(QRectF(56 + i * 52, 188, 40, 22), 8, 8);
    }
    painter.end();
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: make_app_icon SIZE FILE [SIZE FILE ...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "make_app_icon: size %s is not a number from 16 to 1024\n", argv[i]);
            return 2;
        }
        const QString target = QString::fromLocal8Bit(argv[i + 1]);
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            std::fprintf(stderr, "make_app_icon: cannot create the folder of %s\n", argv[i + 1]);
            return 1;
        }
        if (!draw(size).save(target, "PNG")) {
            std::fprintf(stderr, "make_app_icon: cannot write %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
