#pragma once
// The video playback layer over libmpv used by stream elements: one player
// per element, its video output (libmpv's software renderer drawing into a
// QImage on the GUI thread), and asynchronous player operations that never
// block the GUI thread on network I/O.
//
// libmpv talks back from its own threads. Its wakeup and frame callbacks only
// post to the GUI thread; every mpv call except the final teardown is made
// there. The teardown (render context free, then terminate_destroy) may block
// for as long as a network read takes, so dispose() runs it on a worker
// thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include "common/awaiters.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;
class MpvGlOutput;

// The failure of a player operation; what() and text() carry libmpv's own
// message (mpv_error_string), e.g. "loading failed".
class MpvError : public std::runtime_error {
public:
    explicit MpvError(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

// The outcome of a player operation that coroutines can wait for: pending
// until complete() or fail(), then every waiter resumes with the failure
// text (none on success). Waiters resume from the event loop, never from
// inside complete(), so whoever completes it (an mpv event handler, a
// disposal) is not re-entered by the code that waited, which may well drop
// the last reference to the player that is completing it. Whoever awaits it
// holds a std::shared_ptr to it until resumed.
class MpvCompletion : public Awaiters::OneShot<std::optional<QString>> {
public:
    MpvCompletion() : OneShot(Awaiters::Resume::FromEventLoop) {}

    static std::shared_ptr<MpvCompletion> create();
    static std::shared_ptr<MpvCompletion> completed();

    void complete() { finish(std::nullopt); }
    void fail(const QString& error) { finish(error); }
};

inline MpvCompletion::Awaiter operator co_await(const std::shared_ptr<MpvCompletion>& completion)
{
    return completion->operator co_await();
}

class MpvPlayer : public QObject {
    Q_OBJECT
public:
    // Loads libmpv on a worker, once per process (it is not loaded at start);
    // done when create() no longer needs to wait for the disk. GUI thread.
    static QFuture<void> loadLibrary();
    // A new, initialised player; loads libmpv first when loadLibrary() has
    // not. Throws MpvError when libmpv is missing or cannot make one.
    static std::shared_ptr<MpvPlayer> create();
    ~MpvPlayer() override;

    // Numbered in creation order, for log lines and the trace.
    int serial() const { return _serial; }

    // The video output, bound to this player: libmpv's software renderer with
    // hardware decoding enabled where it is safe. Must come before open(), or
    // libmpv picks a video output that opens its own window. Throws MpvError.
    void createVideoOutput();
    // The video output for a window whose scene graph runs on OpenGL: libmpv's
    // OpenGL renderer, driven by the item showing the returned output on the
    // render thread (mpv_gl_video.h). open() waits until that item has made
    // the render context. Throws MpvError.
    std::shared_ptr<MpvGlOutput> createGlVideoOutput();
    bool hasVideoOutput() const { return _render != nullptr || _gl != nullptr; }

    // Sets an mpv property from its text form. Throws MpvError with libmpv's
    // reason when the player rejects it.
    QCoro::Task<> setProperty(QString name, QString value);
    // Opens a media address and starts playing it; done when the file is
    // loaded and the first frame can come. Throws MpvError with libmpv's text
    // of the end-file error.
    QCoro::Task<> open(QString address);
    // Stops playback. Throws MpvError when libmpv refuses.
    QCoro::Task<> stop();
    // Releases libmpv's player and output off the GUI thread; afterwards the
    // player does nothing. Waits for the release.
    QCoro::Task<> dispose();
    bool isDisposed() const { return _mpv == nullptr; }

    // Reads a property back synchronously (tests and diagnostics; the core
    // answers from memory). None when unset or unknown.
    std::optional<QString> propertyText(const QString& name) const;

    // The frame size to render at, in device pixels; renders the current
    // frame again at the new size.
    void setRenderSize(QSize size);
    // The last rendered frame: the video fitted into the render size with its
    // aspect kept, centred, black elsewhere. Null until the first frame.
    const QImage& frame() const { return _frame; }
    // Video frames rendered so far (by either output).
    std::uint64_t framesRendered() const { return _framesRendered; }

    // Players created and players whose libmpv side has been released, over
    // the life of the process.
    static int created();
    static int released();

    // Test hook: every operation as a line ("create 3", "set 3 cache=no",
    // "open 3 rtsp://...", "stop 3", "released 3"), in the order they happen.
    using Trace = std::function<void(const QString&)>;
    static void setTrace(Trace trace);

signals:
    // A new frame is in frame().
    void frameReady();

private:
    explicit MpvPlayer(mpv_handle* mpv);

    std::shared_ptr<MpvCompletion> _request(std::uint64_t id);
    void _drainEvents();
    void _handleEvent(const mpv_event& event);
    void _renderFrame();
    void _failPending(const QString& error);
    static void _trace(const QString& line);
    // Frees the software render context, if any, then the core, off the GUI
    // thread.
    static QCoro::Task<> _releaseCore(mpv_handle* mpv, mpv_render_context* render, int serial);
    // Releases the core once the OpenGL output's render context is gone.
    static QCoro::Task<> _releaseWhenFreed(std::shared_ptr<MpvGlOutput> gl, mpv_handle* mpv, int serial);

    mpv_handle* _mpv = nullptr;
    mpv_render_context* _render = nullptr;
    std::shared_ptr<MpvGlOutput> _gl;
    int _serial = 0;
    std::uint64_t _nextRequest = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<MpvCompletion>>> _requests;
    std::shared_ptr<MpvCompletion> _opening;
    QSize _renderSize{320, 240};
    QImage _frame;
    std::uint64_t _framesRendered = 0;
};
