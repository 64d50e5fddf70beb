#pragma once
// The item a translucent element view is drawn through, so that the view and
// its children are drawn together at the view's opacity (one group): the
// element's own colour does not shine through its children.
//
// A Qt item layer renders its item's own box, and shows its texture over
// that box; a view's drawing reaches past its box (children placed outside
// it, text and pictures that are not cut off at the edge). So the layer sits
// on an item of its own around the view: the group item covers everything
// the view's subtree draws, on whole device pixels, with the view inside it.
// Its units are the window's logical pixels (it undoes the canvas's scale,
// and the view inside takes it up again), so its layer's texture is exactly
// the device pixels it covers.
//
// Qt's software renderer draws a layer's content at the wrong place on a
// screen whose device pixel ratio is not 1: it multiplies the layer's source
// rectangle by the ratio and then paints at the ratio on top, so the content
// lands shifted (by a whole layer height when flipped for display). The
// source rectangle asked for there is the one that, through that mistake,
// comes out right; below a ratio of 1 no rectangle does, and each view keeps
// its own opacity there.

#include <QQuickItem>
#include <QRectF>

class QQuickWindow;

class GroupLayer : public QQuickItem {
    Q_OBJECT

public:
    explicit GroupLayer(QQuickItem* host);

    // Whether a group can be drawn in `window` at all.
    static bool layersWork(const QQuickWindow* window);
    // The part of `view`'s coordinates that its subtree draws: the items
    // with content, a clipping item (a viewport) with its own box; the view's
    // box when nothing is drawn.
    static QRectF drawnArea(const QQuickItem& view);

    // Covers `drawn` (in `view`'s coordinates) on whole device pixels and
    // places `view` in the group where `viewPosition` of the host (this
    // item's parent) lies, at `opacity` for the whole. False when the group
    // cannot be laid out here (no window or host, a degenerate scale).
    bool layOut(QQuickItem& view, QPointF viewPosition, const QRectF& drawn, double opacity);
    // Whether the layer is on.
    bool layerEnabled() const;
};
