/*
 * Paints the demo project's pictures with QPainter and hands them out as images. all() holds the
 * table that ties a relative path and a pixel size to a paint function, and render() runs one
 * entry on a fresh transparent image. The paint functions share small helpers for gradients, glows
 * and wave shapes, and work from back to front, so later shapes cover earlier ones. Pen, brush and
 * clip stay set on the painter from one step to the next within a picture. Many measures are
 * fractions of the size but others are fixed pixels, so a new size in the table also changes the
 * proportions.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace DemoPictures {
namespace {

// A fixed seed per picture keeps the output identical from build to build,
// so the bundle only changes when a drawing changes.
QRandomGenerator seeded(quint32 seed)
{
    // The generator lives as long as one paint call, so pictures do not affect each other. Within
    // a picture, one more or one fewer draw changes all the random shapes that follow it.
    return QRandomGenerator(seed);
}

// Uses up one number of the sequence per call. generateDouble() stays below 1, so `low` can come
// up but `high` is the open end.
double between(QRandomGenerator& random, double low, double high)
{
    return low + random.generateDouble() * (high - low);
}

// Works on its own copy, so the caller's colour keeps its alpha.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

void fillVertical(QPainter& p, const QSize& s, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRect(QPoint(0, 0), s), g);
}

// Fades from the colour in the centre to the same colour at alpha 0 on the rim, so the circle
// shows no edge. It leaves the painter without a pen, and homeBackground() and mountains() rely on
// that for the shapes they draw next.
void glow(QPainter& p, QPointF centre, double radius, const QColor& colour)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, colour);
    g.setColorAt(1, withAlpha(colour, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// A closed band under a sine curve, used for hills, waves and fog.
QPainterPath waveBand(const QSize& s, double baseline, double amplitude, double wavelength, double phase)
{
    // Starts in the bottom left corner, follows the curve to the right and closes along the
    // bottom, so the fill reaches down to the picture's lower edge.
    QPainterPath path(QPointF(0, s.height()));
    for (int x = 0; x <= s.width(); x += 8) {
        // y grows downwards, so a positive sine lowers the edge. A baseline of 1008 with an
        // amplitude of 28 runs between 980 and 1036. The phase shifts the curve sideways, so that
        // stacked bands do not run in parallel.
        const double y = baseline + amplitude * std::sin(2 * std::numbers::pi * x / wavelength + phase);
        path.lineTo(x, y);
    }
    path.lineTo(s.width(), s.height());
    path.closeSubpath();
    return path;
}

// --- backgrounds -----------------------------------------------------------

void homeBackground(QPainter& p, const QSize& s)
{
    QLinearGradient base(0, 0, s.width(), s.height());
    base.setColorAt(0, QColor(0x0D, 0x1B, 0x2A));
    base.setColorAt(1, QColor(0x1B, 0x3A, 0x5C));
    p.fillRect(QRect(QPoint(0, 0), s), base);
    glow(p, QPointF(s.width() * 0.78, s.height() * 0.22), s.width() * 0.38, QColor(0x3A, 0x7B, 0xD5, 110));
    glow(p, QPointF(s.width() * 0.18, s.height() * 0.95), s.width() * 0.30, QColor(0x26, 0xA6, 0x9A, 70));

    auto random = seeded(11);
    // Faint white spots of light: with an alpha of at most 40 out of 255 they only lighten the
    // gradient a little.
    for (int i = 0; i < 36; ++i) {
        const QPointF centre(between(random, 0, s.width()), between(random, 0, s.height()));
        glow(p, centre, between(random, 20, 90), QColor(255, 255, 255, int(between(random, 12, 40))));
    }
    // Two hills, the nearer one lower and darker. Both are partly transparent, so the glows still
    // show through. They have no outline because the last glow() switched the pen off.
    p.setBrush(QColor(0x0A, 0x14, 0x20, 120));
    p.drawPath(waveBand(s, s.height() * 0.84, 28, s.width() * 0.9, 0.4));
    p.setBrush(QColor(0x06, 0x0E, 0x17, 160));
    p.drawPath(waveBand(s, s.height() * 0.9, 18, s.width() * 0.6, 2.1));
}

void panelBackground(QPainter& p, const QSize& s)
{
    fillVertical(p, s, QColor(0x10, 0x18, 0x20), QColor(0x1A, 0x26, 0x33));
    // White at alpha 10 of 255, so the grid is barely there. At 1920 × 1200 the step of 60 gives
    // 32 columns and 20 rows.
    p.setPen(QPen(QColor(255, 255, 255, 10), 1));
    for (int x = 0; x < s.width(); x += 60)
        p.drawLine(x, 0, x, s.height());
    for (int y = 0; y < s.height(); y += 60)
        p.drawLine(0, y, s.width(), y);
    // Darkens the picture towards its corners. At a width of 1920 the radius is 1344, and the
    // first stop keeps everything within about 806 pixels of the centre clear. A corner lies about
    // 1132 pixels out, at 0.84 of the radius, so it gets an alpha of about 91 and not the full
    // 150.
    QRadialGradient vignette(QPointF(s.width() / 2.0, s.height() / 2.0), s.width() * 0.7);
    vignette.setColorAt(0.6, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(QRect(QPoint(0, 0), s), vignette);
}

void screensaverBackground(QPainter& p, const QSize& s)
{
    fillVertical(p, s, QColor(0x02, 0x04, 0x0A), QColor(0x0A, 0x13, 0x28));
    auto random = seeded(23);
    p.setPen(Qt::NoPen);
    // The stars come before the moon, so its disc covers those behind it. Size and alpha vary
    // separately, which gives small bright stars as well as large dim ones.
    for (int i = 0; i < 320; ++i) {
        const double r = between(random, 0.6, 2.2);
        p.setBrush(QColor(255, 255, 240, int(between(random, 60, 230))));
        p.drawEllipse(QPointF(between(random, 0, s.width()), between(random, 0, s.height())), r, r);
    }
    const QPointF moon(s.width() * 0.72, s.height() * 0.3);
    glow(p, moon, 260, QColor(0xF5, 0xF3, 0xCE, 50));
    // The crescent is one disc minus a second one shifted to the upper right. Cutting the shape,
    // instead of painting the second disc in a sky colour, lets the gradient, the glow and the
    // stars show in the gap.
    QPainterPath disc;
    disc.addEllipse(moon, 110, 110);
    QPainterPath bite;
    bite.addEllipse(moon + QPointF(48, -30), 100, 100);
    p.setBrush(QColor(0xF5, 0xF3, 0xCE));
    p.drawPath(disc.subtracted(bite));
}

// --- logo, buttons, slider textures ----------------------------------------

void logo(QPainter& p, const QSize& s)
{
    // A square as high as the picture less 20 pixels on each side: 160 × 160 for the 600 × 200
    // logo.
    const QRectF mark(20, 20, s.height() - 40, s.height() - 40);
    QLinearGradient g(mark.topLeft(), mark.bottomRight());
    g.setColorAt(0, QColor(0x1E, 0x88, 0xE5));
    g.setColorAt(1, QColor(0x26, 0xA6, 0x9A));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(mark, 32, 32);

    // A fingertip with touch ripples.
    const QPointF tip(mark.center().x(), mark.center().y() + 22);
    p.setBrush(Qt::white);
    p.drawEllipse(tip, 14, 14);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        // The ripples grow and fade outwards: radius 32, 50 and 68 with alpha 180, 120 and 60. A
        // fourth would come out at alpha 0.
        p.setPen(QPen(QColor(255, 255, 255, 240 - 60 * i), 7, Qt::SolidLine, Qt::RoundCap));
        const double r = 14 + 18.0 * i;
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 30 and spanning 120 degrees, the arc sits over the fingertip.
        p.drawArc(QRectF(tip.x() - r, tip.y() - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
    }

    // Three bars stand in for a word mark.
    p.setPen(Qt::NoPen);
    // The bars take what is left of the width. For the 600 pixel logo they start at 216 and are
    // 354, 268.8 and 172.8 long.
    const double left = mark.right() + 36;
    const double widths[] = {s.width() - left - 30, (s.width() - left) * 0.7, (s.width() - left) * 0.45};
    const QColor colours[] = {QColor(0xEC, 0xEF, 0xF1), QColor(0x90, 0xA4, 0xAE), QColor(0x1E, 0x88, 0xE5)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(colours[i]);
        p.drawRoundedRect(QRectF(left, 44 + 42.0 * i, widths[i], 24), 12, 12);
    }
}

// One shape for the normal, pressed and lit button, with only the colours passed in, so the
// outline stays put when one face replaces another. The corners outside the rounding stay
// transparent.
void buttonFace(QPainter& p, const QSize& s, const QColor& top, const QColor& bottom, const QColor& border)
{
    // The border is 3 wide and centred on the box's edge, so it reaches 1.5 pixels outwards. The
    // inset of 2 keeps it inside the picture.
    const QRectF box = QRectF(QPointF(0, 0), s).adjusted(2, 2, -2, -2);
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(QPen(border, 3));
    p.drawRoundedRect(box, 24, 24);
    p.setPen(QPen(QColor(255, 255, 255, 50), 2));
    // The highlight stops 24 pixels short of both sides, the corner radius, so it does not run
    // into the rounding.
    p.drawLine(QPointF(box.left() + 24, box.top() + 6), QPointF(box.right() - 24, box.top() + 6));
}

// The gradient runs across the groove, not along it: dark at the top or left edge and lighter at
// the opposite one, which makes it look sunken.
void sliderGroove(QPainter& p, const QSize& s, bool vertical)
{
    const QRectF box(QPointF(0, 0), s);
    // Half the shorter side rounds the ends fully: 24 for a track 48 thick. sliderFill() uses the
    // same radius, so the two shapes match.
    const double radius = std::min(s.width(), s.height()) / 2.0;
    QLinearGradient g = vertical ? QLinearGradient(0, 0, s.width(), 0) : QLinearGradient(0, 0, 0, s.height());
    g.setColorAt(0, QColor(0x05, 0x09, 0x0D));
    g.setColorAt(1, QColor(0x1C, 0x27, 0x31));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(box, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 40), 2));
    const int length = vertical ? s.height() : s.width();
    // Nine marks that split the track into tenths: for a length of 800 they stand at 80, 160 and
    // so on to 720, with none at the ends. The step is a whole-number division, so the length must
    // be at least 10 for the loop to move on.
    for (int t = length / 10; t < length; t += length / 10) {
        if (vertical)
            p.drawLine(QPointF(s.width() * 0.35, t), QPointF(s.width() * 0.65, t));
        else
            p.drawLine(QPointF(t, s.height() * 0.35), QPointF(t, s.height() * 0.65));
    }
}

void sliderFill(QPainter& p, const QSize& s, bool vertical, const QColor& from, const QColor& to)
{
    const QRectF box(QPointF(0, 0), s);
    const double radius = std::min(s.width(), s.height()) / 2.0;
    // The value grows rightwards or upwards, so the colour does too.
    QLinearGradient g = vertical ? QLinearGradient(0, s.height(), 0, 0) : QLinearGradient(0, 0, s.width(), 0);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(box, radius, radius);
    // The stripes below run past the box, and the clip holds them inside the rounded ends. It
    // stays set on the painter, so anything added after them is clipped too.
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.setClipPath(clip);
    p.setPen(QPen(QColor(255, 255, 255, 45), 10));
    const int span = s.width() + s.height();
    // Each stripe climbs at 45 degrees, from d on the bottom edge to d plus the height on the top
    // edge. The loop starts far left of the picture because in the tall version a stripe that
    // starts outside still crosses it: at 48 × 800, the one from -400 enters halfway up.
    for (int d = -span; d < span; d += 36)
        p.drawLine(QPointF(d, s.height()), QPointF(d + s.height(), 0));
}

// --- gallery ---------------------------------------------------------------

void mountains(QPainter& p, const QSize& s) // 16:9
{
    fillVertical(p, s, QColor(0x3B, 0x1F, 0x5C), QColor(0xFF, 0x8A, 0x50));
    const QPointF sun(s.width() * 0.62, s.height() * 0.36);
    glow(p, sun, 260, QColor(0xFF, 0xE0, 0x82, 160));
    p.setBrush(QColor(0xFF, 0xF1, 0xC1));
    p.drawEllipse(sun, 70, 70);
    const QColor layers[] = {QColor(0x5E, 0x35, 0x6E), QColor(0x3E, 0x24, 0x52), QColor(0x24, 0x15, 0x33)};
    auto random = seeded(31);
    // Three ridges from far to near, each lower, darker and flatter than the one before. At a
    // height of 900 the bases lie at 495, 585 and 675, and the peaks rise at most 180, 140 and 100
    // above them.
    for (int layer = 0; layer < 3; ++layer) {
        QPolygonF ridge;
        ridge << QPointF(0, s.height());
        const double base = s.height() * (0.55 + 0.1 * layer);
        // An eighth of the width per step gives nine points. The width should divide by 8, as 1600
        // does, so that the last point falls on the right edge.
        for (int x = 0; x <= s.width(); x += s.width() / 8)
            ridge << QPointF(x, base - between(random, 0, 180 - 40.0 * layer));
        ridge << QPointF(s.width(), s.height());
        p.setBrush(layers[layer]);
        p.drawPolygon(ridge);
    }
    p.setBrush(QColor(0x14, 0x0C, 0x1F, 200));
    p.drawRect(QRectF(0, s.height() * 0.86, s.width(), s.height() * 0.14));
}

void lighthouse(QPainter& p, const QSize& s) // portrait 3:5
{
    fillVertical(p, s, QColor(0x0B, 0x16, 0x3A), QColor(0x2C, 0x4A, 0x7A));
    const QPointF lamp(s.width() * 0.5, s.height() * 0.3);
    p.setPen(Qt::NoPen);
    QPolygonF beam;
    // The far end of the beam lies 50 pixels outside the picture, so its edge is never seen. The
    // gradient has already faded to nothing at the left border.
    beam << lamp << QPointF(-50, lamp.y() - 120) << QPointF(-50, lamp.y() + 80);
    QLinearGradient fade(lamp, QPointF(0, lamp.y()));
    fade.setColorAt(0, QColor(0xFF, 0xF5, 0x9D, 150));
    fade.setColorAt(1, QColor(0xFF, 0xF5, 0x9D, 0));
    p.setBrush(fade);
    p.drawPolygon(beam);
    glow(p, lamp, 90, QColor(0xFF, 0xF5, 0x9D, 200));
    const double towerTop = lamp.y() + 30, towerBottom = s.height() * 0.8;
    // The tower is six stacked trapezoids, red and white in turn with red on top. Half the width
    // grows evenly from 40 at the top to 90 at the foot. The lower edge of a band is computed like
    // the upper edge of the next, so the slanted sides run on without a step.
    for (int band = 0; band < 6; ++band) {
        const double y0 = towerTop + (towerBottom - towerTop) * band / 6.0;
        const double y1 = towerTop + (towerBottom - towerTop) * (band + 1) / 6.0;
        const double half0 = 40 + 50 * (y0 - towerTop) / (towerBottom - towerTop);
        const double half1 = 40 + 50 * (y1 - towerTop) / (towerBottom - towerTop);
        QPolygonF part;
        part << QPointF(lamp.x() - half0, y0) << QPointF(lamp.x() + half0, y0) << QPointF(lamp.x() + half1, y1)
             << QPointF(lamp.x() - half1, y1);
        p.setBrush(band % 2 ? QColor(0xEC, 0xEF, 0xF1) : QColor(0xE5, 0x39, 0x35));
        p.drawPolygon(part);
    }
    p.setBrush(QColor(0x37, 0x47, 0x4F));
    // Drawn after the beam and the glow, so it covers the point they start from. It ends at
    // lamp.y() + 30, exactly where the tower begins.
    p.drawRect(QRectF(lamp.x() - 48, lamp.y() - 40, 96, 70));
    p.setBrush(QColor(0x0D, 0x47, 0xA1));
    p.drawPath(waveBand(s, s.height() * 0.8, 10, 140, 0));
    // The nearer wave is partly transparent and lets the opaque one behind it show through.
    p.setBrush(QColor(0x15, 0x65, 0xC0, 180));
    p.drawPath(waveBand(s, s.height() * 0.86, 12, 110, 1.3));
}

void bauhaus(QPainter& p, const QSize& s) // square
{
    const QColor palette[] = {QColor(0xE5, 0x39, 0x35), QColor(0xFD, 0xD8, 0x35), QColor(0x1E, 0x88, 0xE5),
                              QColor(0x26, 0x32, 0x38), QColor(0xEC, 0xEF, 0xF1)};
    p.fillRect(QRect(QPoint(0, 0), s), QColor(0xF5, 0xF0, 0xE6));
    auto random = seeded(47);
    const int cells = 4;
    const double cell = s.width() / double(cells);
    p.setPen(Qt::NoPen);
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            const QRectF box(column * cell, row * cell, cell, cell);
            // bounded(5) gives 0 to 4, the indices of the palette, so the number has to change
            // with the palette's length. Ground and disc may draw the same colour, and the cell is
            // then plain.
            p.setBrush(palette[random.bounded(5)]);
            p.drawRect(box);
            p.setBrush(palette[random.bounded(5)]);
            const int corner = int(random.bounded(4));
            // The disc has the cell's side as its radius and sits on one of its corners, so the
            // part inside the cell is a quarter circle.
            const QPointF centre = corner == 0 ? box.topLeft()
                                 : corner == 1 ? box.topRight()
                                 : corner == 2 ? box.bottomRight()
                                               : box.bottomLeft();
            // Saving and restoring limits the clip to this cell. Left in place, it would cut away
            // the ground of the next cell, which is painted before the clip is set again.
            p.save();
            p.setClipRect(box);
            p.drawEllipse(centre, cell, cell);
            p.restore();
        }
    }
}

void ocean(QPainter& p, const QSize& s) // panorama 4:1
{
    fillVertical(p, s, QColor(0x81, 0xD4, 0xFA), QColor(0xE1, 0xF5, 0xFE));
    glow(p, QPointF(s.width() * 0.2, s.height() * 0.25), 140, QColor(255, 255, 255, 200));
    const QColor blues[] = {QColor(0x4F, 0xC3, 0xF7), QColor(0x29, 0xB6, 0xF6), QColor(0x03, 0x9B, 0xE5),
                            QColor(0x02, 0x77, 0xBD), QColor(0x01, 0x57, 0x9B)};
    p.setPen(Qt::NoPen);
    // From the horizon to the front the bands get lower, darker, higher in swell and longer in
    // wave. At a height of 600 the baselines go from 270 to 510. The phase changes with each band,
    // so the crests do not line up.
    for (int i = 0; i < 5; ++i) {
        p.setBrush(blues[i]);
        p.drawPath(waveBand(s, s.height() * (0.45 + 0.1 * i), 16 + 4 * i, 300 + 90 * i, i * 1.7));
    }
}

void skyline(QPainter& p, const QSize& s) // 3:2
{
    fillVertical(p, s, QColor(0x1A, 0x23, 0x7E), QColor(0xF0, 0x62, 0x92));
    auto random = seeded(59);
    p.setPen(Qt::NoPen);
    // The rear row comes first. The front row is darker and scaled to three quarters, 135 to 420
    // high against 180 to 560, so rear towers can show above it.
    for (int layer = 0; layer < 2; ++layer) {
        // Starts left of the picture, so the first tower is cut by the edge instead of beginning
        // exactly on it.
        double x = -20;
        while (x < s.width()) {
            const double w = between(random, 60, 140);
            const double h = between(random, 180, 560) * (layer ? 0.75 : 1.0);
            const QRectF tower(x, s.height() - h, w, h);
            p.setBrush(layer ? QColor(0x0D, 0x0F, 0x2B) : QColor(0x2A, 0x1B, 0x4D));
            p.drawRect(tower);
            p.setBrush(QColor(0xFF, 0xE0, 0x82));
            // The limits keep the 10 × 14 windows clear of the tower's right and lower edges.
            // About one in three is lit. Each window place uses up a random number, lit or not, so
            // a change to this grid also changes the towers that follow.
            for (double wy = tower.top() + 16; wy < tower.bottom() - 20; wy += 28)
                for (double wx = tower.left() + 12; wx < tower.right() - 16; wx += 22)
                    if (random.bounded(3) == 0)
                        p.drawRect(QRectF(wx, wy, 10, 14));
            x += w + between(random, 4, 20);
        }
    }
}

void forest(QPainter& p, const QSize& s) // 3:4
{
    fillVertical(p, s, QColor(0xC8, 0xE6, 0xC9), QColor(0x2E, 0x7D, 0x32));
    auto random = seeded(67);
    p.setPen(Qt::NoPen);
    const QColor greens[] = {QColor(0x81, 0xC7, 0x84), QColor(0x43, 0xA0, 0x47), QColor(0x1B, 0x5E, 0x20)};
    // Three rows of trees from far to near, lower, darker and larger each time. At a height of
    // 1200 they stand at 660, 864 and 1068, with trees of 208 to 336, 260 to 420 and 312 to 504.
    for (int layer = 0; layer < 3; ++layer) {
        const double ground = s.height() * (0.55 + 0.17 * layer);
        for (int i = 0; i < 7; ++i) {
            const double cx = between(random, 0, s.width());
            const double h = between(random, 260, 420) * (0.8 + 0.2 * layer);
            QPolygonF tree;
            tree << QPointF(cx, ground - h) << QPointF(cx + h * 0.28, ground) << QPointF(cx - h * 0.28, ground);
            p.setBrush(greens[layer]);
            p.drawPolygon(tree);
        }
        // Fog over the feet of this row and everything below, laid before the next row is drawn,
        // so the nearer trees stand in front of it.
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawPath(waveBand(s, ground - 30, 14, 400, layer));
    }
}

void flower(QPainter& p, const QSize& s) // small 4:3, shown at natural size
{
    fillVertical(p, s, QColor(0xE8, 0xF5, 0xE9), QColor(0xA5, 0xD6, 0xA7));
    const QPointF centre(s.width() / 2.0, s.height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEC, 0x40, 0x7A));
    for (int i = 0; i < 8; ++i) {
        // The petal is drawn upright above the origin. Moving the origin to the centre first and
        // then rotating turns it about the flower's middle. Without the restore, the moves and
        // turns would add up from petal to petal.
        p.save();
        p.translate(centre);
        p.rotate(45.0 * i);
        p.drawEllipse(QPointF(0, -28), 14, 26);
        p.restore();
    }
    // Drawn last to cover the inner ends of the petals, which begin 2 pixels from the centre.
    p.setBrush(QColor(0xFF, 0xCA, 0x28));
    p.drawEllipse(centre, 16, 16);
}

// --- picture icons -----------------------------------------------------------

void star(QPainter& p, const QSize& s)
{
    // The star reaches further up from its centre than down, so the centre is moved 4 pixels down
    // to make the margins look even.
    const QPointF centre(s.width() / 2.0, s.height() / 2.0 + 4);
    const double outer = s.width() * 0.46, inner = outer * 0.42;
    QPolygonF shape;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between the outer and the inner radius. The
        // first is an outer one at -90 degrees, which points straight up because y grows
        // downwards.
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double r = i % 2 ? inner : outer;
        shape << QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
    }
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, QColor(0xFF, 0xE0, 0x82));
    g.setColorAt(1, QColor(0xFF, 0xA0, 0x00));
    p.setBrush(g);
    p.setPen(QPen(QColor(0xE6, 0x51, 0x00), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(shape);
}

void house(QPainter& p, const QSize& s)
{
    const double w = s.width(), h = s.height();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEC, 0xEF, 0xF1));
    QPolygonF roof;
    roof << QPointF(w * 0.5, h * 0.1) << QPointF(w * 0.94, h * 0.5) << QPointF(w * 0.06, h * 0.5);
    p.drawPolygon(roof);
    // The walls begin at 0.48 of the height, slightly above the roof's lower edge at 0.5, so no
    // seam shows between the two.
    p.drawRect(QRectF(w * 0.2, h * 0.48, w * 0.6, h * 0.42));
    p.setBrush(QColor(0x1E, 0x88, 0xE5));
    p.drawRoundedRect(QRectF(w * 0.42, h * 0.62, w * 0.16, h * 0.28), 4, 4);
}

void bulb(QPainter& p, const QSize& s)
{
    const double w = s.width(), h = s.height();
    glow(p, QPointF(w * 0.5, h * 0.4), w * 0.5, QColor(0xFF, 0xD5, 0x4F, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xCA, 0x28));
    p.drawEllipse(QPointF(w * 0.5, h * 0.4), w * 0.27, w * 0.27);
    // The neck begins inside the round glass, which ends at 0.67 of the height, so both merge into
    // one shape.
    p.drawRect(QRectF(w * 0.38, h * 0.55, w * 0.24, h * 0.14));
    p.setBrush(QColor(0x90, 0xA4, 0xAE));
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(w * 0.37, h * (0.7 + 0.07 * i), w * 0.26, h * 0.05), 3, 3);
}

} // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. The paths are relative; make_demo_assets puts its target folder before them and creates
// the subfolders.
const std::vector<Picture>& all()
{
    static const std::vector<Picture> pictures = {
        {"images/home_bg.png", {1920, 1200}, homeBackground},
        {"images/panel_bg.png", {1920, 1200}, panelBackground},
        {"images/screensaver_bg.png", {1920, 1200}, screensaverBackground},
        {"images/logo.png", {600, 200}, logo},
        {"images/btn_face.png", {360, 120},
         [](QPainter& p, const QSize& s) {
             // The table expects a function of painter and size only, so a small lambda fills in
             // the colours. The slider entries do the same.
             buttonFace(p, s, QColor(0x2B, 0x3A, 0x4A), QColor(0x1C, 0x27, 0x33), QColor(0x3C, 0x50, 0x64));
         }},
        {"images/btn_face_pressed.png", {360, 120},
         [](QPainter& p, const QSize& s) {
             buttonFace(p, s, QColor(0x1E, 0x88, 0xE5), QColor(0x15, 0x65, 0xC0), QColor(0x64, 0xB5, 0xF6));
         }},
        {"images/btn_face_on.png", {360, 120},
         [](QPainter& p, const QSize& s) {
             buttonFace(p, s, QColor(0xFF, 0xB3, 0x00), QColor(0xFF, 0x8F, 0x00), QColor(0xFF, 0xE0, 0x82));
         }},
        {"images/slider_track.png", {800, 48}, [](QPainter& p, const QSize& s) { sliderGroove(p, s, false); }},
        {"images/slider_fill.png", {800, 48},
         [](QPainter& p, const QSize& s) { sliderFill(p, s, false, QColor(0xFF, 0x8F, 0x00), QColor(0xFF, 0xD5, 0x4F)); }},
        {"images/slider_track_v.png", {48, 800}, [](QPainter& p, const QSize& s) { sliderGroove(p, s, true); }},
        {"images/slider_fill_v.png", {48, 800},
         [](QPainter& p, const QSize& s) { sliderFill(p, s, true, QColor(0x15, 0x65, 0xC0), QColor(0x4F, 0xC3, 0xF7)); }},
        {"images/gallery_wide.png", {1600, 900}, mountains},
        {"images/gallery_tall.png", {600, 1000}, lighthouse},
        {"images/gallery_square.png", {800, 800}, bauhaus},
        {"images/gallery_panorama.png", {2400, 600}, ocean},
        {"images/gallery_city.png", {1200, 800}, skyline},
        {"images/gallery_forest.png", {900, 1200}, forest},
        {"images/gallery_thumb.png", {160, 120}, flower},
        {"icons/star.png", {128, 128}, star},
        {"icons/home.png", {128, 128}, house},
        {"icons/bulb.png", {128, 128}, bulb},
    };
    return pictures;
}

QImage render(const Picture& picture)
{
    QImage image(picture.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels. Pictures that do not cover their whole area, such
    // as the logo and the icons, need this for a clear background.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.paint(painter, picture.size);
    // The painter is still alive at the return, so it is told to finish with the image before that
    // is handed over.
    painter.end();
    return image;
}

} // namespace DemoPictures
