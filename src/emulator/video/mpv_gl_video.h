#pragma once
// The OpenGL video path of the stream element: when the window's scene graph
// runs on OpenGL, libmpv draws the video with its OpenGL renderer straight
// into a framebuffer on the scene graph's render thread, instead of the
// software renderer drawing into a QImage on the GUI thread.
//
// MpvGlOutput is the part shared by a player (GUI thread) and the renderer of
// the item showing it (render thread). libmpv's render context lives only on
// the render thread: it is made there with the GL context current, and freed
// there before the player's core may go. The player's disposal asks for the
// free and waits for it (see MpvPlayer::dispose).

#include <functional>
#include <memory>
#include <mutex>

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QSize>

struct mpv_handle;
struct mpv_render_context;
class MpvCompletion;
class MpvGlVideo;

class MpvGlOutput : public std::enable_shared_from_this<MpvGlOutput> {
public:
    MpvGlOutput(mpv_handle* mpv, int serial);
    ~MpvGlOutput();
    MpvGlOutput(const MpvGlOutput&) = delete;
    MpvGlOutput& operator=(const MpvGlOutput&) = delete;

    // --- GUI thread ---
    // Done once the render context exists; fails when it cannot be made.
    const std::shared_ptr<MpvCompletion>& ready() const { return _ready; }
    // Done once the render context is gone (or was never made) after close().
    const std::shared_ptr<MpvCompletion>& freed() const { return _freed; }
    // No render context is made from now on and an existing one is freed at
    // the next render. True when none exists, so the core may go at once.
    bool close();
    bool hasRenderContext() const;
    // Asks the item showing this output to render (and so to free or make
    // the render context).
    void requestRender() const;
    // Called for every new video frame drawn.
    std::function<void()> onFrame;
    // The item showing this output.
    QPointer<MpvGlVideo> item;

    // --- render thread, GL context current ---
    // Draws the current picture into the framebuffer, making the render
    // context first, or frees it once the output is closed.
    void render(unsigned int framebuffer, QSize size);
    // Frees the render context; the output makes no new one afterwards.
    void release();

private:
    static void _post(std::function<void()> call);

    mutable std::mutex _mutex;
    mpv_handle* const _mpv;
    const int _serial;
    // Written only on the render thread, under the mutex; it stays set until
    // the free has returned, so the GUI thread never sees it gone too early.
    mpv_render_context* _render = nullptr;
    bool _closed = false;
    bool _failed = false;
    std::shared_ptr<MpvCompletion> _ready;
    std::shared_ptr<MpvCompletion> _freed;
};

// The video of one stream view: a framebuffer item libmpv draws into. It fills
// its box; libmpv fits the picture with its aspect kept and black bars.
class MpvGlVideo : public QQuickFramebufferObject {
    Q_OBJECT
public:
    explicit MpvGlVideo(QQuickItem* parent = nullptr);

    // The output to show; the renderer lets go of the previous one (freeing
    // its render context) at its next render.
    void setOutput(std::shared_ptr<MpvGlOutput> output);
    std::shared_ptr<MpvGlOutput> output() const;

    // The radius of the rounded corners the video is cut to, in item units
    // (0: square). Outside them the item is transparent, so what lies below
    // (the element's own rounded decoration) shows, as on the software path.
    void setCornerRadius(double radius);
    double cornerRadius() const { return _cornerRadius; }

    Renderer* createRenderer() const override;

private:
    mutable std::mutex _mutex;
    std::shared_ptr<MpvGlOutput> _output;
    // Read by the renderer while the GUI thread waits for the sync.
    double _cornerRadius = 0;
};
