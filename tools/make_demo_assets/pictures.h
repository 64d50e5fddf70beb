#pragma once
// The demo project's pictures: backgrounds, a logo, button faces, slider
// textures, gallery pictures of several aspect ratios and a few picture
// icons. Everything is drawn from shapes and gradients, so the pictures
// need no fonts and come out the same on every machine.

#include <functional>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>

namespace DemoPictures {

struct Picture {
    QString path; // inside the bundle: "images/…" or "icons/…"
    QSize size;
    std::function<void(QPainter&, const QSize&)> paint;
};

// Every picture the demo project refers to, in a fixed order.
const std::vector<Picture>& all();

// Draws one picture on a transparent canvas of its size.
QImage render(const Picture& picture);

} // namespace DemoPictures
