/*
 * Hands a decoded picture to the scene graph as a single textured node. show() works out the
 * item's geometry and the part of the picture to draw, stores both and requests an update;
 * updatePaintNode() later turns that state into a node. The picture's cache key links the two, so
 * moving, resizing or cropping reuses the texture.
 */
#include "emulator/canvas/picture_texture.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>

#include "emulator/canvas/element_painter.h"
#include "emulator/scene/draw_bounds.h"

PictureTexture::PictureTexture(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

bool PictureTexture::fitsOneTexture(const QQuickWindow* window, QSize size)
{
    if (size.isEmpty())
        return false;
    // Without a window or renderer the hardware bound applies: 2048 x 2048 fits, 2049 x 10 does
    // not.
    const QSGRendererInterface* renderer = window ? window->rendererInterface() : nullptr;
    if (renderer && renderer->graphicsApi() == QSGRendererInterface::Software)
        return true;
    return size.width() <= kMaxHardwareSide && size.height() <= kMaxHardwareSide;
}

void PictureTexture::show(const QImage& picture, const QRectF& placed)
{
    QRectF target;
    QRectF source;
    const bool shown = !picture.isNull() && DrawBounds::hasArea(placed)
                       && ElementPainter::visiblePart(placed, QSizeF(picture.size()), target, source);
    if (!shown) {
        // Only the first call that hides the picture schedules an update; the geometry and _source
        // stay as they were.
        if (!_picture.isNull()) {
            _picture = QImage();
            update();
        }
        return;
    }
    const QRectF item = DrawBounds::boundedItemRect(target);
    if (item.topLeft() != position())
        setPosition(item.topLeft());
    if (item.size() != size())
        setSize(item.size());
    // A null image has cache key 0, so a picture shown after hiding passes this test even when its
    // source part is unchanged.
    if (picture.cacheKey() != _picture.cacheKey() || source != _source) {
        // A share of the cache's pixels, not a copy.
        _picture = picture;
        _source = source;
        update();
    }
}

void PictureTexture::showIn(PictureTexture*& texture, QQuickItem& owner, double z, const QImage* picture,
                            const QRectF& placed)
{
    if (!picture || picture->isNull()) {
        // The caller's pointer is cleared as well, so the next picture creates a new item.
        delete texture;
        texture = nullptr;
        return;
    }
    if (!texture) {
        texture = new PictureTexture(&owner);
        texture->setZ(z);
    }
    texture->show(*picture, placed);
}

QSGNode* PictureTexture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (_picture.isNull() || !(width() > 0 && height() > 0)) {
        // The old node must not be used after this, hence the null return; key 0 makes the next
        // node build its own texture.
        delete node;
        _textureKey = 0;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        // What QPainter's smooth pixmap transform does on the painted path.
        node->setFiltering(QSGTexture::Linear);
        _textureKey = 0;
    }
    if (_textureKey != _picture.cacheKey() || !node->texture()) {
        QSGTexture* texture = window()->createTextureFromImage(_picture);
        if (!texture) {
            delete node;
            _textureKey = 0;
            return nullptr;
        }
        // The node owns the texture it had: setting another frees it.
        node->setTexture(texture);
        _textureKey = _picture.cacheKey();
    }
    node->setRect(QRectF(QPointF(0, 0), size()));
    node->setSourceRect(_source);
    return node;
}
