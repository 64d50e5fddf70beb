#pragma once
// The item that draws a slider element: its track, the split part up to the
// value and the knob, from the slider's live state. It sits inside the
// element's view, below the element's children, and grows past the
// element's box where the knob and the border of a rounded track do, since
// neither is cut off at the track.

#include <cstdint>
#include <optional>

#include <QQuickPaintedItem>
#include <QString>

#include "common/doc_values.h"
#include "emulator/canvas/custom_slider.h"

class EmulatorSliderView : public QQuickPaintedItem {
    Q_OBJECT

public:
    explicit EmulatorSliderView(QQuickItem* parent = nullptr);

    // Takes the element record of this rebuild (its value and states) and
    // the track size; repaints only when the drawing changed.
    void apply(const Json& element, const std::optional<QString>& projectFolder, QSizeF trackSize);
    // Texture pixels per design pixel: the canvas's scale on the screen.
    void setRenderScale(double pixelsPerUnit);
    void paint(QPainter* painter) override;

    const EmulatorCustomSliderState& state() const { return _state; }
    // How often the slider was drawn (a drag repaints only the slider).
    std::uint64_t paintCount() const { return _paints; }

private:
    void _place();

    EmulatorCustomSliderState _state;
    std::optional<SliderTrackPainter> _applied;
    QSizeF _trackSize;
    double _renderScale = 1;
    // Where the track's corner lies in this item (the knob may reach above
    // or left of it).
    QPointF _trackOrigin;
    std::uint64_t _paints = 0;
};
