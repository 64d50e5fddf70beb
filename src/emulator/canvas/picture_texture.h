#pragma once
// A picture shown by the scene graph straight from its decoded pixels: an
// element that only shows a picture (no fill, border, glyph or text over it)
// and a page's background picture need no painted copy of their own. The
// texture is made from the very QImage the picture cache holds; Qt's
// software renderer draws that image's pixels as they are (its pixmap
// shares them), and OpenGL uploads them once.
//
// The item covers the picture's placement in its owner's coordinates, cut
// to the drawable range as the painted path cuts it, and shows the matching
// part of the picture scaled into it, filtered as QPainter's smooth
// transform is. It takes no pointer input (the canvas routes every event).

#include <QImage>
#include <QSize>
#include <QQuickItem>
#include <QRectF>

class QQuickWindow;

class PictureTexture : public QQuickItem {
    Q_OBJECT

public:
    explicit PictureTexture(QQuickItem* parent);

    // Shows `picture` scaled into `placed` (the owner's coordinates, not
    // clipped). A null picture or an empty placement shows nothing.
    void show(const QImage& picture, const QRectF& placed);
    // Shows `picture` in `placed` through `texture`, made as a child of
    // `owner` at stacking order `z` when there is none; a null or absent
    // picture deletes it.
    static void showIn(PictureTexture*& texture, QQuickItem& owner, double z, const QImage* picture,
                       const QRectF& placed);
    // Whether a picture is shown.
    bool showsPicture() const { return !_picture.isNull(); }
    // The largest side of a picture that a hardware renderer is handed as
    // one texture: what a small GPU holds. Larger pictures are painted in
    // tiles instead. Qt's software renderer has no such bound.
    static constexpr int kMaxHardwareSide = 2048;
    // Whether `window`'s renderer takes a picture of `size` as one texture.
    static bool fitsOneTexture(const QQuickWindow* window, QSize size);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QImage _picture;
    // The part of the picture shown, in its pixels.
    QRectF _source;
    // The picture the texture was made from.
    qint64 _textureKey = 0;
};
