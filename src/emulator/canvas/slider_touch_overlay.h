#pragma once
// The live logic of a slider's touch overlay: turns a pointer drag into
// slider values written into the element record, starts the slider's
// link-identifier sending and drag actions while the finger moves, and runs
// the release actions when it lifts.
//
// The overlay is the slider's box grown by a margin on every side, so a
// finger that slips just off the track still drives it; pointer positions
// arrive in the overlay's coordinates, where the track starts at
// (margin, margin). The canvas owns one overlay object per slider node and
// keeps it across rebuilds, handing it the element of each rebuild through
// update(); the drag, its pointer and its scroll holds survive the rebuild.
//
// Nothing here waits: sending and action runs are started on the engine and
// left to run in the background.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QSizeF>

#include "common/doc_values.h"

class ActionRunner;

enum class SliderTouchMode {
    // Only a press on (or close to) the knob starts a drag.
    dragAndDrop,
    // A press anywhere on the track moves the value there.
    touchSlider,
};

// The track style's "slider-type-touch": "Drag-and-Drop" (the default; any
// case, blanks around it allowed) or anything else, which makes a touch
// slider.
SliderTouchMode sliderTouchModeFromProject(const Json& trackStyles);

// Whether a press at `local` (track coordinates) starts a drag: always for a
// touch slider; for drag-and-drop only within 15 design pixels of the knob
// drawn at `ratio` (left and top edges inside, right and bottom outside), and
// never when the knob has no area.
bool sliderAcceptsPressAt(std::string_view sliderType, QPointF local, QSizeF trackSize, const Json& trackStyles,
                          double ratio);

class EmulatorSliderTouchOverlay {
public:
    // A hold on an enclosing scroll view: called when the drag begins, it
    // stops the view where it is and returns what lets it go again.
    using ScrollRelease = std::function<void()>;
    using ScrollHold = std::function<ScrollRelease()>;

    struct Config {
        // The slider's record in the working document; it must stay valid
        // until the next update() or the overlay's end.
        Json* element = nullptr;
        ActionRunner* runner = nullptr;
        // "Enable" of the attributes is not "0".
        bool enabled = true;
        QSizeF trackSize;
        double margin = 32;
        // Rebuilds the canvas, so the slider is drawn at its new value. It may
        // call update() on this overlay, or remove it.
        std::function<void()> refresh;
        // Milliseconds since the Unix epoch; the system clock when empty.
        std::function<std::int64_t()> now;
        // Holds the enclosing scroll views; none are held when empty.
        ScrollHold holdScroll;
    };

    explicit EmulatorSliderTouchOverlay(Config config);
    // Releases the scroll holds still kept.
    ~EmulatorSliderTouchOverlay();
    EmulatorSliderTouchOverlay(const EmulatorSliderTouchOverlay&) = delete;
    EmulatorSliderTouchOverlay& operator=(const EmulatorSliderTouchOverlay&) = delete;

    // The configuration of a rebuild; the drag state stays as it is.
    void update(Config config);

    // Pointer events in overlay coordinates. `primary` is true for a touch
    // or a press of the primary button. The canvas takes every event inside
    // the overlay whatever these return, so nothing below sees them.
    //
    // Returns whether the pointer became the active one: a later press
    // accepted by the knob test takes over from the one before.
    bool pointerDown(int pointerId, QPointF position, bool primary);
    void pointerMove(int pointerId, QPointF position);
    // Release and cancel alike.
    void pointerUp(int pointerId);

    bool dragging() const { return _dragging; }
    std::optional<int> activePointer() const { return _activePointer; }

    // The track position for an overlay position: the margin taken off and
    // clamped to the track, so the margin counts as the nearest track edge.
    // A coordinate that is not a number counts as the track's origin.
    QPointF trackLocal(QPointF position) const;

private:
    void _beginDrag(QPointF local);
    void _updateDrag(QPointF local);
    void _endDrag();
    // Writes the value at `local` and refreshes; false when the overlay went
    // away during the refresh.
    bool _setValueFromLocal(QPointF local);
    void _holdParentScrolls();
    void _releaseScrollHolds();
    // The refresh callback; false when the overlay went away meanwhile.
    bool _refresh();
    std::int64_t _now() const;

    Config _config;
    bool _dragging = false;
    std::optional<int> _activePointer;
    std::vector<ScrollRelease> _holds;
    // Dropped with the overlay, so a refresh that removes it is noticed.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
