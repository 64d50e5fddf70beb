#pragma once
// EmulatorStreamView: the content of a "stream" element. It owns one libmpv
// player (through the playback layer in mpv_playback.h), tunes it for low
// latency, and draws the element's box decoration with, inside it, nothing
// (no address), the error text of a failed open, a waiting indicator, or the
// video.
//
// Every open, restart, disable and removal moves the generation on; an
// asynchronous step that finds a different generation than it started with
// gives up (and disposes any player it made). Player disposals run one after
// another, process-wide, in the order they were requested, so two libmpv
// players are never stopped or torn down at the same time.

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QQuickPaintedItem>
#include <QString>
#include <QTimer>

#include "emulator/scene/element_widgets.h"

class MpvPlayer;
class MpvGlVideo;

class EmulatorStreamView : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit EmulatorStreamView(QQuickItem* parent = nullptr);
    // Removal of the view: the player goes to the disposal chain, which may
    // still be releasing it after the view is gone.
    ~EmulatorStreamView() override;

    // The element's values from the canvas, on every rebuild. The first call
    // opens the stream; later ones disable, enable or restart as the values
    // changed. The address is trimmed here.
    void update(const QString& address, const ElementStyle& style, bool enabled);
    using QQuickPaintedItem::update;

    void paint(QPainter* painter) override;

    int generation() const { return _generation; }
    bool hasPlayer() const { return _player != nullptr; }
    bool hasVideoOutput() const { return _hasVideoOutput; }
    const std::optional<QString>& errorText() const { return _errorText; }
    // Video frames drawn into this view's picture so far.
    quint64 framesShown() const;
    // The player, for tests that read its properties back.
    MpvPlayer* player() const { return _player.get(); }

    // The disposal chain, process-wide: disposals requested and finished.
    static int disposalsRequested();
    static int disposalsDone();

private:
    QCoro::Task<> _openIfNeeded();
    QCoro::Task<> _applyStreamOptions(std::shared_ptr<MpvPlayer> player, QString address);
    QCoro::Task<> _restart();
    QCoro::Task<> _disposePlayer();
    static QCoro::Task<> _disposeNativePlayer(std::shared_ptr<MpvPlayer> player);

    // Drops the player and its output without waiting for the disposal.
    void _releaseWithoutWaiting();
    void _rebuild();
    void _updateRenderSize();
    // Whether the window's scene graph draws with OpenGL, so that libmpv can
    // draw the video straight into it.
    bool _usesOpenGL() const;
    MpvGlVideo* _glVideoItem();
    QRectF _contentRect() const;
    // The corner radius the video is cut to inside the content.
    double _contentRadius() const;
    void _paintErrorText(QPainter& painter, const QRectF& box) const;
    void _paintIndicator(QPainter& painter, const QRectF& box) const;

    bool _created = false;
    QString _address;
    ElementStyle _style{Json::object()};
    bool _enabled = true;

    std::shared_ptr<MpvPlayer> _player;
    bool _hasVideoOutput = false;
    std::optional<QString> _errorText;
    int _generation = 0;
    bool _disposed = false;
    // Cleared when the view goes; coroutines hold a copy to check after each
    // wait whether `this` still exists.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    quint64 _framesShown = 0;
    // The video on the OpenGL path; made with the first player that uses it.
    MpvGlVideo* _glVideo = nullptr;

    // Turns the waiting indicator while it shows.
    QTimer _spinTimer;
    QElapsedTimer _spinClock;
};
