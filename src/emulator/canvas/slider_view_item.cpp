#include "emulator/canvas/slider_view_item.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPointer>

#include "emulator/scene/draw_bounds.h"

EmulatorSliderView::EmulatorSliderView(QQuickItem* parent)
    : QQuickPaintedItem(parent),
      _state([self = QPointer<EmulatorSliderView>(this)] {
          // Pictures of the track arrived: the next frame shows them.
          if (EmulatorSliderView* view = self.data())
              view->update();
      })
{
    setAntialiasing(true);
}

void EmulatorSliderView::apply(const Json& element, const std::optional<QString>& projectFolder, QSizeF trackSize)
{
    _state.update(element, projectFolder);
    const bool resized = trackSize != _trackSize;
    _trackSize = trackSize;
    const SliderTrackPainter& painter = _state.trackPainter();
    const bool changed = !_applied || painter.shouldRepaint(*_applied) || resized;
    _applied = painter;
    _place();
    if (changed)
        update();
}

void EmulatorSliderView::setRenderScale(double pixelsPerUnit)
{
    if (pixelsPerUnit == _renderScale)
        return;
    _renderScale = pixelsPerUnit;
    _place();
    update();
}

void EmulatorSliderView::_place()
{
    const SliderViewModel& model = _state.model();
    const QRectF track(QPointF(0, 0), _trackSize);
    // The outer half of a rounded track's border lies outside the track, and
    // its smoothed edge half a pixel further.
    const double overhang = _state.trackPainter().overhang(_trackSize);
    const double reach = overhang > 0 ? overhang + 0.5 : 0;
    QRectF bounds = track.adjusted(-reach, -reach, reach, reach);
    if (model.trackStyles) {
        const QRectF knob = sliderKnobRectInTrack(model.sliderType, _trackSize, *model.trackStyles, model.ratio);
        if (knob.isValid())
            bounds = bounds.united(knob);
    }
    // Whole pixels around the drawing, within what a texture can hold.
    const double left = std::clamp(std::floor(bounds.left()), -1e4, 0.0);
    const double top = std::clamp(std::floor(bounds.top()), -1e4, 0.0);
    const double right = std::clamp(std::ceil(bounds.right()), 0.0, 1e4);
    const double bottom = std::clamp(std::ceil(bounds.bottom()), 0.0, 1e4);
    _trackOrigin = QPointF(-left, -top);
    setPosition(QPointF(left, top));
    setSize(QSizeF(right - left, bottom - top));
    // Painted at the pixels it covers on the screen; a huge track at a
    // bounded resolution, scaled to the item.
    const QSize texture = DrawBounds::textureSizeFor(size(), _renderScale);
    if (textureSize() != texture)
        setTextureSize(texture);
}

void EmulatorSliderView::paint(QPainter* painter)
{
    ++_paints;
    painter->translate(_trackOrigin);
    _state.paint(*painter, _trackSize);
}
